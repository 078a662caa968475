#pragma once

#include <QByteArray>
#include <QString>

namespace quillora::io {

// A file written for the user (a list, a report, saved records), put in place whole. The bytes
// go to a new file under a random name in the target's folder, created exclusively and never
// through a link; commit() syncs it and renames it over the target name. Whatever had that name,
// a symbolic link planted there included, is replaced, never written through, and a save that
// fails leaves the target as it was. Nothing here throws: each call gives 0 or -errno, and the
// caller words the message (errorText).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an uncommitted file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the new file beside `target` with `perms` (the umask applies as well). Refuses a
    // target that is a folder (-EISDIR) or a file this user may not write (-EACCES), as writing
    // it in place would, so that a name that cannot be saved is known before any work.
    int open(const QString& target, unsigned perms = 0666);
    bool isOpen() const { return handle_ >= 0; }
    const QString& target() const { return target_; }

    // Adds bytes at the end. A failure is kept: commit() returns it too.
    int write(const char* data, qint64 len);
    int write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Writes out, syncs and renames the file over the target; on failure the new file is
    // removed and the target is as it was.
    int commit();
    // Removes the new file; the target stays as it was.
    void discard();

    // open, write and commit in one.
    static int save(const QString& target, const QByteArray& bytes, unsigned perms = 0666);

private:
    int flush();

    QString target_;
    QString temp_;
    int handle_ = -1;
    qint64 written_ = 0;
    QByteArray buffer_;
    int error_ = 0;
};

}  // namespace quillora::io
