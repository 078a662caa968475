#include "tables/io/OutputFile.h"

#include "tables/io/Backend.h"
#include "tables/io/FileOps.h"

#include <QRandomGenerator>

#include <cerrno>

namespace quillora::io {

namespace {

// Written out in pieces of this size, so that a long list costs few system calls.
constexpr qsizetype kBufferBytes = 64 * 1024;
// Names tried before giving up; each is taken only by chance or by someone guessing on purpose.
constexpr int kNameTries = 100;

}  // namespace

OutputFile::~OutputFile()
{
    discard();
}

int OutputFile::open(const QString& target, unsigned perms)
{
    discard();
    const QString abs = absolute(target);
    const FileStat old = backend().stat(abs);
    if (old.exists && !old.isLink) {
        if (old.isDir)
            return -EISDIR;
        if (!backend().canWrite(abs))
            return -EACCES;
    }
    const int slash = abs.lastIndexOf(QLatin1Char('/'));
    // The name kept short enough for any file system, whatever the target's length.
    const QString stem = abs.left(slash + 1) + QLatin1Char('.') + abs.mid(slash + 1).left(40) + QLatin1Char('.');
    for (int i = 0; i < kNameTries; ++i) {
        const QString temp =
            stem + QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const int h = backend().open(temp, OpenMode::CreateNew, perms);
        if (h == -EEXIST)
            continue;
        if (h < 0)
            return h;
        target_ = abs;
        temp_ = temp;
        handle_ = h;
        return 0;
    }
    return -EEXIST;
}

int OutputFile::write(const char* data, qint64 len)
{
    if (error_)
        return error_;
    if (!isOpen())
        return -EBADF;
    buffer_.append(data, len);
    return buffer_.size() >= kBufferBytes ? flush() : 0;
}

int OutputFile::flush()
{
    qint64 done = 0;
    while (!error_ && done < buffer_.size()) {
        const qint64 n = backend().pwrite(handle_, buffer_.constData() + done, buffer_.size() - done, written_);
        if (n <= 0)
            error_ = n < 0 ? int(n) : -EIO;
        else {
            done += n;
            written_ += n;
        }
    }
    buffer_.clear();
    return error_;
}

int OutputFile::commit()
{
    if (!isOpen())
        return error_ ? error_ : -EBADF;
    int rc = flush();
    if (rc == 0)
        rc = backend().sync(handle_);
    backend().close(handle_);
    handle_ = -1;
    if (rc == 0)
        rc = backend().rename(temp_, target_);
    if (rc < 0) {
        discard();
        return rc;
    }
    // The new file is in place whole; a folder that cannot be synced only leaves the rename's
    // durability to the system, not worth calling the save failed.
    backend().syncFolder(target_.left(target_.lastIndexOf(QLatin1Char('/')) + 1));
    temp_.clear();
    discard();
    return 0;
}

void OutputFile::discard()
{
    if (handle_ >= 0)
        backend().close(handle_);
    if (!temp_.isEmpty())
        backend().remove(temp_);
    handle_ = -1;
    temp_.clear();
    written_ = 0;
    buffer_.clear();
    error_ = 0;
}

int OutputFile::save(const QString& target, const QByteArray& bytes, unsigned perms)
{
    OutputFile file;
    if (const int rc = file.open(target, perms); rc < 0)
        return rc;
    if (const int rc = file.write(bytes); rc < 0)
        return rc;
    return file.commit();
}

}  // namespace quillora::io
