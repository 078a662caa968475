#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "run/RecordRun.h"

namespace quillora::io {
class OutputFile;
}

namespace quillora::cli {

class CliArguments;

// What a record run leaves behind on the command line: the summary line on standard error and,
// when asked for, the failed records (--errors) and the records without a partner
// (--unmatched) as CSV files. Each file is begun under a new name before the run, so that a
// name that cannot be written stops the command before a table is touched, and is put in place
// of the name given once written (a link there is replaced, not followed). The files are no more
// readable than the run's tables.
class RunReports {
public:
    // Begins the files the options name (--errors always; --unmatched when `unmatched`).
    RunReports(const CliArguments& args, bool unmatched, const QStringList& tables);
    ~RunReports();

    // Prints the summary line and writes the files.
    void write(const RecordRunResult& result);
    // Runs `run` and writes what it did; the exit status (0 when no record failed, else 1).
    // A run that ends in an error after it began (a failed write rolled back) has its counts
    // in `aborted` by then, the failure among them: they are written, then the error goes on.
    int runAndWrite(const std::function<RecordRunResult()>& run, const std::optional<RecordRunResult>& aborted);

private:
    using File = std::unique_ptr<io::OutputFile>;
    static File open(const QString& path, unsigned perms);
    static void writeAll(File& file, const QByteArray& bytes);

    File errors_;
    File unmatched_;
};

}  // namespace quillora::cli
