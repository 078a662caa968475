// `quillora-cli process` as scripts see it: exit status, standard error, the written table.
#include "tests/run/DbfFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace quillora;
using namespace quillora::test;

namespace {

// Each test gets a fresh temporary directory holding a three-record source and an empty
// destination with an integer NUM. The second source record has COD "x", which cannot become an
// integer.
class ProcessCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        src = dir.path() + QStringLiteral("/fonte.dbf");
        dst = dir.path() + QStringLiteral("/destino.dbf");
        map = dir.path() + QStringLiteral("/campos.txt");
        makeDbf(src, {textField("COD", 6), textField("NOME", 20)},
                {{txt("1"), txt("Ana")}, {txt("x"), txt("Bia")}, {txt("3"), txt("Caio")}});
        makeDbf(dst, {FieldDef{"NUM", ftInteger, 0}, textField("NOME_CLI", 20)});
    }
    // The mapping file is rewritten on every call, and src, dst and map are read at call time. A
    // test can therefore change src before calling and the CLI sees the new path.
    CliRun process(const QByteArray& mapping, QStringList extra)
    {
        writeFile(map, mapping);
        const QStringList args = {"process", "--source", src, "--dest", dst, "--map", map, "--locale", "pt_BR"};
        return runCli(args + extra);
    }

    QTemporaryDir dir;
    QString src, dst, map;
};

}  // namespace

TEST_F(ProcessCli, AddsRecordsAndExitsZero)
{
    // The CRLF line ends must parse like plain ones. "@1" numbers the records 1, 2 and 3 instead
    // of copying COD.
    const CliRun r = process("NUM=@1\r\nNOME_CLI=NOME\r\n", {"--operation", "Adicionar"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(rowsOf(dst), QList<QStringList>({{"1", "Ana"}, {"2", "Bia"}, {"3", "Caio"}}));
    // Scripts get an empty standard output; the progress up to "100%" goes to standard error.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("100%")) << r.err.toStdString();
}

TEST_F(ProcessCli, OnErrorStopAndContinue)
{
    struct Case {
        QStringList extra;
        QStringList names;
    };
    const Case cases[] = {
        {{"--operation", "0"}, {"Ana"}},  // stop is the default
        {{"--operation", "0", "--on-error", "stop"}, {"Ana"}},
        {{"--operation", "0", "--on-error", "continue"}, {"Ana", "Caio"}},
    };
    for (const Case& c : cases) {
        // The destination is recreated so that rows written by an earlier case do not add to this
        // one.
        QFile::remove(dst);
        makeDbf(dst, {FieldDef{"NUM", ftInteger, 0}, textField("NOME_CLI", 20)});
        const CliRun r = process("NUM=COD\nNOME_CLI=NOME\n", c.extra);
        // The exit status is 1 under both policies. With stop, only Ana is written before the bad
        // "x" record halts the run; with continue, Bia is skipped and Caio still lands.
        EXPECT_EQ(r.status, 1) << c.extra.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Erro processando, Valor inválido para o campo 'NUM', cancelar o processo ?"))
            << r.err.toStdString();
        EXPECT_EQ(columnOf(dst, "NOME_CLI"), c.names) << c.extra.join(' ').toStdString();
    }
}

TEST_F(ProcessCli, NoOperationWritesNothing)
{
    // Without --operation the run succeeds and the destination stays byte-for-byte the same.
    const QByteArray before = readFile(dst);
    const CliRun r = process("NUM=@1\n", {});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(dst), before);
}

TEST_F(ProcessCli, BadUsageAndMissingTables)
{
    for (const QStringList& extra : {QStringList{"--operation", "Somar"}, QStringList{"--on-error", "talvez"},
                                     QStringList{"--nada"}}) {
        const CliRun r = process("NUM=@1\n", extra);
        // An unknown operation, an unknown --on-error value or an unknown option each exit with
        // status 2 and the usage text.
        EXPECT_EQ(r.status, 2) << extra.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("uso: quillora-cli")) << r.err.toStdString();
    }
    src = dir.path() + QStringLiteral("/nao_existe.dbf");
    const CliRun r = process("NUM=@1\n", {"--operation", "0"});
    // A missing source table is a run failure (status 1), not a usage error, and the message names
    // the file.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("nao_existe.dbf")) << r.err.toStdString();
}
