#pragma once

#include "tables/io/Backend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Whole-file operations of the file layer. Each one that changes the disk is recorded by the
// journal of the operation that covers the file, so that it can be rolled back.
namespace quillora::io {

class File;

// A path made absolute and clean, the form every journal compares.
QString absolute(const QString& path);
// The table a path names, absolute: where the path itself is a symbolic link (the user named a
// link to a table), the file it leads to, so that the family is the one beside the real table.
// Files of a family are never followed through links.
QString tableFile(const QString& path);
// Whether two paths name one existing file (the same device and inode), links followed.
bool sameFile(const QString& a, const QString& b);
// The folder and the name of an absolute path.
QString folderOf(const QString& absPath);
QString nameOf(const QString& absPath);
// Whether a file belongs to a table's family: the same folder, and a name that is the table's
// name up to its extension (in any letter case) followed by a dot and more (CLIENTES.DBT,
// CLIENTES.X02, CLIENTES.ndx.novo); journals are not family files.
bool inFamily(const QString& tableAbs, const QString& absPath);
// Whether a name is a plain file name: no folder part, not "." or "..", no NUL.
bool isPlainName(const QString& name);
bool exists(const QString& path);  // a file (not a folder)
bool isFolder(const QString& path);
FileStat stat(const QString& path);
// Whether the file (or folder) may be written, asked without opening it for writing.
bool canWrite(const QString& path);
// The names of the files in a path's folder (the path itself included when it exists).
QStringList siblings(const QString& path);
// The path of a file in the same folder as `path` whose name is `name` in any letter case;
// empty when there is none.
QString siblingNoCase(const QString& path, const QString& name);

// The permissions for a file made from these tables: 0666 less every bit one of them lacks
// (a name that is not a regular file adds no limit). The umask applies on top when it is created.
unsigned permsFrom(const QStringList& tables);

// Throw a FileError naming the file and the reason.
void rename(const QString& from, const QString& to);
void remove(const QString& path);
void syncFolder(const QString& folder);
// Puts new content in place of `path` so that a crash leaves either the old file or the whole
// new one: written to a file beside it, synced, renamed over it, and the folder synced. The new
// file keeps the old one's permissions; a file that was not there takes those of the table
// whose operation covers it (see Journal::newFilePerms), less the umask. `what` names the file
// in the error ("o índice").
void replaceFile(const QString& path, const QByteArray& content, const QString& what = {});
void replaceFile(const QString& path, const std::function<void(File&)>& write, const QString& what = {});

}  // namespace quillora::io
