/*
 * Repairs one table named on the command line, either in place or by writing the records that can
 * still be read to a copy named by --out. A journal found beside the table is handled first: a
 * busy one stops the command, an interrupted one is rolled back, and a refused one stops only the
 * in-place repair. The in-place path checks the table first and refuses, changing nothing, when
 * the records themselves are damaged, pointing the user to --out. A copy repair lists what was
 * done on standard output and each lost item on standard error.
 */
#include "cli/CliArguments.h"
#include "cli/Commands.h"
#include "tables/Error.h"
#include "tables/check/TableRepair.h"
#include "tables/io/Journal.h"

#include <QFileInfo>
#include <QTextStream>

namespace quillora::cli {

int runRepair(const QStringList& args)
{
    CliArguments a(args, {QStringLiteral("locale"), QStringLiteral("out")}, {});
    // Exactly one positional argument, the table; none or two or more is a usage error.
    if (a.positional().size() != 1)
        throw UsageError{QStringLiteral("informe uma tabela")};
    a.applyCommonOptions();
    const QString path = a.positional().first();
    // Formats that check::checkable rejects are refused before any journal is looked at or rolled
    // back.
    if (!check::checkable(path))
        throw FileError(QStringLiteral("%1: o reparo não está disponível para este formato").arg(path));
    // Whatever waits beside the table comes first: a copy of a table that another program is
    // writing would copy half of what it writes; an interrupted operation is rolled back (and
    // said) before anything is checked; a refused journal leaves the table as it is.
    const io::PendingJournal pending = io::pendingJournal(path);
    if (pending.kind == io::PendingJournal::Busy)
        throw FileError(pending.text + QStringLiteral("; nada foi feito"));
    if (pending.kind == io::PendingJournal::Interrupted)
        io::recoverFamily(path);
    // With --out the command goes on past a refused journal; only the in-place repair is stopped
    // by it.
    if (pending.kind == io::PendingJournal::Refused && !a.has(QStringLiteral("out")))
        throw FileError(pending.text);
    QTextStream out(stdout);
    if (a.has(QStringLiteral("out"))) {
        const check::RepairOutcome outcome = check::repairToCopy(path, a.value(QStringLiteral("out")));
        for (const QString& line : outcome.done)
            out << path << ": " << line << '\n';
        out.flush();
        QTextStream err(stderr);
        for (const QString& line : outcome.lost)
            err << path << QStringLiteral(": não salvo: ") << line << '\n';
        // Status 1 when anything was reported lost, 0 otherwise; the in-place path below is never
        // reached with --out.
        return outcome.lost.isEmpty() ? 0 : 1;
    }

    const check::CheckReport report = check::checkTable(path);
    // A table with no faults exits 0 and nothing is repaired.
    if (report.sound()) {
        out << QStringLiteral("%1: nenhuma falha encontrada; nada a reparar").arg(path) << '\n';
        return 0;
    }
    // Only the faults inside records are printed, then the command ends with status 1 before any
    // change is made.
    if (check::damagedRecords(report)) {
        QTextStream err(stderr);
        for (const check::Fault& f : report.faults)
            if (f.inRecords)
                err << check::formatFault(f) << '\n';
        err << QStringLiteral("A tabela %1 tem danos nos próprios registros e não pode ser reparada no lugar sem "
                              "perder dados; nada foi alterado. Use --out NOVA para gravar uma cópia com os "
                              "registros que ainda podem ser lidos.")
                   .arg(path)
            << '\n';
        return 1;
    }
    // The report already computed is passed on, so the table is not checked a second time.
    const check::RepairOutcome outcome = check::repairInPlace(path, report);
    for (const QString& line : outcome.done)
        out << path << ": " << line << '\n';
    return 0;
}

}  // namespace quillora::cli
