// check and repair of a Paradox table as scripts see them: exit status and the lines printed.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillora::test;

namespace {

struct CliRun {
    int status = -1;
    QString out, err;
};

CliRun cli(const QStringList& args)
{
    CliRun r;
    r.status = runProgram(QStringLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli"), args, &r.out, &r.err);
    return r;
}

}  // namespace

// A loop in the block chain: check names it and exits 1, repair in place refuses and names
// --out, repair --out writes a sound copy with every record, and check finds nothing in it.
TEST(CliParadox, CheckNamesALoopAndRepairOutSavesEveryRecord)
{
    QUILLORA_REQUIRE_SAMPLES();
    QTemporaryDir dir;
    const QString path = copyInto(dir.path(), {sample(QStringLiteral("paradox/paradoxdriver/db/ORDERS.DB")),
                                               sample(QStringLiteral("paradox/paradoxdriver/db/ORDERS.PX"))});
    const CliRun sound = cli({QStringLiteral("check"), path});
    EXPECT_EQ(sound.status, 0) << sound.out.toStdString();
    EXPECT_TRUE(sound.out.isEmpty()) << sound.out.toStdString();

    QByteArray bytes = readFile(path);
    bytes[2048 + 7 * 2048] = 2;  // block 8 leads back to block 2
    writeFile(path, bytes);
    const CliRun checked = cli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.startsWith(path + QStringLiteral(": bloco 8: o encadeamento volta ao bloco 2 (laço)")))
        << checked.out.toStdString();

    const CliRun refused = cli({QStringLiteral("repair"), path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--out"))) << refused.err.toStdString();
    EXPECT_EQ(readFile(path), bytes);

    const QString copy = QDir(dir.path()).filePath(QStringLiteral("SALVO.DB"));
    const CliRun saved = cli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_TRUE(saved.out.contains(QStringLiteral("224 registros gravados"))) << saved.out.toStdString();
    EXPECT_EQ(cli({QStringLiteral("check"), copy}).status, 0);
    EXPECT_EQ(readFile(path), bytes);
    const CliRun again = cli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("já existe"))) << again.err.toStdString();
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
    const CliRun cut = cli({QStringLiteral("column"), path, QStringLiteral("--column"), QStringLiteral("State"),
                            QStringLiteral("--operation"), QStringLiteral("cut"), QStringLiteral("--start"),
                            QStringLiteral("1"), QStringLiteral("--count"), QStringLiteral("3")});
    ASSERT_EQ(cut.status, 0) << cut.err.toStdString();

    const CliRun checked = cli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
    EXPECT_EQ(checked.out, QString());
    const CliRun dumped = cli({QStringLiteral("dump"), path});
    EXPECT_EQ(dumped.status, 0) << dumped.err.toStdString();
    const QStringList lines = dumped.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 371);
    EXPECT_EQ(lines[1], QStringLiteral("201,,\"Hackensack, Jersey City (201/551 overlay)\""));
}
