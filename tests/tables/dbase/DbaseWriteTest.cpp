// Writing in place: insert, update, remove, memos, normalize, refusals, locking, new tables, and
// damaged files.
#include "tables/Error.h"
#include "tables/dbase/DbaseFormat.h"
#include "tables/dbase/DbaseMemo.h"
#include "tables/dbase/DbaseTable.h"
#include "tests/support/TestSupport.h"
#include "tests/tables/dbase/DbaseTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Builds a field definition. A size of 0 leaves the width to the table: in these tests a smallint
// becomes N 4,0 and a memo takes 10 bytes. A nonzero native asks for a specific type letter, as
// 'O' for the Level 7 double.
FieldDef field(const char* name, FieldType type, int size = 0, int decimals = 0, char native = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.decimals = decimals;
    f.nativeType = native;
    return f;
}

// Six fields of widths 10, 4, 10, 8, 1 and 10 once created, which give the 44-byte record length
// worked out in the first test.
QList<FieldDef> mixedFields()
{
    return {field("NOME", ftString, 10), field("QTD", ftSmallint), field("PRECO", ftFloat, 10, 2),
            field("NASC", ftDate), field("ATIVO", ftBoolean), field("OBS", ftMemo)};
}

QList<Value> row(const QString& nome, qint64 qtd, double preco, QDate nasc, bool ativo, const QString& obs)
{
    // A null obs gives a null memo; every other value is always set, even from a null QString or
    // invalid QDate.
    return {Value::text(nome), Value::integer(qtd), Value::floating(preco), Value::date(nasc),
            Value::boolean(ativo), obs.isNull() ? Value() : Value::text(obs)};
}

// Unlike errorText, returns an empty string when nothing is thrown, so tests can compare directly
// with QString().
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

// Each Scratch owns a temporary directory that is deleted, with every table in it, when the
// Scratch goes out of scope.
struct Scratch {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

}  // namespace

TEST(DbaseWrite, InsertUpdateRemoveReadBackHereAndInDbfread)
{
    // The same writes are checked at levels III and IV, which share the 32-byte header and
    // descriptor layout used below.
    for (DbaseLevel level : {DbaseLevel::III, DbaseLevel::IV}) {
        SCOPED_TRACE(level == DbaseLevel::III ? "III" : "IV");
        Scratch s;
        const QString path = s.path("vendas.dbf");
        // IBM850 here matches the cp850 handed to the external reader further down.
        createDbaseTable(path, mixedFields(), level, QStringLiteral("IBM850"));
        {
            auto t = openDbaseTable(path);
            t->beginWrite();
            t->insert(row(QStringLiteral("Ana"), 3, 12.5, QDate(2024, 2, 29), true, QStringLiteral("primeira\r\nlinha")), NoRecord);
            t->insert(row(QStringLiteral("  Bruno"), -12, -3, QDate(1999, 12, 31), false, QString()), NoRecord);
            // A record of all nulls must read back as nulls in every field.
            t->insert({Value(), Value(), Value(), Value(), Value(), Value()}, NoRecord);
            // 0.005 in a two-decimal field is stored as 0.01 (checked at the end), which shows
            // rounding rather than truncation.
            t->insert(row(QStringLiteral("Çédric"), 0, 0.005, QDate(2000, 1, 1), true, QStringLiteral("apagar")), NoRecord);
            // Only QTD and OBS are rewritten. The null name, zero price and invalid date in the
            // row are ignored, so record 1 keeps Ana, 12.5 and its date.
            QList<bool> changed{false, true, false, false, false, true};
            t->update(1, row(QString(), 4, 0, QDate(), false, QStringLiteral("memo novo, mais longo")), changed);
            // Record 4 is removed (flagged, not erased). The visible count drops to 3 while the
            // file still holds four records.
            EXPECT_EQ(t->remove(4), NoRecord);
            EXPECT_EQ(t->count(), 3);
            t->flush();
        }
        // Reopening shows what reached the file, not what the first handle cached.
        auto t = openDbaseTable(path);
        EXPECT_EQ(t->count(), 3);
        const QList<QStringList> rows = readVisible(*t);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0], (QStringList{"s:Ana", "n:4", "n:12.5", "d:2024-02-29", "b:true", "s:memo novo, mais longo"}));
        EXPECT_EQ(rows[1], (QStringList{"s:  Bruno", "n:-12", "n:-3", "d:1999-12-31", "b:false", "null"}));
        EXPECT_EQ(rows[2], (QStringList{"null", "null", "null", "null", "null", "null"}));
        // The removed fourth record is skipped, so the last visible record is number 3.
        EXPECT_EQ(t->recordNumber(t->last()), 3);

        // What other programs see: the same, the removed record flagged, numbers padded as dBase does.
        const QJsonObject theirs = dbfreadOracle(path, QStringLiteral("cp850"));
        // The oracle reports its own failures under an "error" key instead of records.
        ASSERT_FALSE(theirs.contains(QStringLiteral("error"))) << theirs[QStringLiteral("error")].toString().toStdString();
        EXPECT_EQ(theirs[QStringLiteral("deleted")].toInt(), 1);
        const QJsonArray recs = theirs[QStringLiteral("records")].toArray();
        ASSERT_EQ(recs.size(), 3);
        // Every one of the 3×6 cells must match; sameShown allows for differences in how each side
        // prints values.
        for (int r = 0; r < 3; ++r)
            for (int f = 0; f < 6; ++f)
                EXPECT_TRUE(sameShown(rows[r][f], recs[r].toArray()[f].toString()))
                    << rows[r][f].toStdString() << " vs " << recs[r].toArray()[f].toString().toStdString();

        const QByteArray bytes = readFile(path);
        // 32-byte file header plus 32 bytes per field descriptor plus the 0x0D terminator: 32 +
        // 192 + 1 = 225.
        const int headerLen = 32 + 6 * 32 + 1;
        // Deletion flag plus the six field widths: 1 + 10 + 4 + 10 + 8 + 1 + 10 = 44.
        const int recordLen = 1 + 10 + 4 + 10 + 8 + 1 + 10;
        // 225 + 4 × 44 + 1 = 402. The removed record is still stored, and one end-of-file byte
        // follows.
        EXPECT_EQ(bytes.size(), headerLen + 4 * recordLen + 1);
        EXPECT_EQ(bytes[4], 4);  // count includes the removed record
        EXPECT_EQ(bytes.back(), '\x1A');
        // Record 1 starts at headerLen. Skipping the flag and the 10-byte name lands on QTD "   4"
        // and PRECO "     12.50", both right-aligned and space-padded.
        EXPECT_EQ(bytes.mid(headerLen + 1 + 10, 14), QByteArray("   4     12.50"));
        EXPECT_EQ(bytes.mid(headerLen + recordLen + 1 + 10, 14), QByteArray(" -12     -3.00"));
        // The fourth record's deletion flag.
        EXPECT_EQ(bytes[headerLen + 3 * recordLen], '*');
        // Offset 1 + 10 + 4 within the fourth record is PRECO, where 0.005 was stored.
        EXPECT_EQ(bytes.mid(headerLen + 3 * recordLen + 1 + 14, 10), QByteArray("      0.01"));  // rounded, not cut
    }
}

TEST(DbaseWrite, RewritesInPlaceReachTheFileAtOnceAlsoForRecordsAppendedLater)
{
    Scratch s;
    const QString path = s.path("precos.dbf");
    // QTD is given an explicit width of 6 here.
    createDbaseTable(path, {field("NOME", ftString, 10), field("QTD", ftInteger, 6)}, DbaseLevel::III,
                     QStringLiteral("IBM850"));
    auto t = openDbaseTable(path);
    t->beginWrite();
    for (int i = 1; i <= 3; ++i)
        t->insert({Value::text(QStringLiteral("r%1").arg(i)), Value::integer(i)}, NoRecord);
    const QList<bool> onlyQtd{false, true};
    // The first rewrite happens while the table has only three records.
    t->update(2, {Value(), Value::integer(20)}, onlyQtd);
    // Records added after the first rewrite lie beyond what was there then.
    for (int i = 4; i <= 200; ++i)
        t->insert({Value::text(QStringLiteral("r%1").arg(i)), Value::integer(i)}, NoRecord);
    // A long run of rewrites (the writer lets go of mapped pages now and then on the way).
    for (int round = 0; round < 11; ++round)
        for (int i = 3; i <= 199; ++i)
            t->update(i, {Value(), Value::integer(i * 7 + round)}, onlyQtd);
    // Record 200 is outside the rewrite loops and gets a single rewrite.
    t->update(200, {Value(), Value::integer(2000)}, onlyQtd);
    t->update(1, {Value(), Value::integer(10)}, onlyQtd);
    // Another reader sees every rewrite while the table is still open, before any flush.
    auto other = openDbaseTable(path);
    // A second handle reading before any flush shows that each rewrite is already in the file.
    const QList<QStringList> rows = readVisible(*other);
    ASSERT_EQ(rows.size(), 200);
    EXPECT_EQ(rows[0], (QStringList{"s:r1", "n:10"}));
    EXPECT_EQ(rows[1], (QStringList{"s:r2", "n:20"}));
    // Record 3's last write came in round 10: 3 × 7 + 10 = 31.
    EXPECT_EQ(rows[2], (QStringList{"s:r3", "n:31"}));
    // 199 × 7 + 10 = 1403.
    EXPECT_EQ(rows[198], (QStringList{"s:r199", "n:1403"}));
    EXPECT_EQ(rows[199], (QStringList{"s:r200", "n:2000"}));
    // The external reader is run only after flush, and it must also see the last rewrite.
    t->flush();
    const QJsonObject theirs = dbfreadOracle(path, QStringLiteral("cp850"));
    ASSERT_FALSE(theirs.contains(QStringLiteral("error"))) << theirs[QStringLiteral("error")].toString().toStdString();
    const QJsonArray recs = theirs[QStringLiteral("records")].toArray();
    ASSERT_EQ(recs.size(), 200);
    EXPECT_EQ(recs[199].toArray()[1].toString(), QStringLiteral("n:2000"));
}

TEST(DbaseWrite, MemoVersionsAreAppendedNeverOverwritten)
{
    Scratch s;
    const QString path = s.path("memo.dbf");
    // Level IV memos use 512-byte blocks with an 8-byte header per memo, as the bytes checked
    // below show.
    createDbaseTable(path, {field("TXT", ftMemo)}, DbaseLevel::IV, QStringLiteral("IBM850"));
    auto t = openDbaseTable(path);
    t->beginWrite();
    t->insert({Value::text(QString(600, QLatin1Char('a')))}, NoRecord);
    const QByteArray before = readFile(s.path("memo.dbt"));
    // Block 0 is the file header. The 600 text bytes plus the 8-byte memo header need blocks 1 and
    // 2.
    EXPECT_EQ(before.size(), 3 * 512);  // header block + a memo spanning two blocks
    // The new, shorter memo goes to a fresh block instead of reusing blocks 1–2.
    t->update(1, {Value::text(QStringLiteral("curto"))}, {true});
    const QByteArray after = readFile(s.path("memo.dbt"));
    // The next free block is stored little-endian in bytes 0–3. The new memo took block 3, so it
    // is now 4.
    EXPECT_EQ(after.left(4), QByteArray("\x04\x00\x00\x00", 4));  // next free block
    // Bytes 0–3 are skipped because they hold the next free block, which is expected to change.
    EXPECT_EQ(after.mid(4, before.size() - 4), before.mid(4));    // old blocks untouched
    // Block 3 starts with FF FF 08 00 and then the length 13, which is the 8-byte header plus the
    // 5 bytes of "curto".
    EXPECT_EQ(after.mid(3 * 512, 8), QByteArray("\xFF\xFF\x08\x00\x0D\x00\x00\x00", 8));
    QByteArray raw;
    t->read(1, raw);
    EXPECT_EQ(show(t->value(raw, 0)), QStringLiteral("s:curto"));
}

// The .dbt header's next free block is where an append writes: a hostile one must not make it grow
// the file by terabytes, nor may a memo be written that reading would refuse. Both are refused
// with nothing written. A next free block that only rounds a short last block up (a last memo
// cut off without its end mark, as some writers leave it) is taken.
TEST(DbaseWrite, MemoAppendRefusesAHostileNextFreeBlockAndAnOversizedMemo)
{
    // Each case forges the .dbt header after a first memo, then tries a second insert.
    struct Case {
        const char* what;
        DbaseLevel level;
        FieldType type;
        quint32 nextFree;  // written into the .dbt header after the first memo
        qint64 dbtSize;    // the .dbt cut to this size first; 0 = as written
        Value memo;        // the second record's
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"next free block a terabyte away", DbaseLevel::III, ftMemo, 0x7FFFFFFF, 0, Value::text(QStringLiteral("novo")),
         "o próximo bloco livre, 2147483647, está além do fim do arquivo (2 blocos)"},
        {"next free block one past the end", DbaseLevel::IV, ftMemo, 3, 0, Value::text(QStringLiteral("novo")),
         "o próximo bloco livre, 3, está além do fim do arquivo (2 blocos)"},
        {"memo longer than reading takes", DbaseLevel::Level7, ftBlob, 2, 0,
         Value::bytes(QByteArray(dbase::DbaseMemo::kMaxMemoBytes + 1, 'b')), "o limite é de 64 MiB"},
        {"short last block rounded up", DbaseLevel::III, ftMemo, 2, 512 + 8, Value::text(QStringLiteral("novo")),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const QString path = s.path("m.dbf");
        const QString dbtPath = s.path("m.dbt");
        createDbaseTable(path, {field("OBS", c.type)}, c.level, QStringLiteral("IBM850"));
        // Memo fields take text and blob fields take bytes, so the first value is chosen to match
        // the type.
        const Value first =
            c.type == ftMemo ? Value::text(QStringLiteral("primeiro")) : Value::bytes(QByteArray("primeiro"));
        {
            auto t = openDbaseTable(path);
            t->beginWrite();
            t->insert({first}, NoRecord);
        }
        QByteArray dbt = readFile(dbtPath);
        // Block 0 is the header and the first memo occupies block 1.
        ASSERT_EQ(dbt.size(), 2 * 512);
        // For the accepted case, 512 + 8 leaves block 1 holding only its 8-byte memo header, so
        // next free 2 merely rounds that short block up.
        if (c.dbtSize)
            dbt.truncate(c.dbtSize);
        // nextFree is stored little-endian over the .dbt header's first four bytes.
        dbt[0] = char(c.nextFree & 0xFF);
        dbt[1] = char((c.nextFree >> 8) & 0xFF);
        dbt[2] = char((c.nextFree >> 16) & 0xFF);
        dbt[3] = char(c.nextFree >> 24);
        writeFile(dbtPath, dbt);
        // The .dbf bytes are kept to prove a refused insert changes neither file.
        const QByteArray dbf = readFile(path);

        auto t = openDbaseTable(path);
        t->beginWrite();
        const QString msg = errorOf([&] { t->insert({c.memo}, NoRecord); });
        if (c.message) {
            EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << msg.toStdString();
            EXPECT_TRUE(msg.contains(dbtPath)) << msg.toStdString();
            EXPECT_EQ(QFileInfo(dbtPath).size(), dbt.size());
            // The contents are compared only when the size matches, to avoid reading a possibly
            // huge sparse file.
            if (QFileInfo(dbtPath).size() == dbt.size())  // else it may be a terabyte of holes
                EXPECT_EQ(readFile(dbtPath), dbt);
            EXPECT_EQ(readFile(path), dbf);
            continue;
        }
        EXPECT_EQ(msg, QString());
        // The short block 1 is rounded up, so the new memo starts at block 2 and the file becomes
        // 3 × 512 bytes.
        EXPECT_EQ(QFileInfo(dbtPath).size(), 3 * 512);  // the new memo starts at block 2
        EXPECT_EQ(readVisible(*t), (QList<QStringList>{{QStringLiteral("s:primeiro")}, {QStringLiteral("s:novo")}}));
    }
}

// dBase III memos end at their 0x1A, which is looked for a piece at a time: memos around and past a
// piece read back whole, and a last one cut off without its end mark reads as far as it goes.
TEST(DbaseWrite, LongDbase3MemosReadBackWhole)
{
    Scratch s;
    const QString path = s.path("longo.dbf");
    createDbaseTable(path, {field("OBS", ftMemo)}, DbaseLevel::III, QStringLiteral("IBM850"));
    QStringList memos;
    // Sizes either side of 16384 plus a much longer one. Each memo repeats a different letter (a,
    // b, c, d), so misplaced data would show.
    for (int size : {16383, 16384, 16385, 40000})
        memos << QString(size, QLatin1Char('a' + char(memos.size())));
    {
        auto t = openDbaseTable(path);
        t->beginWrite();
        for (const QString& m : memos)
            t->insert({Value::text(m)}, NoRecord);
    }
    QList<QStringList> expected;
    for (const QString& m : memos)
        expected << QStringList{QStringLiteral("s:") + m};
    EXPECT_EQ(readVisible(*openDbaseTable(path)), expected);

    const QString dbt = s.path("longo.dbt");
    // A dBase III memo ends with two 0x1A bytes, so the last pair marks the end of the 40000-byte
    // memo.
    const qsizetype lastEnd = readFile(dbt).lastIndexOf("\x1A\x1A");
    // Truncating removes both end bytes and the memo's final 3000 characters.
    ASSERT_TRUE(QFile::resize(dbt, lastEnd - 3000));  // the last memo's end mark and 3000 bytes before it
    // The cut memo must read back as its first 37000 characters instead of failing.
    expected.last() = QStringList{QStringLiteral("s:") + memos.last().left(40000 - 3000)};
    EXPECT_EQ(readVisible(*openDbaseTable(path)), expected);
}

TEST(DbaseWrite, Level7TypesRoundTrip)
{
    Scratch s;
    const QString path = s.path("nivel7.dbf");
    // An autoincrement, a field name with a space and over ten characters, and a double forced to
    // native type 'O' cover types that exist only at Level 7.
    createDbaseTable(path,
                     {field("ID", ftAutoInc), field("Nome longo", ftString, 20), field("INTEIRO", ftInteger),
                      field("DUPLO", ftFloat, 0, 0, 'O'), field("QUANDO", ftDateTime), field("OBS", ftMemo),
                      field("BIN", ftBlob)},
                     DbaseLevel::Level7, QStringLiteral("windows-1252"));
    {
        auto t = openDbaseTable(path);
        EXPECT_EQ(t->formatName(), QStringLiteral("dBase 7 com memo"));
        t->beginWrite();
        const QDateTime when(QDate(2020, 2, 20), QTime(20, 20, 20, 500));
        // The null autoincrement gets 1. The blob includes 0x00 and 0x1A to show binary bytes
        // survive.
        t->insert({Value(), Value::text(QStringLiteral("ação")), Value::integer(-2147483647), Value::floating(-199.99),
                   Value::dateTime(when), Value::text(QStringLiteral("memo")), Value::bytes(QByteArray("\x00\x1A\xFF", 3))},
                  NoRecord);
        // The 99 given for the autoincrement is not kept; the read-back shows 2, the next counter
        // value.
        t->insert({Value::integer(99), Value(), Value::integer(0), Value::floating(0), Value(), Value(), Value()}, NoRecord);
    }
    auto t = openDbaseTable(path);
    EXPECT_TRUE(t->codePageName().startsWith(QLatin1String("windows-1252 (DBWINUS0)"))) << t->codePageName().toStdString();
    const QList<QStringList> rows = readVisible(*t);
    ASSERT_EQ(rows.size(), 2);
    // The double is printed at full precision, so -199.99 shows its binary approximation. The
    // datetime keeps its milliseconds.
    EXPECT_EQ(rows[0], (QStringList{"n:1", "s:ação", "n:-2147483647", "n:-199.99000000000001",
                                    "t:2020-02-20T20:20:20.500", "s:memo", "x:001aff"}));
    EXPECT_EQ(rows[1], (QStringList{"n:2", "null", "n:0", "n:0", "null", "null", "null"}));
    // The counter in the descriptor moved on with the values handed out.
    const QByteArray bytes = readFile(path);
    // The Level 7 header is 68 bytes, so the first 48-byte descriptor starts at 68. Its counter at
    // offset 42 now reads 3, after handing out 1 and 2.
    EXPECT_EQ(bytes.mid(68 + 42, 4), QByteArray("\x03\x00\x00\x00", 4));
}

TEST(DbaseWrite, NormalizeRefusesWhatTheFieldCannotHold)
{
    Scratch s;
    const QString path = s.path("norm.dbf");
    createDbaseTable(path, {field("NOME", ftString, 5), field("QTD", ftSmallint), field("VALOR", ftFloat, 8, 2),
                            field("OBS", ftMemo)},
                     DbaseLevel::III, QStringLiteral("windows-1252"));
    auto t = openDbaseTable(path);
    // Text longer than the field is cut to its 5 bytes rather than refused.
    EXPECT_EQ(t->normalize(0, Value::text(QStringLiteral("abcdefgh"))), Value::text(QStringLiteral("abcde")));
    // Decimals beyond the field's two are rounded: 12.345 becomes 12.35.
    EXPECT_EQ(t->normalize(2, Value::floating(12.345)), Value::floating(12.35));
    // -999 fits N 4,0 because the sign takes the fourth position.
    EXPECT_EQ(t->normalize(1, Value::integer(-999)), Value::integer(-999));
    struct Case {
        int field;
        Value value;
        const char* message;
    };
    // 12345 needs 5 positions in N 4,0, and 123456.70 needs 9 in N 8,2. '€' exists in windows-1252
    // but '中' does not. A memo may not contain the 0x1A that ends dBase III memos.
    const Case cases[] = {
        {1, Value::integer(12345), "não cabe no campo QTD (N 4,0)"},
        {2, Value::floating(123456.7), "não cabe no campo VALOR (N 8,2)"},
        {2, Value::floating(std::nan("")), "não é um número"},
        {0, Value::text(QStringLiteral("€ 中")), "'中' (U+4e2d) do campo NOME não existe na página de código windows-1252"},
        {3, Value::text(QStringLiteral("a\x1A")), "0x1A"},
    };
    for (const Case& c : cases) {
        const QString msg = errorOf([&] { t->normalize(c.field, c.value); });
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << c.message << " / " << msg.toStdString();
    }
    // Nothing is written when one value of the record is refused.
    t->beginWrite();
    // 123456 does not fit QTD, so the whole insert throws.
    EXPECT_FALSE(errorOf([&] {
        t->insert({Value::text(QStringLiteral("x")), Value::integer(123456), Value(), Value()}, NoRecord);
    }).isEmpty());
    EXPECT_EQ(t->count(), 0);
    // Header 32 + 4 × 32 + 1 plus one end-of-file byte: no record bytes were appended.
    EXPECT_EQ(readFile(path).size(), 32 + 4 * 32 + 1 + 1);
}

TEST(DbaseWrite, MultiByteTextIsCutAtACharacterBoundary)
{
    Scratch s;
    const QString path = s.path("big5.dbf");
    createDbaseTable(path, {field("NOME", ftString, 5)}, DbaseLevel::IV, QStringLiteral("Big5"));
    auto t = openDbaseTable(path);
    // Three characters of two bytes each: only two fit in five bytes.
    EXPECT_EQ(t->normalize(0, Value::text(QStringLiteral("中文字"))), Value::text(QStringLiteral("中文")));
    t->beginWrite();
    // The normalized value is the one stored and read back.
    t->insert({t->normalize(0, Value::text(QStringLiteral("中文字")))}, NoRecord);
    EXPECT_EQ(column(*t, QStringLiteral("NOME")), QStringList{QStringLiteral("s:中文")});
}

TEST(DbaseWrite, TagsThatCannotBeKeptMakeTheTableReadOnly)
{
    QUILLORA_REQUIRE_SAMPLES();
    const QString base = sample(QStringLiteral("dbase/"));
    // The table and its index are copied side by side and made owner-writable, so any refusal
    // below comes from the tags, not from file permissions.
    auto copy = [&](const QString& dir, const QString& table, const QString& index) {
        const QString dbf = copyInto(dir, {base + table, base + index});
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            QFile::setPermissions(dir + QLatin1Char('/') + f, QFile::ReadOwner | QFile::WriteOwner);
        return dbf;
    };
    // Overwrites bytes at a file offset in place, keeping the file's length.
    auto patch = [](const QString& file, qsizetype at, const QByteArray& bytes) {
        QByteArray b = readFile(file);
        b.replace(at, bytes.size(), bytes);
        writeFile(file, b);
    };
    struct Case {
        const char* table;
        const char* index;
        const char* file;  // the file patched
        QList<std::pair<qsizetype, QByteArray>> patches;
        QStringList said;  // what the message names
    };
    const Case cases[] = {
        // An expression Quillora cannot evaluate.
        {"incubus-dbd-xbase/ndx-char.dbf", "incubus-dbd-xbase/ndx-char.ndx", "ndx-char.ndx",
         {{24, QByteArray("soundex(v1)", 12)}}, {QStringLiteral("o índice ndx-char.ndx"), QStringLiteral("soundex(v1)")}},
        // A FOR condition with a function Quillora does not know (NAMETAG's header is at page 4).
        {"generated-xbase64-4.1.11/XSQL.DBF", "generated-xbase64-4.1.11/XSQL.MDX", "XSQL.MDX",
         {{4 * 512 + 245, QByteArray("\x01", 1)}, {4 * 512 + 762, QByteArray("SOUNDEX(NAME) = 'A'", 20)}},
         {QStringLiteral("a tag NAMETAG"), QStringLiteral("FOR"), QStringLiteral("função SOUNDEX")}},
        // Text keys in a language driver whose order is not known.
        {"generated-xbase64-4.1.11/XSQL.DBF", "generated-xbase64-4.1.11/XSQL.MDX", "XSQL.DBF", {{29, QByteArray("\x26", 1)}},
         {QStringLiteral("a tag NAMETAG"), QStringLiteral("driver de idioma")}},
        // A damaged .mdx: its tag table claims tags whose headers are not there.
        {"generated-xbase64-4.1.11/XSQL.DBF", "generated-xbase64-4.1.11/XSQL.MDX", "XSQL.MDX", {{28, QByteArray("\x2F", 1)}},
         {QStringLiteral("Índice danificado"), QStringLiteral("XSQL.MDX")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir dir;
        const QString path = copy(dir.path(), QString::fromLatin1(c.table), QString::fromLatin1(c.index));
        const QString patched = dir.filePath(QString::fromLatin1(c.file));
        for (const auto& [at, bytes] : c.patches)
            patch(patched, at, bytes);
        // The index is looked up by file name in the scratch folder, where copyInto put it.
        const QString index = dir.filePath(QFileInfo(QString::fromLatin1(c.index)).fileName());
        const QByteArray before = readFile(path), indexBefore = readFile(index);
        auto t = openDbaseTable(path);
        // The index is already marked non-maintained on open, before any write is attempted.
        EXPECT_TRUE(t->indexes().first().has(ixNonMaintained));
        // Starting a write must fail, naming the table path, the offending index or tag, and the
        // reason.
        const QString msg = errorOf([&] { t->beginWrite(); });
        for (const QString& part : c.said)
            EXPECT_TRUE(msg.contains(part)) << msg.toStdString() << " / " << part.toStdString();
        EXPECT_TRUE(msg.contains(path) && msg.contains(QStringLiteral("não gravada"))) << msg.toStdString();
        // Later writes such as remove are refused as well, with a message about writing.
        EXPECT_TRUE(errorOf([&] { t->remove(t->first()); }).contains(QStringLiteral("gravação")));
        // A table refused for writing is still fully readable.
        EXPECT_FALSE(column(*t, t->fields().first().name).isEmpty());  // still read
        // The table is closed before the files are compared, so every file must be byte-identical
        // to before.
        t.reset();
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(readFile(index), indexBefore);
    }

    // The header says "production index" but there is none: nothing to keep, so it is written.
    QTemporaryDir dir;
    const QString flagOnly = copyInto(dir.path(), {base + "tmontaigu-dbase-rs/KUNDEN-schema-only.DBF"});
    QFile::setPermissions(flagOnly, QFile::ReadOwner | QFile::WriteOwner);
    auto t = openDbaseTable(flagOnly);
    // Starting a write succeeds with no error.
    EXPECT_EQ(errorOf([&] { t->beginWrite(); }), QString());
}

TEST(DbaseWrite, SecondWriterGetsTableInUse)
{
    Scratch s;
    const QString path = s.path("lock.dbf");
    createDbaseTable(path, {field("N", ftInteger)}, DbaseLevel::III, QStringLiteral("IBM850"));
    auto a = openDbaseTable(path);
    // Opening alone does not lock; two handles to one file can coexist until one starts writing.
    auto b = openDbaseTable(path);
    a->beginWrite();
    a->insert({Value::integer(1)}, NoRecord);
    // The second writer is refused while the first holds the table, and the message names the
    // path.
    const QString msg = errorOf([&] { b->beginWrite(); });
    EXPECT_TRUE(msg.contains(QLatin1String("em uso por outro programa")) && msg.contains(path)) << msg.toStdString();
    a.reset();  // closing releases the lock; the second writer then sees the first one's record
    b->beginWrite();
    b->insert({Value::integer(2)}, NoRecord);
    // The second handle sees the first writer's record, so reading goes to the file and not to a
    // state cached at open.
    EXPECT_EQ(column(*b, QStringLiteral("N")), (QStringList{"n:1", "n:2"}));
}

TEST(DbaseCreate, HeadersOtherProgramsExpect)
{
    struct Case {
        DbaseLevel level;
        bool memo;
        uchar version;
        int headerLen;
    };
    // Version bytes: 0x03 without a memo at III and IV, 0x83 with a III memo and 0x8B with a IV
    // memo. Level 7 uses 0x04 and 0x8C, with a 68-byte header and 48-byte descriptors.
    const Case cases[] = {
        {DbaseLevel::III, false, 0x03, 32 + 2 * 32 + 1}, {DbaseLevel::III, true, 0x83, 32 + 2 * 32 + 1},
        {DbaseLevel::IV, false, 0x03, 32 + 2 * 32 + 1},  {DbaseLevel::IV, true, 0x8B, 32 + 2 * 32 + 1},
        {DbaseLevel::Level7, false, 0x04, 68 + 2 * 48 + 1}, {DbaseLevel::Level7, true, 0x8C, 68 + 2 * 48 + 1},
    };
    for (const Case& c : cases) {
        Scratch s;
        const QString path = s.path("novo.dbf");
        createDbaseTable(path, {field("NOME", ftString, 30), c.memo ? field("OBS", ftMemo) : field("QTD", ftInteger)},
                         c.level, QStringLiteral("IBM437"));
        const QByteArray b = readFile(path);
        SCOPED_TRACE(int(c.version));
        EXPECT_EQ(uchar(b[0]), c.version);
        // Bytes 8–9 hold the header length, little-endian.
        EXPECT_EQ(uchar(b[8]) | (uchar(b[9]) << 8), c.headerLen);
        // A new table is its header plus the end-of-file byte, with no records.
        EXPECT_EQ(b.size(), c.headerLen + 1);
        EXPECT_EQ(b[c.headerLen - 1], '\x0D');
        // Byte 29, the language driver, is expected to be 0x1B for IBM437.
        EXPECT_EQ(uchar(b[29]), 0x1B);
        EXPECT_EQ(QFile::exists(s.path("novo.dbt")), c.memo);
        // The external reader is consulted only for levels III and IV.
        if (c.level != DbaseLevel::Level7) {
            const QJsonObject theirs = dbfreadOracle(path, QStringLiteral("cp437"));
            EXPECT_FALSE(theirs.contains(QStringLiteral("error")));
            EXPECT_EQ(theirs[QStringLiteral("fields")].toArray().size(), 2);
        }
        // Creating over an existing file is refused, with a message saying it already exists.
        EXPECT_TRUE(errorOf([&] { createDbaseTable(path, {field("A", ftString, 1)}, c.level); }).contains(QStringLiteral("já existe")));
    }
    Scratch s;
    struct Bad {
        QList<FieldDef> fields;
        DbaseLevel level;
        const char* message;
    };
    // The cases are a 16-character name at level III, a 300-byte text field, 4 decimals in a width
    // of 5, a datetime at level IV, and two names differing only in case.
    const Bad bad[] = {
        {{field("NOME_MUITO_LONGO", ftString, 5)}, DbaseLevel::III, "nome de campo"},
        {{field("A", ftString, 300)}, DbaseLevel::III, "tamanho 300"},
        {{field("A", ftFloat, 5, 4)}, DbaseLevel::IV, "casas decimais"},
        {{field("A", ftDateTime)}, DbaseLevel::IV, "não existe neste nível"},
        {{field("A", ftString, 5), field("a", ftDate)}, DbaseLevel::IV, "repetido"},
    };
    for (const Bad& b : bad) {
        const QString msg = errorOf([&] { createDbaseTable(s.path("x.dbf"), b.fields, b.level); });
        EXPECT_TRUE(msg.contains(QString::fromUtf8(b.message))) << msg.toStdString();
        // A refused create leaves no file behind.
        EXPECT_FALSE(QFile::exists(s.path("x.dbf")));
    }
}

TEST(DbaseDamage, SmallCorruptionsGiveAClearErrorNamingTheFile)
{
    Scratch s;
    const QString good = s.path("good.dbf");
    createDbaseTable(good, {field("NOME", ftString, 10), field("OBS", ftMemo)}, DbaseLevel::IV, QStringLiteral("IBM850"));
    {
        auto t = openDbaseTable(good);
        t->beginWrite();
        t->insert({Value::text(QStringLiteral("a")), Value::text(QStringLiteral("memo"))}, NoRecord);
        t->insert({Value::text(QStringLiteral("b")), Value()}, NoRecord);
    }
    const QByteArray table = readFile(good);
    const QByteArray memo = readFile(s.path("good.dbt"));
    // 32 + 2 × 32 + 1 = 97 for the NOME and OBS descriptors.
    const int headerLen = 32 + 2 * 32 + 1;
    // Each call patches a fresh copy of the good table, so cases do not affect one another.
    auto patched = [&](int at, QByteArray bytes) {
        QByteArray b = table;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray dbf;
        QByteArray dbt;
        const char* message;  // when opening
        const char* valueMessage;  // when reading the memo of record 1
    };
    // Offsets 8 and 10 hold the header and record lengths, headerLen - 1 is the field terminator,
    // 32 starts the first descriptor (32 + 16 is its length byte), 15 is the encryption flag, and
    // headerLen + 1 + 10 is record 1's memo pointer.
    const Case cases[] = {
        {"truncated header", table.left(20), memo, "menor que um cabeçalho", nullptr},
        {"header length past end", patched(8, QByteArray("\xFF\x7F", 2)), memo, "passa do fim do arquivo", nullptr},
        {"record length does not add up", patched(10, QByteArray("\x20\x00", 2)), memo, "não confere com a soma", nullptr},
        {"no field terminator", patched(headerLen - 1, "X"), memo, "não", nullptr},
        {"zero fields", patched(32, "\x0D"), memo, "nenhum campo", nullptr},
        {"field of length zero", patched(32 + 16, QByteArray(1, '\0')), memo, "tamanho zero", nullptr},
        {"encrypted", patched(15, "\x01"), memo, "criptografada", nullptr},
        {"memo pointer past end", patched(headerLen + 1 + 10, "    999999"), memo, nullptr, "além do fim"},
        {"memo pointer not a number", patched(headerLen + 1 + 10, "   12x4567"), memo, nullptr, "ponteiro de memo inválido"},
        {"memo length past end", table, memo.left(512) + QByteArray("\xFF\xFF\x08\x00\xFF\xFF\xFF\x7F", 8) + memo.mid(520), nullptr, "fora do arquivo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch d;
        const QString path = d.path("bad.dbf");
        writeFile(path, c.dbf);
        writeFile(d.path("bad.dbt"), c.dbt);
        QString msg;
        // Damage found at open throws FileError. Damage in the memo shows only when the value is
        // read, and is caught by errorOf.
        try {
            auto t = openDbaseTable(path);
            QByteArray raw;
            t->read(1, raw);
            msg = errorOf([&] { t->value(raw, 1); });
            // Reaching this point means the table opened, which only the memo cases expect.
            EXPECT_TRUE(c.valueMessage) << "opened";
            if (c.valueMessage) {
                EXPECT_TRUE(msg.contains(QString::fromUtf8(c.valueMessage))) << msg.toStdString();
            }
        } catch (const FileError& e) {
            msg = e.text();
            EXPECT_TRUE(c.message) << msg.toStdString();
            if (c.message) {
                EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << msg.toStdString();
            }
        }
        // Whichever way it fails, the message names the damaged file.
        EXPECT_TRUE(msg.contains(QLatin1String("bad.dbf")) || msg.contains(QLatin1String("bad.dbt"))) << msg.toStdString();
    }
}

TEST(DbaseDamage, CountBeyondTheFileReadsWhatIsThereAndRefusesWriting)
{
    Scratch s;
    const QString path = s.path("short.dbf");
    createDbaseTable(path, {field("NOME", ftString, 10)}, DbaseLevel::III, QStringLiteral("IBM850"));
    {
        auto t = openDbaseTable(path);
        t->beginWrite();
        for (const char* n : {"a", "b", "c"})
            t->insert({Value::text(QString::fromLatin1(n))}, NoRecord);
    }
    QByteArray b = readFile(path);
    // 0xFFFFFFFF, the largest count the four bytes can hold.
    b[4] = char(0xFF);
    b[5] = char(0xFF);
    b[6] = char(0xFF);
    b[7] = char(0xFF);  // four thousand million records claimed
    // The records are 1 + 10 = 11 bytes, so 12 bytes remove the end-of-file byte and the whole
    // third record, leaving two records.
    b.chop(12);          // and the last record cut short
    writeFile(path, b);
    auto t = openDbaseTable(path);
    // The count is taken from what the file holds, not from the header.
    EXPECT_EQ(t->count(), 2);
    EXPECT_EQ(column(*t, QStringLiteral("NOME")), (QStringList{"s:a", "s:b"}));
    // Writing is refused with the exact message, which points to check and repair.
    EXPECT_EQ(errorOf([&] { t->beginWrite(); }),
              QStringLiteral("Não é possível gravar na tabela %1: o cabeçalho diz 4294967295 registros, mas o arquivo só "
                             "contém 2 (arquivo truncado); use \"Verificar tabela...\" (ou quillora-cli check e "
                             "quillora-cli repair) para verificar e reparar a tabela")
                  .arg(path));
}

// A writer that stopped between writing a record and counting it: the record is read by
// programs that go by the end of the file, so an append must not overwrite it.
TEST(DbaseDamage, RecordsPastTheCountRefuseWritingAndStayAsTheyWere)
{
    Scratch s;
    const QString path = s.path("long.dbf");
    createDbaseTable(path, {field("NOME", ftString, 10)}, DbaseLevel::III, QStringLiteral("IBM850"));
    {
        auto t = openDbaseTable(path);
        t->beginWrite();
        for (const char* n : {"a", "b", "c"})
            t->insert({Value::text(QString::fromLatin1(n))}, NoRecord);
    }
    QByteArray b = readFile(path);
    // Byte 4 is the low byte of the count; the three-record file now claims two.
    b[4] = 2;  // the third record no longer counted
    writeFile(path, b);
    auto t = openDbaseTable(path);
    // Reading goes by the header count, so the third record is hidden.
    EXPECT_EQ(column(*t, QStringLiteral("NOME")), (QStringList{"s:a", "s:b"}));
    EXPECT_EQ(errorOf([&] { t->beginWrite(); }),
              QStringLiteral("Não é possível gravar na tabela %1: o cabeçalho diz 2 registros, mas o arquivo contém 3; "
                             "gravar apagaria os registros além da contagem; use \"Verificar tabela...\" (ou "
                             "quillora-cli check e quillora-cli repair) para verificar e reparar a tabela")
                  .arg(path));
    // After a refused beginWrite, an insert still fails instead of writing at the counted end.
    EXPECT_FALSE(errorOf([&] { t->insert({Value::text(QStringLiteral("d"))}, NoRecord); }).isEmpty());
    t.reset();
    // Closing writes nothing back, and the file is byte-identical to the patched one.
    EXPECT_EQ(readFile(path), b);
}
