// check, repair and dump of damaged tables as a user meets them: what each command says, what the
// repaired copy holds byte for byte, and what a kill in the middle of a copy leaves behind.
#include "tables/TableFile.h"
#include "tables/Value.h"
#include "tables/check/TableCheck.h"
#include "tables/check/TableRepair.h"
#include "tables/dbase/DbaseFormat.h"
#include "tables/dbase/DbaseIndexFiles.h"
#include "tables/io/Backend.h"
#include "tables/io/FaultyBackend.h"
#include "tables/paradox/ParadoxFormat.h"
#include "tables/paradox/ParadoxTable.h"
#include "tests/tables/dbase/DbaseTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

void putLe32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

int le16(const QByteArray& b, qsizetype at)
{
    return uchar(b[at]) | uchar(b[at + 1]) << 8;
}

// A table written by the engine: NOME C(8) and, when `memo`, OBS M; one record per entry.
QString makeTable(const QString& dir, DbaseLevel level, const QList<QStringList>& records, bool memo = true)
{
    const QString path = dir + QStringLiteral("/T.dbf");
    QList<FieldDef> fields{fieldDef("NOME", ftString, 8)};
    if (memo)
        fields << fieldDef("OBS", ftMemo);
    createDbaseTable(path, fields, level);
    auto t = openDbaseTable(path);
    t->beginWrite();
    for (const QStringList& r : records) {
        QList<Value> values;
        for (const QString& v : r)
            values << Value::text(v);
        t->insert(values, NoRecord);
    }
    t->flush();
    return path;
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

}  // namespace

// A header that counts more records than the file holds, the file ending cleanly after whole
// records with its end mark, loses nothing: repair mends the count in place, undoably.
TEST(CliRepair, ACountTooHighOverWholeRecordsIsMendedInPlace)
{
    QTemporaryDir dir;
    const QString path = makeTable(dir.path(), DbaseLevel::III,
                                   {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}}, false);
    const QByteArray sound = readFile(path);
    ASSERT_EQ(sound.back(), '\x1A');
    QByteArray damaged = sound;
    putLe32(damaged, 4, 5);
    writeFile(path, damaged);

    const CliRun checked = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("o cabeçalho conta 5 registros, mas o arquivo só tem 3 completos")))
        << checked.out.toStdString();
    EXPECT_FALSE(checked.out.contains(QStringLiteral("incompleto"))) << checked.out.toStdString();

    const CliRun repaired = runCli({QStringLiteral("repair"), path});
    EXPECT_EQ(repaired.status, 0) << repaired.err.toStdString();
    EXPECT_TRUE(repaired.out.contains(QStringLiteral("corrigida de 5 para 3"))) << repaired.out.toStdString();
    EXPECT_EQ(readFile(path), sound);
    EXPECT_EQ(runCli({QStringLiteral("check"), path}).status, 0);
    EXPECT_EQ(runCli({QStringLiteral("undo"), path}).status, 0);
    EXPECT_EQ(readFile(path), damaged);
}

// The memo file cut inside the first record's memo: the records after it point past its end.
// check names all three, repair --out keeps what is left of the first and lists it as not saved
// whole, dump writes every record (the unreadable memos empty, named on standard error).
TEST(CliRepair, AMemoCutByTheEndOfItsFileIsNamedEverywhere)
{
    struct Case {
        const char* name;
        DbaseLevel level;
        qsizetype left;   // bytes of the first memo's text left in the file
        bool dumpsText;   // dump shows what is left (dBase III) or nothing (a dBase IV length past the end)
        const char* checkSays;
    };
    const Case cases[] = {
        {"dBase III", DbaseLevel::III, 300, true, "registro 1: campo OBS: o memo do bloco 1 é cortado pelo fim"},
        {"dBase IV", DbaseLevel::IV, 292, false, "registro 1: campo OBS: Arquivo de memo danificado"},
    };
    const QString first(1000, QLatin1Char('a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = makeTable(dir.path(), c.level,
                                       {{QStringLiteral("um"), first},
                                        {QStringLiteral("dois"), QStringLiteral("segundo")},
                                        {QStringLiteral("tres"), QStringLiteral("terceiro")}});
        const QString dbt = dir.filePath(QStringLiteral("T.dbt"));
        writeFile(dbt, readFile(dbt).left(512 + 300));

        const CliRun checked = runCli({QStringLiteral("check"), path});
        EXPECT_EQ(checked.status, 1);
        for (const QString& said : {QString::fromUtf8(c.checkSays), QStringLiteral("registro 2: campo OBS:"),
                                    QStringLiteral("registro 3: campo OBS:")})
            EXPECT_TRUE(checked.out.contains(said)) << said.toStdString() << " in\n" << checked.out.toStdString();

        const QString copy = dir.filePath(QStringLiteral("NOVA.dbf"));
        const CliRun saved = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
        EXPECT_EQ(saved.status, 1);
        EXPECT_TRUE(saved.err.contains(QStringLiteral("não salvo: registro 1: campo OBS: o memo do bloco 1 é cortado "
                                                      "pelo fim do arquivo de memo; só os %1 bytes")
                                           .arg(c.left)))
            << saved.err.toStdString();
        EXPECT_TRUE(saved.err.contains(QStringLiteral("não salvo: registro 3: campo OBS: memo ilegível")))
            << saved.err.toStdString();
        EXPECT_EQ(runCli({QStringLiteral("check"), copy}).status, 0);
        const QString left(c.left, QLatin1Char('a'));
        EXPECT_EQ(runCli({QStringLiteral("dump"), copy}).out,
                  QStringLiteral("NOME,OBS\r\num,%1\r\ndois,\r\ntres,\r\n").arg(left));

        const CliRun dumped = runCli({QStringLiteral("dump"), path});
        EXPECT_EQ(dumped.status, 1);
        EXPECT_EQ(dumped.out, QStringLiteral("NOME,OBS\r\num,%1\r\ndois,\r\ntres,\r\n").arg(c.dumpsText ? left : QString()));
        EXPECT_TRUE(dumped.err.contains(QStringLiteral("registro 3: campo OBS:"))) << dumped.err.toStdString();
    }
}

// A copy keeps the bytes of every sound record: a fixed-decimal number with more digits than a
// double holds, a logical written as Y, and its memo file's block size, whatever it is.
TEST(CliRepair, ACopyKeepsTheRecordsBytesAndTheMemoBlockSize)
{
    for (const int blockSize : {64, 1024, 2048}) {
        SCOPED_TRACE(blockSize);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.dbf"));
        createDbaseTable(path,
                         {fieldDef("NOME", ftString, 4), fieldDef("VALOR", ftFloat, 20, 18), fieldDef("ATIVO", ftBoolean),
                          fieldDef("OBS", ftMemo)},
                         DbaseLevel::IV);
        {
            auto t = openDbaseTable(path);
            t->beginWrite();
            t->insert({Value::text(QStringLiteral("ab")), Value::floating(0.5), Value::boolean(true),
                       Value::text(QStringLiteral("x"))},
                      NoRecord);
            t->flush();
        }
        QByteArray dbf = readFile(path);
        const int headerLen = le16(dbf, 8);
        dbf.replace(headerLen + 1 + 4, 20, "0.100000000000000001");
        dbf[headerLen + 1 + 24] = 'Y';
        dbf.replace(headerLen + 1 + 25, 10, "         1");
        writeFile(path, dbf);
        const QByteArray text("segunda-feira, 1.\r\nlinha 2");
        QByteArray dbt(blockSize, '\0');
        putLe32(dbt, 0, 2);
        dbt.replace(8, 1, "T");
        dbt[20] = char(blockSize & 0xFF);
        dbt[21] = char(blockSize >> 8);
        QByteArray block = QByteArray("\xFF\xFF\x08\x00", 4) + QByteArray(4, '\0') + text;
        putLe32(block, 4, quint32(8 + text.size()));
        block.append(QByteArray(blockSize - block.size(), '\0'));
        dbt += block;
        writeFile(dir.filePath(QStringLiteral("T.dbt")), dbt);
        const CliRun fixture = runCli({QStringLiteral("check"), path});
        EXPECT_EQ(fixture.status, 0) << fixture.out.toStdString();

        const QString copy = dir.filePath(QStringLiteral("NOVA.dbf"));
        const CliRun saved = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
        EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
        const QByteArray copied = readFile(copy);
        EXPECT_EQ(copied.mid(headerLen), dbf.mid(headerLen));
        const QByteArray copiedMemo = readFile(dir.filePath(QStringLiteral("NOVA.dbt")));
        EXPECT_EQ(le16(copiedMemo, 20), blockSize);
        EXPECT_EQ(copiedMemo.mid(blockSize, 8 + text.size()), block.left(8 + text.size()));
        EXPECT_EQ(runCli({QStringLiteral("dump"), copy}).out, runCli({QStringLiteral("dump"), path}).out);
    }
}

// Two records pointing at one memo: check names it, and the copy gives each its own memo and
// says that one of them may not be its own.
TEST(CliRepair, AMemoSharedByTwoRecordsIsListed)
{
    QTemporaryDir dir;
    const QString path = makeTable(dir.path(), DbaseLevel::III,
                                   {{QStringLiteral("um"), QStringLiteral("primeiro")},
                                    {QStringLiteral("dois"), QStringLiteral("segundo")}});
    QByteArray dbf = readFile(path);
    const int headerLen = le16(dbf, 8);
    const int recordLen = le16(dbf, 10);
    dbf.replace(headerLen + recordLen + 9, 10, dbf.mid(headerLen + 9, 10));
    writeFile(path, dbf);
    const QString shared = QStringLiteral("registro 2: campo OBS: o bloco de memo 1 também é usado pelo registro 1");

    const CliRun checked = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.contains(shared)) << checked.out.toStdString();
    const QString copy = dir.filePath(QStringLiteral("NOVA.dbf"));
    const CliRun saved = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    EXPECT_EQ(saved.status, 1);
    EXPECT_TRUE(saved.err.contains(shared)) << saved.err.toStdString();
    EXPECT_EQ(runCli({QStringLiteral("check"), copy}).status, 0);
    EXPECT_EQ(runCli({QStringLiteral("dump"), copy}).out, QStringLiteral("NOME,OBS\r\num,primeiro\r\ndois,primeiro\r\n"));
}

namespace {

// Runs a repaired copy in a child killed at its Nth change to the disk; true when it was killed.
bool copyKilledAt(qint64 n, const QString& path, const QString& out)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        io::FaultyBackend killer(io::posixBackend());
        killer.killAt(n);
        io::ScopedBackend use(killer);
        try {
            check::repairToCopy(path, out);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

// Killed anywhere, a repaired copy is either absent under its name or whole; what a kill leaves
// under temporary names does not stop the copy from being made again.
TEST(CliRepair, AKilledCopyLeavesNothingUnderTheNewNameOrTheWholeTable)
{
    QTemporaryDir dir;
    QList<QStringList> records;
    for (int i = 0; i < 40; ++i)
        records << QStringList{QStringLiteral("r%1").arg(i), QStringLiteral("memo %1").arg(i)};
    const QString path = makeTable(dir.path(), DbaseLevel::IV, records);
    const QString expected = runCli({QStringLiteral("dump"), path}).out;

    // How many changes a whole copy makes: the kills are spread over them, the last ones (the
    // renames into place) each taken.
    qint64 changes = 0;
    {
        QTemporaryDir probe;
        io::FaultyBackend counter(io::posixBackend());
        counter.failAt(std::numeric_limits<qint64>::max(), io::FaultyBackend::Write | io::FaultyBackend::Sync
                                                               | io::FaultyBackend::Grow | io::FaultyBackend::Rename, 0);
        io::ScopedBackend use(counter);
        check::repairToCopy(path, probe.filePath(QStringLiteral("NOVA.dbf")));
        changes = counter.counted();
    }
    ASSERT_GT(changes, 10);
    QList<qint64> points;
    for (qint64 n = 1; n < changes - 12; n += std::max<qint64>(1, changes / 24))
        points << n;
    for (qint64 n = std::max<qint64>(1, changes - 12); n <= changes + 4; ++n)
        points << n;

    int killed = 0, whole = 0;
    for (const qint64 n : points) {
        SCOPED_TRACE(n);
        QTemporaryDir target;
        const QString out = target.filePath(QStringLiteral("NOVA.dbf"));
        if (!copyKilledAt(n, path, out))
            continue;
        ++killed;
        if (QFile::exists(out)) {
            ++whole;
            EXPECT_EQ(runCli({QStringLiteral("check"), out}).status, 0);
            EXPECT_EQ(runCli({QStringLiteral("dump"), out}).out, expected);
            continue;
        }
        // Nothing of the table under its name; a run again makes it, leftovers or not.
        if (QFile::exists(target.filePath(QStringLiteral("NOVA.dbt"))))
            continue;  // killed between the memo file's rename and the table's
        EXPECT_NO_THROW(check::repairToCopy(path, out));
        EXPECT_EQ(runCli({QStringLiteral("dump"), out}).out, expected);
    }
    EXPECT_GT(killed, 20);
    EXPECT_GT(whole, 0);
}

// A new Paradox table has nothing to undo: no journal beside it, and undo does not delete it.
TEST(CliRepair, AParadoxCopyLeavesNoUndoRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("T.db"));
    createParadoxTable(path, {FieldDef{QStringLiteral("Nome"), ftString, 10}});
    {
        ParadoxTable t(path);
        t.insert({Value::text(QStringLiteral("um"))}, NoRecord);
        t.insert({Value::text(QStringLiteral("dois"))}, NoRecord);
    }
    const QString copy = dir.filePath(QStringLiteral("NOVO.db"));
    const CliRun saved = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.quillora-journal")}, QDir::Files), QStringList());
    const CliRun undo = runCli({QStringLiteral("undo"), copy});
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(runCli({QStringLiteral("dump"), copy}).out, QStringLiteral("Nome\r\num\r\ndois\r\n"));
}

// An .mdx whose tag header is damaged: writing is refused naming the way out (a repaired copy),
// and the copy has the production index with every tag that could be read, rebuilt.
TEST(CliRepair, ADamagedTagHeaderIsLeftOutOfARebuiltIndex)
{
    QUILLORA_REQUIRE_SAMPLES();
    QTemporaryDir dir;
    const QString base = sample(QStringLiteral("dbase/generated-xbase64-4.1.11/"));
    const QString path = copyInto(dir.path(), {base + QStringLiteral("XSQL.DBF"), base + QStringLiteral("XSQL.MDX")});
    const QString mdx = dir.filePath(QStringLiteral("XSQL.MDX"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(mdx, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(dbase::readMdxTags(mdx).size(), 2);
    QByteArray bytes = readFile(mdx);
    const qsizetype second = qsizetype(uchar(bytes[544 + 32]) | uchar(bytes[544 + 33]) << 8) * 512;
    bytes[second + 12] = bytes[second + 13] = 0;  // QTYTAG's key length
    writeFile(mdx, bytes);

    const QString refusal = errorText([&] { openDbaseTable(path)->beginWrite(); });
    EXPECT_TRUE(refusal.contains(QStringLiteral("--out"))) << refusal.toStdString();

    const QString copy = dir.filePath(QStringLiteral("NOVA.DBF"));
    const check::RepairOutcome outcome = check::repairToCopy(path, copy);
    EXPECT_EQ(outcome.lost, QStringList{QStringLiteral("o tag QTYTAG do índice %1 tem o cabeçalho danificado e não foi refeito")
                                            .arg(mdx)});
    const QString copiedMdx = dir.filePath(QStringLiteral("NOVA.MDX"));
    ASSERT_TRUE(QFile::exists(copiedMdx));
    const QList<dbase::DbaseTagInfo> tags = dbase::readMdxTags(copiedMdx);
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.front().name, QStringLiteral("NAMETAG"));
    EXPECT_EQ(readFile(copy)[28], '\x01');
    EXPECT_TRUE(check::checkTable(copy).sound());
    EXPECT_EQ(sorted(runCli({QStringLiteral("dump"), QStringLiteral("--index-name"), QStringLiteral("NAMETAG"), copy}).out.split(u'\n')),
              sorted(runCli({QStringLiteral("dump"), path}).out.split(u'\n')));
}
