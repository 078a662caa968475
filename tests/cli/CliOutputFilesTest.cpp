// The files quillora-cli writes for the user (the divergence list, --errors, --unmatched, a
// repaired copy) as someone who planted links beside them would see them: a link at the output
// name is replaced, never written through, and a new file is no more readable than its tables.
#include "tests/run/DbfFixture.h"
#include "tests/run/ResultsFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Every name in a folder, links and hidden files included, sorted.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// HOME points at a scratch folder for as long as it lives: the default divergence list goes
// there, never to the real home.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home) : old_(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(home)); }
    ~ScopedHome() { qputenv("HOME", old_); }

private:
    QByteArray old_;
};

class CliOutputFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUILLORA_REQUIRE_XBASE();
        src = dir.filePath(QStringLiteral("fonte.dbf"));
        dst = dir.filePath(QStringLiteral("destino.dbf"));
        memo = dir.filePath(QStringLiteral("memo.dbf"));
        map = dir.filePath(QStringLiteral("campos.txt"));
        ASSERT_TRUE(makeResultTables(src, dst));
        makeDbf(memo, {textField("N", 4), FieldDef{QStringLiteral("OBS"), ftMemo}}, {{txt("a"), txt("nota")}});
        ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("memo.dbt"))));
        writeFile(map, "NOME=NOME\n");
        victim = outside.filePath(QStringLiteral("vitima.txt"));
    }
    // compare over the fixture's tables, with HOME at `home`.
    CliRun compare(const QString& home, const QStringList& extra)
    {
        ScopedHome scoped(home);
        return runCli(QStringList{"compare", "--source", src, "--dest", dst, "--map", map, "--source-key", "COD",
                               "--dest-key", "CODIGO", "--locale", "pt_BR"}
                   + extra);
    }
    CliRun repair(const QString& out)
    {
        ScopedHome scoped(dir.path());
        return runCli({"repair", memo, "--out", out});
    }

    QTemporaryDir dir;
    QTemporaryDir outside;
    QString src, dst, memo, map, victim;
};

}  // namespace

TEST_F(CliOutputFiles, ALinkAtTheOutputNameIsReplacedOrRefusedNeverWrittenThrough)
{
    const QString missing = outside.filePath(QStringLiteral("nao_existe.dbf"));
    struct Case {
        const char* name;
        QStringList links;   // in the output folder
        bool dangling;       // the links lead nowhere (else to the victim)
        QStringList extra;   // {out} is the output folder
        const char* starts;  // what the file at links[0] starts with; null: the run is refused
    };
    const Case cases[] = {
        {"compare --out", {"lista.txt"}, false, {"--out", "{out}/lista.txt"}, "Destino: "},
        {"default divergence list", {"LISTADIVERGENCIAS.txt"}, false, {}, "Destino: "},
        {"--errors", {"erros.csv"}, false, {"--errors", "{out}/erros.csv"}, "registro,chave,erro\r\n"},
        {"--unmatched", {"sem_par.csv"}, false, {"--unmatched", "{out}/sem_par.csv"}, "lado,registro,chave\r\n"},
        {"repair --out, dangling R.dbf", {"R.dbf"}, true, {}, nullptr},
        {"repair --out, dangling R.dbt", {"R.dbt"}, true, {}, nullptr},
        {"repair --out, dangling R.dbf and R.dbt", {"R.dbf", "R.dbt"}, true, {}, nullptr},
        {"repair --out, R.dbf to a file", {"R.dbf"}, false, {}, nullptr},
        {"repair --out, R.dbt to a file", {"R.dbt"}, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = "dados de outra pessoa\n";
        writeFile(victim, QByteArray::fromStdString(before));
        QTemporaryDir out;
        for (const QString& link : c.links)
            ASSERT_TRUE(QFile::link(c.dangling ? missing : victim, out.filePath(link)));
        QStringList extra;
        for (const QString& a : c.extra)
            extra << QString(a).replace(QStringLiteral("{out}"), out.path());
        const CliRun r = c.starts ? compare(out.path(), extra) : repair(out.filePath(QStringLiteral("R.dbf")));

        EXPECT_EQ(readFile(victim).toStdString(), before);
        EXPECT_EQ(entries(outside.path()), QStringList{QStringLiteral("vitima.txt")});
        if (c.starts) {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            const QFileInfo written(out.filePath(c.links.first()));
            EXPECT_FALSE(written.isSymLink());
            EXPECT_TRUE(readFile(written.filePath()).startsWith(c.starts)) << readFile(written.filePath()).constData();
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.contains(QStringLiteral("já existe"))) << r.err.toStdString();
            // Nothing was made beside the links, and the links are as they were.
            QStringList links = c.links;
            links.sort();
            EXPECT_EQ(entries(out.path()), links);
            for (const QString& link : c.links)
                EXPECT_TRUE(QFileInfo(out.filePath(link)).isSymLink());
        }
    }
}

TEST_F(CliOutputFiles, NewFilesAreNoMoreReadableThanTheirTables)
{
    const mode_t oldMask = ::umask(022);
    for (const QString& table : {src, dst, memo, dir.filePath(QStringLiteral("memo.dbt"))})
        ASSERT_TRUE(QFile::setPermissions(table, QFile::ReadOwner | QFile::WriteOwner));
    QTemporaryDir out;
    const CliRun compared = compare(out.path(), {"--errors", out.filePath(QStringLiteral("erros.csv")), "--unmatched",
                                                 out.filePath(QStringLiteral("sem_par.csv"))});
    EXPECT_EQ(compared.status, 0) << compared.err.toStdString();
    const CliRun repaired = repair(out.filePath(QStringLiteral("R.dbf")));
    EXPECT_EQ(repaired.status, 0) << repaired.err.toStdString();
    ::umask(oldMask);

    for (const char* name : {"LISTADIVERGENCIAS.txt", "erros.csv", "sem_par.csv", "R.dbf", "R.dbt"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(out.filePath(QString::fromLatin1(name))).constData(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
}
