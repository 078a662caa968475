// quillora-cli as scripts see it: exit status, standard output and standard error.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillora::test;

namespace {

// Makes a dBase III table with Perl's XBase module, a writer we did not write.
bool perlCreate(const QString& path, const QString& fieldsPerl, const QString& recordsPerl)
{
    const QString script = QStringLiteral(
        "use XBase; my $t = XBase->create(name => $ARGV[0], %1) or die XBase->errstr;"
        "my $n = 0; for my $r (%2) { $t->set_record($n++, @$r) or die $t->errstr; } $t->close;")
                               .arg(fieldsPerl, recordsPerl);
    QString err;
    const int rc = runProgram(QStringLiteral("perl"), {QStringLiteral("-e"), script, path}, nullptr, &err);
    if (rc != 0)
        ADD_FAILURE() << "perl: " << err.toStdString();
    return rc == 0;
}

}  // namespace

TEST(Cli, BadUsageExitsTwoWithAUsageLine)
{
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("frobnicate")},
                                    QStringList{QStringLiteral("dump")},
                                    QStringList{QStringLiteral("dump"), QStringLiteral("--nada"), QStringLiteral("x.dbf")},
                                    QStringList{QStringLiteral("info"), QStringLiteral("--locale")}}) {
        const CliRun r = runCli(args);
        // Each of the five bad invocations must exit 2, print the usage line on standard error and
        // write nothing to standard output. They are: no command, an unknown command, dump without
        // a table, dump with an unknown option, and info with --locale lacking its value.
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("uso: quillora-cli"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// A usage error shows that command's own usage and where the rest is, not the whole help.
TEST(Cli, AUsageErrorShowsTheCommandsOwnUsageLine)
{
    const CliRun r = runCli({QStringLiteral("dump"), QStringLiteral("--nada"), QStringLiteral("x.dbf")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("uso: quillora-cli dump [--locale NOME]"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("quillora-cli --help"))) << r.err.toStdString();
    // Both strings appear only in the full help, so their absence shows the whole help was not
    // printed.
    EXPECT_FALSE(r.err.contains(QStringLiteral("Comandos:"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("process --source"))) << r.err.toStdString();
}

// What goes wrong with the files a user names is said in Portuguese, naming what it is.
TEST(Cli, ProblemsWithNamedFilesAreSaidInPortuguese)
{
    QTemporaryDir dir;
    // A folder named like a table, handed to info where a table file is expected.
    QDir(dir.path()).mkdir(QStringLiteral("pasta.dbf"));
    const QString table = dir.filePath(QStringLiteral("T.dbf"));
    // A valid source, so that process gets past its source and fails only on the --map argument.
    ASSERT_TRUE(perlCreate(table, QStringLiteral("field_names => ['A'], field_types => ['C'], field_lengths => [5], field_decimals => [0]"),
                           QStringLiteral("['x']")));
    struct Case {
        QStringList args;
        const char* expected;
    };
    // The third case passes the temporary folder itself as --map. Its expected text starts at the
    // colon because the path before it varies from run to run.
    const std::vector<Case> cases = {
        {{QStringLiteral("info"), dir.filePath(QStringLiteral("pasta.dbf"))}, "pasta.dbf é uma pasta, não uma tabela"},
        {{QStringLiteral("process"), QStringLiteral("--source"), table, QStringLiteral("--dest"), table + QStringLiteral("x"),
          QStringLiteral("--map"), dir.filePath(QStringLiteral("nao_existe.txt"))},
         "nao_existe.txt: arquivo não encontrado"},
        {{QStringLiteral("process"), QStringLiteral("--source"), table, QStringLiteral("--dest"), table + QStringLiteral("x"),
          QStringLiteral("--map"), dir.path()},
         ": é uma pasta, não um arquivo"},
    };
    for (const Case& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, 1) << c.expected;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.expected))) << r.err.toStdString();
        // The system's English wording must not appear in place of the Portuguese message.
        EXPECT_FALSE(r.err.contains(QStringLiteral("No such file"))) << r.err.toStdString();
    }
}

// column takes --filter as every command does: only the records it lets through change.
TEST(Cli, AColumnRunTakesAFilter)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("T.dbf"));
    ASSERT_TRUE(perlCreate(table,
                           QStringLiteral("field_names => ['CIDADE', 'NOTA'], field_types => ['C', 'C'], field_lengths => [10, 5], field_decimals => [0, 0]"),
                           QStringLiteral("['Recife', 'a'], ['Natal', 'b'], ['Recife', 'c']")));
    // Fill sets NOTA to z, but the filter lets through only the two Recife records, the first and
    // the third.
    const CliRun r = runCli({QStringLiteral("column"), table, QStringLiteral("--column"), QStringLiteral("NOTA"), QStringLiteral("--operation"),
                          QStringLiteral("fill"), QStringLiteral("--value"), QStringLiteral("z"), QStringLiteral("--filter"),
                          QStringLiteral("CIDADE = 'Recife'")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const CliRun dump = runCli({QStringLiteral("dump"), table});
    // Carriage returns are stripped so the expected CSV can be written with plain newlines; Natal
    // keeps its b.
    EXPECT_EQ(QString(dump.out).remove(QLatin1Char('\r')), QStringLiteral("CIDADE,NOTA\nRecife,z\nNatal,b\nRecife,z\n"));
}

TEST(Cli, MissingTableFailsWithItsNameOnStandardError)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/nao_existe.dbf");
    const CliRun r = runCli({QStringLiteral("dump"), path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    // The message carries the full path as given, so a script can tell which of its files failed.
    EXPECT_TRUE(r.err.contains(path)) << r.err.toStdString();
}

TEST(Cli, DumpWritesCsvInTheLocalesNotationWithoutDeletedRecords)
{
    QUILLORA_REQUIRE_SAMPLES();
    const QString table = sample(QStringLiteral("dbase/olemb-dbfread/people.dbf"));
    // Under pt_BR dates are day-first and padded, so Alice's 1 March 1987 comes out as 01/03/1987.
    // Every line ends in CRLF.
    CliRun r = runCli({QStringLiteral("dump"), QStringLiteral("--locale"), QStringLiteral("pt_BR"), table});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("NAME,BIRTHDATE\r\nAlice,01/03/1987\r\nBob,12/11/1980\r\n"));
    // The option is also taken in the --locale=NAME form; en_US writes month-first without
    // padding, giving 3/1/1987.
    r = runCli({QStringLiteral("dump"), QStringLiteral("--locale=en_US"), table});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("NAME,BIRTHDATE\r\nAlice,3/1/1987\r\nBob,11/12/1980\r\n"));
}

TEST(Cli, DumpQuotesWhatCsvNeedsAndShowsNumbersLogicalsAndMemos)
{
    if (!haveProgram(QStringLiteral("perl")))
        GTEST_SKIP() << "perl is not installed";
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/csv.dbf");
    // Record 1 has a comma in its text, a decimal, true and a memo with a line break. Record 2 has
    // quotes, a negative number, false and an empty memo. Record 3 leaves every field empty or
    // undefined.
    ASSERT_TRUE(perlCreate(path,
                           QStringLiteral("field_names => ['TXT','VAL','OK','NOTA'], field_types => ['C','N','L','M'],"
                                          "field_lengths => [20,8,1,10], field_decimals => [0,2,0,0]"),
                           QStringLiteral("['a,b', 12.5, 1, \"linha 1\\r\\nlinha 2\"], ['diz \"oi\"', -3, 0, ''],"
                                          "['', undef, undef, undef]")));
    const CliRun r = runCli({QStringLiteral("dump"), QStringLiteral("--locale"), QStringLiteral("pt_BR"), path});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Under pt_BR, 12.5 becomes 12,5 and so needs quotes, just like a,b. Inner quotes are doubled,
    // the memo's CRLF stays inside its quotes, and -3 shows no decimals. Logicals read Verdadeiro
    // and Falso, while an undefined one gives an empty field.
    EXPECT_EQ(r.out, QStringLiteral("TXT,VAL,OK,NOTA\r\n"
                                    "\"a,b\",\"12,5\",Verdadeiro,\"linha 1\r\nlinha 2\"\r\n"
                                    "\"diz \"\"oi\"\"\",-3,Falso,\r\n"
                                    ",,,\r\n"));
}

TEST(Cli, InfoDescribesTheTable)
{
    QUILLORA_REQUIRE_SAMPLES();
    const CliRun r = runCli({QStringLiteral("info"), sample(QStringLiteral("dbase/incubus-dbd-xbase/test.dbf"))});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Registros: 2"))) << r.out.toStdString();
    // Field lines are tab-separated: name, type, then length.
    EXPECT_TRUE(r.out.contains(QStringLiteral("MSG\tftString\t254"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("NOTE\tftMemo"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("DATES\tftDate"))) << r.out.toStdString();
}

// A protected Paradox table: a wrong --password says so; none at all says that the table needs
// one and how to give it.
TEST(Cli, ProtectedTableTellsAWrongPasswordFromNone)
{
    QUILLORA_REQUIRE_SAMPLES();
    const QString table = sample(QStringLiteral("paradox/paradoxdriver/encrypt/encrypted.db"));
    // With no password, the message says the table is protected and points to --password without
    // calling anything incorrect.
    CliRun r = runCli({QStringLiteral("info"), table});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("protegida por senha"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--password"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("incorreta"))) << r.err.toStdString();

    // A wrong password gets a different message, one that also names the table file.
    r = runCli({QStringLiteral("info"), QStringLiteral("--password"), QStringLiteral("999"), table});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Senha incorreta"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("encrypted.db"))) << r.err.toStdString();

    // With 999 given before the right 123, the run must still succeed.
    r = runCli({QStringLiteral("info"), QStringLiteral("--password"), QStringLiteral("999"), QStringLiteral("--password"),
             QStringLiteral("123"), table});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

// A table cut short reads as damaged everywhere: check names the fault, info and dump print it on
// standard error and exit 1, dump still writing the records it could read.
TEST(Cli, ATruncatedTableIsReportedNotReadAsShorter)
{
    if (!haveProgram(QStringLiteral("perl")))
        GTEST_SKIP() << "perl (XBase) is not installed";
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/T.dbf");
    ASSERT_TRUE(perlCreate(path, QStringLiteral("field_names => ['N'], field_types => ['C'], field_lengths => [4], field_decimals => [0]"),
                           QStringLiteral("['a'], ['b'], ['c'], ['d'], ['e']")));

    // The table as XBase wrote it passes: exit 0 and no output at all.
    const CliRun sound = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(sound.status, 0) << sound.out.toStdString();
    EXPECT_TRUE(sound.out.isEmpty());

    QByteArray bytes = readFile(path);
    // Bytes 8 and 9 of a dBase header hold its length, little-endian.
    const int headerLen = uchar(bytes[8]) | (uchar(bytes[9]) << 8);
    // Each record is 5 bytes, a deletion flag plus the 4-character field. This keeps three whole
    // records and 2 bytes of the fourth, dropping the fifth and the end mark, hence the expected 5
    // against 3.
    bytes.truncate(headerLen + 3 * 5 + 2);
    writeFile(path, bytes);
    const QString fault = QStringLiteral("o cabeçalho conta 5 registros, mas o arquivo só tem 3 completos");

    const CliRun checked = runCli({QStringLiteral("check"), path});
    EXPECT_EQ(checked.status, 1);
    // check reports on standard output, each fault prefixed with the path and the part of the file
    // it concerns.
    EXPECT_TRUE(checked.out.startsWith(path + QStringLiteral(": cabeçalho: ") + fault)) << checked.out.toStdString();

    const CliRun info = runCli({QStringLiteral("info"), path});
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(info.err.contains(fault)) << info.err.toStdString();
    EXPECT_TRUE(info.err.contains(QStringLiteral("Verificar tabela...")));

    const CliRun dump = runCli({QStringLiteral("dump"), path});
    EXPECT_EQ(dump.status, 1);
    // dump still writes the three whole records before exiting 1.
    EXPECT_EQ(dump.out, QStringLiteral("N\r\na\r\nb\r\nc\r\n"));
    EXPECT_TRUE(dump.err.contains(fault)) << dump.err.toStdString();

    // check without a table is a usage error.
    EXPECT_EQ(runCli({QStringLiteral("check")}).status, 2);
}

// Repair in place mends a count too low and a missing end mark, check then finds nothing, and
// undo gives the damaged bytes back; a table cut short is refused untouched, naming --out.
TEST(Cli, RepairMendsTheHeaderUndoablyAndRefusesLostRecords)
{
    if (!haveProgram(QStringLiteral("perl")))
        GTEST_SKIP() << "perl (XBase) is not installed";
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/T.dbf");
    ASSERT_TRUE(perlCreate(path,
                           QStringLiteral("field_names => ['N'], field_types => ['C'], field_lengths => [4], "
                                          "field_decimals => [0]"),
                           QStringLiteral("['a'], ['b'], ['c'], ['d'], ['e']")));
    const QByteArray sound = readFile(path);
    QByteArray damaged = sound;
    // Byte 4 is the low byte of the record count and five fits in it, so 3 makes the count too low
    // while all five records stay in the file.
    damaged[4] = 3;
    damaged.chop(1);  // the end mark
    writeFile(path, damaged);

    const CliRun repaired = runCli({QStringLiteral("repair"), path});
    EXPECT_EQ(repaired.status, 0) << repaired.err.toStdString();
    // Repair must give back exactly the bytes XBase wrote, not merely a table that reads the same.
    EXPECT_EQ(readFile(path), sound);
    EXPECT_EQ(runCli({QStringLiteral("check"), path}).status, 0);
    // undo after an in-place repair restores the damaged bytes exactly.
    EXPECT_EQ(runCli({QStringLiteral("undo"), path}).status, 0);
    EXPECT_EQ(readFile(path), damaged);

    QByteArray cut = sound;
    // Removes the end mark, the 5-byte fifth record and 2 bytes of the fourth. That leaves record
    // 4 with 3 of its 5 bytes, as the expected message says.
    cut.truncate(cut.size() - 1 - 5 - 2);
    writeFile(path, cut);
    const CliRun refused = runCli({QStringLiteral("repair"), path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--out"))) << refused.err.toStdString();
    // Refusal leaves the file byte for byte as it was.
    EXPECT_EQ(readFile(path), cut);

    // With --out the readable records go to a new table, the lost ones are listed on standard
    // error, as every record that failed is (exit 1).
    const QString copy = dir.path() + QStringLiteral("/NOVA.dbf");
    const CliRun saved = runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy});
    // Exit 1 although the copy was written, because two records could not be saved.
    EXPECT_EQ(saved.status, 1) << saved.err.toStdString();
    EXPECT_EQ(saved.out, path + QStringLiteral(": 3 registros gravados em ") + copy + QStringLiteral("\n"));
    EXPECT_EQ(saved.err, path + QStringLiteral(": não salvo: registro 4: incompleto (3 de 5 bytes no arquivo), não pôde ser "
                                               "salvo\n")
                             + path + QStringLiteral(": não salvo: registro 5: além do fim do arquivo (truncado), perdido\n"));
    EXPECT_EQ(readFile(path), cut);
    EXPECT_EQ(runCli({QStringLiteral("check"), copy}).status, 0);
    EXPECT_EQ(runCli({QStringLiteral("dump"), copy}).out, QStringLiteral("N\r\na\r\nb\r\nc\r\n"));
    // The copy now exists, so a second run to the same --out is refused.
    EXPECT_EQ(runCli({QStringLiteral("repair"), path, QStringLiteral("--out"), copy}).status, 1);  // exists
}

// Records that a writer put in the file without counting them (it stopped before the header)
// become visible when repair corrects the count, so the indexes must list them afterwards:
// Perl's XBase::Index walks the rebuilt .ndx of a real table and finds the added record.
TEST(Cli, RepairThatShowsUncountedRecordsRebuildsTheIndexes)
{
    if (!haveProgram(QStringLiteral("perl")))
        GTEST_SKIP() << "perl (XBase) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ndx-char.dbf"));
    const QString ndx = dir.filePath(QStringLiteral("ndx-char.ndx"));
    ASSERT_TRUE(QFile::copy(sample(QStringLiteral("dbase/incubus-dbd-xbase/ndx-char.dbf")), path));
    ASSERT_TRUE(QFile::copy(sample(QStringLiteral("dbase/incubus-dbd-xbase/ndx-char.ndx")), ndx));
    // Gives the owner write access to both copies, which repair needs to rewrite them in place.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(ndx, QFile::ReadOwner | QFile::WriteOwner);
    QByteArray bytes = readFile(path);
    const int headerLen = uchar(bytes[8]) | uchar(bytes[9]) << 8;
    const int recordLen = uchar(bytes[10]) | uchar(bytes[11]) << 8;
    // Header bytes 4-5, 8-9 and 10-11 give the record count, header length and record length,
    // little-endian.
    const int counted = uchar(bytes[4]) | uchar(bytes[5]) << 8;
    // One more record after the counted ones, a copy of the last with its text changed.
    QByteArray added = bytes.mid(headerLen + (counted - 1) * recordLen, recordLen);
    // Byte 0, the deletion flag, is kept; every byte from 'A' to 'z' becomes 'Z', so the added key
    // differs from the one it was copied from.
    for (int i = 1; i < recordLen; ++i)
        if (added[i] >= 'A' && added[i] <= 'z')
            added[i] = 'Z';
    // Drops the end mark and anything after the counted records, then appends the new record and a
    // fresh end mark. The header count is left alone, so the new record is uncounted.
    bytes.truncate(headerLen + counted * recordLen);
    bytes += added;
    bytes += '\x1A';
    writeFile(path, bytes);

    auto walk = [&] {
        QString out, err;
        EXPECT_EQ(runProgram(QStringLiteral("perl"),
                             {QStringLiteral("-MXBase::Index"), QStringLiteral("-e"),
                              QStringLiteral("my $i = XBase::Index->new($ARGV[0]) or die XBase::Index->errstr;"
                                             "$i->prepare_select; while (my ($k, $r) = $i->fetch) { print \"$r\\n\" }"),
                              ndx},
                             &out, &err),
                  0)
            << err.toStdString();
        // perl prints one record number per line for each index entry.
        QStringList records = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        records.sort();
        return records;
    };
    // Before repair, the index has no entry for record counted + 1.
    EXPECT_FALSE(walk().contains(QString::number(counted + 1)));

    const CliRun repaired = runCli({QStringLiteral("repair"), path});
    EXPECT_EQ(repaired.status, 0) << repaired.err.toStdString();
    EXPECT_TRUE(repaired.out.contains(QStringLiteral("índices reconstruídos"))) << repaired.out.toStdString();
    const QStringList after = walk();
    // After repair, the index lists every counted record plus the added one.
    EXPECT_EQ(after.size(), counted + 1);
    EXPECT_TRUE(after.contains(QString::number(counted + 1)));
    EXPECT_EQ(runCli({QStringLiteral("check"), path}).status, 0);
}
