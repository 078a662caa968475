#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The bytes of a rollback journal (see Journal.h): a header, then records, each
//   type (1 byte) | payload length (4 bytes LE) | payload | CRC-32 of the three before (4 bytes LE).
// Integers in payloads are 8 bytes LE; strings are a length (8 bytes) and UTF-8.
// A record that is cut short or whose checksum is wrong ends the journal.
//
// Version 2 names every file by its name alone, in the table's folder, so that a folder copied or
// moved after a crash is rolled back where it now is. Version 1 named files by their full paths;
// such a journal is still honoured where its table has not moved.
//
// A journal is read as untrusted input: it may have been made by hand. checkJournal() accepts it
// only when it names the table being opened and files of that table's family alone, with sizes
// the bytes it saved can give back.
namespace quillora::io {

inline constexpr char kJournalSuffix[] = ".quillora-journal";

enum : int {
    kRecordBegin = 1,     // table name, operation name, start time, table's full path, its device and inode
    kRecordFile = 2,      // id, file name, existed, original size, mode, modification time
    kRecordPages = 3,     // id, offset, original bytes
    kRecordComplete = 4,  // count, then per file: id, exists, size, modification stamp
    kRecordUndo = 5,      // an undo of the completed operation has begun
};

QByteArray journalHeader();
QByteArray journalRecord(int type, const QByteArray& payload);
// Builds a record at the end of out without a copy of its payload: begin reserves the room and
// returns where the payload goes; end writes the checksum once the payload is in place.
char* beginJournalRecord(QByteArray& out, int type, qint64 payloadSize);
void endJournalRecord(QByteArray& out, qint64 recordStart);
void putInt(QByteArray& out, qint64 v);
void putString(QByteArray& out, const QString& s);
quint32 crc32(const char* data, qint64 len, quint32 crc = 0);

// Where a table's journal goes. A trial run (a dry run) keeps its own journal under another
// name, so that the undo record of the operation before it stays as it is.
QString journalBeside(const QString& tableAbs, bool trial = false);
QString journalInStateFolder(const QString& tableAbs, bool trial = false);

struct JournalContent {
    struct FileInfo {
        qint64 id = 0;
        QString name;  // as recorded (a full path in version 1)
        QString path;  // the file it stands for, set by checkJournal()
        bool existed = false;
        qint64 originalSize = 0;
        unsigned mode = 0644;
        qint64 mtimeNs = 0;  // 0: not recorded
    };
    struct Pages {
        qint64 id = 0;
        qint64 offset = 0;
        qint64 at = 0;  // where the bytes are in the journal
        qint64 length = 0;
    };
    struct Final {
        qint64 id = 0;
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
    };
    bool valid = false;  // a header and a beginning record
    int version = 0;
    QString tableName;  // as recorded (a full path in version 1)
    QString tablePath;  // the table's full path when the journal was made
    quint64 tableDevice = 0, tableInode = 0;  // of the table file then (0: not recorded)
    QString operation;
    std::vector<FileInfo> files;
    std::vector<Pages> pages;
    bool complete = false;
    bool undoing = false;
    bool malformed = false;  // a whole record this program does not write: the journal is refused
    std::vector<Final> finals;
    qint64 validEnd = 0;  // where the last whole record ends

    // An operation that did not end, or an undo that did not end: to be rolled back.
    bool hot() const { return valid && (!complete || undoing); }
    const FileInfo* file(qint64 id) const;
};

// Reads a journal through an open handle, up to its last whole record.
JournalContent readJournal(int handle);
// Whether a journal is plainly of an operation that ended, with no undo begun: its records chain
// from the header to the end of the file and the last is the completion mark, both it and the
// first record whole. Reads the head of each record only, so that opening a table kept undoable
// after a long run does not read its whole journal; false sends the caller to readJournal().
bool journalSettled(int handle);
// Whether a journal may be applied to the table at tableAbs: it must name that table, and only
// files of its family (plain names in its folder), and every size it would restore must be given
// by the bytes it saved. `beside` says where it was found: beside the table, its names are read in
// the table's folder wherever that folder is now; in the user's state folder, it must have been
// made for this very file (path, device and inode). Sets each file's path; returns why the
// journal is refused, or empty.
QString checkJournal(JournalContent& content, const QString& tableAbs, bool beside);
// Puts every file the journal names back as it was before the operation: files that grew are
// cut back first, saved pages are written back, sizes restored, created files removed, and
// everything synced, each file with the modification time it had. Only a journal that
// checkJournal() accepted may be given. Throws FileError
// when a file cannot be restored.
void restoreFamily(const JournalContent& content, int journalHandle);

}  // namespace quillora::io
