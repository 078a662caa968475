/*
 * Whole-file work on paths: helpers that split absolute paths and decide which files form a
 * table's family, queries that stat and list through the backend, and the changing operations
 * rename, remove and replaceFile. Each changing operation asks which journal covers the path, has
 * it flush its held overwrites, then save the whole file and sync the journal before the backend
 * touches the disk. It syncs the folder afterwards. A failure after a journal has been found calls
 * writeFailed on it before the throw, so the operation is marked failed.
 */
#include "tables/io/FileOps.h"

#include "tables/Error.h"
#include "tables/io/File.h"
#include "tables/io/Journal.h"
#include "tables/io/JournalFormat.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace quillora::io {

QString folderOf(const QString& absPath)
{
    // No slash gives -1, and a slash only at the start gives 0; both give "/". For example "/x"
    // gives "/" and "/a/b" gives "/a".
    const int slash = absPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : absPath.left(slash);
}

QString nameOf(const QString& absPath)
{
    // With no slash, lastIndexOf gives -1, so the whole string is the name.
    return absPath.mid(absPath.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool inFamily(const QString& tableAbs, const QString& absPath)
{
    if (folderOf(absPath) != folderOf(tableAbs))
        return false;
    const QString name = nameOf(absPath);
    // The family's journals share the table's stem, so they are kept out by their suffix.
    if (!isPlainName(name) || name.endsWith(QLatin1String(kJournalSuffix)))
        return false;
    const QString table = nameOf(tableAbs);
    const int dot = table.lastIndexOf(QLatin1Char('.'));
    // The stem is everything before the last dot, so "CLIENTES.DBF" gives "CLIENTES". A name with
    // no dot, or whose only dot is the first character, is kept whole.
    const QString stem = dot > 0 ? table.left(dot) : table;
    // Table "clientes.dbf" against "CLIENTES.X02": the stem has 8 characters, name[8] is '.', and
    // the first 8 match in any case, so it is in the family. The table itself passes the same
    // test.
    return name.size() > stem.size() && name[stem.size()] == QLatin1Char('.') &&
           name.left(stem.size()).compare(stem, Qt::CaseInsensitive) == 0;
}

QString tableFile(const QString& path)
{
    const QString abs = absolute(path);
    // Only the named path is followed. When it is not a link, no further resolving is done.
    if (!backend().stat(abs).isLink)
        return abs;
    const QString target = QFileInfo(abs).canonicalFilePath();
    // canonicalFilePath is empty for a link that leads nowhere, and then the link's own path
    // stands.
    return target.isEmpty() ? abs : target;
}

bool sameFile(const QString& a, const QString& b)
{
    const FileStat x = backend().stat(tableFile(a));
    const FileStat y = backend().stat(tableFile(b));
    // A dangling link stays a link after tableFile, so !x.isLink makes it match nothing, not even
    // itself.
    return x.exists && y.exists && !x.isLink && x.device == y.device && x.inode == y.inode;
}

namespace {

[[noreturn]] void writeError(const QString& what, const QString& path, int err)
{
    throw FileError(QStringLiteral("Não foi possível gravar %1%2: %3")
                        .arg(what.isEmpty() ? QString() : what + QLatin1Char(' '), path, errorText(err)));
}

// Everything the family's files hold in memory reaches them before a whole-file change.
Journal* prepare(const QString& absPath)
{
    // Held overwrites are written first, so the whole-file change and any stat see the bytes the
    // program meant to be there.
    Journal* j = Journal::covering(absPath);
    if (j)
        j->flushHeld();
    return j;
}

}  // namespace

QString absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

FileStat stat(const QString& path)
{
    const QString abs = absolute(path);
    // Flushing first makes the size and times returned include writes still held in memory; the
    // journal itself is not needed here.
    prepare(abs);
    return backend().stat(abs);
}

unsigned permsFrom(const QStringList& tables)
{
    // Starts from 0666 and only removes bits. For example, tables with 0644 and 0640 give 0666 &
    // 0644 & 0640 = 0640.
    unsigned perms = 0666;
    for (const QString& table : tables) {
        const FileStat s = backend().stat(absolute(table));
        if (s.exists && s.isRegular)
            perms &= s.mode;
    }
    return perms;
}

bool canWrite(const QString& path)
{
    return backend().canWrite(absolute(path));
}

bool exists(const QString& path)
{
    const FileStat s = backend().stat(absolute(path));
    return s.exists && !s.isDir;
}

bool isFolder(const QString& path)
{
    const FileStat s = backend().stat(absolute(path));
    return s.exists && s.isDir;
}

QStringList siblings(const QString& path)
{
    return backend().list(folderOf(absolute(path)));
}

QString siblingNoCase(const QString& path, const QString& name)
{
    const QString folder = folderOf(absolute(path));
    // The first name in listing order that matches in any case wins.
    for (const QString& n : backend().list(folder))
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + n;
    return {};
}

namespace {
// A folder whose entries changed for a family: a failure fails the family's operation.
void syncFolderOf(const QString& absPath, Journal* j)
{
    const QString folder = folderOf(absPath);
    const int rc = backend().syncFolder(folder);
    if (rc < 0) {
        // The journal is told before the throw, so its operation is rolled back and not kept.
        if (j)
            j->writeFailed();
        writeError(QString(), folder, -rc);
    }
}
}  // namespace

void syncFolder(const QString& folder)
{
    // Unlike the family's own folder syncs, this one involves no journal; a failure only throws.
    const int rc = backend().syncFolder(absolute(folder));
    if (rc < 0)
        writeError(QString(), folder, -rc);
}

void rename(const QString& from, const QString& to)
{
    const QString a = absolute(from);
    const QString b = absolute(to);
    // Each end may be covered by a different journal, by the same one, or by none.
    Journal* ja = prepare(a);
    Journal* jb = prepare(b);
    try {
        // Both names are saved whole, since the rename empties `a` and replaces whatever `b` held.
        // The syncs put those copies on disk before the rename.
        if (ja)
            ja->beforeWholeChange(a);
        if (jb)
            jb->beforeWholeChange(b);
        if (ja)
            ja->sync();
        // One journal covering both names is synced once.
        if (jb && jb != ja)
            jb->sync();
    } catch (...) {
        if (ja)
            ja->writeFailed();
        throw;
    }
    const int rc = backend().rename(a, b);
    if (rc < 0) {
        if (ja)
            ja->writeFailed();
        throw FileError(QStringLiteral("Não foi possível renomear %1 para %2: %3").arg(a, nameOf(b), errorText(rc)));
    }
    // The rename changed the entries of b's folder; the journal of `a` takes precedence for
    // reporting the failure.
    syncFolderOf(b, ja ? ja : jb);
}

void remove(const QString& path)
{
    const QString a = absolute(path);
    Journal* j = prepare(a);
    if (j) {
        try {
            j->beforeWholeChange(a);
            j->sync();
        } catch (...) {
            j->writeFailed();
            throw;
        }
    }
    const int rc = backend().remove(a);
    // A file already gone counts as removed.
    if (rc < 0 && rc != -ENOENT) {
        if (j)
            j->writeFailed();
        throw FileError(QStringLiteral("Não foi possível apagar %1: %2").arg(a, errorText(rc)));
    }
    syncFolderOf(a, j);
}

void replaceFile(const QString& path, const std::function<void(File&)>& write, const QString& what)
{
    const QString target = absolute(path);
    // The name is the target's name plus ".novo", so it falls in the same family and the same
    // journal covers it.
    const QString temp = target + QStringLiteral(".novo");
    Journal* j = prepare(target);
    // The temporary name is this program's own: whatever is left under it (the leftover of a
    // crash, or a link someone put there) goes before the journal meets the name, so that the
    // new file is made fresh and the journal has nothing to save or put back.
    if (backend().stat(temp).exists) {
        // A leftover that vanishes meanwhile (ENOENT) is not an error.
        if (const int rc = backend().remove(temp); rc < 0 && rc != -ENOENT) {
            if (j)
                j->writeFailed();
            writeError(what, temp, -rc);
        }
    }
    if (j) {
        try {
            // The target's content is saved. The temporary, which no longer exists here, is
            // recorded as a new file, so a rollback takes it away again.
            j->beforeWholeChange(target);
            j->beforeWholeChange(temp);
            j->sync();
        } catch (...) {
            j->writeFailed();
            throw;
        }
    }
    // Read after the journal steps, and used for both the creation mode and the final chmod.
    const FileStat old = backend().stat(target);
    const bool keepMode = old.exists && old.isRegular;
    // Made with the permissions it ends with: never readable by more people, even for a moment.
    File out;
    // A replaced file is created with its old permission bits. A new one asks for 0666, which
    // tryOpen narrows further to the covering table's permissions.
    const int err = out.tryOpen(temp, OpenMode::Replace, keepMode ? old.mode & 0777 : 0666);
    if (err < 0) {
        if (j)
            j->writeFailed();
        writeError(what, temp, -err);
    }
    try {
        write(out);
        // The umask may have narrowed the creation mode; chmod gives the file the old mode as it
        // was.
        if (keepMode)
            out.chmod(old.mode);
        // Synced before the rename, so a crash after the rename never shows the target's name with
        // unwritten content.
        out.sync();
        out.close();
    } catch (...) {
        // Assigning an empty File closes the open handle before the temporary is removed; the
        // removal's result is ignored.
        out = File();
        backend().remove(temp);
        if (j)
            j->writeFailed();
        throw;
    }
    // The rename swaps the complete new file in under the target's name in one step.
    const int rc = backend().rename(temp, target);
    if (rc < 0) {
        backend().remove(temp);
        if (j)
            j->writeFailed();
        writeError(what, target, -rc);
    }
    // Syncing the folder makes the rename itself survive a crash.
    syncFolderOf(target, j);
}

void replaceFile(const QString& path, const QByteArray& content, const QString& what)
{
    // The whole content goes in one write at offset 0 of the fresh file.
    replaceFile(path, [&](File& f) { f.write(0, content); }, what);
}

}  // namespace quillora::io
