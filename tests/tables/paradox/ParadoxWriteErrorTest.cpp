// A write into a Paradox family that fails, wherever it fails (a block, the .PX, the .MB, a
// secondary index, the journal; while the run writes or while the table is closed), is told to
// the user with the file it was writing and the reason, as quillora-cli prints it.
#include "cli/Commands.h"
#include "tables/io/FaultyBackend.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// Standard error of what runs in the meantime, kept; standard output dropped.
class CapturedStderr {
public:
    CapturedStderr() : out_(::dup(1)), err_(::dup(2))
    {
        file_.open();
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
        ::dup2(file_.handle(), 2);
    }
    ~CapturedStderr() { restore(); }
    QString text()
    {
        restore();
        return QString::fromUtf8(readFile(file_.fileName()));
    }

private:
    void restore()
    {
        if (out_ < 0)
            return;
        ::dup2(out_, 1);
        ::dup2(err_, 2);
        ::close(out_);
        ::close(err_);
        out_ = err_ = -1;
    }
    QTemporaryFile file_;
    int out_;
    int err_;
};

struct Case {
    const char* name;
    QStringList args;  // {src}, {dst} and {map} stand for the tables and the mapping list
    bool indexes = true;  // the destination keeps its .PX, .X06 and .Y06
};

const QStringList kFamily = {QStringLiteral("CUSTOMER.DB"), QStringLiteral("CUSTOMER.MB"), QStringLiteral("CUSTOMER.PX"),
                             QStringLiteral("CUSTOMER.X06"), QStringLiteral("CUSTOMER.Y06")};

std::vector<Case> cases()
{
    auto s = [](const char* a) { return QString::fromLatin1(a); };
    return {
        {"Adicionar", {s("process"), s("--source"), s("{src}"), s("--dest"), s("{dst}"), s("--map"), s("{map}"),
                       s("--operation"), s("Adicionar")}},
        {"Atualizar", {s("update"), s("--source"), s("{src}"), s("--dest"), s("{dst}"), s("--map"), s("{map}"),
                       s("--source-key"), s("CustNo"), s("--dest-key"), s("CustNo")}},
        // With no index to rebuild at the end, the table's own files write what they hold when
        // it is closed.
        {"Adicionar, no index files", {s("process"), s("--source"), s("{src}"), s("--dest"), s("{dst}"), s("--map"),
                                       s("{map}"), s("--operation"), s("Adicionar")}, false},
        {"column run", {s("column"), s("{dst}"), s("--column"), s("City"), s("--operation"), s("fill"), s("--value"),
                        s("Recife")}},
    };
}

class ParadoxWriteError : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        QUILLORA_REQUIRE_SAMPLES();
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }
    // Fresh copies of the sample family as source and destination; the command's arguments.
    QStringList prepare(const QTemporaryDir& dir, const Case& c)
    {
        for (const char* side : {"src", "dst"}) {
            QDir(dir.path()).mkdir(QString::fromLatin1(side));
            for (const QString& f : kFamily) {
                if (!c.indexes && side[0] == 'd' && !f.endsWith(QLatin1String("DB")) && !f.endsWith(QLatin1String("MB")))
                    continue;
                const QString to = dir.filePath(QString::fromLatin1(side) + QLatin1Char('/') + f);
                QFile::copy(sample(QStringLiteral("paradox/paradoxdriver/db/") + f), to);
                QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
            }
        }
        // The source's memos go to the destination's other records, so every blob is written anew.
        writeFile(dir.filePath(QStringLiteral("map.txt")),
                  "FirstName=LastName\nLastName=FirstName\nCity=City\nComments=Comments\nDateEntered=DateEntered\n");
        QStringList args;
        for (QString a : c.args) {
            a.replace(QStringLiteral("{src}"), dir.filePath(QStringLiteral("src/CUSTOMER.DB")));
            a.replace(QStringLiteral("{dst}"), dir.filePath(QStringLiteral("dst/CUSTOMER.DB")));
            a.replace(QStringLiteral("{map}"), dir.filePath(QStringLiteral("map.txt")));
            args << a;
        }
        return args;
    }
    QTemporaryDir state_;
};

}  // namespace

// Every write call of the run fails in turn, with a full disk and with a file past the size
// limit: the run fails and its message names one of the destination's files (or its journal)
// and the reason.
TEST_P(ParadoxWriteError, everyFailedWriteNamesTheFileAndTheReason)
{
    const Case c = cases()[size_t(GetParam())];
    struct Reason {
        int err;
        QString text;
    };
    for (const Reason& reason : {Reason{ENOSPC, QStringLiteral("sem espaço em disco")},
                                 Reason{EFBIG, QStringLiteral("o arquivo passou do tamanho máximo permitido")}}) {
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << reason.text.toStdString() << ", failure " << n);
            QTemporaryDir dir;
            const QStringList args = prepare(dir, c);
            io::FaultyBackend faulty(io::posixBackend());
            int rc;
            QString err;
            {
                CapturedStderr captured;
                io::ScopedBackend use(faulty);
                faulty.failAt(n, io::FaultyBackend::Write | io::FaultyBackend::Sync | io::FaultyBackend::Grow, reason.err);
                rc = cli::cliMain(args);
                err = captured.text();
            }
            if (!faulty.fired()) {
                EXPECT_EQ(rc, 0) << err.toStdString();
                break;
            }
            if (rc == 0)
                continue;  // a failure the run could live with
            EXPECT_EQ(rc, 1) << err.toStdString();
            const QString named = dir.filePath(QStringLiteral("dst/CUSTOMER."));
            const QString journal = dir.filePath(QStringLiteral("dst/CUSTOMER.DB.quillora-journal"));
            bool found = false;
            for (const QString& line : err.split(QLatin1Char('\n')))
                found = found || (line.contains(reason.text) && (line.contains(named) || line.contains(journal)));
            EXPECT_TRUE(found) << err.toStdString();
            ASSERT_LT(n, 2000);
        }
        EXPECT_GT(n, 5);
    }
}

namespace {
std::string caseName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = {"Adicionar", "Atualizar", "AdicionarNoIndexFiles", "ColumnRun"};
    return names[info.param];
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Operations, ParadoxWriteError, ::testing::Range(0, 4), caseName);
