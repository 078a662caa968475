#include "tables/io/JournalFormat.h"

#include "tables/Error.h"
#include "tables/io/Backend.h"
#include "tables/io/Endian.h"
#include "tables/io/FileOps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <cerrno>
#include <set>

namespace quillora::io {

namespace {

constexpr char kMagic[] = "QUILLORA-JOURNAL";  // 16 bytes, then a version
constexpr quint32 kVersion = 2;  // what is written; version 1 is still read
constexpr qint64 kHeaderSize = 20;
// A record claiming more than this is damage, not data.
constexpr qint64 kMaxPayload = qint64(64) << 20;
// No family has more files than this, nor a file larger than this (a dBase table stops at a few
// GB, a Paradox blob file well before this).
constexpr qint64 kMaxFiles = 4096;
constexpr qint64 kMaxFileSize = qint64(1) << 40;

class Reader {
public:
    explicit Reader(const QByteArray& b) : b_(b) {}
    bool ok() const { return ok_; }
    qint64 integer()
    {
        if (pos_ + 8 > b_.size()) {
            ok_ = false;
            return 0;
        }
        const qint64 v = qint64(le64(b_.constData() + pos_));
        pos_ += 8;
        return v;
    }
    QString string()
    {
        const qint64 n = integer();
        if (!ok_ || n < 0 || pos_ + n > b_.size()) {
            ok_ = false;
            return {};
        }
        const QString s = QString::fromUtf8(b_.constData() + pos_, n);
        pos_ += n;
        return s;
    }
    qint64 position() const { return pos_; }

private:
    const QByteArray& b_;
    qint64 pos_ = 0;
    bool ok_ = true;
};

bool readExact(int handle, qint64 offset, char* buf, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const qint64 n = backend().pread(handle, buf + done, len - done, offset + done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

[[noreturn]] void restoreError(const QString& path, int err)
{
    throw FileError(QStringLiteral("Não foi possível restaurar %1: %2").arg(path, errorText(err)));
}

}  // namespace

quint32 crc32(const char* data, qint64 len, quint32 crc)
{
    // CRC-32 (the polynomial of zip and PNG), eight bytes a step through eight tables: the
    // journal checksums every byte a run replaces, and a byte at a time cost a sixth of a
    // large update.
    static const auto tables = [] {
        std::array<std::array<quint32, 256>, 8> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (quint32 i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    const auto* p = reinterpret_cast<const uchar*>(data);
    crc = ~crc;
    for (; len >= 8; len -= 8, p += 8) {
        const quint32 lo = crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24]
              ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    for (; len > 0; --len, ++p)
        crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QByteArray journalHeader()
{
    QByteArray h(kMagic, 16);
    h.resize(kHeaderSize);
    putLe32(h.data() + 16, kVersion);
    return h;
}

QByteArray journalRecord(int type, const QByteArray& payload)
{
    QByteArray r;
    std::memcpy(beginJournalRecord(r, type, payload.size()), payload.constData(), size_t(payload.size()));
    endJournalRecord(r, 0);
    return r;
}

char* beginJournalRecord(QByteArray& out, int type, qint64 payloadSize)
{
    const qint64 start = out.size();
    out.resize(start + 5 + payloadSize + 4);
    char* r = out.data() + start;
    r[0] = char(type);
    putLe32(r + 1, quint32(payloadSize));
    return r + 5;
}

void endJournalRecord(QByteArray& out, qint64 recordStart)
{
    char* r = out.data() + recordStart;
    const qint64 covered = out.size() - recordStart - 4;
    putLe32(r + covered, crc32(r, covered));
}

void putInt(QByteArray& out, qint64 v)
{
    char b[8];
    putLe64(b, quint64(v));
    out.append(b, 8);
}

void putString(QByteArray& out, const QString& s)
{
    const QByteArray u = s.toUtf8();
    putInt(out, u.size());
    out += u;
}

const JournalContent::FileInfo* JournalContent::file(qint64 id) const
{
    for (const FileInfo& f : files)
        if (f.id == id)
            return &f;
    return nullptr;
}

namespace {

// The version of the journal a file of `size` bytes holds, or 0 when it is none this program reads.
int journalVersion(int handle, qint64 size)
{
    char head[kHeaderSize];
    if (size < kHeaderSize || !readExact(handle, 0, head, kHeaderSize) || std::memcmp(head, kMagic, 16) != 0)
        return 0;
    const quint32 v = le32(head + 16);
    return v == 1 || v == kVersion ? int(v) : 0;
}

bool hasJournalHeader(int handle, qint64 size)
{
    return journalVersion(handle, size) != 0;
}

}  // namespace

JournalContent readJournal(int handle)
{
    JournalContent c;
    const qint64 size = backend().size(handle);
    c.version = journalVersion(handle, size);
    if (c.version == 0)
        return c;
    qint64 pos = kHeaderSize;
    c.validEnd = pos;
    while (pos + 9 <= size) {
        char rh[5];
        if (!readExact(handle, pos, rh, 5))
            break;
        const int type = uchar(rh[0]);
        const qint64 len = le32(rh + 1);
        if (len > kMaxPayload || pos + 5 + len + 4 > size)
            break;
        // Page records are checked in full but only their head is kept in memory.
        QByteArray payload(len, Qt::Uninitialized);
        if (!readExact(handle, pos + 5, payload.data(), len))
            break;
        char crcBytes[4];
        if (!readExact(handle, pos + 5 + len, crcBytes, 4))
            break;
        quint32 crc = crc32(rh, 5);
        crc = crc32(payload.constData(), len, crc);
        if (crc != le32(crcBytes))
            break;
        Reader r(payload);
        bool understood = true;
        switch (type) {
        case kRecordBegin:
            if (c.valid) {  // one beginning only
                understood = false;
                break;
            }
            c.tableName = r.string();
            c.operation = r.string();
            r.integer();  // start time
            if (c.version >= 2) {
                c.tablePath = r.string();
                c.tableDevice = quint64(r.integer());
                c.tableInode = quint64(r.integer());
            } else {
                c.tablePath = c.tableName;
            }
            c.valid = r.ok();
            break;
        case kRecordFile: {
            JournalContent::FileInfo f;
            f.id = r.integer();
            f.name = r.string();
            f.existed = r.integer() != 0;
            f.originalSize = r.integer();
            f.mode = unsigned(r.integer()) & 07777;
            if (r.position() + 8 <= payload.size())
                f.mtimeNs = r.integer();
            understood = r.ok() && !f.name.isEmpty() && f.originalSize >= 0 && f.originalSize <= kMaxFileSize &&
                         !c.file(f.id) && qint64(c.files.size()) < kMaxFiles;
            if (understood)
                c.files.push_back(f);
            break;
        }
        case kRecordPages: {
            JournalContent::Pages p;
            p.id = r.integer();
            p.offset = r.integer();
            p.at = pos + 5 + r.position();
            p.length = len - r.position();
            understood = r.ok() && p.offset >= 0 && p.offset <= kMaxFileSize && c.file(p.id);
            if (understood)
                c.pages.push_back(p);
            break;
        }
        case kRecordComplete: {
            const qint64 n = r.integer();
            std::vector<JournalContent::Final> finals;
            for (qint64 i = 0; r.ok() && i < n && i < 100000; ++i) {
                JournalContent::Final f;
                f.id = r.integer();
                f.exists = r.integer() != 0;
                f.size = r.integer();
                f.mtimeNs = r.integer();
                finals.push_back(f);
            }
            understood = r.ok();
            if (understood) {
                c.complete = true;
                c.finals = std::move(finals);
            }
            break;
        }
        case kRecordUndo:
            c.undoing = c.complete;
            break;
        default:
            understood = false;
        }
        if (!understood || !c.valid) {
            // Whole, with a right checksum, yet not what this program writes: made by hand or by
            // something else, never torn by a crash.
            c.malformed = true;
            break;
        }
        pos += 5 + len + 4;
        c.validEnd = pos;
    }
    return c;
}

namespace {

// The record at pos, read whole with its check sum; empty when it is not whole.
QByteArray wholeRecord(int handle, qint64 pos, qint64 len)
{
    QByteArray r(5 + len + 4, Qt::Uninitialized);
    if (!readExact(handle, pos, r.data(), r.size()) || crc32(r.constData(), 5 + len) != le32(r.constData() + 5 + len))
        return {};
    return r;
}

}  // namespace

bool journalSettled(int handle)
{
    const qint64 size = backend().size(handle);
    if (!hasJournalHeader(handle, size))
        return false;
    qint64 pos = kHeaderSize;
    qint64 last = -1, lastLen = 0;
    while (pos < size) {
        char rh[5];
        if (pos + 9 > size || !readExact(handle, pos, rh, 5))
            return false;
        const qint64 len = le32(rh + 1);
        if (len > kMaxPayload || pos + 9 + len > size)
            return false;
        if (pos == kHeaderSize) {
            const QByteArray begin = wholeRecord(handle, pos, len);
            if (begin.isEmpty() || uchar(begin[0]) != kRecordBegin)
                return false;
        }
        last = pos;
        lastLen = len;
        pos += 9 + len;
    }
    if (last < 0)
        return false;
    const QByteArray mark = wholeRecord(handle, last, lastLen);
    return !mark.isEmpty() && uchar(mark[0]) == kRecordComplete;
}

namespace {

// Whether the saved pages of a file cover every byte from `from` up to `to`.
bool pagesCover(const JournalContent& c, qint64 id, qint64 from, qint64 to)
{
    std::vector<std::pair<qint64, qint64>> spans;
    for (const JournalContent::Pages& p : c.pages)
        if (p.id == id)
            spans.emplace_back(p.offset, p.offset + p.length);
    std::sort(spans.begin(), spans.end());
    qint64 reached = from;
    for (const auto& [start, end] : spans) {
        if (reached >= to)
            break;
        if (start > reached)
            return false;
        reached = std::max(reached, end);
    }
    return reached >= to;
}

}  // namespace

QString checkJournal(JournalContent& c, const QString& tableAbs, bool beside)
{
    if (c.malformed)
        return QStringLiteral("ele tem um registro que o Quillora não grava (a partir do byte %1)").arg(c.validEnd);
    const QString folder = folderOf(tableAbs);
    const QString tableName = c.version >= 2 ? c.tableName : nameOf(c.tableName);
    if (c.version < 2 && c.tableName != tableAbs)
        return QStringLiteral("ele foi feito para a tabela %1 por uma versão anterior do Quillora e só vale no lugar "
                              "onde ela estava")
            .arg(c.tableName);
    if (!isPlainName(tableName) || tableName != nameOf(tableAbs))
        return QStringLiteral("ele é de outra tabela (%1)").arg(tableName);
    if (!beside) {
        // Kept in the user's own folder under a name made from the table's path: it must be for
        // this path, and for the file that is there now, not one put there since.
        const FileStat now = backend().stat(tableAbs);
        if (c.tablePath != tableAbs ||
            (c.version >= 2 && (now.device != c.tableDevice || now.inode != c.tableInode)))
            return QStringLiteral("ele foi feito para outro arquivo com o nome %1").arg(tableAbs);
    }
    std::set<QString> seen;
    for (JournalContent::FileInfo& f : c.files) {
        QString name = f.name;
        if (c.version < 2) {
            if (folderOf(f.name) != folder)
                return QStringLiteral("ele nomeia o arquivo %1, fora da pasta da tabela").arg(f.name);
            name = nameOf(f.name);
        }
        const QString path = folder + QLatin1Char('/') + name;
        if (!isPlainName(name) || !inFamily(tableAbs, path))
            return QStringLiteral("ele nomeia o arquivo \"%1\", que não é da família da tabela").arg(name);
        if (!seen.insert(name.toUpper()).second)
            return QStringLiteral("ele nomeia o arquivo %1 duas vezes").arg(name);
        // A file to put back must be a plain file (restoring never follows a link); one the run
        // created is only removed, and removing a link removes the link alone.
        const FileStat now = backend().stat(path);
        if (now.exists && !now.isRegular && (f.existed || (now.isDir && !now.isLink)))
            return QStringLiteral("o arquivo %1 não é um arquivo comum (%2)")
                .arg(name, now.isLink ? QStringLiteral("é um link simbólico") : QStringLiteral("é uma pasta ou um dispositivo"));
        f.path = path;
    }
    for (const JournalContent::Pages& p : c.pages) {
        const JournalContent::FileInfo* f = c.file(p.id);
        if (f && f->existed && p.offset + p.length > f->originalSize)
            return QStringLiteral("ele guarda bytes de %1 além do tamanho que o arquivo tinha").arg(nameOf(f->path));
    }
    // A file is given back its original size only from bytes the journal saved: a size it did not
    // save bytes for would be made of nothing.
    for (const JournalContent::FileInfo& f : c.files) {
        if (!f.existed)
            continue;
        const FileStat now = backend().stat(f.path);
        const qint64 present = now.exists && now.isRegular ? now.size : 0;
        if (f.originalSize > present && !pagesCover(c, f.id, present / 4096 * 4096, f.originalSize))
            return QStringLiteral("ele declara %1 bytes para %2, mais do que o arquivo tem e do que ele guardou")
                .arg(f.originalSize)
                .arg(nameOf(f.path));
    }
    return {};
}

void restoreFamily(const JournalContent& content, int journalHandle)
{
    struct Open {
        int handle = -1;
        ~Open()
        {
            if (handle >= 0)
                backend().close(handle);
        }
    };
    std::map<qint64, Open> handles;
    std::set<QString> folders;
    // Files that existed: opened (recreated when gone) and cut back to their size first, so that
    // a full disk has room for what comes back.
    for (const auto& f : content.files) {
        folders.insert(f.path.left(f.path.lastIndexOf(QLatin1Char('/'))));
        if (!f.existed)
            continue;
        Open& o = handles[f.id];
        o.handle = backend().open(f.path, OpenMode::Create, f.mode & 0666);
        if (o.handle < 0)
            restoreError(f.path, o.handle);
        const qint64 now = backend().size(o.handle);
        if (now > f.originalSize) {
            const int rc = backend().truncate(o.handle, f.originalSize);
            if (rc < 0)
                restoreError(f.path, rc);
        }
    }
    QByteArray buf;
    for (const auto& p : content.pages) {
        const auto* f = content.file(p.id);
        if (!f || !f->existed)
            continue;
        buf.resize(p.length);
        if (!readExact(journalHandle, p.at, buf.data(), p.length))
            throw FileError(QStringLiteral("Não foi possível ler o diário de recuperação de %1").arg(content.tablePath));
        qint64 done = 0;
        while (done < p.length) {
            const qint64 n = backend().pwrite(handles[p.id].handle, buf.constData() + done, p.length - done, p.offset + done);
            if (n <= 0)
                restoreError(f->path, n < 0 ? int(-n) : EIO);
            done += n;
        }
    }
    for (const auto& f : content.files) {
        if (f.existed) {
            const int h = handles[f.id].handle;
            int rc = backend().size(h) != f.originalSize ? backend().truncate(h, f.originalSize) : 0;
            if (rc == 0 && f.mtimeNs > 0)
                rc = backend().setModified(h, f.mtimeNs);
            if (rc == 0)
                rc = backend().sync(h);
            if (rc < 0)
                restoreError(f.path, rc);
        } else if (backend().stat(f.path).exists) {
            const int rc = backend().remove(f.path);
            if (rc < 0 && rc != -ENOENT)
                restoreError(f.path, rc);
        }
    }
    for (const QString& folder : folders)
        backend().syncFolder(folder);
}

}  // namespace quillora::io
