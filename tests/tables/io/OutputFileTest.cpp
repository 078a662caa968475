// A file saved for the user: what is left at its name when a link was planted there, and when
// the disk fails at any step of the save.
#include "tables/io/FaultyBackend.h"
#include "tables/io/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quillora;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(OutputFile, ALinkAtTheNameIsReplacedAndWhatItLedToIsUntouched)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("alheio.txt"));
    put(victim, "de outra pessoa");
    const QString name = dir.filePath(QStringLiteral("erros.csv"));
    ASSERT_TRUE(QFile::link(victim, name));

    ASSERT_EQ(io::OutputFile::save(name, "registro,chave,erro\r\n", 0600), 0);
    EXPECT_EQ(contentOf(victim), "de outra pessoa");
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(contentOf(name), "registro,chave,erro\r\n");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("erros.csv")});
}

// Every call of the save that touches the disk fails in turn: until the new file is renamed in
// place the old one is there as it was, and no new file is left behind.
TEST(OutputFile, AFailedSaveLeavesTheOldFileAsItWas)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("erros.csv"));
    put(name, "velho");
    const QByteArray fresh(200000, 'n');
    int failed = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 100);
        io::FaultyBackend faulty(io::posixBackend());
        int rc;
        {
            io::ScopedBackend use(faulty);
            faulty.failAt(n, io::FaultyBackend::All, ENOSPC);
            rc = io::OutputFile::save(name, fresh);
        }
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("erros.csv")}) << "failure " << n;
        if (!faulty.fired() || rc == 0) {
            // Done, or only the folder's sync after the rename failed: the new file is in place.
            EXPECT_EQ(rc, 0) << "failure " << n;
            EXPECT_EQ(contentOf(name), fresh) << "failure " << n;
            if (!faulty.fired())
                break;
            put(name, "velho");
            continue;
        }
        ++failed;
        EXPECT_EQ(rc, -ENOSPC) << "failure " << n;
        EXPECT_EQ(contentOf(name), "velho") << "failure " << n;
    }
    EXPECT_GE(failed, 4);  // creation, write, sync, rename
}
