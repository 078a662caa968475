// Memo and blob files that claim gigabytes (a declared length, or gigabytes of holes with no end
// mark): dump and check name the file as damaged and fail, in bounded memory and time, without a
// signal, and leave the file as it was. The files are sparse, so the test needs no disk.
#include "tables/Value.h"
#include "tables/dbase/DbaseFormat.h"
#include "tables/paradox/ParadoxFormat.h"
#include "tables/paradox/ParadoxTable.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace quillora;
using namespace quillora::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

// The child's address space (not under AddressSanitizer, which reserves terabytes of it), the
// resident memory it may reach, and the largest file it may write (its output included).
constexpr rlim_t kAddressSpace = rlim_t(1) << 30;
constexpr long kPeakRssKiB = 384 * 1024;
constexpr rlim_t kFileSize = rlim_t(16) << 20;

struct ChildRun {
    bool timedOut = false;
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    long peakRssKiB = 0;
    QString out, err;
};

// quillora-cli under the limits above, in its own process, ended after timeoutMs.
ChildRun runLimited(const QStringList& args, const QString& scratch, int timeoutMs = 60000)
{
    // Everything the child needs is made before fork: after it, only exec and plain system calls.
    std::vector<QByteArray> argStore{QByteArrayLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli")};
    for (const QString& a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith("ASAN_OPTIONS="))
            envStore.emplace_back(*e);
    if (kAsan)  // a runaway child is stopped before it takes the machine's memory
        envStore.push_back("ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":hard_rss_limit_mb=1536");
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray outPath = (scratch + QStringLiteral("/child.out")).toLocal8Bit();
    const QByteArray errPath = (scratch + QStringLiteral("/child.err")).toLocal8Bit();
    const int outFd = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ChildRun r;
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot create the child's output files";
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!kAsan) {
            const rlimit as{kAddressSpace, kAddressSpace};
            ::setrlimit(RLIMIT_AS, &as);
        }
        const rlimit fsize{kFileSize, kFileSize};
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return r;
    }
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.peakRssKiB = usage.ru_maxrss;
    r.out = QString::fromUtf8(readFile(QString::fromLocal8Bit(outPath)));
    r.err = QString::fromUtf8(readFile(QString::fromLocal8Bit(errPath)));
    return r;
}

// What "unchanged" means for a file of holes, without reading gigabytes: the same size, the same
// blocks on disk, the same modification time and the same leading bytes (all its data).
struct FileState {
    qint64 size = -1, blocks = -1, mtimeNs = -1;
    QByteArray head;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const QString& path)
{
    FileState s;
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.size = st.st_size;
    s.blocks = st.st_blocks;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        s.head = f.read(64 * 1024);
    return s;
}

// Whether files in dir keep holes (a stretched file takes no disk): the fixtures need it.
bool keepsHoles(const QString& dir)
{
    QFile probe(dir + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly) || !probe.resize(qint64(256) << 20))
        return false;
    probe.close();
    const bool sparse = stateOf(probe.fileName()).blocks * 512 < (qint64(1) << 20);
    probe.remove();
    return sparse;
}

void replaceAndStretch(const QString& path, const QByteArray& bytes, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
    ASSERT_TRUE(f.resize(size));  // ftruncate: the rest is a hole
}

// A table of one memo field and one record whose memo starts at block 1, then its .dbt replaced.
QString dbaseWithMemoFile(const QString& dir, DbaseLevel level, const QByteArray& dbt, qint64 size)
{
    const QString table = dir + QStringLiteral("/t.dbf");
    FieldDef memo;
    memo.name = QStringLiteral("OBS");
    memo.type = ftMemo;
    createDbaseTable(table, {memo}, level);
    {
        auto t = openDbaseTable(table);
        t->beginWrite();
        t->insert({Value::text(QStringLiteral("x"))}, NoRecord);
    }
    replaceAndStretch(dir + QStringLiteral("/t.dbt"), dbt, size);
    return table;
}

QByteArray dbtHeader(quint32 nextFree, quint16 blockSize)
{
    QByteArray h(512, '\0');
    h[0] = char(nextFree & 0xFF);
    h[20] = char(blockSize & 0xFF);
    h[21] = char(blockSize >> 8);
    return h;
}

QByteArray le32Bytes(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

struct HostileCase {
    const char* what;
    const char* memoFile;  // the file named in the message, beside the table
    const char* reason;
    std::function<QString(const QString& dir)> make;  // returns the table
};

TEST(CliHostileMemo, DumpAndCheckNameTheMemoDamagedInBoundedMemory)
{
    const HostileCase cases[] = {
        {"dBase III: 1 GiB of holes and no end mark", "t.dbt", "passa do limite de 64 MiB sem a marca de fim",
         [](const QString& dir) {
             return dbaseWithMemoFile(dir, DbaseLevel::III, dbtHeader(2, 0), 512 + (qint64(1) << 30));
         }},
        {"dBase IV: a memo declaring 4 GiB in a 5 GiB file", "t.dbt",
         "declara 4294967272 bytes, além do limite de 64 MiB",
         [](const QString& dir) {
             const QByteArray block = QByteArray("\xFF\xFF\x08\x00", 4) + le32Bytes(0xFFFFFFF0u);
             return dbaseWithMemoFile(dir, DbaseLevel::IV, dbtHeader(2, 512) + block, qint64(5) << 30);
         }},
        {"Paradox: a blob block and descriptor declaring 256 MiB", "t.mb", "além do limite de 64 MiB",
         [](const QString& dir) {
             const QString table = dir + QStringLiteral("/t.db");
             createParadoxTable(table, {FieldDef{QStringLiteral("Memo"), ftMemo, 10}});
             {
                 ParadoxTable t(table);
                 t.insert({Value::text(QString(5000, QLatin1Char('x')))}, NoRecord);
             }
             // The blob has a block of its own at 4096: 2 units, 5000 bytes. Make both the block
             // and the record's descriptor claim the most a block can hold.
             const quint32 huge = 0xFFFFu * 4096 - 9;
             QByteArray db = readFile(table);
             const qsizetype desc = db.indexOf(QByteArray("\xFF\x10\x00\x00\x88\x13\x00\x00", 8));
             EXPECT_GT(desc, 0);
             db.replace(desc + 4, 4, le32Bytes(huge));
             writeFile(table, db);
             QByteArray mb = readFile(dir + QStringLiteral("/t.mb"));
             EXPECT_EQ(mb.mid(4096, 7), QByteArray("\x02\x02\x00\x88\x13\x00\x00", 7));
             mb.replace(4096 + 1, 6, QByteArray("\xFF\xFF", 2) + le32Bytes(huge));
             replaceAndStretch(dir + QStringLiteral("/t.mb"), mb.left(2 * 4096), 4096 + qint64(0xFFFF) * 4096);
             return table;
         }},
    };
    {
        QTemporaryDir probe;
        if (!keepsHoles(probe.path()))
            GTEST_SKIP() << "the temporary folder's file system does not keep holes in files";
    }
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString table = c.make(dir.path());
        const QString memo = dir.filePath(QString::fromLatin1(c.memoFile));
        const FileState before = stateOf(memo);
        ASSERT_GT(before.size, qint64(64) << 20);  // more than the limit, so a whole read would pass it
        for (const char* command : {"dump", "check"}) {
            SCOPED_TRACE(command);
            const ChildRun r = runLimited({QString::fromLatin1(command), table}, dir.path());
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_LT(r.peakRssKiB, kPeakRssKiB);
            // dump says it on standard error; check lists its faults on standard output.
            const QString said = qstrcmp(command, "dump") == 0 ? r.err : r.out;
            EXPECT_TRUE(said.contains(QStringLiteral("danificado: ") + memo)) << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.reason))) << said.toStdString();
            const FileState after = stateOf(memo);
            EXPECT_EQ(after.size, before.size);
            EXPECT_TRUE(after == before);
        }
    }
}

}  // namespace
