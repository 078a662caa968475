// Writing Paradox tables in place: what we write must read back the same here, in pxlib, and
// keep the family's structure (block chain, free list, counters, .PX, .MB) consistent.
#include "tables/Error.h"
#include "tables/Field.h"
#include "tables/Session.h"
#include "tables/Table.h"
#include "tables/TableFormats.h"
#include "tables/paradox/ParadoxFormat.h"
#include "tables/paradox/ParadoxTable.h"
#include "tables/paradox/PxBlob.h"
#include "tables/paradox/PxCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <map>
#include <optional>

#include "tables/io/Journal.h"
#include "tests/support/TestSupport.h"
#include "tests/tables/paradox/ParadoxTestSupport.h"

using namespace quillora;
using namespace quillora::test;
using quillora::px::le16;
using quillora::px::le32;

namespace {

// Builds the path of a bundled Paradox sample, relative to the test data's "paradox/" folder.
QString px(const char* relative) { return sample(QStringLiteral("paradox/") + QString::fromUtf8(relative)); }

// Runs f and returns the text of any Error it throws, or an empty string when it returns normally;
// exceptions not derived from Error propagate to the test.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

void expectConsistent(const QString& path)
{
    // checkParadoxTable lists every structural problem it finds in the family, so an empty list is
    // the pass condition; the path is streamed so a failure names the file.
    EXPECT_EQ(checkParadoxTable(path), QStringList()) << path.toStdString();
}

void expectPxlibAgrees(const QString& path)
{
    // With no pxlib dump tool configured at build time the comparison is skipped silently, so this
    // check only bites on builds that provide it.
    if (QStringLiteral(QUILLORA_PX_DUMP).isEmpty())
        return;
    QStringList theirs;
    QString why;
    ASSERT_TRUE(pxlibDump(path, &theirs, &why)) << why.toStdString();
    ParadoxTable t(path);
    // Our reader formats the table the way the pxlib dump prints it, so the two text listings can
    // be compared line for line.
    EXPECT_EQ(dumpLikePxlib(t), theirs) << path.toStdString();
}

// One field of each fixed-size type, in an order that plainRow and the normalize test index by
// position (0 Nome, 1 Curto, 2 Longo, 5 Decimal, 10 Bytes).
QList<FieldDef> everyPlainType()
{
    return {
        FieldDef{QStringLiteral("Nome"), ftString, 24},
        FieldDef{QStringLiteral("Curto"), ftSmallint},
        FieldDef{QStringLiteral("Longo"), ftInteger},
        FieldDef{QStringLiteral("Número"), ftFloat},
        FieldDef{QStringLiteral("Valor"), ftCurrency},
        FieldDef{QStringLiteral("Decimal"), ftBCD, 32, 2},
        FieldDef{QStringLiteral("Dia"), ftDate},
        FieldDef{QStringLiteral("Hora"), ftTime},
        FieldDef{QStringLiteral("Momento"), ftDateTime},
        FieldDef{QStringLiteral("Ativo"), ftBoolean},
        FieldDef{QStringLiteral("Bytes"), ftBytes, 6},
    };
}

// Returns the same values for the same i every time, so a row can be regenerated as the expected
// value instead of being stored.
QList<Value> plainRow(int i)
{
    // The seed is derived from i, e.g. i = 5 gives 5 * 7919 + 1 = 39596, so each row gets its own
    // but repeatable random date, time and amount.
    QRandomGenerator rng(quint32(i) * 7919u + 1);
    // Every row with i % 11 == 5 (5, 16, 27, ...) is all nulls, exercising blank values in every
    // type.
    auto maybe = [&](Value v) { return (i % 11 == 5) ? Value() : v; };
    // Any day from 0001-01-01 onward, so dates far from the present are covered.
    const QDate day = QDate(1, 1, 1).addDays(rng.bounded(3652058));
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(rng.bounded(86400000)));
    // Cents fall in [-1000000000, 1000000000), so the currency and BCD fields see both signs and
    // large magnitudes.
    const qint64 cents = qint64(rng.bounded(2000000000)) - 1000000000;
    return {
        maybe(Value::text(QStringLiteral("Ação nº %1 – çé").arg(i))),
        maybe(Value::integer(i % 3 == 0 ? -32767 : i % 3 == 1 ? 32767 : i - 500)),
        maybe(Value::integer(i % 2 ? -2147483647 : (qint64(i) * 1000003) % 2000000000)),
        maybe(Value::floating(i % 4 == 0 ? -0.1 * i : 1e300 / (i + 1))),
        maybe(Value::floating(double(cents) / 100.0)),
        maybe(Value::fixed(Fixed{cents * 100})),
        maybe(Value::date(day)),
        maybe(Value::time(time)),
        maybe(Value::dateTime(QDateTime(day, time))),
        maybe(Value::boolean(i % 2 == 0)),
        maybe(Value::bytes(QByteArray::fromHex("00ff10") + QByteArray(1, char(i)) + QByteArray(2, '\x01'))),
    };
}

// Each test starts and ends with no stored passwords and no prompt, so an encrypted table opened
// in one test cannot be unlocked by a password another test added; files go in a temporary
// directory removed with the fixture.
class ParadoxWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session::clearPasswords();
        Session::setPasswordPrompt({});
    }
    void TearDown() override { Session::clearPasswords(); }
    QString file(const char* name) { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(ParadoxWrite, unkeyedTableOfEveryTypeRoundTripsAndPxlibAgrees)
{
    const QString path = file("tipos.db");
    createParadoxTable(path, everyPlainType(), {7, 0, QStringLiteral("ANSIINTL")});
    QList<QList<Value>> model;
    {
        ParadoxTable t(path);
        // The model mirrors every change made to the table, in record order, and is compared with
        // what is read back after reopening.
        for (int i = 0; i < 400; ++i) {
            t.insert(plainRow(i), NoRecord);
            model << plainRow(i);
        }
        // Edit some records, delete others (emptying whole blocks), insert before a record.
        for (int pos : {1, 17, 200, 399}) {
            // The 1000 + pos seed gives values different from the originals, so an unapplied
            // update would be noticed.
            QList<Value> v = plainRow(1000 + pos);
            QList<bool> changed(v.size(), false);
            // Only fields 0, 3 and 6 are marked changed; the model copies just those three, so any
            // write of the other fields would show up as a mismatch.
            changed[0] = changed[3] = changed[6] = true;
            // atPosition is 1-based while the model is 0-based, hence pos - 1 below.
            t.update(t.atPosition(pos), v, changed);
            model[pos - 1][0] = v[0];
            model[pos - 1][3] = v[3];
            model[pos - 1][6] = v[6];
        }
        for (int k = 0; k < 120; ++k) {
            // Removing position 101 each time deletes the original records 101 to 220 as later
            // ones shift down, matching removeAt(100) on the model.
            t.remove(t.atPosition(101));
            model.removeAt(100);
        }
        // Inserting before the record at position 3 makes the new record number 3, i.e. model
        // index 2.
        const RecordId id = t.insert(plainRow(5000), t.atPosition(3));
        model.insert(2, plainRow(5000));
        EXPECT_EQ(t.recordNumber(id), 3);
        // The table is flushed and closed before reopening, so the checks below read only what
        // reached the file.
        t.flush();
    }
    ParadoxTable t(path);
    ASSERT_EQ(t.count(), model.size());
    const auto rows = readAll(t);
    for (int i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], model[i]) << "record " << i + 1;
    expectConsistent(path);
    expectPxlibAgrees(path);
}

TEST_F(ParadoxWrite, normalizeKeepsWhatTheFieldCanHold)
{
    const QString path = file("limites.db");
    createParadoxTable(path, everyPlainType(), {7, 0, QStringLiteral("ascii")});
    ParadoxTable t(path);
    // A 30-character text is cut to the field's 24 characters rather than refused.
    EXPECT_EQ(t.normalize(0, Value::text(QString(30, QLatin1Char('a')))), Value::text(QString(24, QLatin1Char('a'))));
    // "€" has no place in the table's ascii code page, so normalizing it raises an error that
    // mentions the code page.
    EXPECT_TRUE(errorOf([&] { t.normalize(0, Value::text(QStringLiteral("€"))); }).contains(QStringLiteral("código de página")));
    EXPECT_TRUE(errorOf([&] { t.normalize(1, Value::integer(32768)); }).contains(QStringLiteral("Curto")));
    // The smallint range is symmetric, -32767 to 32767, so both 32768 and -32768 are refused.
    EXPECT_TRUE(errorOf([&] { t.normalize(1, Value::integer(-32768)); }).contains(QStringLiteral("-32767")));
    // 2^31 is one past the largest 32-bit value, so the Longo field refuses it.
    EXPECT_TRUE(errorOf([&] { t.normalize(2, Value::integer(qint64(1) << 31)); }).contains(QStringLiteral("Longo")));
    // With 2 decimals, Fixed{12345} becomes Fixed{12300}: the last two digits of the raw value are
    // dropped.
    EXPECT_EQ(t.normalize(5, Value::fixed(Fixed{12345})), Value::fixed(Fixed{12300}));  // 2 decimals
    EXPECT_TRUE(errorOf([&] { t.normalize(10, Value::bytes("1234567")); }).contains(QStringLiteral("cabem 6")));
    // Short byte values are padded with zero bytes to the field's 6 bytes.
    EXPECT_EQ(t.normalize(10, Value::bytes("12")), Value::bytes(QByteArray("12\0\0\0\0", 6)));
    // An empty text becomes null.
    EXPECT_TRUE(t.normalize(0, Value::text(QString())).isNull());
}

TEST_F(ParadoxWrite, keyedTableKeepsKeyOrderAcrossSplitsAndFrees)
{
    const QString path = file("chave.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftInteger}, FieldDef{QStringLiteral("Nome"), ftString, 60}},
                       {5, 1, QStringLiteral("ascii"), 0, 1});
    // std::map keeps keys sorted, so iterating it gives the order a keyed table must return.
    std::map<int, QString> model;
    QRandomGenerator rng(42);
    qint64 size = 0;
    // Record numbers and walking follow the chain after splits and frees moved blocks in it.
    auto expectNumberedInChainOrder = [](ParadoxTable& t) {
        qint64 n = 0;
        for (RecordId id = t.first(); id != NoRecord; id = t.next(id))
            ASSERT_EQ(t.recordNumber(id), ++n);
        EXPECT_EQ(n, t.count());
        for (RecordId id = t.last(); id != NoRecord; id = t.prior(id))
            ASSERT_EQ(t.recordNumber(id), n--);
    };
    {
        ParadoxTable t(path);
        while (model.size() < 1500) {
            // Keys are drawn from [-50000, 50000); repeats are skipped so the model and table hold
            // the same 1500 distinct keys.
            const int id = int(rng.bounded(100000)) - 50000;
            if (model.count(id))
                continue;
            model[id] = QStringLiteral("n%1").arg(id);
            t.insert(row({Value::integer(id), Value::text(model[id])}), NoRecord);
        }
        expectNumberedInChainOrder(t);
        // A duplicate key is refused and leaves the table as it was.
        const qint64 before = t.count();
        const int taken = model.begin()->first;
        EXPECT_EQ(errorOf([&] { t.insert(row({Value::integer(taken), Value::text(QStringLiteral("x"))}), NoRecord); }),
                  QStringLiteral("Violação de chave"));
        // A duplicate key is refused even when the non-key field is null, and with the specific
        // KeyViolation type.
        EXPECT_THROW(t.insert(row({Value::integer(taken), Value()}), NoRecord), KeyViolation);
        EXPECT_EQ(t.count(), before);
        // Change keys: the record moves; onto a taken key it is refused.
        QList<bool> keyOnly{true, false};
        // from is the 11th smallest key and taken2 the 21st; ten next() calls from first() reach
        // the 11th record in key order, which is the record holding from.
        const int from = std::next(model.begin(), 10)->first;
        const int taken2 = std::next(model.begin(), 20)->first;
        RecordId at = t.first();
        for (int k = 0; k < 10; ++k)
            at = t.next(at);
        // Moving the record onto the 21st key is refused.
        EXPECT_THROW(t.update(at, row({Value::integer(taken2), Value()}), keyOnly), KeyViolation);
        // 60000 is above every drawn key, so the moved record must become the last one.
        const RecordId moved = t.update(at, row({Value::integer(60000), Value()}), keyOnly);
        EXPECT_EQ(t.recordNumber(moved), t.count());
        model[60000] = model[from];
        model.erase(from);
        // Delete most records, from everywhere.
        for (int k = 0; k < 1300; ++k) {
            // Positions are drawn from 1..count, recomputed each time as records go.
            const qint64 pos = 1 + qint64(rng.bounded(quint32(t.count())));
            QByteArray raw;
            const RecordId id = t.atPosition(pos);
            t.read(id, raw);
            // The key is read from the record before removing it, since the random position does
            // not tell which model entry to drop.
            model.erase(int(t.value(raw, 0).asInteger()));
            t.remove(id);
        }
        expectNumberedInChainOrder(t);
        t.flush();
        expectConsistent(path);
        // Emptied blocks went to the free list and are taken again before the file grows.
        size = QFileInfo(path).size();
        // After the deletes, the 16-bit header field at 0x4D must be nonzero.
        EXPECT_NE(le16(readFile(path).constData() + 0x4D), 0);
        for (int k = 0; k < 300; ++k) {
            // At most 300 keys are added back to the roughly 200 left, well under the 1500 that
            // filled the file before.
            const int id = int(rng.bounded(100000)) - 50000;
            if (model.count(id))
                continue;
            model[id] = QStringLiteral("m%1").arg(id);
            t.insert(row({Value::integer(id), Value::text(model[id])}), NoRecord);
        }
    }
    EXPECT_EQ(QFileInfo(path).size(), size);
    ParadoxTable t(path);
    QList<QList<Value>> expected;
    for (const auto& [k, v] : model)
        expected << row({Value::integer(k), Value::text(v)});
    EXPECT_EQ(readAll(t), expected);
    expectConsistent(path);
    expectPxlibAgrees(path);
    // The .PX tree has more than one level by now (1 KiB blocks).
    const QByteArray pxHeader = readFile(file("chave.px")).left(0x30);
    // Byte 0x20 of the .PX header is required to be at least 1.
    EXPECT_GE(int(pxHeader[0x20]), 1);
}

TEST_F(ParadoxWrite, keyedWritesInsideAnOperationGiveTheSameTableAsWritesOutsideOne)
{
    // Inside an operation the table writes its blocks when their buffers are reused and brings
    // the .PX and the header up to date at the end; with few buffers, blocks go out and come
    // back many times in a run of inserts, moves and deletes in random key order.
    const int savedCache = ParadoxTable::deferredCacheBytes;
    // A 1-byte cache leaves the fewest buffers possible, so blocks are evicted and reread as often
    // as possible; the saved value is restored after both builds.
    ParadoxTable::deferredCacheBytes = 1;
    // Both builds run the same script from the same seed (11), so any difference between the two
    // files comes only from writing inside an operation.
    auto build = [&](const QString& path, bool inOperation) {
        createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftInteger}, FieldDef{QStringLiteral("Nome"), ftString, 60}},
                           {5, 1, QStringLiteral("ascii"), 0, 1});
        std::optional<io::Operation> operation;
        if (inOperation)
            operation.emplace(QStringLiteral("Adicionar"), QStringList{path});
        {
            ParadoxTable t(path);
            QRandomGenerator rng(11);
            for (int k = 0; k < 2500; ++k) {
                const int id = int(rng.bounded(100000));
                // Duplicates drawn from [0, 100000) raise KeyViolation and are simply skipped.
                try {
                    t.insert(row({Value::integer(id), Value::text(QStringLiteral("n%1").arg(id))}), NoRecord);
                } catch (const KeyViolation&) {
                }
            }
            const QList<bool> both{true, true};
            for (int k = 0; k < 300; ++k) {
                const RecordId at = t.atPosition(1 + qint64(rng.bounded(quint32(t.count()))));
                // Keys 100000 + k lie outside the inserted range and are distinct for every k, so
                // these updates never collide.
                const int id = 100000 + k;
                t.update(at, row({Value::integer(id), Value::text(QStringLiteral("m%1").arg(id))}), both);
            }
            for (int k = 0; k < 1500; ++k)
                t.remove(t.atPosition(1 + qint64(rng.bounded(quint32(t.count())))));
            t.flush();
        }
        if (operation)
            EXPECT_TRUE(operation->finish());
    };
    build(file("fora.db"), false);
    build(file("dentro.db"), true);
    ParadoxTable::deferredCacheBytes = savedCache;

    ParadoxTable outside(file("fora.db"));
    ParadoxTable inside(file("dentro.db"));
    const QList<QList<Value>> expected = readAll(outside);
    // More than 900 rows must survive: 2500 inserts minus at most 100 skipped duplicates minus
    // 1500 removals.
    EXPECT_GT(expected.size(), 900);
    EXPECT_EQ(readAll(inside), expected);
    expectConsistent(file("dentro.db"));
    expectPxlibAgrees(file("dentro.db"));
}

TEST_F(ParadoxWrite, deletingEverythingLeavesAnEmptyTable)
{
    const QString path = file("vazia.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftAutoInc}, FieldDef{QStringLiteral("T"), ftString, 10}},
                       {7, 1});
    {
        ParadoxTable t(path);
        // The auto-increment field is left null, so the table hands out 1 to 300.
        for (int i = 0; i < 300; ++i)
            t.insert(row({Value(), Value::text(QStringLiteral("x"))}), NoRecord);
        // Removing first() until count reaches 0 empties the table from the front, freeing every
        // block in turn.
        while (t.count() > 0)
            t.remove(t.first());
        t.flush();
    }
    const QByteArray b = readFile(path);
    // The 16-bit value at offset 2 is used as the header length; a file of exactly that length
    // holds no data blocks.
    EXPECT_EQ(b.size(), le16(b.constData() + 2));  // header only, like an empty BDE table
    EXPECT_EQ(le32(b.constData() + 0x49), 300u);  // the auto-increment is not handed out twice
    expectConsistent(path);
    ParadoxTable t(path);
    const RecordId id = t.insert(row({Value(), Value::text(QStringLiteral("y"))}), NoRecord);
    QByteArray raw;
    t.read(id, raw);
    // The next value is 301, continuing from the counter kept in the header.
    EXPECT_EQ(t.value(raw, 0), Value::integer(301));
}

TEST_F(ParadoxWrite, alphaKeysFollowTheLanguageDriver)
{
    // The order of Portuguese words under ANSIINTL and byte order (cp1252).
    const QStringList words{"Ação", "acao", "ACAO", "Água", "agua", "Zé", "ze", "éter", "Éden", "Ñandu", "über",
                            "ÇA", "ca", "1abc", " abc", "abc "};
    // Expected order for each sort order when all the words are inserted as keys of a one-field
    // keyed table.
    struct Case {
        const char* sortOrder;
        QStringList order;
    } cases[] = {
        {"ANSIINTL", {" abc", "1abc", "abc ", "acao", "Ação", "ACAO", "agua", "Água", "ca", "ÇA", "Éden", "éter", "Ñandu", "über", "ze", "Zé"}},
        {"DBWINUS0", {" abc", "1abc", "ACAO", "Ação", "Zé", "abc ", "acao", "agua", "ca", "ze", "Água", "ÇA", "Éden", "Ñandu", "éter", "über"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortOrder);
        // Both cases use the same file name, each creating the table afresh.
        const QString path = file("palavras.db");
        createParadoxTable(path, {FieldDef{QStringLiteral("Palavra"), ftString, 20}}, {7, 1, QString::fromUtf8(c.sortOrder)});
        {
            ParadoxTable t(path);
            for (const QString& w : words)
                t.insert(row({Value::text(w)}), NoRecord);
            // "abc" and "abc " compare equal as keys, so the shorter one is refused.
            EXPECT_THROW(t.insert(row({Value::text(QStringLiteral("abc"))}), NoRecord), KeyViolation);  // = "abc "
        }
        ParadoxTable t(path);
        QStringList got;
        for (const auto& r : readAll(t))
            got << r[0].asText();
        EXPECT_EQ(got, c.order);
        expectConsistent(path);
    }
    // Expansions of the international orders.
    bool known = false;
    // The third argument reports whether the name was recognised; the test requires it before
    // using intl.
    const px::Collation* intl = px::Collation::forSortOrder(QStringLiteral("ANSIINTL"), 0x62, &known);
    ASSERT_TRUE(known);
    // Arguments are percent-encoded so single cp1252 bytes such as %E4 (ä) can be written in plain
    // ASCII.
    auto less = [&](const char* a, const char* b) {
        const QByteArray x = QByteArray::fromPercentEncoding(a), y = QByteArray::fromPercentEncoding(b);
        return intl->compare(x.constData(), int(x.size()), y.constData(), int(y.size())) < 0;
    };
    EXPECT_TRUE(less("ae", "%E4"));   // ae < ä
    EXPECT_TRUE(less("%E4", "af"));   // ä < af
    EXPECT_TRUE(less("ss", "%DF"));   // ss < ß
    EXPECT_TRUE(less("%DF", "st"));   // ß < st
    EXPECT_TRUE(less("%C1", "ab"));   // Á < ab: length beats accents
    const px::Collation* i850 = px::Collation::forSortOrder(QStringLiteral("ANSII850"), 0x11, &known);
    const QByteArray a1 = QByteArray::fromPercentEncoding("%E1"), a2 = QByteArray::fromPercentEncoding("%C3");
    // Single bytes %E1 and %C3 compared under the ANSII850 collation.
    EXPECT_LT(i850->compare(a1.constData(), 1, a2.constData(), 1), 0);  // á < Ã with the full weights
}

TEST_F(ParadoxWrite, unknownSortOrderOnAnAlphaKeyRefusesWriting)
{
    const QString path = file("ordem.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Nome"), ftString, 20}}, {7, 1, QStringLiteral("ANSIINTL")});
    QByteArray b = readFile(path);
    // The 16-bit value at 0x6E is added to 0x58 to locate the sort order name in the header; the
    // assertion confirms the right spot before it is overwritten.
    const int at = 0x58 + le16(b.constData() + 0x6E);
    ASSERT_EQ(b.mid(at, 8), QByteArray("ANSIINTL"));
    b.replace(at, 8, "DBWINWE0");
    // Byte 0x29 is set along with the name before the file is written back.
    b[0x29] = 0x40;
    writeFile(path, b);
    ParadoxTable t(path);
    // beginWrite is where the refusal happens; the error must name the sort order and the file
    // must be left byte for byte as it was.
    const QString e = errorOf([&] { t.beginWrite(); });
    EXPECT_TRUE(e.contains(QStringLiteral("DBWINWE0"))) << e.toStdString();
    EXPECT_EQ(readFile(path), b);
    // The same order on an unkeyed table is no obstacle (no order to keep).
    QUILLORA_REQUIRE_SAMPLES();
    QTemporaryDir other;
    const QString copy = copyInto(other.path(), {px("paradoxdriver/joins/joina.db")});
    ParadoxTable u(copy);
    u.insert(row({Value::integer(9)}), NoRecord);
    u.flush();
    // An unkeyed table has no key order to keep, so the new record is appended at the end.
    EXPECT_EQ(readAll(u).last(), row({Value::integer(9)}));
}

TEST_F(ParadoxWrite, editedSamplesKeepTheirHeaderAndStayReadable)
{
    QUILLORA_REQUIRE_SAMPLES();
    // ORDERS: keyed on a Number; ZIPCODES: 686 blocks and a two-level .PX.
    const QString orders = copyInto(dir.path(), {px("paradoxdriver/db/ORDERS.DB"), px("paradoxdriver/db/ORDERS.PX")});
    // The original bytes are kept to compare the header after edits.
    const QByteArray before = readFile(orders);
    {
        ParadoxTable t(orders);
        // newRecordValues gives a record with the table's defaults, then the key (field 0) and a
        // field 4 text with an accent are set.
        QList<Value> r = t.newRecordValues();
        r[0] = Value::floating(1000.5);
        r[4] = Value::text(QStringLiteral("Pé"));
        // Its key sorts first in ORDERS, so the new record is number 1.
        EXPECT_EQ(t.recordNumber(t.insert(r, NoRecord)), 1);
        t.remove(t.atPosition(100));
    }
    const QByteArray after = readFile(orders);
    // The header is compared from 0x58 up to the length read at 0x51, skipping bytes 0x60 to 0x63.
    const int real = le16(before.constData() + 0x51);
    // Only counters and the time stamp change; the rest (sort order, names, code page) is kept.
    for (int i = 0x58; i < real; ++i)
        if (i < 0x60 || i >= 0x64) {
            ASSERT_EQ(before[i], after[i]) << "header byte " << i;
        }
    // The change counter moves once per write (an insert and a delete), and the .PX follows it.
    EXPECT_EQ(uchar(after[0x2D]), uchar(uchar(before[0x2D]) + 2));
    expectConsistent(orders);
    expectPxlibAgrees(orders);

    QUILLORA_REQUIRE_SAMPLES();
    const QString zips = copyInto(dir.path(), {px("paradoxdriver/areas/ZIPCODES.DB"), px("paradoxdriver/areas/ZIPCODES.PX"),
                                               px("paradoxdriver/areas/ZIPCODES.VAL")});
    {
        ParadoxTable t(zips);
        for (int i = 0; i < 100; ++i)
            t.insert(row({Value::text(QStringLiteral("5%1x").arg(i, 3, 10, QLatin1Char('0'))), Value::text(QStringLiteral("SP")),
                          Value::text(QStringLiteral("Sao Paulo"))}),
                     NoRecord);
    }
    ParadoxTable t(zips);
    // The 100 new keys are all new to ZIPCODES, so the count grows by exactly 100.
    EXPECT_EQ(t.count(), 43285);
    expectConsistent(zips);
    // The .PX entry count must match the 16-bit value at 0x0A of the .db after the inserts.
    EXPECT_EQ(readParadoxIndex(QFileInfo(zips).absoluteDir().filePath(QStringLiteral("ZIPCODES.PX"))).size(),
              size_t(le16(readFile(zips).constData() + 0x0A)));
}

TEST_F(ParadoxWrite, blobsAreAllocatedReusedAndReadBack)
{
    const QString path = file("blobs.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftAutoInc}, FieldDef{QStringLiteral("Memo"), ftMemo, 20},
                              FieldDef{QStringLiteral("Imagem"), ftGraphic, 0}, FieldDef{QStringLiteral("Dados"), ftBlob, 10},
                              FieldDef{QStringLiteral("Fmt"), ftFmtMemo, 1}},
                       {7, 1});
    auto text = [](int n, QChar c) { return QString(n, c); };
    // Byte i is (i * 31 + 7) mod 256, so no two neighbouring bytes repeat and misplaced data is
    // detected.
    auto bytes = [](int n) {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[i] = char(i * 31 + 7);
        return b;
    };
    QList<QList<Value>> model;
    {
        ParadoxTable t(path);
        int i = 0;
        // Sizes either side of 20 (the Memo field's declared size) and of 2048, plus large ones,
        // so values of each size go through different paths in the .MB.
        for (int size : {5, 20, 21, 100, 2048, 2049, 5000, 100000}) {
            ++i;
            // Each row sizes its other blob fields from the same number: the graphic gets size
            // bytes, the blob size / 2 + 1 and the formatted memo size / 3 + 1 characters.
            const QList<Value> r{Value::integer(i), Value::text(text(size, QChar(u'á'))), Value::bytes(bytes(size)),
                                 Value::bytes(bytes(size / 2 + 1)), Value::text(text(size / 3 + 1, QLatin1Char('{')))};
            t.insert(r, NoRecord);
            model << r;
        }
        t.flush();
        expectConsistent(path);
        // Replace big values by big values: freed space is reused, so the .MB stops growing.
        const qint64 mbSize = QFileInfo(file("blobs.mb")).size();
        for (int round = 0; round < 5; ++round) {
            for (int k = 0; k < model.size(); ++k) {
                QList<Value> r = model[k];
                // Same length, different content: a value must be rewritten without changing its
                // size, so freed space can be taken back.
                r[1] = Value::text(text(r[1].asText().size(), QChar(u'a' + round)));
                r[2] = Value::bytes(bytes(r[2].asBytes().size()).toUpper());
                // Only the memo and graphic are flagged as changed; the other fields keep their
                // stored blobs.
                t.update(t.atPosition(k + 1), r, {false, true, true, false, false});
                model[k] = r;
            }
        }
        t.flush();
        // After five full rounds of replacing big values the .MB may at most double, which only
        // holds if freed space is reused.
        EXPECT_LE(QFileInfo(file("blobs.mb")).size(), mbSize * 2);
        // Removing a record frees its blobs too; clearing the memo of the new first record checks
        // that a null blob reads back as null.
        t.remove(t.atPosition(2));
        model.removeAt(1);
        QList<Value> cleared = model[0];
        cleared[1] = Value();
        t.update(t.atPosition(1), cleared, {false, true, false, false, false});
        model[0] = cleared;
    }
    ParadoxTable t(path);
    EXPECT_EQ(readAll(t), model);
    expectConsistent(path);
}

TEST_F(ParadoxWrite, encryptedTablesAreWrittenEncrypted)
{
    const QString path = file("secreta.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftInteger}, FieldDef{QStringLiteral("Texto"), ftString, 40},
                              FieldDef{QStringLiteral("Memo"), ftMemo, 10}},
                       {7, 1, QStringLiteral("ascii"), 0, 2, QStringLiteral("segredo")});
    Session::addPassword(QStringLiteral("segredo"));
    {
        ParadoxTable t(path);
        EXPECT_TRUE(t.isEncrypted());
        for (int i = 0; i < 200; ++i)
            t.insert(row({Value::integer(i), Value::text(QStringLiteral("linha secreta %1").arg(i)),
                          Value::text(QString(3000 + i, QLatin1Char('m')))}),
                     NoRecord);
    }
    // Neither the record text nor the memo contents may appear in plaintext in either file.
    EXPECT_FALSE(readFile(path).contains("linha secreta"));
    EXPECT_FALSE(readFile(file("secreta.mb")).contains("mmmmmmmm"));
    expectConsistent(path);
    Session::clearPasswords();
    // With no password in the session the table cannot be opened at all.
    EXPECT_THROW(ParadoxTable{path}, FileError);
    Session::addPassword(QStringLiteral("segredo"));
    ParadoxTable t(path);
    const auto rows = readAll(t);
    ASSERT_EQ(rows.size(), 200);
    EXPECT_EQ(rows[123][1], Value::text(QStringLiteral("linha secreta 123")));
    // Row 123 was written with i = 123, so its memo has 3000 + 123 = 3123 characters.
    EXPECT_EQ(rows[123][2].asText().size(), 3123);
    expectPxlibAgrees(path);  // pxlib decrypts the blocks with the same key

    QUILLORA_REQUIRE_SAMPLES();
    // The encrypted samples use this password.
    Session::addPassword(QStringLiteral("123"));
    const QString memo = copyInto(dir.path(), {px("paradoxdriver/encrypt/encryptedmemo.db"), px("paradoxdriver/encrypt/encryptedmemo.mb")});
    const QString enc = copyInto(dir.path(), {px("paradoxdriver/encrypt/encrypted.db")});
    {
        ParadoxTable m(memo);
        m.insert(row({Value::text(QStringLiteral("novo memorando cifrado ") + QString(5000, QLatin1Char('z')))}), NoRecord);
        ParadoxTable e(enc);
        e.insert(row({Value(), Value::text(QStringLiteral("Value 5"))}), NoRecord);
    }
    ParadoxTable m(memo);
    const auto memos = readAll(m);
    // The first memo of the sample must read back at its full 55855 characters after the insert.
    EXPECT_EQ(memos[0][0].asText().size(), 55855);
    EXPECT_TRUE(memos[2][0].asText().startsWith(QStringLiteral("novo memorando cifrado")));
    ParadoxTable e(enc);
    // The auto-increment field is left null and the new record gets 5.
    EXPECT_EQ(readAll(e).last(), row({Value::integer(5), Value::text(QStringLiteral("Value 5"))}));
    expectPxlibAgrees(enc);
}

TEST_F(ParadoxWrite, validityChecksAreEnforced)
{
    QUILLORA_REQUIRE_SAMPLES();
    const QString logical = copyInto(dir.path(), {px("paradoxdriver/fields/logical.db"), px("paradoxdriver/fields/logical.val")});
    const QByteArray val = readFile(QFileInfo(logical).absoluteDir().filePath(QStringLiteral("logical.val")));
    {
        ParadoxTable t(logical);
        // The BOOL field of this sample requires a value, so an empty record is refused with that
        // message.
        EXPECT_EQ(errorOf([&] { t.insert(row({Value()}), NoRecord); }), QStringLiteral("Campo 'BOOL' deve ter um valor"));
        // The defaults from newRecordValues satisfy the check; the new record reads back as true.
        t.insert(t.newRecordValues(), NoRecord);
        EXPECT_EQ(readAll(t).last(), row({Value::boolean(true)}));
    }
    // Enforcing validity checks must not rewrite the .val file.
    EXPECT_EQ(readFile(QFileInfo(logical).absoluteDir().filePath(QStringLiteral("logical.val"))), val);

    // Minimum and maximum of a Short field, in the layout Paradox 5 writes.
    const QString path = file("faixa.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Ano"), ftSmallint}}, {5});
    // A hand-built .val: a 0x35-byte head whose first byte is copied from byte 0x2E of the .db,
    // one 28-byte entry, then the minimum and maximum.
    QByteArray v(0x35, '\0');
    v[0] = readFile(path)[0x2E];
    v[1] = 0x0B;
    v[2] = 1;
    QByteArray entry(28, '\0');
    entry[0] = 0;
    px::putLe32(entry.data() + 12, 1);
    px::putLe32(entry.data() + 16, 1);
    v += entry;
    char bound[2];
    // writeInt stores the bound in the field's own 2-byte encoding.
    px::writeInt(bound, 2, 1900);
    v += QByteArray(bound, 2);
    px::writeInt(bound, 2, 1999);
    v += QByteArray(bound, 2);
    // Offset 9 holds the length of everything written so far, taken before the 16 zero bytes are
    // appended.
    px::putLe32(v.data() + 9, quint32(v.size()));
    v += QByteArray(16, '\0');
    writeFile(file("faixa.val"), v);
    ParadoxTable t(path);
    EXPECT_TRUE(errorOf([&] { t.insert(row({Value::integer(1899)}), NoRecord); }).contains(QStringLiteral("mínimo permitido (1900)")));
    EXPECT_TRUE(errorOf([&] { t.insert(row({Value::integer(2000)}), NoRecord); }).contains(QStringLiteral("máximo permitido (1999)")));
    t.insert(row({Value::integer(1950)}), NoRecord);
    // An update is held to the same range as an insert, and a refused update leaves the record as
    // it was.
    EXPECT_TRUE(errorOf([&] { t.update(t.first(), row({Value::integer(2024)}), {true}); }).contains(QStringLiteral("máximo")));
    EXPECT_EQ(readAll(t), (QList<QList<Value>>{row({Value::integer(1950)})}));
}

TEST_F(ParadoxWrite, writingIsRefusedWhileAnotherProgramHoldsTheTable)
{
    const QString path = file("uso.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("N"), ftInteger}});
    ParadoxTable first(path);
    // first holds the write lock until flush, so a second table object on the same file, even in
    // this process, is refused.
    first.beginWrite();
    ParadoxTable second(path);
    EXPECT_TRUE(errorOf([&] { second.beginWrite(); }).contains(QStringLiteral("em uso por outro programa")));
    first.flush();

#ifdef Q_OS_UNIX
    // A live lock file of the BDE: the directory is in use elsewhere.
    const QString other = file("outra.db");
    createParadoxTable(other, {FieldDef{QStringLiteral("N"), ftInteger}});
    // The lock file exists before it is locked; it alone, without a lock, does not block writing,
    // as the end of the test shows.
    writeFile(file("PDOXUSRS.LCK"), QByteArray(128, '\0'));
    const int fd = ::open(QFile::encodeName(file("PDOXUSRS.LCK")).constData(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // An open file description lock conflicts with other descriptions even within this process,
    // unlike a classic per-process record lock, so the table's own check sees it as held by
    // someone else.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    {
        ParadoxTable t(other);
        const QString e = errorOf([&] { t.beginWrite(); });
        EXPECT_TRUE(e.contains(QStringLiteral("PDOXUSRS.LCK"))) << e.toStdString();
    }
    ::close(fd);  // left behind by a program that ended: no longer an obstacle
    ParadoxTable t(other);
    t.insert(row({Value::integer(1)}), NoRecord);
#endif
}

TEST_F(ParadoxWrite, maintainedSecondaryIndexesNoLongerBlockWriting)
{
    QUILLORA_REQUIRE_SAMPLES();
    const QString path = copyInto(dir.path(), {px("paradoxdriver/db/CUSTOMER.DB"), px("paradoxdriver/db/CUSTOMER.PX"),
                                               px("paradoxdriver/db/CUSTOMER.MB"), px("paradoxdriver/db/CUSTOMER.X06"),
                                               px("paradoxdriver/db/CUSTOMER.Y06")});
    {
        ParadoxTable t(path);
        // An empty error text means the insert was allowed on a table with a maintained secondary
        // index.
        EXPECT_EQ(errorOf([&] { t.insert(t.newRecordValues(), NoRecord); }), QString());
        t.flush();
    }
    // The index now lists 21 records (pxlib reads the .X as a table of its own).
    QByteArray x = readFile(file("CUSTOMER.X06"));
    // After the insert the 32-bit value at offset 6 of the .X06 must be 21.
    EXPECT_EQ(le32(x.constData() + 6), 21u);
    expectConsistent(path);
}

TEST_F(ParadoxWrite, creationRefusesWhatParadoxCannotHold)
{
    const QString path = file("nova.db");
    // Each invalid creation must fail with a message naming the problem: level 4, a 300-wide
    // string, field names that differ only in case, and an unknown sort order.
    EXPECT_TRUE(errorOf([&] { createParadoxTable(path, {FieldDef{QStringLiteral("L"), ftInteger}}, {4}); }).contains(QStringLiteral("nível 5")));
    EXPECT_TRUE(errorOf([&] { createParadoxTable(path, {FieldDef{QStringLiteral("A"), ftString, 300}}); }).contains(QStringLiteral("largura")));
    EXPECT_TRUE(errorOf([&] { createParadoxTable(path, {FieldDef{QStringLiteral("A"), ftString, 3}, FieldDef{QStringLiteral("a"), ftString, 3}}); })
                    .contains(QStringLiteral("repetido")));
    EXPECT_TRUE(errorOf([&] { createParadoxTable(path, {FieldDef{QStringLiteral("A"), ftString, 3}}, {7, 0, QStringLiteral("china")}); })
                    .contains(QStringLiteral("china")));
    // No failed creation leaves a .db behind.
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Through the dataset, as the program uses it: a duplicate key fails Post and stays pending.
TEST_F(ParadoxWrite, datasetPostOfADuplicateKeyStaysPending)
{
    const QString path = file("dataset.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftInteger}, FieldDef{QStringLiteral("Nome"), ftString, 20}}, {7, 1});
    {
        // Table is the dataset the program uses; Append and Post go through field setters rather
        // than ParadoxTable directly.
        Table t(QStringLiteral("tabela"));
        t.Bind(path);
        t.Open();
        t.Append();
        t.Fields(0)->SetAsString(QStringLiteral("1"));
        t.Fields(1)->SetAsString(QStringLiteral("Ana"));
        t.Post();
        t.Append();
        t.Fields(0)->SetAsString(QStringLiteral("1"));
        t.Fields(1)->SetAsString(QStringLiteral("Bia"));
        EXPECT_EQ(errorOf([&] { t.Post(); }), QStringLiteral("Violação de chave"));
        // The failed Post keeps the record in Insert state with its values, so only the key needs
        // correcting before posting again.
        EXPECT_EQ(t.state(), Table::State::Insert);
        t.Fields(0)->SetAsString(QStringLiteral("0"));
        t.Post();
        // Key 0 sorts before 1, so the posted record becomes record 1.
        EXPECT_EQ(t.RecNo(), 1);
        t.Close();
    }
    ParadoxTable t(path);
    EXPECT_EQ(readAll(t), (QList<QList<Value>>{row({Value::integer(0), Value::text(QStringLiteral("Bia"))}),
                                                 row({Value::integer(1), Value::text(QStringLiteral("Ana"))})}));
    expectConsistent(path);
    expectPxlibAgrees(path);
}

// Paradox 3.0 and 3.5 tables (no header extension, key at 0x25 when encrypted) take writes too.
TEST_F(ParadoxWrite, oldLevelsAreWrittenInPlace)
{
    QUILLORA_REQUIRE_SAMPLES();
    Session::addPassword(QStringLiteral("123"));
    struct Case {
        const char* sample;
        QList<Value> added;
    } cases[] = {
        {"paradoxdriver/areas/STATES.DB", row({Value::text(QStringLiteral("BR")), Value::text(QStringLiteral("Brasil")),
                                                Value::text(QStringLiteral("010")), Value::text(QStringLiteral("999"))})},
        {"teverett-paradoxReader/SYMBOLS.DB", {}},
        {"paradoxdriver/encrypt/encrypted35.db", row({Value::floating(3), Value::text(QStringLiteral("Test 3"))})},
        {"paradoxdriver/fields/date35.db", row({Value::date(QDate(1999, 12, 31))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const QString path = copyInto(dir.path(), {px(c.sample)});
        QList<QList<Value>> expected;
        {
            ParadoxTable t(path);
            expected = readAll(t);
            // The first record is removed and the added row inserted; for keyed tables the
            // expected rows are sorted by the first field's text.
            QList<Value> added = c.added.isEmpty() ? expected.first() : c.added;
            t.remove(t.first());
            expected.removeFirst();
            t.insert(added, NoRecord);
            if (t.keyFieldCount() == 0) {
                expected << added;
            } else {
                expected << added;
                std::sort(expected.begin(), expected.end(), [](const QList<Value>& a, const QList<Value>& b) {
                    return a[0].asText() < b[0].asText();
                });
            }
        }
        ParadoxTable t(path);
        EXPECT_EQ(readAll(t), expected);
        expectConsistent(path);
        expectPxlibAgrees(path);
    }
}

// Reading takes no blob longer than MbFile::kMaxBlobBytes, so writing refuses one, with nothing
// written: neither the .MB nor a record.
TEST_F(ParadoxWrite, blobLongerThanReadingTakesIsRefusedWithNothingWritten)
{
    const QString path = file("grande.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Dados"), ftBlob, 10}});
    {
        ParadoxTable t(path);
        t.insert(row({Value::bytes(QByteArray(5000, 'a'))}), NoRecord);
    }
    const QByteArray db = readFile(path);
    const QByteArray mb = readFile(file("grande.mb"));
    {
        ParadoxTable t(path);
        // One byte over the limit is enough to be refused.
        const Value tooLong = Value::bytes(QByteArray(MbFile::kMaxBlobBytes + 1, 'b'));
        const QString msg = errorOf([&] { t.insert(row({tooLong}), NoRecord); });
        EXPECT_TRUE(msg.contains(QStringLiteral("o limite é de 64 MiB"))) << msg.toStdString();
        // The message must state the limit and name the .MB file.
        EXPECT_TRUE(msg.contains(file("grande.mb"))) << msg.toStdString();
    }
    // Both files must be byte for byte as before the refused insert.
    EXPECT_EQ(readFile(file("grande.mb")), mb);
    EXPECT_EQ(readFile(path), db);
}

// The .MB layout other programs expect: small values in 16-byte chunks of a shared block, slots
// taken from 63 down; larger ones in a block of their own; the record keeps leader and descriptor.
TEST_F(ParadoxWrite, blobFileLayoutIsTheOneParadoxWrites)
{
    const QString path = file("layout.db");
    // The Memo field keeps 4 bytes in the record, so "cd" fits entirely there while the other two
    // values go to the .MB.
    createParadoxTable(path, {FieldDef{QStringLiteral("Memo"), ftMemo, 4}}, {5});
    {
        ParadoxTable t(path);
        t.insert(row({Value::text(QString(100, QLatin1Char('a')))}), NoRecord);
        t.insert(row({Value::text(QString(5000, QLatin1Char('b')))}), NoRecord);
        t.insert(row({Value::text(QStringLiteral("cd"))}), NoRecord);
    }
    const QByteArray mb = readFile(file("layout.mb"));
    // Four 4096-byte units: one at the start, the shared block for the small value, and two for
    // the 5000-byte value.
    ASSERT_EQ(mb.size(), 4096 * 4);
    // "cd" never reaches the .MB, so only two blob writes move the counter.
    EXPECT_EQ(le16(mb.constData() + 3), 3);  // modification counter: two blobs written after creation
    // Unit 1: shared block, slot 63 = 100 bytes at 0x150 (7 chunks, 4 in the last), mod 2.
    EXPECT_EQ(mb[4096], char(3));
    // Slot entries are 5 bytes each and begin 12 bytes into the block; slot 63 is the first one
    // taken.
    const char* slot = mb.constData() + 4096 + 12 + 5 * 63;
    // 0x15 * 16 = 0x150 is the data offset, 07 chunks of 16 bytes, 0200 the modification number 2,
    // and 04 bytes used in the last chunk: 6 * 16 + 4 = 100.
    EXPECT_EQ(QByteArray(slot, 5).toHex(), QByteArray("1507020004"));
    EXPECT_EQ(mb.mid(4096 + 0x150, 100), QByteArray(100, 'a'));
    // Units 2-3: a single blob of 5000 bytes, mod 3.
    EXPECT_EQ(QByteArray(mb.constData() + 8192, 9).toHex(), QByteArray("0202008813000003") + QByteArray("00"));
    EXPECT_EQ(mb.mid(8192 + 9, 5000), QByteArray(5000, 'b'));
    // Record descriptors: leader, offset|index, length, modification number.
    const QByteArray db = readFile(path);
    // The first record is read 6 bytes past the header length stored at offset 2.
    const char* rec = db.constData() + le16(db.constData() + 2) + 6;
    // Descriptor 0x103F is the shared block at 0x1000 with slot 63 in the low byte; length 0x64 =
    // 100; modification number 2.
    EXPECT_EQ(QByteArray(rec, 14).toHex(), QByteArray("61616161") + "3f100000" + "64000000" + "0200");
    // 0x20FF is the block at 0x2000 with 0xFF in the low byte, the length is 0x1388 = 5000 and the
    // modification number 3.
    EXPECT_EQ(QByteArray(rec + 14, 14).toHex(), QByteArray("62626262") + "ff200000" + "88130000" + "0300");
    // The value fits in the leader, so offset, slot and modification number stay 0 and only the
    // length, 2, is set.
    EXPECT_EQ(QByteArray(rec + 28, 14).toHex(), QByteArray("63640000") + "00000000" + "02000000" + "0000");
}

}  // namespace
