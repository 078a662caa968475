// `update` and `compare`: the runs that pair records by key, without windows.
#include "cli/CliArguments.h"
#include "cli/CliRunHost.h"
#include "cli/Commands.h"
#include "cli/RunReports.h"
#include "reconcile/Atualizar.h"
#include "reconcile/Comparar.h"
#include "reconcile/DivergenceList.h"
#include "tables/Error.h"
#include "tables/Table.h"
#include "transfer/MappingFile.h"

#include <functional>

namespace quillora::cli {

namespace {

// The options that update and compare share. The mapping stays empty until runKeyed reads the map
// file, after the common options are applied.
struct KeyedRun {
    QString source, dest, mapping, sourceKey, destKey;
    bool stopOnError = true;
};

KeyedRun parseKeyed(const CliArguments& a)
{
    if (!a.positional().isEmpty())
        throw UsageError{QStringLiteral("argumento inesperado: %1").arg(a.positional().first())};
    // The required options are checked in this order, and only the first missing one is named.
    for (const char* required : {"source", "dest", "map", "source-key", "dest-key"}) {
        if (!a.has(QString::fromLatin1(required)))
            throw UsageError{QStringLiteral("falta a opção --%1").arg(QString::fromLatin1(required))};
    }
    KeyedRun k;
    // Without --on-error, the run stops at the first error.
    k.stopOnError = stopOnErrorOption(a.value(QStringLiteral("on-error"), QStringLiteral("stop")));
    k.source = a.value(QStringLiteral("source"));
    k.dest = a.value(QStringLiteral("dest"));
    k.sourceKey = a.value(QStringLiteral("source-key"));
    k.destKey = a.value(QStringLiteral("dest-key"));
    return k;
}

int runKeyed(const CliArguments& a, KeyedRun& k,
             const std::function<RecordRunResult(Table&, Table&, CliRunHost&)>& operation, CliRunHost& host,
             bool unmatched)
{
    // The common options are applied before the map file is read and before the tables are built.
    a.applyCommonOptions();
    k.mapping = readMappingFile(a.value(QStringLiteral("map")));
    // unmatched is true only for compare, the only command here that accepts --unmatched.
    RunReports reports(a, unmatched, {k.source, k.dest});
    Table source(QStringLiteral("Table1"));
    Table destination(QStringLiteral("Table2"));
    // The filter narrows only the source table; the destination is read without one.
    if (a.has(QStringLiteral("filter"))) {
        source.SetFilter(a.value(QStringLiteral("filter")));
        source.SetFiltered(true);
    }
    // The operation is passed as a closure, so RunReports runs it and writes the reports from its
    // result.
    return reports.runAndWrite([&] { return operation(source, destination, host); }, host.aborted());
}

QStringList keyedOptions()
{
    // Both commands accept these options; compare appends its own to this list.
    return {QStringLiteral("source"),     QStringLiteral("dest"),     QStringLiteral("map"),
            QStringLiteral("source-key"), QStringLiteral("dest-key"), QStringLiteral("on-error"),
            QStringLiteral("locale"),     QStringLiteral("password"), QStringLiteral("filter"),
            QStringLiteral("errors")};
}

}  // namespace

int runUpdate(const QStringList& args)
{
    // dry-run is the only flag that takes no value.
    const CliArguments a(args, keyedOptions(), {QStringLiteral("dry-run")});
    KeyedRun k = parseKeyed(a);
    CliRunHost host(k.stopOnError);
    host.setDryRun(a.has(QStringLiteral("dry-run")));
    // The closure captures k by reference, so it sees the mapping that runKeyed assigns before the
    // run starts.
    return runKeyed(a, k, [&](Table& source, Table& destination, CliRunHost& h) {
        return atualizar(source, destination, h, k.source, k.dest, k.mapping, k.sourceKey, k.destKey);
    }, host, false);
}

int runCompare(const QStringList& args)
{
    const CliArguments a(args,
                         keyedOptions() << QStringLiteral("out") << QStringLiteral("reconcile")
                                        << QStringLiteral("unmatched"),
                         {QStringLiteral("dry-run")});
    KeyedRun k = parseKeyed(a);
    CliRunHost host(k.stopOnError);
    host.setDryRun(a.has(QStringLiteral("dry-run")));
    // Without --reconcile the verification question is answered No: compare only.
    if (a.has(QStringLiteral("reconcile"))) {
        const QString how = a.value(QStringLiteral("reconcile"));
        // --reconcile maps to an option number: source-to-dest is 0, dest-to-source is 1 and none
        // is 2. Even none answers Yes, with option 2. Without the flag, no answers are set.
        int option = -1;
        if (how == QLatin1String("none"))
            option = 2;
        else if (how == QLatin1String("source-to-dest"))
            option = 0;
        else if (how == QLatin1String("dest-to-source"))
            option = 1;
        else
            throw UsageError{
                QStringLiteral("--reconcile aceita none, source-to-dest ou dest-to-source, não %1").arg(how)};
        host.setComparisonAnswers(RecordRunHost::Answer::Yes, option);
    }
    // Without --out, the program's default divergence list path is used. An --out given with an
    // empty name is refused.
    const QString out = a.value(QStringLiteral("out"), divergenceListPath());
    if (out.isEmpty())
        throw UsageError{QStringLiteral("--out precisa de um nome de arquivo")};
    return runKeyed(a, k, [&](Table& source, Table& destination, CliRunHost& h) {
        return comparar(source, destination, h, k.source, k.dest, k.mapping, k.sourceKey, k.destKey, out);
    }, host, true);
}

}  // namespace quillora::cli
