// `quillora-cli update` and `compare` as scripts see them: exit status, standard error, the
// tables and the divergence list written.
#include "tests/run/DbfFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace quillora;
using namespace quillora::test;

namespace {

class KeyedCli : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder holding two dBase tables. The source has keys 1, 2
    // and 3 and the destination has keys 2, 1 and 7. So key 2 matches with "Bia" against "bia",
    // key 1 matches with equal names, key 3 exists only in the source and key 7 only in the
    // destination.
    void SetUp() override
    {
        src = dir.path() + QStringLiteral("/fonte.dbf");
        dst = dir.path() + QStringLiteral("/destino.dbf");
        map = dir.path() + QStringLiteral("/campos.txt");
        out = dir.path() + QStringLiteral("/divergencias.txt");
        makeDbf(src, {textField("COD", 6), textField("NOME", 12)},
                {{txt("1"), txt("Ana")}, {txt("2"), txt("Bia")}, {txt("3"), txt("Caio")}});
        makeDbf(dst, {textField("CODIGO", 6), textField("NOME_CLI", 12)},
                {{txt("2"), txt("bia")}, {txt("1"), txt("Ana")}, {txt("7"), txt("Gil")}});
        // The map pairs the destination field NOME_CLI with the source field NOME. It ends in CRLF
        // here, while the failing-record test rewrites it with bare LF.
        writeFile(map, "NOME_CLI=NOME\r\n");
    }
    // Runs the built binary with both tables, the map, both keys and the pt_BR locale, then
    // appends `extra`. It returns the exit status and both output streams.
    CliRun cli(const QString& command, const QStringList& extra)
    {
        CliRun r;
        const QStringList args = {command,      "--source", src, "--dest", dst, "--map", map, "--source-key", "COD",
                                  "--dest-key", "CODIGO",   "--locale", "pt_BR"};
        r.status = runProgram(QStringLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli"), args + extra, &r.out, &r.err);
        return r;
    }
    QByteArray header() const
    {
        // The expected start of every divergence list: the destination path, then the source path,
        // then a rule of 94 dashes, each line ending in CRLF.
        return "Destino: " + dst.toUtf8() + "\r\nFonte..: " + src.toUtf8() + "\r\n" + QByteArray(94, '-') + "\r\n";
    }

    QTemporaryDir dir;
    QString src, dst, map, out;
};

}  // namespace

TEST_F(KeyedCli, UpdateWritesTheMatchedRecords)
{
    const CliRun r = cli(QStringLiteral("update"), {});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Only matched keys are written, in the destination's own order. Key 2 becomes "Bia", key 1
    // stays "Ana", and key 7 has no source partner, so it stays "Gil".
    EXPECT_EQ(columnOf(dst, QStringLiteral("NOME_CLI")), QStringList({"Bia", "Ana", "Gil"}));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(KeyedCli, UpdateWithAFailingRecordExitsOne)
{
    // The second pair names a field the destination lacks, so both matched records (keys 1 and 2)
    // fail. "continue" answers each question "Não". Key 2 keeps "bia", so a record that fails
    // keeps none of its mapped values.
    writeFile(map, "NOME_CLI=NOME\nNAO_HA=NOME\n");
    const CliRun r = cli(QStringLiteral("update"), {"--on-error", "continue"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.count(QStringLiteral("Erro processando, Table2: Campo NAO_HA não encontrado, cancelar o processo ? Não")), 2)
        << r.err.toStdString();
    EXPECT_EQ(columnOf(dst, QStringLiteral("NOME_CLI")), QStringList({"bia", "Ana", "Gil"}));
}

TEST_F(KeyedCli, CompareWritesTheListAndReconcilesOnRequest)
{
    struct Case {
        QStringList extra;
        QStringList destination;
        QStringList source;
    };
    // The only divergence: key 1 is equal on both sides, and keys 3 and 7 have no partner.
    const QByteArray line = "Chave: 2 >>> Destino: NOME_CLI=bia  <>   Fonte: NOME=Bia\r\n";
    // The cases run in order on the same two tables, so each sees what the one before left. "none"
    // and no option change nothing. "source-to-dest" then writes "Bia" into the destination, which
    // leaves "dest-to-source" nothing to copy back.
    for (const Case& c : {Case{{}, {"bia", "Ana", "Gil"}, {"Ana", "Bia", "Caio"}},
                          Case{{"--reconcile", "none"}, {"bia", "Ana", "Gil"}, {"Ana", "Bia", "Caio"}},
                          Case{{"--reconcile", "source-to-dest"}, {"Bia", "Ana", "Gil"}, {"Ana", "Bia", "Caio"}},
                          Case{{"--reconcile", "dest-to-source"}, {"Bia", "Ana", "Gil"}, {"Ana", "Bia", "Caio"}}}) {
        const CliRun r = cli(QStringLiteral("compare"), QStringList{"--out", out} + c.extra);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(columnOf(dst, QStringLiteral("NOME_CLI")), c.destination) << c.extra.join(' ').toStdString();
        EXPECT_EQ(columnOf(src, QStringLiteral("NOME")), c.source) << c.extra.join(' ').toStdString();
        // The last run finds nothing left to differ after the one before it.
        if (c.extra.value(1) == QLatin1String("dest-to-source"))
            EXPECT_EQ(readFile(out), header());
        else
            EXPECT_EQ(readFile(out), header() + line);
    }
}

TEST_F(KeyedCli, BadUsageAndFailuresToSave)
{
    struct Case {
        QString command;
        QStringList extra;
        int status;
        const char* err;
    };
    // Bad option values and options the command does not take are usage errors, with status 2. A
    // list that cannot be saved is a failure of the run, with status 1.
    for (const Case& c : {Case{"compare", {"--reconcile", "sim"}, 2, "--reconcile aceita none"},
                          Case{"update", {"--out", "x"}, 2, "uso: quillora-cli"},
                          Case{"compare", {"--on-error", "talvez"}, 2, "--on-error aceita stop ou continue"},
                          Case{"compare", {"--out", dir.path() + "/nao/ha/lista.txt"}, 1,
                               "Não foi possível gravar a lista de divergências"}}) {
        const CliRun r = cli(c.command, c.extra);
        EXPECT_EQ(r.status, c.status) << c.extra.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    // This is called directly because cli() always passes --dest-key.
    QString err;
    EXPECT_EQ(runProgram(QStringLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli"),
                         {"update", "--source", src, "--dest", dst, "--map", map, "--source-key", "COD"}, nullptr, &err),
              2);
    EXPECT_TRUE(err.contains(QStringLiteral("falta a opção --dest-key"))) << err.toStdString();
}

// A list that cannot be written stops `compare` before any record is reconciled.
TEST_F(KeyedCli, CompareRefusesAListThatCannotBeWrittenBeforeReconciling)
{
    // A plain file, so that a path under it has a parent that is not a folder.
    writeFile(dir.path() + QStringLiteral("/arquivo"), "x");
    struct Case {
        QString out;
        QString reason;
    };
    for (const Case& c : {Case{dir.path() + "/nao/ha/lista.txt", "a pasta " + dir.path() + "/nao/ha não existe"},
                          Case{dir.path() + "/arquivo/lista.txt", dir.path() + "/arquivo não é uma pasta"}}) {
        // Reconciling is requested, yet the destination still reads "bia" afterwards, so the list
        // is checked before any record is touched.
        const CliRun r = cli(QStringLiteral("compare"), {"--out", c.out, "--reconcile", "source-to-dest"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, QStringLiteral("Não foi possível gravar a lista de divergências %1: %2\n").arg(c.out, c.reason));
        EXPECT_EQ(columnOf(dst, QStringLiteral("NOME_CLI")), QStringList({"bia", "Ana", "Gil"}));
    }
}

// The header shows full paths when the tables are given relative to the working folder.
TEST_F(KeyedCli, CompareHeaderShowsTheFullPathOfRelativeArguments)
{
    // The run starts in the subfolder t, so the tables are reached as ../fonte.dbf and
    // ./../destino.dbf. header() holds the absolute paths, so the list must show them resolved.
    // The relative --out lands in t.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("t")));
    QProcess p;
    p.setWorkingDirectory(dir.path() + QStringLiteral("/t"));
    p.start(QStringLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli"),
            {"compare", "--source", "../fonte.dbf", "--dest", "./../destino.dbf", "--map", map, "--source-key", "COD",
             "--dest-key", "CODIGO", "--locale", "pt_BR", "--out", "lista.txt"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(readFile(dir.path() + QStringLiteral("/t/lista.txt")),
              header() + "Chave: 2 >>> Destino: NOME_CLI=bia  <>   Fonte: NOME=Bia\r\n");
}

// Keys cut to the destination's width are said once, on standard error, as a warning: the run
// still succeeds.
TEST_F(KeyedCli, KeysCutAreWarnedOnceOnStandardError)
{
    // The fixture's tables are replaced: the source keys 100 and 101 are wider than the
    // destination's 2-character CODIGO.
    src = dir.path() + QStringLiteral("/longas.dbf");
    dst = dir.path() + QStringLiteral("/estreito.dbf");
    makeDbf(src, {textField("COD", 6), textField("NOME", 12)}, {{txt("100"), txt("Ana")}, {txt("101"), txt("Bia")}});
    makeDbf(dst, {textField("CODIGO", 2), textField("NOME_CLI", 12)}, {{txt("10"), txt("x")}});
    const CliRun r = cli(QStringLiteral("update"), {});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QStringLiteral("Aviso: chaves maiores que o campo CODIGO do destino foram cortadas para 2 "
                                         "caracteres\n")),
              1)
        << r.err.toStdString();
    // Both keys cut to "10" and match the one destination record, yet the warning appears once.
    // The name from record 101, written last, is the one that stays.
    EXPECT_EQ(columnOf(dst, QStringLiteral("NOME_CLI")), QStringList({"Bia"}));
}
