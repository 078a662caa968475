// check and repair of a Paradox table as scripts see them: exit status and the lines printed.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quillora::test;

namespace {

}  // namespace

// A loop in the block chain: check names it and exits 1, repair in place refuses and names
// --out, repair --out writes a sound copy with every record, and check finds nothing in it.
TEST(CliParadox, CheckNamesALoopAndRepairOutSavesEveryRecord)
{
    QUILLORA_REQUIRE_SAMPLES();
    QTemporaryDir dir;
    const QString path = copyInto(dir.path(), {sample(QStringLiteral("paradox/paradoxdriver/db/ORDERS.DB")),
                                               sample(QStringLiteral("paradox/paradoxdriver/db/ORDERS.PX"))});
    const CliRun sound = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(sound.status, 0) << sound.out.toStdString();
    EXPECT_TRUE(sound.out.isEmpty()) << sound.out.toStdString();

    QByteArray bytes = readFile(path);
    bytes[2048 + 7 * 2048] = 2;  // block 8 leads back to block 2
    writeFile(path, bytes);
    const CliRun checked = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.startsWith(path + QStringLiteral(": bloco 8: o encadeamento volta ao bloco 2 (laço)")))
        << checked.out.toStdString();

    const CliRun refused = runCli({QStringLiteral("repair"), path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--out"))) << refused.err.toStdString();
    EXPECT_EQ(readFile(path), bytes);

    const QString copy = QDir(dir.path()).filePath(QStringLiteral("SALVO.DB"));
    const CliRun saved = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_TRUE(saved.out.contains(QStringLiteral("224 registros gravados"))) << saved.out.toStdString();
    EXPECT_EQ(runCli({QStringLiteral("check"), copy}).status, 0);
    EXPECT_EQ(readFile(path), bytes);
    const CliRun again = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("já existe"))) << again.err.toStdString();
}

// A repaired copy goes only under names nobody took, a link that leads nowhere included, and
// its files (table, primary and secondary indexes, blobs) are no more readable than the table.
TEST(CliParadox, RepairOutRefusesLinksAndKeepsTheTablesMode)
{
    QUILLORA_REQUIRE_SAMPLES();
    QTemporaryDir dir;
    QTemporaryDir outside;
    QStringList family;
    for (const char* ext : {"DB", "MB", "PX", "X06", "Y06"})
        family << sample(QStringLiteral("paradox/paradoxdriver/db/CUSTOMER.") + QLatin1String(ext));
    const QString path = copyInto(dir.path(), family);
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString& link : {QStringLiteral("NOVO.db"), QStringLiteral("NOVO.PX")}) {
        SCOPED_TRACE(link.toStdString());
        QTemporaryDir out;
        ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("alvo")), out.filePath(link)));
        const CliRun r =
            runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), out.filePath(QStringLiteral("NOVO.db"))});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("já existe"))) << r.err.toStdString();
        EXPECT_EQ(QDir(outside.path()).entryList(all), QStringList());
        EXPECT_EQ(QDir(out.path()).entryList(all), QStringList{link});
    }

    const mode_t oldMask = ::umask(022);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner));
    const CliRun saved =
        runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), dir.filePath(QStringLiteral("COPIA.db"))});
    ::umask(oldMask);
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    const QStringList copy = QDir(dir.path()).entryList({QStringLiteral("COPIA.*")}, QDir::Files | QDir::Hidden);
    EXPECT_GE(copy.size(), 5) << copy.join(' ').toStdString();
    for (const QString& name : copy) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name.toStdString();
    }
}

// Emptying the values of a field under a case-insensitive secondary index (.XG0/.YG0): the index
// Quillora writes holds the empty values, and check and dump read them as they read any other.
TEST(CliParadox, EmptyValuesUnderACaseInsensitiveIndexAreSound)
{
    QUILLORA_REQUIRE_SAMPLES();
    QTemporaryDir dir;
    QStringList family;
    for (const char* ext : {".DB", ".PX", ".XG0", ".YG0"})
        family << sample(QStringLiteral("paradox/paradoxdriver/db/AREACODES") + QLatin1String(ext));
    const QString path = copyInto(dir.path(), family);
    const CliRun cut = runCli({QStringLiteral("column"), path, QStringLiteral("--column"), QStringLiteral("State"),
                            QStringLiteral("--operation"), QStringLiteral("cut"), QStringLiteral("--start"),
                            QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("3")});
    ASSERT_EQ(cut.status, 0) << cut.err.toStdString();

    const CliRun checked = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
    EXPECT_EQ(checked.out, QString());
    const CliRun dumped = runCli({QStringLiteral("dump"), path});
    EXPECT_EQ(dumped.status, 0) << dumped.err.toStdString();
    const QStringList lines = dumped.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 371);
    EXPECT_EQ(lines[1], QStringLiteral("201,,\"Hackensack, Jersey City (201/551 overlay)\""));
}
