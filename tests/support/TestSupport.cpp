/*
 * Test helpers that find the sample folder, copy files into a scratch folder, run external
 * programs and the command-line tool with a timeout, capture the text of a thrown Error, and read
 * or write whole files. Copy and write failures go through ADD_FAILURE, so the test is marked
 * failed but keeps running.
 */
#include "tests/support/TestSupport.h"

#include "tables/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillora::test {

QString samplesDir()
{
    const QString dir = QStringLiteral(QUILLORA_SAMPLES_DIR);
    // The folder comes from a build-time macro. It counts only if it exists as a directory, and
    // the empty result is what QUILLORA_REQUIRE_SAMPLES tests.
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString sample(const QString& relativePath)
{
    return samplesDir() + QLatin1Char('/') + relativePath;
}

QString copyInto(const QString& dir, const QStringList& files)
{
    QString firstCopy;
    for (const QString& f : files) {
        const QString target = dir + QLatin1Char('/') + QFileInfo(f).fileName();
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(target);
        if (!QFile::copy(f, target))
            ADD_FAILURE() << "cannot copy " << f.toStdString();
        // Copies are made owner-writable whatever the source's permissions, so tests can open them
        // for writing.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The first file's target path is returned even if its copy failed. The result is empty
        // only when files is empty.
        if (firstCopy.isEmpty())
            firstCopy = target;
    }
    return firstCopy;
}

int runProgram(const QString& program, const QStringList& args, QString* out, QString* err,
               const QByteArray& input, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    // Closing stdin gives the child end of input, so a program that reads stdin does not wait
    // forever.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // On timeout the child is killed and waited for, and any output it produced is not
        // returned.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    // A crash gives -1 rather than a meaningless exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

CliRun runCli(const QStringList& args, int timeoutMs)
{
    CliRun r;
    r.status = runProgram(QStringLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli"), args, &r.out, &r.err, {}, timeoutMs);
    return r;
}

bool haveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString errorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.text();
    }
    // Only Error is caught; other exceptions propagate to the test.
    return QStringLiteral("<no error>");
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    f.write(bytes);
}

}  // namespace quillora::test
