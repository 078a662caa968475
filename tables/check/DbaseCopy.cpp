#include "tables/check/DbaseCopy.h"

#include "tables/Error.h"
#include "tables/check/DbaseCheck.h"
#include "tables/dbase/DbaseHeader.h"
#include "tables/dbase/DbaseIndexFiles.h"
#include "tables/dbase/DbaseMemo.h"
#include "tables/dbase/DbaseTable.h"
#include "tables/io/Endian.h"
#include "tables/io/File.h"
#include "tables/io/FileOps.h"

#include <QDate>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace quillora::check {

namespace {

using dbase::DbaseColumn;
using dbase::DbaseHeader;

constexpr qint64 kSliceBytes = 1 << 20;

bool isMemoType(char type)
{
    return type == 'M' || type == 'B' || type == 'G';
}

bool ivMemoStyle(const DbaseHeader& head)
{
    return head.version == 0x8B || head.version == 0x7B || head.version == 0x8C || head.level7 || head.version == 0x05;
}

QByteArray readAll(const QString& path)
{
    io::File f;
    if (const int err = f.tryOpen(path, io::OpenMode::Read); err < 0)
        throw FileError(QStringLiteral("Não foi possível abrir %1: %2").arg(path, io::errorText(err)));
    return f.readAll();
}

// The new family, written under a temporary name of its own beside `out` (the same base name for
// every file, so that the table finds its memo file and indexes while it is written) and renamed
// into place when whole: memo file and indexes first, the table last. A kill before the table's
// rename leaves `out` free; what is left under the temporary name is never taken again (each run
// draws a new one), so it does not stand in the way of the next run. Removed unless placed.
class NewFamily {
public:
    NewFamily(const QString& out, unsigned perms) : perms_(perms)
    {
        const QFileInfo info(io::absolute(out));
        folder_ = info.absolutePath();
        base_ = info.completeBaseName();
        upper_ = info.suffix() == info.suffix().toUpper();
        for (int attempt = 0; attempt < 100 && temp_.isEmpty(); ++attempt) {
            const QString candidate = QStringLiteral("%1~%2").arg(base_).arg(
                QRandomGenerator::system()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
            bool free = true;
            for (const char* suffix : {"dbf", "dbt", "mdx", "ndx"})
                free = free && !io::stat(inFolder(candidate, QLatin1String(suffix))).exists;
            if (free)
                temp_ = candidate;
        }
        if (temp_.isEmpty())
            throw FileError(QStringLiteral("Não foi possível escolher um nome temporário em %1; nada foi gravado").arg(folder_));
    }
    ~NewFamily()
    {
        if (complete_)
            return;
        // Whatever this run made goes: under the temporary name, or already under the new one.
        for (const QString& f : made_ + placed_) {
            try {
                if (io::exists(f))
                    io::remove(f);
            } catch (const Error&) {
            }
        }
    }
    NewFamily(const NewFamily&) = delete;
    NewFamily& operator=(const NewFamily&) = delete;

    QString temp(const char* suffix) const { return inFolder(temp_, QLatin1String(suffix)); }
    QString final(const char* suffix) const { return inFolder(base_, QLatin1String(suffix)); }
    const QString& tempBase() const { return temp_; }

    // Creates one of the temporary files new (never through a name that exists, a link included).
    io::File create(const char* suffix, const QByteArray& bytes)
    {
        const QString path = temp(suffix);
        io::File f;
        if (const int err = f.tryOpen(path, io::OpenMode::CreateNew, perms_); err == -EEXIST)
            throw FileError(QStringLiteral("%1 já existe; nada foi gravado").arg(path));
        else if (err < 0)
            throw FileError(QStringLiteral("Não foi possível criar %1: %2").arg(path, io::errorText(err)));
        made_ << path;
        if (qstrcmp(suffix, "ndx") == 0)
            made_ << dbase::staleNdxName(path);  // where the index waits while the table is written
        f.write(0, bytes);
        return f;
    }
    bool made(const char* suffix) const { return made_.contains(temp(suffix)) && io::exists(temp(suffix)); }
    void drop(const char* suffix)
    {
        io::remove(temp(suffix));
        made_.removeAll(temp(suffix));
    }

    // Every file synced, then renamed into place, the table last.
    void place()
    {
        const char* order[] = {"dbt", "mdx", "ndx", "dbf"};
        for (const char* suffix : order) {
            if (!made(suffix))
                continue;
            io::File f(temp(suffix), io::OpenMode::ReadWrite);
            f.sync();
        }
        for (const char* suffix : order) {
            if (!made(suffix))
                continue;
            // Taken since the run began (by another program): left alone, and the copy not made.
            if (io::stat(final(suffix)).exists)
                throw FileError(QStringLiteral("%1 já existe; nada foi gravado").arg(final(suffix)));
            io::rename(temp(suffix), final(suffix));
            made_.removeAll(temp(suffix));
            placed_ << final(suffix);
        }
        io::syncFolder(folder_);
        complete_ = true;
    }

private:
    QString inFolder(const QString& base, QLatin1String suffix) const
    {
        const QString s = upper_ ? QString(suffix).toUpper() : QString(suffix);
        return folder_ + QLatin1Char('/') + base + QLatin1Char('.') + s;
    }

    unsigned perms_;
    QString folder_, base_, temp_;
    bool upper_ = false;
    bool complete_ = false;
    QStringList made_, placed_;
};

// The memo file of the table copied: each memo as its bytes are, found by block.
class MemoSource {
public:
    struct Piece {
        QByteArray bytes;     // what goes to the new file: a dBase IV block head and data, or text
        bool headed = false;  // bytes begin with a dBase IV block head (no end mark is added)
        bool whole = true;    // false when the end of the file cut it
        QString problem;      // why it cannot be read at all
    };

    // False when the file is missing (memos are then lost); throws FileError when it is damaged.
    bool open(const QString& table, const DbaseHeader& head)
    {
        iv_ = ivMemoStyle(head);
        reader_.open(table, iv_ ? dbase::DbaseMemo::Style::IV : dbase::DbaseMemo::Style::III);
        if (!reader_.isOpen())
            return false;
        file_ = io::File(reader_.path(), io::OpenMode::Read);
        size_ = file_.size();
        char h[22] = {};
        file_.readSome(0, h, 22);
        if (iv_ && size_ >= 22 && io::le16(h + 20) != 0)
            blockSize_ = io::le16(h + 20);
        header_ = file_.read(0, std::min(size_, std::max<qint64>(blockSize_, 22)));
        return true;
    }
    qint64 blockSize() const { return blockSize_; }
    const QByteArray& header() const { return header_; }
    bool iv() const { return iv_; }
    const QString& path() const { return reader_.path(); }

    Piece read(qint64 block) const
    {
        Piece p;
        const qint64 start = block * blockSize_;
        if (block > size_ / blockSize_ || start >= size_) {
            p.problem = QStringLiteral("o bloco %1 está além do fim do arquivo de memo").arg(block);
            return p;
        }
        char head[8];
        if (iv_ && start + 8 <= size_) {
            file_.read(start, head, 8);
            if (uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
                const qint64 declared = io::le32(head + 4);
                const qint64 there = std::min(declared, size_ - start);
                if (declared < 8) {
                    p.problem = QStringLiteral("o memo do bloco %1 declara %2 bytes").arg(block).arg(declared);
                } else if (there - 8 > dbase::DbaseMemo::kMaxMemoBytes) {
                    p.problem = QStringLiteral("o memo do bloco %1 passa do limite de %2 MiB")
                                    .arg(block)
                                    .arg(dbase::DbaseMemo::kMaxMemoBytes / (1024 * 1024));
                } else {
                    p.bytes = file_.read(start, there);
                    p.headed = true;
                    p.whole = there == declared;
                    io::putLe32(p.bytes.data() + 4, quint32(there));  // the length the copy holds
                }
                return p;
            }
        }
        try {
            p.bytes = reader_.read(block);
            // Text ends at its mark; reaching the end of the file instead means it was cut there.
            p.whole = start + p.bytes.size() < size_;
        } catch (const Error& e) {
            p.problem = e.text();
        }
        return p;
    }

private:
    dbase::DbaseMemo reader_;
    io::File file_;
    bool iv_ = false;
    qint64 size_ = 0;
    qint64 blockSize_ = 512;
    QByteArray header_;
};

// The memo file of the copy, written block after block.
class MemoSink {
public:
    MemoSink(io::File file, qint64 blockSize, qint64 firstBlock)
        : file_(std::move(file)), blockSize_(blockSize), next_(firstBlock)
    {
    }

    qint64 append(const MemoSource::Piece& piece)
    {
        QByteArray bytes = piece.bytes;
        if (!piece.headed)
            bytes.append("\x1A\x1A", 2);
        const qint64 blocks = std::max<qint64>(1, (bytes.size() + blockSize_ - 1) / blockSize_);
        if (next_ + blocks > 0xFFFFFFFFLL)
            throw FileError(QStringLiteral("O arquivo de memo %1 chegou ao tamanho máximo").arg(file_.path()));
        bytes.append(QByteArray(blocks * blockSize_ - bytes.size(), '\0'));
        const qint64 block = next_;
        file_.write(block * blockSize_, bytes);
        next_ += blocks;
        return block;
    }
    void finish()
    {
        char h[4];
        io::putLe32(h, quint32(next_));
        file_.write(0, h, 4);
        file_.sync();
        file_.close();
    }

private:
    io::File file_;
    qint64 blockSize_;
    qint64 next_;
};

// The block a memo field points at: 0 for none, -1 when the bytes are not a block number.
qint64 memoPointer(const char* p, int len)
{
    if (len == 4)
        return io::le32(p);
    qint64 n = 0;
    bool digits = false, after = false;
    for (int i = 0; i < len; ++i) {
        if (p[i] == ' ' || p[i] == '\0') {
            after = digits;
            continue;
        }
        if (p[i] < '0' || p[i] > '9' || after || n > (qint64(1) << 40))
            return -1;
        digits = true;
        n = n * 10 + (p[i] - '0');
    }
    return n;
}

// Writes a block number where the old one was, in the same form (zeros or blanks in front);
// false when the field is too narrow for it.
bool putMemoPointer(char* p, int len, qint64 block)
{
    if (len == 4) {
        io::putLe32(p, quint32(block));
        return true;
    }
    const QByteArray digits = QByteArray::number(block);
    if (digits.size() > len)
        return false;
    const char pad = p[0] == '0' ? '0' : ' ';
    std::memset(p, pad, size_t(len));
    std::memcpy(p + len - digits.size(), digits.constData(), size_t(digits.size()));
    return true;
}

// The .mdx of the copy: the original's bytes with only the tags whose header can be read in its
// tag table (the trees are written anew from the records). Throws FileError when the file header
// or the tag table itself cannot be read.
QByteArray mdxWithReadableTags(const QString& mdx, const QString& newBase, QStringList& notKept)
{
    QByteArray bytes = readAll(mdx);
    auto damaged = [&](const QString& why) {
        return FileError(QStringLiteral("Índice danificado: %1 (%2)").arg(mdx, why));
    };
    if (bytes.size() < 544)
        throw damaged(QStringLiteral("menor que o cabeçalho"));
    const int entryLength = uchar(bytes[26]);
    const int used = io::le16(bytes.constData() + 28);
    const qint64 blockSize = io::le16(bytes.constData() + 22);
    if ((entryLength != 32 && entryLength != 48) || used > uchar(bytes[25]) || used > 48
        || 544 + qint64(used) * entryLength > bytes.size() || blockSize < 1024 || blockSize % 512 != 0)
        throw damaged(QStringLiteral("tabela de tags inválida"));
    const int nameLength = entryLength == 32 ? 11 : 33;
    const int links = nameLength + 5;  // left, right and parent tag numbers
    auto zstring = [&](qsizetype at, int max) {
        const QByteArray b = bytes.mid(at, max);
        const qsizetype nul = b.indexOf('\0');
        return QString::fromLatin1(nul < 0 ? b : b.left(nul)).trimmed();
    };
    std::vector<QByteArray> kept;
    std::vector<QString> names;
    for (int i = 0; i < used; ++i) {
        const qsizetype entry = 544 + qsizetype(i) * entryLength;
        const QString name = zstring(entry + 4, nameLength);
        const qint64 header = qint64(io::le32(bytes.constData() + entry)) * 512;
        bool readable = header >= 544 + qint64(used) * entryLength && header + std::max<qint64>(1024, blockSize) <= bytes.size();
        if (readable) {
            const int keyLength = io::le16(bytes.constData() + header + 12);
            const int itemLength = io::le16(bytes.constData() + header + 18);
            readable = !name.isEmpty() && !zstring(header + 24, 220).isEmpty() && keyLength > 0 && keyLength <= 100
                       && itemLength >= 4 + keyLength && itemLength * 2 + 12 <= blockSize;
        }
        if (!readable) {
            notKept << QStringLiteral("o tag %1 do índice %2 tem o cabeçalho danificado e não foi refeito")
                           .arg(name.isEmpty() ? QString::number(i + 1) : name, mdx);
            continue;
        }
        kept.push_back(bytes.mid(entry, entryLength));
        names.push_back(name);
    }
    // The tag table holds the kept tags in their order, linked anew as a tree ordered by name.
    const int n = int(kept.size());
    for (int i = 0; i < n; ++i)
        kept[size_t(i)][links] = kept[size_t(i)][links + 1] = kept[size_t(i)][links + 2] = 0;
    for (int i = 1; i < n; ++i) {
        int at = 0;
        for (;;) {
            const int side = names[size_t(i)] < names[size_t(at)] ? 0 : 1;
            const int child = uchar(kept[size_t(at)][links + side]);
            if (child == 0) {
                kept[size_t(at)][links + side] = char(i + 1);
                kept[size_t(i)][links + 2] = char(at + 1);
                break;
            }
            at = child - 1;
        }
    }
    for (int i = 0; i < used; ++i) {
        const qsizetype entry = 544 + qsizetype(i) * entryLength;
        const QByteArray e = i < n ? kept[size_t(i)] : QByteArray(entryLength, '\0');
        bytes.replace(entry, entryLength, e);
    }
    bytes[28] = char(n & 0xFF);
    bytes[29] = char(n >> 8);
    // The new table's name, as dBase writes it in the header.
    const QByteArray base = newBase.toLatin1().toUpper().left(15);
    std::memset(bytes.data() + 4, 0, 16);
    std::memcpy(bytes.data() + 4, base.constData(), size_t(base.size()));
    return bytes;
}

class DbaseCopier {
public:
    DbaseCopier(const QString& path, const QString& out, const CheckProgress& progress)
        : path_(path), out_(out), progress_(progress)
    {
    }

    RepairOutcome run()
    {
        if (QFileInfo(out_).suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) != 0)
            throw FileError(QStringLiteral("%1: a cópia reparada de uma tabela dBase precisa da extensão .dbf").arg(out_));
        NewFamily files(out_, io::permsFrom({path_}));
        // Whatever has a name of the new family, in any letter case (a link or a folder too),
        // would be taken for one of its files.
        for (const char* suffix : {"dbf", "dbt", "mdx", "ndx"}) {
            const QString name = files.final(suffix);
            for (const QString& taken : {name, dbase::staleNdxName(name)})
                if (io::stat(taken).exists || !io::siblingNoCase(taken, QFileInfo(taken).fileName()).isEmpty())
                    throw FileError(QStringLiteral("%1 já existe; nada foi gravado").arg(taken));
        }
        {
            io::File file;
            if (const int err = file.tryOpen(path_, io::OpenMode::Read); err < 0)
                throw FileError(QStringLiteral("Não foi possível abrir %1: %2").arg(path_, io::errorText(err)));
            head_ = dbase::readDbaseHeader(file, path_, QString());
        }
        for (const DbaseColumn& c : head_.columns)
            memoFields_ = memoFields_ || isMemoType(c.type);
        if (memoFields_) {
            try {
                memoPresent_ = memo_.open(path_, head_);
            } catch (const FileError& e) {
                // The records are what the copy is for: their memos are lost, named.
                memoUnreadable_ = e.text();
            }
        }

        std::unique_ptr<dbase::DbaseTable> target;
        try {
            createFiles(files);
            copyRecords(files);
            target = std::make_unique<dbase::DbaseTable>(files.temp("dbf"));
            try {
                target->rebuildIndexes();
            } catch (const FileError& e) {
                // Indexes Quillora cannot keep (an expression it does not understand) are left
                // out of the copy, named; the records are what the copy is for.
                if (!files.made("mdx") && !files.made("ndx"))
                    throw;
                target.reset();
                outcome_.lost << QStringLiteral("os índices não foram copiados: %1").arg(e.text());
                if (files.made("mdx"))
                    files.drop("mdx");
                if (files.made("ndx"))
                    files.drop("ndx");
                dropIndexFlags(files.temp("dbf"));
            }
            target.reset();
            files.place();
        } catch (...) {
            target.reset();  // closed before its files go
            throw;
        }
        if (memosLost_ > 0 && memoUnreadable_.isEmpty())
            outcome_.lost << QStringLiteral("o arquivo de memo %1.dbt não existe: %2 memos gravados vazios")
                                 .arg(QFileInfo(path_).completeBaseName())
                                 .arg(memosLost_);
        else if (memosLost_ > 0)
            outcome_.lost << QStringLiteral("o arquivo de memo não pôde ser lido (%1): %2 memos gravados vazios")
                                 .arg(memoUnreadable_)
                                 .arg(memosLost_);
        outcome_.done.prepend(QStringLiteral("%1 registros gravados em %2").arg(saved_).arg(out_));
        return outcome_;
    }

private:
    // The header without the production index: byte 28 and the fields' index flags cleared.
    void clearIndexFlags(QByteArray& header) const
    {
        header[28] = 0;
        for (const DbaseColumn& c : head_.columns) {
            const int flag = c.descriptor + (head_.level7 ? 37 : 31);
            if (flag < header.size())
                header[flag] = 0;
        }
    }
    void dropIndexFlags(const QString& table) const
    {
        io::File f(table, io::OpenMode::ReadWrite);
        QByteArray header = f.read(0, head_.headerLen);
        clearIndexFlags(header);
        f.write(0, header);
    }

    void createFiles(NewFamily& files)
    {
        QByteArray header = head_.bytes;
        io::putLe32(header.data() + 4, 0);  // no record until they are all written
        const QDate today = QDate::currentDate();
        header[1] = char(today.year() - 1900);
        header[2] = char(today.month());
        header[3] = char(today.day());
        header[28] = 0;  // set again once the new .mdx is written

        if (memoFields_) {
            // The original's header block and block size where it can be read.
            const bool iv = ivMemoStyle(head_);
            qint64 blockSize = 512;
            QByteArray memoHeader(512, '\0');
            if (memoPresent_ && memo_.header().size() >= 22) {
                blockSize = memo_.blockSize();
                memoHeader = memo_.header();
            } else if (iv) {
                memoHeader[8] = 'X';  // named below
                memoHeader[18] = 0x02;
                memoHeader[19] = 0x01;
                memoHeader[21] = 0x02;  // block size 512
            } else {
                memoHeader[16] = 0x03;
            }
            if (iv && QByteArrayView(memoHeader.constData() + 8, 8) != QByteArrayView("\0\0\0\0\0\0\0\0", 8)) {
                // The new table's name where dBase writes it.
                const QByteArray base = QFileInfo(out_).completeBaseName().toLatin1().toUpper().left(8);
                std::memset(memoHeader.data() + 8, 0, 8);
                std::memcpy(memoHeader.data() + 8, base.constData(), size_t(base.size()));
            }
            // The header fills whole blocks; memos start in the first block after it.
            const qint64 headerBlocks = (memoHeader.size() + blockSize - 1) / blockSize;
            memoHeader.append(QByteArray(headerBlocks * blockSize - memoHeader.size(), '\0'));
            memoSink_ = std::make_unique<MemoSink>(files.create("dbt", memoHeader), blockSize, headerBlocks);
        }

        const QString mdx = dbase::siblingFile(path_, QStringLiteral("mdx"));
        bool mdxCopied = false;
        if (!mdx.isEmpty()) {
            try {
                QStringList notKept;
                const QByteArray bytes = mdxWithReadableTags(mdx, QFileInfo(out_).completeBaseName(), notKept);
                outcome_.lost << notKept;
                if (io::le16(bytes.constData() + 28) > 0) {
                    files.create("mdx", bytes).close();
                    mdxCopied = true;
                }
            } catch (const FileError& e) {
                if (files.made("mdx"))
                    throw;
                outcome_.lost << QStringLiteral("o índice %1 não pôde ser lido e não foi refeito: %2").arg(mdx, e.text());
            }
        }
        if (!mdxCopied)
            clearIndexFlags(header);

        QString ndx = dbase::siblingFile(path_, QStringLiteral("ndx"));
        if (ndx.isEmpty())
            ndx = dbase::staleNdxFile(path_);
        if (!ndx.isEmpty()) {
            try {
                dbase::readNdxHeader(ndx);
                // Only the header (expression, key kind): the tree is written from the records.
                files.create("ndx", readAll(ndx).left(512)).close();
            } catch (const FileError& e) {
                if (files.made("ndx"))
                    throw;
                outcome_.lost << QStringLiteral("o índice %1 não pôde ser lido e não foi refeito: %2").arg(ndx, e.text());
            }
        }
        header_ = header;
        table_ = files.create("dbf", header);
    }

    void copyRecords(NewFamily& files)
    {
        Q_UNUSED(files);
        io::File file;
        if (const int err = file.tryOpen(path_, io::OpenMode::Read); err < 0)
            throw FileError(QStringLiteral("Não foi possível abrir %1: %2").arg(path_, io::errorText(err)));
        const qint64 size = file.size();
        const qint64 len = head_.recordLen;
        const qint64 whole = (size - head_.headerLen) / len;
        // Whole records past the header's count are records too (the count was not written).
        qint64 count = whole;
        if (head_.count > whole) {
            const qint64 rest = (size - head_.headerLen) % len;
            // A lone end mark is not a partial record.
            const bool partial = rest > 1 || (rest == 1 && [&] {
                                     char c = 0;
                                     file.read(size - 1, &c, 1);
                                     return c != '\x1A';
                                 }());
            qint64 firstLost = whole + 1;
            if (partial) {
                outcome_.lost << QStringLiteral("registro %1: incompleto (%2 de %3 bytes no arquivo), não pôde ser salvo")
                                     .arg(whole + 1)
                                     .arg(rest)
                                     .arg(len);
                ++firstLost;
            }
            if (firstLost < head_.count)
                outcome_.lost << QStringLiteral("registros %1 a %2: além do fim do arquivo (truncado), perdidos")
                                     .arg(firstLost)
                                     .arg(head_.count);
            else if (firstLost == head_.count)
                outcome_.lost << QStringLiteral("registro %1: além do fim do arquivo (truncado), perdido").arg(firstLost);
        }
        const qint64 perSlice = std::max<qint64>(1, kSliceBytes / len);
        QByteArray slice, copy;
        qint64 largestAuto = 0;
        for (qint64 first = 0; first < count; first += perSlice) {
            if (progress_ && !progress_(first, count))
                throw FileError(QStringLiteral("Cópia reparada interrompida; nada foi gravado em %1").arg(out_));
            const qint64 n = std::min(perSlice, count - first);
            slice.resize(n * len);
            file.read(head_.headerLen + first * len, slice.data(), slice.size());
            copy.resize(0);
            for (qint64 i = 0; i < n; ++i) {
                const qint64 rec = first + i + 1;
                const char* raw = slice.constData() + i * len;
                if (rec > head_.count && raw[0] != ' ' && raw[0] != '*') {
                    // Past the header's count, bytes that do not start like a record are not one.
                    outcome_.lost << QStringLiteral("%1 bytes depois do registro %2 não formam registros; ignorados")
                                         .arg(size - head_.headerLen - (rec - 1) * len)
                                         .arg(rec - 1);
                    count = 0;
                    break;
                }
                const qsizetype at = copy.size();
                copy.append(raw, len);
                mendRecord(rec, copy.data() + at);
                for (const DbaseColumn& c : head_.columns)
                    if (c.type == '+' && c.length == 4)  // big-endian with the sign bit flipped
                        largestAuto = std::max<qint64>(largestAuto, qint32(io::be32(raw + 1 + c.offset) ^ 0x80000000u));
            }
            table_.write(head_.headerLen + saved_ * len, copy);
            saved_ += copy.size() / len;
        }
        // The records, their end mark, and then the header that counts them.
        table_.write(head_.headerLen + saved_ * len, "\x1A", 1);
        char counter[4];
        io::putLe32(counter, quint32(saved_));
        table_.write(4, counter, 4);
        // The counter of an auto-increment field goes past the largest number the records hold.
        for (const DbaseColumn& c : head_.columns) {
            if (c.type != '+')
                continue;
            const qint64 next = std::max<qint64>(io::le32(head_.bytes.constData() + c.descriptor + 42), largestAuto + 1);
            io::putLe32(counter, quint32(next));
            table_.write(c.descriptor + 42, counter, 4);
        }
        table_.sync();
        table_.close();
        if (memoSink_)
            memoSink_->finish();
    }

    // A record's bytes as they are, but for what cannot be read (emptied, named) and the memo
    // pointers (renumbered into the new memo file).
    void mendRecord(qint64 rec, char* r)
    {
        if (r[0] != ' ' && r[0] != '*') {
            outcome_.done << QStringLiteral("registro %1: marca de apagado 0x%2 inválida; gravado como não apagado")
                                 .arg(rec)
                                 .arg(int(uchar(r[0])), 2, 16, QLatin1Char('0'));
            r[0] = ' ';
        }
        for (size_t k = 0; k < head_.columns.size(); ++k) {
            const DbaseColumn& c = head_.columns[k];
            char* v = r + 1 + c.offset;
            const QString& name = head_.fields[int(k)].name;
            if (!readableDbaseValue(c.type, v, c.length)) {
                outcome_.lost << QStringLiteral("registro %1: campo %2: valor ilegível \"%3\", gravado vazio")
                                     .arg(rec)
                                     .arg(name, QString::fromLatin1(v, c.length).trimmed());
                std::memset(v, ' ', size_t(c.length));
                continue;
            }
            if (isMemoType(c.type))
                copyMemo(rec, name, v, c.length);
        }
    }

    void copyMemo(qint64 rec, const QString& name, char* v, int length)
    {
        const qint64 block = memoPointer(v, length);
        if (block == 0)
            return;  // no memo: the bytes stay as they are
        auto empty = [&] { std::memset(v, length == 4 ? '\0' : ' ', size_t(length)); };
        if (block < 0) {
            outcome_.lost << QStringLiteral("registro %1: campo %2: ponteiro de memo ilegível \"%3\", gravado vazio")
                                 .arg(rec)
                                 .arg(name, QString::fromLatin1(v, length).trimmed());
            empty();
            return;
        }
        if (!memoPresent_) {
            ++memosLost_;  // one line for the whole table, not one per record
            empty();
            return;
        }
        const auto [owner, fresh] = memoOwners_.emplace(block, std::make_pair(rec, name));
        const MemoSource::Piece piece = memo_.read(block);
        if (!fresh) {
            const QString shared = QStringLiteral("registro %1: campo %2: o bloco de memo %3 também é usado pelo registro %4 "
                                                  "(campo %5)")
                                       .arg(rec)
                                       .arg(name)
                                       .arg(block)
                                       .arg(owner->second.first)
                                       .arg(owner->second.second);
            // Each copy of a shared memo is written again: a hostile file of many records on one
            // large memo may not make the copy grow without end.
            sharedBytes_ += piece.bytes.size();
            if (sharedBytes_ > dbase::DbaseMemo::kMaxMemoBytes) {
                outcome_.lost << shared + QStringLiteral("; o memo não foi copiado de novo, gravado vazio");
                empty();
                return;
            }
            outcome_.lost << shared + QStringLiteral("; o memo foi copiado para os dois, mas pode não ser deste");
        }
        if (!piece.problem.isEmpty()) {
            outcome_.lost << QStringLiteral("registro %1: campo %2: memo ilegível (Arquivo de memo danificado: %3 (%4)), "
                                            "gravado vazio")
                                 .arg(rec)
                                 .arg(name, memo_.path(), piece.problem);
            empty();
            return;
        }
        if (!piece.whole)
            outcome_.lost << QStringLiteral("registro %1: campo %2: o memo do bloco %3 é cortado pelo fim do arquivo de "
                                            "memo; só os %4 bytes que restam foram gravados")
                                 .arg(rec)
                                 .arg(name)
                                 .arg(block)
                                 .arg(piece.bytes.size() - (piece.headed ? 8 : 0));
        if (!putMemoPointer(v, length, memoSink_->append(piece))) {
            outcome_.lost << QStringLiteral("registro %1: campo %2: o campo é estreito demais para o número do bloco do "
                                            "memo na cópia; gravado vazio")
                                 .arg(rec)
                                 .arg(name);
            empty();
        }
    }

    QString path_;
    QString out_;
    CheckProgress progress_;
    DbaseHeader head_;
    QByteArray header_;
    io::File table_;
    bool memoFields_ = false;
    bool memoPresent_ = false;
    QString memoUnreadable_;
    MemoSource memo_;
    std::unique_ptr<MemoSink> memoSink_;
    std::map<qint64, std::pair<qint64, QString>> memoOwners_;  // first block -> record and field
    RepairOutcome outcome_;
    qint64 saved_ = 0;
    qint64 memosLost_ = 0;
    qint64 sharedBytes_ = 0;  // memo bytes written again for records sharing a block
};

}  // namespace

RepairOutcome copyDbaseTable(const QString& path, const QString& out, const CheckProgress& progress)
{
    return DbaseCopier(path, out, progress).run();
}

}  // namespace quillora::check
