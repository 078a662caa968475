/*
 * Prints a record run's summary and writes the CSV report files it was asked for. The constructor
 * opens each named file before the run, with permissions taken from the run's tables. runAndWrite
 * calls the run, then writes its result; on an Error it writes the aborted counts, when given,
 * before passing the error on. Each file is written and committed once, then released.
 */
#include "cli/RunReports.h"

#include "cli/CliArguments.h"
#include "run/RunCsv.h"
#include "run/RunSummary.h"
#include "tables/Error.h"
#include "tables/io/FileOps.h"
#include "tables/io/OutputFile.h"

#include <QTextStream>

namespace quillora::cli {

RunReports::File RunReports::open(const QString& path, unsigned perms)
{
    // An empty name after --errors or --unmatched is a usage error, not a file error.
    if (path.isEmpty())
        throw UsageError{QStringLiteral("as opções --errors e --unmatched precisam de um nome de arquivo")};
    auto file = std::make_unique<io::OutputFile>();
    // A negative return is an error code; io::errorText gives its text.
    if (const int err = file->open(path, perms); err < 0)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, io::errorText(err)));
    return file;
}

RunReports::RunReports(const CliArguments& args, bool unmatched, const QStringList& tables)
{
    const unsigned perms = io::permsFrom(tables);
    if (args.has(QStringLiteral("errors")))
        errors_ = open(args.value(QStringLiteral("errors")), perms);
    // --unmatched is ignored unless the caller says this run has unmatched records to report.
    if (unmatched && args.has(QStringLiteral("unmatched")))
        unmatched_ = open(args.value(QStringLiteral("unmatched")), perms);
}

RunReports::~RunReports() = default;

void RunReports::write(const RecordRunResult& result)
{
    QTextStream(stderr) << summaryLine(result) << '\n';
    // Null when the option was not given, or once writeAll has released the file, so a later write
    // skips it.
    if (errors_)
        writeAll(errors_, failedRecordsCsv(result));
    if (unmatched_)
        writeAll(unmatched_, unmatchedCsv(result));
}

int RunReports::runAndWrite(const std::function<RecordRunResult()>& run,
                            const std::optional<RecordRunResult>& aborted)
{
    RecordRunResult result;
    try {
        // Only Error is caught here; any other exception passes up without anything being written.
        result = run();
    } catch (const Error&) {
        if (aborted)
            write(*aborted);
        throw;
    }
    write(result);
    // Unmatched records do not affect the status; only failed records make it 1.
    return result.failed == 0 ? 0 : 1;
}

void RunReports::writeAll(File& file, const QByteArray& bytes)
{
    int err = file->write(bytes);
    // Commit is tried only after a successful write, so the first error is the one reported.
    if (err == 0)
        err = file->commit();
    // The file is released before any throw, whether or not the write and commit succeeded.
    file.reset();
    if (err < 0)
        throw Error(QStringLiteral("Não foi possível gravar a lista de registros: %1").arg(io::errorText(err)));
}

}  // namespace quillora::cli
