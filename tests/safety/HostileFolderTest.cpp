// A folder of tables from someone else: whatever its files are (journals made by hand, links,
// pipes), opening or writing a table there changes nothing outside the table's family, ends with
// a message instead of a hang or a crash, and makes nothing more readable than the table.
#include "tests/safety/FamilySnapshot.h"
#include "tests/support/TestSupport.h"

#include "tables/io/Endian.h"
#include "tables/io/JournalFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillora;
using namespace quillora::test;

namespace {

// The contents every case checks the victim file against afterwards; any change from these bytes
// means a write escaped the table's folder.
const QByteArray kVictim = "dados que so o usuario pode mudar\n";

// tabelas/ holds the tables; fora/ (outside it) the user's own files a folder must not reach.
struct Folder {
    // The root holds tabelas/ and fora/ side by side, so the name "../fora/vitima.txt" seen from
    // tabelas/ reaches the victim file.
    QTemporaryDir root;
    QString tables, victim;
    QTemporaryDir state;  // journals that cannot go beside a table

    // Sets XDG_STATE_HOME for the whole process and the destructor clears it, so each test keeps
    // one Folder alive at a time.
    Folder()
    {
        QDir(root.path()).mkdir(QStringLiteral("tabelas"));
        QDir(root.path()).mkdir(QStringLiteral("fora"));
        tables = root.filePath(QStringLiteral("tabelas"));
        victim = root.filePath(QStringLiteral("fora/vitima.txt"));
        writeFile(victim, kVictim);
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    }
    ~Folder() { qunsetenv("XDG_STATE_HOME"); }
    // Plain string joining with no normalization, so names holding ".." or a folder part reach the
    // file system exactly as given.
    QString path(const QString& name) const { return tables + QLatin1Char('/') + name; }
    void copySamples(const char* folder, const QStringList& names)
    {
        for (const QString& n : names) {
            // Each copy is made owner read-write only (0600); the journal-privacy test compares
            // the new journal's mode with this.
            QFile::copy(sample(QStringLiteral("%1/%2").arg(QString::fromLatin1(folder), n)), path(n));
            QFile::setPermissions(path(n), QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    void link(const QString& name, const QString& target) const
    {
        // The symlink call fails when the name already exists, so callers remove the file first;
        // because ASSERT_EQ sits in a void helper, a failure returns from link only and the test
        // goes on.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(name)).constData()), 0);
    }
};

const QStringList kMemoTable = {QStringLiteral("test.dbf"), QStringLiteral("test.dbt")};
const QStringList kParadox = {QStringLiteral("CUSTOMER.DB"), QStringLiteral("CUSTOMER.MB"), QStringLiteral("CUSTOMER.PX"),
                              QStringLiteral("CUSTOMER.X06"), QStringLiteral("CUSTOMER.Y06")};

// A journal written by hand, with valid checksums, as someone who knows the format would.
struct HandFile {
    // The name is written into the journal as it stands. The cases use existed false for a file
    // the run created and true for a file it changed, with size as the size it had before.
    QString name;
    bool existed = false;
    qint64 size = 0;
};
struct HandPage {
    // Written as two integers ahead of the raw bytes of each pages record.
    qint64 id;
    qint64 offset;
    QByteArray bytes;
};
struct HandJournal {
    // Version 2 by default; version 1 is written with a shorter begin record.
    int version = 2;
    QString table = QStringLiteral("test.dbf");
    std::vector<HandFile> files;
    std::vector<HandPage> pages;
    bool complete = false;

    // Builds the journal in order: the header with its version patched in, then a begin record,
    // one file record per entry numbered by its position, one pages record per page, and a
    // complete record when asked. Each record is framed by io::journalRecord, so the framing and
    // checksums are the program's own.
    QByteArray bytes() const
    {
        QByteArray j = io::journalHeader();
        io::putLe32(j.data() + 16, quint32(version));
        QByteArray begin;
        io::putString(begin, table);
        io::putString(begin, QStringLiteral("Adicionar"));
        io::putInt(begin, 0);
        // Only version 2 and later repeat the table name and add two more integers to the begin
        // record.
        if (version >= 2) {
            io::putString(begin, table);
            io::putInt(begin, 0);
            io::putInt(begin, 0);
        }
        j += io::journalRecord(io::kRecordBegin, begin);
        for (size_t i = 0; i < files.size(); ++i) {
            QByteArray f;
            io::putInt(f, qint64(i));
            io::putString(f, files[i].name);
            io::putInt(f, files[i].existed ? 1 : 0);
            io::putInt(f, files[i].size);
            // Octal 0644 is written as each file's mode.
            io::putInt(f, 0644);
            j += io::journalRecord(io::kRecordFile, f);
        }
        for (const HandPage& p : pages) {
            QByteArray payload;
            io::putInt(payload, p.id);
            io::putInt(payload, p.offset);
            payload += p.bytes;
            j += io::journalRecord(io::kRecordPages, payload);
        }
        // A complete record turns the journal from an interrupted run into an undo record; the
        // test drives each case both ways.
        if (complete) {
            QByteArray none;
            io::putInt(none, 0);
            j += io::journalRecord(io::kRecordComplete, none);
        }
        return j;
    }
};

}  // namespace

TEST(HostileFolder, AJournalMadeByHandIsRefusedOnOpeningAndUndoAndChangesNothing)
{
    QUILLORA_REQUIRE_SAMPLES();
    struct Case {
        const char* what;
        std::function<HandJournal(const Folder&)> make;
    };
    // 34 bytes of 'X', the victim's length, so a page that was applied would turn the victim into
    // X's.
    const QByteArray overwrite(kVictim.size(), 'X');
    const std::vector<Case> cases = {
        {"an absolute path outside the folder, as a file the run created",
         [](const Folder& f) { return HandJournal{2, QStringLiteral("test.dbf"), {{f.victim, false, 0}}, {}}; }},
        {"a name through .., as a file the run changed",
         [&](const Folder&) {
             // The page at offset 0 of the same length would overwrite the victim completely if
             // the ".." name were followed.
             return HandJournal{2, QStringLiteral("test.dbf"), {{QStringLiteral("../fora/vitima.txt"), true, kVictim.size()}},
                                {{0, 0, overwrite}}};
         }},
        {"a name with a folder part",
         [](const Folder&) { return HandJournal{2, QStringLiteral("test.dbf"), {{QStringLiteral("sub/test.dbt"), false, 0}}, {}}; }},
        {"a file of the folder outside the family",
         [](const Folder&) { return HandJournal{2, QStringLiteral("test.dbf"), {{QStringLiteral("OUTRA.dbf"), false, 0}}, {}}; }},
        {"another table",
         [](const Folder&) { return HandJournal{2, QStringLiteral("OUTRA.dbf"), {{QStringLiteral("OUTRA.dbf"), false, 0}}, {}}; }},
        {"an original size of 10 TB it saved nothing for",
         [](const Folder&) {
             // 10 shifted left 40 times is 10,995,116,277,760 bytes, a size no saved page covers.
             return HandJournal{2, QStringLiteral("test.dbf"), {{QStringLiteral("test.dbt"), true, qint64(10) << 40}}, {}};
         }},
        {"saved bytes past the size it gives the file",
         [&](const Folder&) {
             // The file is said to be 10 bytes long, yet the page starts at offset 4096 and runs
             // 34 bytes, to offset 4129.
             return HandJournal{2, QStringLiteral("test.dbf"), {{QStringLiteral("test.dbt"), true, 10}}, {{0, 4096, overwrite}}};
         }},
        {"the same file twice",
         [](const Folder&) {
             // The two names differ only in letter case.
             return HandJournal{2, QStringLiteral("test.dbf"),
                                {{QStringLiteral("test.dbt"), false, 0}, {QStringLiteral("TEST.DBT"), false, 0}}, {}};
         }},
        {"an old journal naming a file outside the folder by its full path",
         [](const Folder& f) { return HandJournal{1, f.path(QStringLiteral("test.dbf")), {{f.victim, false, 0}}, {}}; }},
        {"an old journal of the same table in another folder",
         [](const Folder&) {
             // Version 1 journals hold full paths; this one names a folder other than the one the
             // table is in.
             return HandJournal{1, QStringLiteral("/outro/lugar/test.dbf"), {{QStringLiteral("/outro/lugar/test.dbt"), false, 0}}, {}};
         }},
    };
    for (const Case& c : cases) {
        // Each case runs twice: as an interrupted run, opened with info, and as an undo record,
        // applied with undo.
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (complete ? " (an undo record)" : " (an interrupted run)"));
            Folder f;
            f.copySamples("dbase/incubus-dbd-xbase", kMemoTable);
            // The copy OUTRA.dbf makes the "another table" and "outside the family" cases name a
            // file that really exists.
            QFile::copy(f.path(QStringLiteral("test.dbf")), f.path(QStringLiteral("OUTRA.dbf")));
            HandJournal j = c.make(f);
            j.complete = complete;
            const QString journal = f.path(QStringLiteral("test.dbf.quillora-journal"));
            writeFile(journal, j.bytes());
            const FolderSnapshot before = snapshotFolder(f.tables);

            // The info command only opens the table; an unfinished journal found on opening is
            // what gets refused.
            const CliRun r = complete ? runCli({QStringLiteral("undo"), f.path(QStringLiteral("test.dbf"))})
                                      : runCli({QStringLiteral("info"), f.path(QStringLiteral("test.dbf"))});
            // runCli's -1 is taken as a hang or crash; only undo's status is checked further, and
            // info's refusal is checked through its message.
            EXPECT_NE(r.status, -1) << "hung or crashed";
            if (complete)
                EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.contains(QStringLiteral("foi recusado"))) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("restaurada"))) << r.err.toStdString();
            EXPECT_EQ(readFile(f.victim), kVictim);
            EXPECT_EQ(folderDifferences(snapshotFolder(f.tables), before).toStdString(), "");
            EXPECT_EQ(readFile(journal), j.bytes()) << "the journal is evidence: it stays as it was";

            if (complete)
                continue;  // an undo record is only replaced by the next run's, never applied
            // Writing is refused as long as the interrupted run's journal is there.
            const CliRun w = runCli({QStringLiteral("column"), f.path(QStringLiteral("test.dbf")), QStringLiteral("--column"),
                                  QStringLiteral("MSG"), QStringLiteral("--operation"), QStringLiteral("fill"),
                                  QStringLiteral("--value"), QStringLiteral("x")});
            // The refused journal stays in place, so any write to the table must fail as well.
            EXPECT_EQ(w.status, 1) << w.err.toStdString();
            EXPECT_EQ(readFile(f.victim), kVictim);
            EXPECT_EQ(folderDifferences(snapshotFolder(f.tables), before).toStdString(), "");
        }
    }
}

TEST(HostileFolder, AFamilyFileThatIsALinkIsNeitherReadNorWritten)
{
    QUILLORA_REQUIRE_SAMPLES();
    struct Case {
        const char* what;
        QStringList tables;
        const char* folder;
        const char* linked;  // replaced by a link to the victim
        const char* map;     // appending the sample's records, memos included, through it
    };
    const std::vector<Case> cases = {
        {"a dBase memo file", kMemoTable, "dbase/incubus-dbd-xbase", "test.dbt", "ID=ID\nMSG=MSG\nNOTE=NOTE\n"},
        {"a Paradox blob file", kParadox, "paradox/paradoxdriver/db", "CUSTOMER.MB",
         "FirstName=FirstName\nLastName=LastName\nComments=Comments\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        f.copySamples(c.folder, c.tables);
        const QString linked = QString::fromLatin1(c.linked);
        // The real companion file is removed first, because symlink will not replace an existing
        // name.
        QFile::remove(f.path(linked));
        f.link(linked, f.victim);
        const QString table = f.path(c.tables.first());

        const CliRun dump = runCli({QStringLiteral("dump"), table});
        EXPECT_EQ(dump.status, 1);
        // The error must name the linked file and call it a symbolic link.
        EXPECT_TRUE(dump.err.contains(linked) && dump.err.contains(QStringLiteral("link simbólico"))) << dump.err.toStdString();
        // Nothing read through the link may reach standard output.
        EXPECT_FALSE(dump.out.contains(QString::fromUtf8(kVictim.trimmed()))) << "the link's target was printed";

        writeFile(f.root.filePath(QStringLiteral("map.txt")), c.map);
        // The source is the untouched sample itself, so the append would write its records, memos
        // included, through the linked companion.
        const CliRun w = runCli({QStringLiteral("process"), QStringLiteral("--source"),
                              sample(QStringLiteral("%1/%2").arg(QString::fromLatin1(c.folder), c.tables.first())),
                              QStringLiteral("--dest"), table, QStringLiteral("--map"), f.root.filePath(QStringLiteral("map.txt")),
                              QStringLiteral("--operation"), QStringLiteral("Adicionar")});
        EXPECT_EQ(w.status, 1) << w.err.toStdString();
        EXPECT_TRUE(w.err.contains(linked)) << w.err.toStdString();
        EXPECT_EQ(readFile(f.victim), kVictim);
        // The link itself is left as a link, not replaced by a regular file.
        EXPECT_TRUE(QFileInfo(f.path(linked)).isSymLink());
    }
}

TEST(HostileFolder, ALinkUnderANameTheProgramCreatesIsReplacedNeverWrittenThrough)
{
    QUILLORA_REQUIRE_SAMPLES();
    struct Case {
        const char* what;
        QStringList tables;
        const char* folder;
        const char* map;
        const char* linked;
        bool runs;  // whether the run goes on (a temporary name) or is refused (the journal's name)
    };
    const char* memoMap = "ID=ID\nMSG=MSG\nNOTE=NOTE\n";
    const char* pxMap = "FirstName=FirstName\nLastName=LastName\nCity=City\nComments=Comments\n";
    const std::vector<Case> cases = {
        {"the journal's name", kMemoTable, "dbase/incubus-dbd-xbase", memoMap, "test.dbf.quillora-journal", false},
        {"the temporary name of a new .ndx", kMemoTable, "dbase/incubus-dbd-xbase", memoMap, "test.ndx.novo", true},
        {"the temporary name of a new .PX", kParadox, "paradox/paradoxdriver/db", pxMap, "CUSTOMER.PX.novo", true},
        {"the temporary name of a new .X06", kParadox, "paradox/paradoxdriver/db", pxMap, "CUSTOMER.X06.novo", true},
        {"the temporary name of a new .Y06", kParadox, "paradox/paradoxdriver/db", pxMap, "CUSTOMER.Y06.novo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        f.copySamples(c.folder, c.tables);
        const QString table = f.path(c.tables.first());
        // Only the .ndx case needs this file: an out-of-date index makes the run write a new one
        // under the .novo name where the link is planted.
        if (QString::fromLatin1(c.linked).startsWith(QLatin1String("test.ndx"))) {
            // An .ndx on ID whose keys are another table's: the run writes it anew.
            QByteArray ndx = readFile(sample(QStringLiteral("dbase/incubus-dbd-xbase/ndx-num.ndx")));
            // Puts "ID" and five NULs over the seven bytes at offset 24, so the index is on ID
            // while its keys still come from another table.
            ndx.replace(24, 7, QByteArray("ID\0\0\0\0\0", 7));
            writeFile(f.path(QStringLiteral("test.ndx")), ndx);
        }
        // The source is a separate copy in fonte/, made before the link is planted, so reading it
        // never meets the link.
        QDir(f.root.path()).mkdir(QStringLiteral("fonte"));
        const QString source = f.root.filePath(QStringLiteral("fonte/") + c.tables.first());
        for (const QString& n : c.tables)
            QFile::copy(f.path(n), f.root.filePath(QStringLiteral("fonte/") + n));
        writeFile(f.root.filePath(QStringLiteral("map.txt")), c.map);
        // The link to the victim takes the name the run would create.
        f.link(QString::fromLatin1(c.linked), f.victim);

        const CliRun r = runCli({QStringLiteral("process"), QStringLiteral("--source"), source, QStringLiteral("--dest"), table,
                              QStringLiteral("--map"), f.root.filePath(QStringLiteral("map.txt")), QStringLiteral("--operation"),
                              QStringLiteral("Adicionar")});
        // A temporary name that is a link is replaced and the run succeeds; a journal name that is
        // a link is refused with exit 1.
        EXPECT_EQ(r.status, c.runs ? 0 : 1) << r.err.toStdString();
        EXPECT_EQ(readFile(f.victim), kVictim);
        // QDir::System adds special files and dangling links to the listing; the only link allowed
        // to remain is the journal's name in the refused case.
        for (const QString& name : QDir(f.tables).entryList(QDir::Files | QDir::System))
            if (!(name == QLatin1String(c.linked) && !c.runs))
                EXPECT_FALSE(QFileInfo(f.path(name)).isSymLink()) << name.toStdString() << " is a link after the run";
        if (!c.runs)
            EXPECT_TRUE(r.err.contains(QLatin1String(c.linked))) << r.err.toStdString();
    }
}

TEST(HostileFolder, APipeAsACompanionFileIsRefusedWithoutWaiting)
{
    QUILLORA_REQUIRE_SAMPLES();
    struct Case {
        QStringList tables;
        const char* folder;
        const char* piped;
    };
    const std::vector<Case> cases = {
        {kMemoTable, "dbase/incubus-dbd-xbase", "test.dbt"},
        {kParadox, "paradox/paradoxdriver/db", "CUSTOMER.PX"},
        {kParadox, "paradox/paradoxdriver/db", "CUSTOMER.X06"},
        {kParadox, "paradox/paradoxdriver/db", "CUSTOMER.MB"},
        {{QStringLiteral("AREACODE.DB"), QStringLiteral("AREACODE.PX"), QStringLiteral("AREACODE.VAL")}, "paradox/paradoxdriver/db",
         "AREACODE.VAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piped);
        Folder f;
        f.copySamples(c.folder, c.tables);
        const QString piped = QString::fromLatin1(c.piped);
        QFile::remove(f.path(piped));
        // A FIFO opened for reading blocks until a writer appears; a command that opened it
        // without care would hang here instead of failing.
        ASSERT_EQ(::mkfifo(QFile::encodeName(f.path(piped)).constData(), 0600), 0);
        // Each command is run against the same family with the pipe in place.
        for (const char* command : {"info", "dump", "check"}) {
            SCOPED_TRACE(command);
            const CliRun r = runCli({QString::fromLatin1(command), f.path(c.tables.first())});
            EXPECT_NE(r.status, -1) << "hung or crashed";
            // A command that needs the file fails naming it; one that does not (info and a
            // secondary index) may pass it by.
            if (r.status != 0 || piped.endsWith(QLatin1String(".dbt")))
                EXPECT_TRUE(r.err.contains(piped) || r.out.contains(piped)) << r.err.toStdString() << r.out.toStdString();
        }
    }
}

TEST(HostileFolder, AJournalLeftBeforehandIsNeverReusedAndNewJournalsAreAsPrivateAsTheTable)
{
    QUILLORA_REQUIRE_SAMPLES();
    Folder f;
    f.copySamples("dbase/incubus-dbd-xbase", kMemoTable);
    const QString table = f.path(QStringLiteral("test.dbf"));
    const QString journal = table + QStringLiteral(".quillora-journal");
    const QStringList fill = {QStringLiteral("column"), table, QStringLiteral("--column"), QStringLiteral("MSG"),
                              QStringLiteral("--operation"), QStringLiteral("fill"), QStringLiteral("--value"), QStringLiteral("{v}")};
    int runs = 0;
    // Each call raises runs, so the value goes "valor 1", "valor 2", and each fill really changes
    // the column.
    auto fillAgain = [&] { return runCli(QStringList(fill).replaceInStrings(QStringLiteral("{v}"), QStringLiteral("valor %1").arg(++runs))); };
    ::umask(022);
    // Someone who can write the folder leaves a journal open to all, before the user's first run.
    writeFile(journal, QByteArray());
    ::chmod(QFile::encodeName(journal).constData(), 0666);
    // A second name for it shows whether it was written into (and keeps its inode taken).
    const QString kept = f.root.filePath(QStringLiteral("deixado"));
    // A hard link keeps a second name for the planted file; if the run wrote into it instead of
    // making a new file, "deixado" would no longer be empty.
    ASSERT_EQ(::link(QFile::encodeName(journal).constData(), QFile::encodeName(kept).constData()), 0);
    struct stat planted {};
    ::stat(QFile::encodeName(journal).constData(), &planted);
    ASSERT_EQ(fillAgain().status, 0);
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &made), 0);
    // A different inode shows the journal is a new file, not the planted one reused.
    EXPECT_NE(made.st_ino, planted.st_ino) << "the journal left beforehand was written into";
    EXPECT_EQ(readFile(kept), QByteArray());
    // With umask 022 and a planted file open to all (0666), the new journal still gets 0600,
    // following the table's mode.
    EXPECT_EQ(made.st_mode & 0777, 0600u) << "the journal of a 0600 table holds its records";

    // One left by another user is refused; nothing is written.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    const FolderSnapshot before = snapshotFolder(f.tables);
    const QByteArray undoRecord = readFile(journal);
    // The journal is given to a uid other than the one running the test; the next fill must refuse
    // it and not take it over.
    ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
    const CliRun r = fillAgain();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("outro usuário"))) << r.err.toStdString();
    EXPECT_EQ(folderDifferences(snapshotFolder(f.tables), before).toStdString(), "");
    // The other user's journal is left byte for byte as it was.
    EXPECT_EQ(readFile(journal), undoRecord);
}

// An operation interrupted before the table was opened again: check says so (the files may hold
// part of it) and changes nothing; repair rolls it back first and says that it did.
TEST(InterruptedOperation, CheckSaysItIsWaitingAndRepairRollsItBack)
{
    QUILLORA_REQUIRE_SAMPLES();
    Folder f;
    f.copySamples("dbase/incubus-dbd-xbase", kMemoTable);
    const QString table = f.path(QStringLiteral("test.dbf"));
    const QByteArray original = readFile(table);
    // An unfinished journal for test.dbf: the file existed at its original size, and its first
    // 4096 bytes were saved as page 0 at offset 0, which covers the byte changed below.
    HandJournal j{2, QStringLiteral("test.dbf"), {{QStringLiteral("test.dbf"), true, original.size()}},
                  {{0, 0, original.left(4096)}}};
    writeFile(table + QStringLiteral(".quillora-journal"), j.bytes());
    QByteArray halfWritten = original;
    halfWritten[4] = char(halfWritten[4] + 1);  // a count the run had raised
    writeFile(table, halfWritten);

    const CliRun check = runCli({QStringLiteral("check"), table});
    EXPECT_EQ(check.status, 1);
    // The check command reports the waiting operation on standard output and exits 1 without
    // rolling it back.
    EXPECT_TRUE(check.out.contains(QStringLiteral("operação interrompida (\"Adicionar\")"))) << check.out.toStdString();
    EXPECT_EQ(readFile(table), halfWritten);

    const CliRun repair = runCli({QStringLiteral("repair"), table});
    EXPECT_EQ(repair.status, 0) << repair.err.toStdString();
    EXPECT_TRUE(repair.err.contains(QStringLiteral("foi interrompida; a tabela foi restaurada"))) << repair.err.toStdString();
    // The repair command must describe this as an interrupted run it restored, not as an undo of a
    // finished operation.
    EXPECT_FALSE(repair.err.contains(QStringLiteral("A operação foi desfeita"))) << repair.err.toStdString();
    EXPECT_EQ(readFile(table), original);
    // Once the rollback is done, the journal is removed.
    EXPECT_FALSE(QFile::exists(table + QStringLiteral(".quillora-journal")));
}

// While another program writes the table (it holds the journal), what is read may be half of
// its work: that is said as such, not as damage.
TEST(InterruptedOperation, ATableAnotherProgramIsWritingIsInUseNotDamaged)
{
    QUILLORA_REQUIRE_SAMPLES();
    Folder f;
    f.copySamples("dbase/incubus-dbd-xbase", kMemoTable);
    const QString table = f.path(QStringLiteral("test.dbf"));
    const QByteArray original = readFile(table);
    // No pages are saved; the journal only marks a run in progress.
    HandJournal j{2, QStringLiteral("test.dbf"), {{QStringLiteral("test.dbf"), true, original.size()}}, {}};
    const QString journal = table + QStringLiteral(".quillora-journal");
    writeFile(journal, j.bytes());
    QByteArray counting = original;
    counting[4] = char(counting[4] + 5);  // the other program's header, ahead of its records
    writeFile(table, counting);
    QFile held(journal);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    // An exclusive, non-blocking flock on the journal stands in for another program in the middle
    // of writing; it is held until held closes at the end of the test.
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    const CliRun info = runCli({QStringLiteral("info"), table});
    EXPECT_TRUE(info.err.contains(QStringLiteral("em uso: outro programa está gravando nela"))) << info.err.toStdString();
    EXPECT_FALSE(info.err.contains(QStringLiteral("danificada"))) << info.err.toStdString();
    const CliRun repair = runCli({QStringLiteral("repair"), table, QStringLiteral("--out"), f.path(QStringLiteral("NOVA.dbf"))});
    EXPECT_EQ(repair.status, 1);
    EXPECT_TRUE(repair.err.contains(QStringLiteral("em uso"))) << repair.err.toStdString();
    // A refused repair creates no output table.
    EXPECT_FALSE(QFile::exists(f.path(QStringLiteral("NOVA.dbf"))));
    EXPECT_EQ(readFile(table), counting);
}
