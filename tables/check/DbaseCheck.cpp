/*
 * Checks a dBase table file and its memo file for damage by reading them only, and records every
 * finding as a Fault in a CheckReport. DbfChecker opens the table, reads its header, then compares
 * the file size with the header's record count and the position of the end mark. For a full check
 * it reads the records in slices of about 1 MiB and tests each date, number, logical and memo
 * field; memo pointers are checked against a MemoFile opened once per table, and optionally the
 * indexes are checked afterwards. A Collector shared by all these steps caps the fault list and
 * closes it with a count of what it left out.
 */
#include "tables/check/DbaseCheck.h"

#include "tables/check/DbaseIndexCheck.h"

#include "tables/Error.h"
#include "tables/dbase/DbaseHeader.h"
#include "tables/dbase/DbaseIndexFiles.h"
#include "tables/dbase/DbaseMemo.h"
#include "tables/io/Endian.h"
#include "tables/io/File.h"

#include <QDate>
#include <QFileInfo>

#include <unordered_map>

namespace quillora::check {

namespace {

using dbase::DbaseColumn;
using dbase::DbaseHeader;

// A damaged file can hold a fault in every record; past this many the rest are only counted.
constexpr size_t kMaxFaults = 10000;
// Records are read in slices of about this many bytes.
constexpr qint64 kSliceBytes = 1 << 20;

// Caps the report at kMaxFaults entries, counting every fault already in it, and counts the rest
// so one closing line can tell how many were left out.
class Collector {
public:
    explicit Collector(CheckReport& report) : report_(report) {}
    void add(const QString& file, const QString& place, const QString& text, bool inRecords, bool minor = false)
    {
        if (report_.faults.size() < kMaxFaults)
            report_.faults.push_back(Fault{file, place, text, inRecords, minor});
        else
            ++dropped_;
    }
    // Called once after the records of a file are done; the summary line is marked as a fault in
    // the records, and dropped_ is not reset, so a second call would repeat it.
    void finish(const QString& file)
    {
        if (dropped_ > 0)
            report_.faults.push_back(Fault{file, QString(),
                                           QStringLiteral("mais %1 falhas não listadas").arg(dropped_), true});
    }

private:
    CheckReport& report_;
    qint64 dropped_ = 0;
};

// True for a length of zero, so an empty span counts as filled with `c`.
bool allOf(const char* p, int len, char c)
{
    for (int i = 0; i < len; ++i)
        if (p[i] != c)
            return false;
    return true;
}

bool blankOrNul(const char* p, int len)
{
    for (int i = 0; i < len; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return false;
    return true;
}

// Fields that are not 8 bytes long, or are blank or all zeros, count as empty dates and pass.
// Otherwise all eight bytes must be digits forming YYYYMMDD that QDate accepts, so a month of 13
// or a 31st day in a 30-day month fails.
bool readableDate(const char* p, int len)
{
    if (len != 8 || blankOrNul(p, len) || allOf(p, len, '0'))
        return true;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v[i] = p[i] - '0';
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    return QDate(y, v[4] * 10 + v[5], v[6] * 10 + v[7]).isValid();
}

// Blank, or a decimal number with an optional sign, point and exponent, blanks around it.
bool readableNumber(const char* p, int len)
{
    // Leading and trailing blanks and NULs are skipped from both ends before the number is parsed.
    int i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    int end = len;
    while (end > i && (p[end - 1] == ' ' || p[end - 1] == '\0'))
        --end;
    if (i == end || allOf(p + i, end - i, '*'))
        return true;  // empty, or the asterisks dBase writes for a value too wide to show
    // Example: "  -12.5E+3 " gives sign, digits 1 and 2, point, digit 5 (digits = 3), then
    // exponent +3, and ends at `end`, so it is readable; "." has no digits, "1e" has no exponent
    // digits, and "1 2" stops at the blank before `end`, so all three fail.
    if (p[i] == '-' || p[i] == '+')
        ++i;
    int digits = 0;
    while (i < end && p[i] >= '0' && p[i] <= '9')
        ++i, ++digits;
    // A comma is taken as the decimal point as well.
    if (i < end && (p[i] == '.' || p[i] == ','))
        ++i;
    while (i < end && p[i] >= '0' && p[i] <= '9')
        ++i, ++digits;
    if (digits == 0)
        return false;
    if (i < end && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < end && (p[i] == '-' || p[i] == '+'))
            ++i;
        int exp = 0;
        while (i < end && p[i] >= '0' && p[i] <= '9')
            ++i, ++exp;
        if (exp == 0)
            return false;
    }
    return i == end;
}

// Question mark and blank stand for an unset logical; a NUL byte is accepted too.
bool readableLogical(char c)
{
    return QByteArrayView("YyNnTtFf? ").contains(c) || c == '\0';
}

// The memo file of a table: its size, block size and first free block.
struct MemoFile {
    QString path;
    bool present = false;
    qint64 size = 0;
    // 512 is kept for dBase III memo files and whenever a dBase IV header gives a block size of 0.
    qint64 blockSize = 512;
    // Read from the first four bytes of the memo header; 0 is taken as unknown by checkMemo.
    qint64 nextFree = 0;
    dbase::DbaseMemo reader;  // to find where each memo ends, as reading the table would
};

// Each early return leaves `present` false, so checkMemo then checks only the form of memo
// pointers and not the blocks they name.
MemoFile openMemo(const QString& table, const DbaseHeader& head, Collector& faults)
{
    MemoFile m;
    // An empty path means no memo file was found; the message then names the file where it was
    // expected.
    m.path = dbase::siblingFile(table, QStringLiteral("dbt"));
    const QFileInfo info(table);
    const QString shown = m.path.isEmpty() ? info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".dbt")
                                           : m.path;
    if (m.path.isEmpty()) {
        faults.add(shown, QString(), QStringLiteral("o arquivo de memo da tabela não existe"), true);
        return m;
    }
    io::File file;
    if (const int err = file.tryOpen(m.path, io::OpenMode::Read); err < 0) {
        faults.add(shown, QString(), QStringLiteral("não foi possível abrir: %1").arg(io::errorText(err)), true);
        return m;
    }
    m.size = file.size();
    // These header versions, and level 7 tables, use dBase IV memo blocks, whose header holds its
    // own block size in bytes 20 and 21.
    const bool iv = head.version == 0x8B || head.version == 0x7B || head.version == 0x8C || head.level7
                    || head.version == 0x05;
    char h[22] = {};
    file.readSome(0, h, 22);
    if (iv && m.size >= 22 && io::le16(h + 20) != 0)
        m.blockSize = io::le16(h + 20);
    // The header is block 0: 512 bytes in dBase III, one block (64 bytes in some BDE files) after.
    const qint64 headerSize = iv ? std::max<qint64>(22, m.blockSize) : 512;
    // Example: with a 64-byte block size the header must be 64 bytes; with dBase III it must be
    // 512.
    if (m.size < headerSize) {
        faults.add(shown, QStringLiteral("cabeçalho"),
                   QStringLiteral("o arquivo tem %1 bytes, menos que o cabeçalho de memo (%2)").arg(m.size).arg(headerSize),
                   true);
        return m;
    }
    // A block size under 16 is refused before it can be used as a divisor for the block count.
    if (m.blockSize < 16) {
        faults.add(shown, QStringLiteral("cabeçalho"),
                   QStringLiteral("tamanho de bloco %1 inválido").arg(m.blockSize), true);
        return m;
    }
    m.nextFree = io::le32(h);
    // Blocks are rounded up: 1000 bytes in 512-byte blocks make 2, so a next free block of 3 is
    // reported as a minor fault that does not concern the records.
    const qint64 blocks = (m.size + m.blockSize - 1) / m.blockSize;
    if (m.nextFree > blocks)
        faults.add(shown, QStringLiteral("cabeçalho"),
                   QStringLiteral("o próximo bloco livre (%1) passa do fim do arquivo (%2 blocos)")
                       .arg(m.nextFree).arg(blocks),
                   false, true);
    // The reader measures each memo later; if it refuses the file, its message becomes the fault
    // and the memo counts as absent.
    try {
        m.reader.open(table, iv ? dbase::DbaseMemo::Style::IV : dbase::DbaseMemo::Style::III);
    } catch (const Error& e) {
        faults.add(shown, QStringLiteral("cabeçalho"), e.text(), true);
        return m;
    }
    m.present = true;
    return m;
}

// Whether the memo at `block`, `length` bytes long as the reader measured it, runs into the end of
// the file without its end mark: a memo ended by 0x1A (or, in a dBase IV block, by its declared
// length, which the reader refuses when it passes the end) stops before the last byte, so reaching
// it means the file was cut inside this memo and its text is shorter than it was written.
bool endsUnmarked(const MemoFile& memo, qint64 block, qint64 length)
{
    // Byte offset of the memo: the block number times the block size.
    const qint64 start = block * memo.blockSize;
    // A memo that stops before the last byte of the file found its end.
    if (start + length < memo.size)
        return false;
    // A dBase IV block that starts FF FF 08 00 carries its own length, so reaching the end of the
    // file there is not a cut; if the file cannot be reopened or read, nothing is reported.
    if (memo.reader.style() == dbase::DbaseMemo::Style::IV && start + 8 <= memo.size) {
        io::File file;
        char head[4];
        if (file.tryOpen(memo.path, io::OpenMode::Read) < 0 || file.readSome(start, head, 4) != 4)
            return false;
        if (uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFF && head[2] == 0x08 && head[3] == 0x00)
            return false;  // measured by its declared length, which fits
    }
    return true;
}

// The block a memo field points at: -1 when the bytes are not a block number.
qint64 memoBlock(const char* p, int len)
{
    // Four-byte fields hold the block number in binary, little-endian; wider fields hold it as
    // decimal digits padded with blanks or NULs.
    if (len == 4)
        return io::le32(p);
    qint64 n = 0;
    bool any = false;
    for (int i = 0; i < len; ++i) {
        if (p[i] == ' ' || p[i] == '\0') {
            // A digit after a gap that follows digits makes the field unreadable: "  123" gives
            // 123 and "123  " gives 123, but "12 3" gives -1. A field of only blanks gives 0.
            if (any && i + 1 < len && p[i + 1] >= '0' && p[i + 1] <= '9')
                return -1;
            continue;
        }
        if (p[i] < '0' || p[i] > '9')
            return -1;
        any = true;
        // Stops before n*10 can overflow; any number past 2^40 is treated as unreadable.
        if (n > (qint64(1) << 40))
            return -1;
        n = n * 10 + (p[i] - '0');
    }
    return n;
}

class DbfChecker {
public:
    DbfChecker(const QString& path, CheckReport& report) : path_(path), report_(report), faults_(report) {}

    // Returns false when progress asked to stop.
    bool run(bool records, const CheckProgress& progress = {}, bool indexes = false)
    {
        io::File file;
        // A file that cannot be opened is marked unreadable and counts as checked, not as
        // interrupted.
        if (const int err = file.tryOpen(path_, io::OpenMode::Read); err < 0) {
            faults_.add(path_, QString(), QStringLiteral("não foi possível abrir: %1").arg(io::errorText(err)), true);
            report_.unreadable = true;
            return true;
        }
        DbaseHeader head;
        try {
            head = dbase::readDbaseHeader(file, path_, QString());
        } catch (const Error& e) {
            faults_.add(path_, QStringLiteral("cabeçalho"), e.text(), true);
            report_.unreadable = true;
            return true;
        }
        // Size checks run for both the structure check and the full check.
        checkSize(file, head);
        if (!records) {
            faults_.finish(path_);
            return true;
        }
        // Only records wholly present in the file are read, whatever the header counts.
        const qint64 count = std::min(head.count, (file.size() - head.headerLen) / head.recordLen);
        // Progress runs over one pass of the records plus one per index pass: 1000 records and 2
        // index passes give a total of 3000.
        const qint64 total = count * (1 + (indexes ? dbaseIndexPasses(path_) : 0));
        const bool whole = checkRecords(file, head, progress, total);
        faults_.finish(path_);
        // When the record pass is stopped, the indexes are not checked at all.
        if (!whole)
            return false;
        // The table is closed before the index check opens it again.
        file.close();
        return !indexes || checkDbaseIndexes(path_, report_, progress, count, total);
    }

private:
    // Example: header 100 bytes, records 50 bytes, file 351 bytes gives 5 whole records and 1 byte
    // left. If that byte is 0x1A and the header counts 7, only the count is wrong; without the
    // mark the file is truncated; a count of 3 is simply too low.
    void checkSize(const io::File& file, const DbaseHeader& head)
    {
        const qint64 size = file.size();
        const qint64 body = size - head.headerLen;
        const qint64 whole = body / head.recordLen;
        const qint64 rest = body % head.recordLen;
        const QString header = QStringLiteral("cabeçalho");
        // Whole records followed by the end mark and nothing else: the records are all there and
        // only the count is wrong (a writer that counted before it wrote), mended from the file.
        char last = 0;
        if (rest == 1)
            file.read(size - 1, &last, 1);
        const bool endsAtMark = rest == 1 && last == '\x1A';
        if (head.count > whole && endsAtMark) {
            faults_.add(path_, header,
                        QStringLiteral("o cabeçalho conta %1 registros, mas o arquivo só tem %2 completos, "
                                       "seguidos da marca de fim (contagem errada)")
                            .arg(head.count).arg(whole),
                        false);
        } else if (head.count > whole) {
            faults_.add(path_, header,
                        QStringLiteral("o cabeçalho conta %1 registros, mas o arquivo só tem %2 completos "
                                       "(arquivo truncado ou contagem errada)")
                            .arg(head.count).arg(whole),
                        true);
        } else if (head.count < whole) {
            // A trailing end mark alone does not make a record.
            faults_.add(path_, header,
                        QStringLiteral("o cabeçalho conta %1 registros, mas o arquivo tem %2")
                            .arg(head.count).arg(whole),
                        false);
        }
        // Where the end mark should be: after the counted records, or after the whole ones when
        // fewer are present.
        const qint64 endOfRecords = head.headerLen + std::min(head.count, whole) * head.recordLen;
        if (head.count <= whole) {
            // The file ends right after the records, so the mark is missing; this is a minor
            // fault.
            if (endOfRecords >= size) {
                faults_.add(path_, QStringLiteral("offset %1").arg(endOfRecords),
                            QStringLiteral("falta a marca de fim de arquivo (0x1A)"), false, true);
            } else if (head.count == whole) {
                char mark = 0;
                file.read(endOfRecords, &mark, 1);
                if (mark != '\x1A')
                    faults_.add(path_, QStringLiteral("offset %1").arg(endOfRecords),
                                QStringLiteral("falta a marca de fim de arquivo (0x1A)"), false, true);
                // Any bytes beyond the mark, and not only the mark itself, are reported as left
                // over.
                if (rest > 1)
                    faults_.add(path_, QStringLiteral("offset %1").arg(endOfRecords),
                                QStringLiteral("%1 bytes sobrando depois do último registro").arg(rest), false);
            }
        } else if (rest > 0 && !endsAtMark) {
            faults_.add(path_, QStringLiteral("registro %1").arg(whole + 1),
                        QStringLiteral("registro incompleto: o arquivo termina %1 bytes depois do início dele")
                            .arg(rest),
                        true);
        }
    }

    bool checkRecords(const io::File& file, const DbaseHeader& head, const CheckProgress& progress, qint64 total)
    {
        const qint64 size = file.size();
        // The count is worked out as run does, so the records read here match the progress total.
        const qint64 whole = (size - head.headerLen) / head.recordLen;
        const qint64 count = std::min(head.count, whole);
        bool memoFields = false;
        for (const DbaseColumn& c : head.columns)
            memoFields = memoFields || c.type == 'M' || c.type == 'B' || c.type == 'G';
        MemoFile memo;
        // The memo file is opened only when a memo, binary or general column exists.
        if (memoFields)
            memo = openMemo(path_, head, faults_);
        // Memo faults are filed under the memo file, or under the table when it has no memo file.
        const QString memoName = memo.path.isEmpty() ? path_ : memo.path;
        std::unordered_map<qint64, qint64> memoOwner;  // first block -> record

        // Example: 4000-byte records give 262 per slice; a record over 1 MiB still gives one per
        // slice.
        const qint64 perSlice = std::max<qint64>(1, kSliceBytes / head.recordLen);
        QByteArray slice;
        for (qint64 first = 0; first < count; first += perSlice) {
            // Progress is asked once per slice, with the records done so far and the total of all
            // passes.
            if (progress && !progress(first, total))
                return false;
            const qint64 n = std::min(perSlice, count - first);
            slice.resize(n * head.recordLen);
            file.read(head.headerLen + first * head.recordLen, slice.data(), slice.size());
            for (qint64 i = 0; i < n; ++i) {
                const qint64 recno = first + i + 1;
                const char* r = slice.constData() + i * head.recordLen;
                // Named only when a fault is found: most records have none.
                const auto place = [recno] { return QStringLiteral("registro %1").arg(recno); };
                // The first byte of each record is its deletion flag: blank for live, asterisk for
                // deleted.
                if (r[0] != ' ' && r[0] != '*')
                    faults_.add(path_, place(),
                                QStringLiteral("marca de apagado 0x%1 não é espaço nem '*'")
                                    .arg(int(uchar(r[0])), 2, 16, QLatin1Char('0')),
                                true);
                for (size_t k = 0; k < head.columns.size(); ++k) {
                    const DbaseColumn& c = head.columns[k];
                    // Column offsets are counted after the deletion flag byte, hence the 1.
                    const char* v = r + 1 + c.offset;
                    // head.fields lines up with head.columns by position.
                    const QString& field = head.fields[int(k)].name;
                    switch (c.type) {
                    case 'D':
                        if (!readableDate(v, c.length))
                            faults_.add(path_, place(),
                                        QStringLiteral("campo %1: data ilegível \"%2\"")
                                            .arg(field, QString::fromLatin1(v, c.length)),
                                        true);
                        break;
                    case 'N': case 'F':
                        if (!readableNumber(v, c.length))
                            faults_.add(path_, place(),
                                        QStringLiteral("campo %1: número ilegível \"%2\"")
                                            .arg(field, QString::fromLatin1(v, c.length)),
                                        true);
                        break;
                    case 'L':
                        if (c.length != 1 || !readableLogical(v[0]))
                            faults_.add(path_, place(),
                                        QStringLiteral("campo %1: valor lógico ilegível 0x%2")
                                            .arg(field)
                                            .arg(int(uchar(v[0])), 2, 16, QLatin1Char('0')),
                                        true);
                        break;
                    case 'M': case 'B': case 'G':
                        checkMemo(v, c.length, memo, memoName, field, recno, memoOwner);
                        break;
                    // Other field types are not checked.
                    default:
                        break;
                    }
                }
            }
        }
        return true;
    }

    void checkMemo(const char* v, int len, const MemoFile& memo, const QString& memoName, const QString& field,
                   qint64 recno, std::unordered_map<qint64, qint64>& owner)
    {
        // A blank field, or a binary pointer of 0, means the record has no memo.
        if (blankOrNul(v, len) || (len == 4 && io::le32(v) == 0))
            return;
        const QString place = QStringLiteral("registro %1").arg(recno);
        const qint64 block = memoBlock(v, len);
        if (block < 0) {
            faults_.add(path_, place,
                        QStringLiteral("campo %1: ponteiro de memo ilegível \"%2\"")
                            .arg(field, QString::fromLatin1(v, len).trimmed()),
                        true);
            return;
        }
        // Block 0 holds the header, so it is never a memo. When the memo file is absent, openMemo
        // has already reported it once for the whole table.
        if (block == 0 || !memo.present)
            return;
        // The block starts at or past the end of the memo file.
        if (block * memo.blockSize >= memo.size) {
            faults_.add(memoName, place,
                        QStringLiteral("campo %1: o memo aponta para o bloco %2, além do fim do arquivo de memo")
                            .arg(field)
                            .arg(block),
                        true);
            return;
        }
        // Pointing at or past the first free block means pointing at space not yet in use; a next
        // free block of 0 skips this test.
        if (memo.nextFree > 0 && block >= memo.nextFree)
            faults_.add(memoName, place,
                        QStringLiteral("campo %1: o memo aponta para o bloco livre %2").arg(field).arg(block), true);
        // Measured until one is found damaged: each costs up to the memo limit in reading, and one
        // is enough to send the table to repair.
        if (!memoDamaged_) {
            try {
                // The reader returns the length it would read, or throws for a memo it refuses.
                const qint64 length = memo.reader.length(block);
                if (endsUnmarked(memo, block, length)) {
                    faults_.add(memoName, place,
                                QStringLiteral("campo %1: o memo do bloco %2 é cortado pelo fim do arquivo de memo "
                                               "(falta a marca de fim, 0x1A); só %3 bytes dele podem ser lidos")
                                    .arg(field)
                                    .arg(block)
                                    .arg(length),
                                true);
                    memoDamaged_ = true;
                }
            } catch (const Error& e) {
                faults_.add(memoName, place, QStringLiteral("campo %1: %2").arg(field, e.text()), true);
                memoDamaged_ = true;
            }
        }
        // The first record to name a block stays its owner; each later one is reported and names
        // that owner.
        const auto [it, fresh] = owner.emplace(block, recno);
        if (!fresh)
            faults_.add(memoName, place,
                        QStringLiteral("campo %1: o bloco de memo %2 também é usado pelo registro %3")
                            .arg(field)
                            .arg(block)
                            .arg(it->second),
                        true);
    }

    QString path_;
    CheckReport& report_;
    Collector faults_;
    // Once set, memo lengths are no longer measured for this table, but block range, free-block
    // and sharing checks go on.
    bool memoDamaged_ = false;
};

}  // namespace

// Applies the field rules of the record check to one value; memo and all other types always pass.
bool readableDbaseValue(char type, const char* p, int length)
{
    switch (type) {
    case 'D': return readableDate(p, length);
    case 'N': case 'F': return readableNumber(p, length);
    case 'L': return length == 1 && readableLogical(p[0]);
    default: return true;
    }
}

// Runs the header, size and record checks, and the index checks when `indexes` is set. If progress
// stops it, a minor fault is added that does not concern the records, and the report keeps what
// was found up to that point.
CheckReport checkDbaseTable(const QString& path, const CheckProgress& progress, bool indexes)
{
    CheckReport report;
    report.table = path;
    if (!DbfChecker(path, report).run(true, progress, indexes))
        report.faults.push_back(Fault{path, QString(), QStringLiteral("verificação interrompida antes do fim"), false,
                                      true});
    return report;
}

// Runs only the header and size checks: no record, memo or index is read.
CheckReport checkDbaseStructure(const QString& path)
{
    CheckReport report;
    report.table = path;
    DbfChecker(path, report).run(false);
    return report;
}

}  // namespace quillora::check
