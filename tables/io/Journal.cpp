/*
 * The undo journal of a table family, and the code that finds and applies journals left on disk.
 * Each Journal joins a process-wide list when built, and covering() returns the first uncompleted
 * one whose family holds a path. The journal file is made lazily on the first entry(): old
 * journals are cleared away, then a begin record is written. Before a family file changes,
 * beforeWrite, beforeResize or beforeWholeChange records the file once and copies its original
 * pages into buffered records, and sync writes them and flushes them to disk. complete() appends
 * each file's final state; rollback() restores from the journal and deletes it. Operation holds
 * one Journal per table and either completes and releases all of them or rolls all of them back.
 */
#include "tables/io/Journal.h"

#include "tables/Error.h"
#include "tables/io/Backend.h"
#include "tables/io/Endian.h"
#include "tables/io/File.h"
#include "tables/io/FileOps.h"
#include "tables/io/JournalFormat.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace quillora::io {

namespace {

// The unit of the per-file saved map: page p covers bytes p*4096 up to (p+1)*4096-1.
constexpr qint64 kPage = 4096;
// Originals are saved in runs of at most this many pages per record.
constexpr qint64 kRunPages = 256;

// The journals alive in this process, in construction order; covering() returns the first match.
std::vector<Journal*>& active()
{
    static std::vector<Journal*> journals;
    return journals;
}
// Starts at 1 and only grows, so it never equals the all-ones value a File starts with, and a
// File's first lookup always misses.
quint64 g_generation = 1;

// Table path to the message of a refused or read-only journal, filled by recoverFamily and
// searched by frozenReason.
std::map<QString, QString>& frozen()
{
    static std::map<QString, QString> families;
    return families;
}

std::function<void(const Recovery&)>& notifier()
{
    static std::function<void(const Recovery&)> n;
    return n;
}

}  // namespace

namespace {
const QLatin1String kTrialMark(".ensaio");
}  // namespace

QString journalBeside(const QString& tableAbs, bool trial)
{
    // The trial mark comes before the suffix, so a trial journal and a real one never share a
    // name.
    return tableAbs + (trial ? kTrialMark : QLatin1String()) + QLatin1String(kJournalSuffix);
}

QString journalInStateFolder(const QString& tableAbs, bool trial)
{
    // XDG_STATE_HOME when set, else ~/.local/state, as the XDG base-directory rules give.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    // The first 16 hex characters of the SHA-1 of the absolute path keep two tables of one name in
    // different folders apart.
    const QByteArray hash = QCryptographicHash::hash(tableAbs.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return base + QStringLiteral("/quillora/journals/") + nameOf(tableAbs) + QLatin1Char('-') +
           QString::fromLatin1(hash) + (trial ? kTrialMark : QLatin1String()) + QLatin1String(kJournalSuffix);
}

// One family file the journal has met. id is its index in entries_ and is written into its
// records. whole means its original was saved in full, or it faced a whole-file change, so later
// writes save nothing. reader is opened lazily to copy the original bytes.
struct Journal::Entry {
    quint32 id = 0;
    QString path;
    bool existed = false;
    qint64 originalSize = 0;
    bool whole = false;
    std::vector<bool> saved;  // by page, for the pages of the original size
    int reader = -1;
};

Journal::Journal(const QString& tablePath, const QString& operation, bool trial)
    : tablePath_(tableFile(tablePath)), operation_(operation), trial_(trial)
{
    // Bumping the generation makes every File look again for the journal that covers it.
    active().push_back(this);
    ++g_generation;
}

Journal::~Journal()
{
    auto& a = active();
    // The destructor unregisters and closes handles only; it neither completes nor rolls back.
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
    ++g_generation;
    for (auto& e : entries_)
        if (e->reader >= 0)
            backend().close(e->reader);
    if (handle_ >= 0) {
        backend().unlock(handle_);
        backend().close(handle_);
    }
}

bool Journal::covers(const QString& absPath) const
{
    return inFamily(tablePath_, absPath);
}

Journal* Journal::covering(const QString& absPath)
{
    // Completed journals are skipped, so once an operation ends its files write straight through.
    for (Journal* j : active())
        if (!j->completed_ && j->covers(absPath))
            return j;
    return nullptr;
}

quint64 Journal::generation()
{
    return g_generation;
}

namespace {

[[noreturn]] void cannotCreate(const QString& tablePath, const QString& why)
{
    throw FileError(QStringLiteral("Não foi possível criar o diário de recuperação da tabela %1: %2").arg(tablePath, why));
}

// Clears the way for a new journal at `path`. A journal left there is never written again: the
// undo record of an earlier operation of this user goes (the new operation replaces it); an
// interrupted operation, one still running, one of another user, or anything that is not a plain
// file stops the operation before it writes.
void clearOldJournal(const QString& path, const QString& tablePath, bool remove)
{
    const FileStat s = backend().stat(path);
    if (!s.exists)
        return;
    // A link or a special file under the journal's name is refused rather than removed or
    // followed.
    if (s.isLink || !s.isRegular)
        cannotCreate(tablePath, QStringLiteral("%1 já existe e não é um arquivo comum; apague-o").arg(path));
    if (s.owner != currentUser())
        cannotCreate(tablePath, QStringLiteral("%1 já existe e pertence a outro usuário").arg(path));
    const int old = backend().open(path, OpenMode::Read);
    if (old < 0)
        cannotCreate(tablePath, QStringLiteral("%1: %2").arg(path, errorText(old)));
    // Failing to take the lock means another program holds it while it writes.
    const bool busy = backend().lock(old, true) < 0;
    // The journal is read only when the lock was taken and it is not settled.
    const bool hot = !busy && !journalSettled(old) && readJournal(old).hot();
    // The lock is dropped before the removal below; this old journal is never reused.
    backend().unlock(old);
    backend().close(old);
    if (busy)
        throw FileError(QStringLiteral("A tabela %1 está sendo gravada por outro programa").arg(tablePath));
    if (hot)
        throw FileError(QStringLiteral("A tabela %1 tem uma operação interrompida; feche-a e abra-a de novo para "
                                       "restaurá-la antes de gravar")
                            .arg(tablePath));
    // A trial passes false for real journals, leaving the undo record of the previous operation in
    // place.
    if (!remove)
        return;
    // A journal that vanished meanwhile (ENOENT) is not an error.
    if (const int rc = backend().remove(path); rc < 0 && rc != -ENOENT)
        cannotCreate(tablePath, QStringLiteral("%1: %2").arg(path, errorText(rc)));
}

}  // namespace

unsigned Journal::newFilePerms() const
{
    // The journal, and any file created under the operation, takes no permission bit that the
    // table lacks.
    return newFileLimit_ & permsFrom({tablePath_});
}

void Journal::open()
{
    // Called from every entry(); only the first call creates the file.
    if (handle_ >= 0)
        return;
    // Beside the table when its folder takes a new file; else in the user's state folder.
    const QString beside = journalBeside(tablePath_, trial_);
    const QString elsewhere = journalInStateFolder(tablePath_, trial_);
    try {
        // A trial leaves the undo record where it is (it only must not be an interrupted run);
        // a real operation replaces it.
        for (const QString& existing : {journalBeside(tablePath_), journalInStateFolder(tablePath_)})
            clearOldJournal(existing, tablePath_, !trial_);
        // Trial journals go in both places, for real operations and for trials alike, once
        // clearOldJournal has found them not interrupted.
        for (const QString& existing : {journalBeside(tablePath_, true), journalInStateFolder(tablePath_, true)})
            clearOldJournal(existing, tablePath_, true);
    } catch (...) {
        // Marked failed, so Operation::failed reports it and the operation is rolled back.
        failed_ = true;
        throw;
    }
    // It holds the family's bytes: no more readable than the table.
    const FileStat table = backend().stat(tablePath_);
    int h = backend().open(beside, OpenMode::CreateNew, newFilePerms());
    journalPath_ = beside;
    // Only permission-like errors and a read-only file system send the journal to the state
    // folder; any other error fails.
    if (h == -EACCES || h == -EPERM || h == -EROFS) {
        // The result is ignored; a failure shows up as the open failing below.
        backend().makeFolders(folderOf(elsewhere));
        h = backend().open(elsewhere, OpenMode::CreateNew, newFilePerms());
        journalPath_ = elsewhere;
    }
    if (h < 0) {
        failed_ = true;
        cannotCreate(tablePath_, errorText(h));
    }
    handle_ = h;
    // Held exclusively, so another program that finds this journal sees it as busy.
    backend().lock(handle_, true);
    journalSize_ = 0;
    // The buffer starts with the file header, and journalSize_ 0 makes the first writeBuffer write
    // at offset 0.
    buffer_ = journalHeader();
    QByteArray begin;
    putString(begin, nameOf(tablePath_));
    putString(begin, operation_);
    putInt(begin, QDateTime::currentMSecsSinceEpoch());
    putString(begin, tablePath_);
    putInt(begin, qint64(table.device));
    putInt(begin, qint64(table.inode));
    append(kRecordBegin, begin);
    // The begin record is written at once, before any family file is touched.
    writeBuffer();
    // Syncing the folder makes the journal's name survive a crash, together with its content.
    const int rc = backend().syncFolder(folderOf(journalPath_));
    if (rc < 0) {
        failed_ = true;
        throw FileError(QStringLiteral("Erro ao gravar o diário de recuperação %1: %2").arg(journalPath_, errorText(rc)));
    }
}

void Journal::append(int type, const QByteArray& payload)
{
    const qint64 start = buffer_.size();
    std::memcpy(beginJournalRecord(buffer_, type, payload.size()), payload.constData(), size_t(payload.size()));
    endJournalRecord(buffer_, start);
    recordAppended();
}

void Journal::recordAppended()
{
    needsSync_ = true;
    // Past 4 MiB (4 << 20 = 4194304 bytes) the buffer is written out, which keeps memory bounded;
    // the data is not synced here.
    if (buffer_.size() >= (qint64(4) << 20))
        writeBuffer();
}

void Journal::writeBuffer()
{
    // Loops over short writes; a write of 0 bytes is reported as EIO.
    qint64 done = 0;
    while (done < buffer_.size()) {
        const qint64 n = backend().pwrite(handle_, buffer_.constData() + done, buffer_.size() - done, journalSize_ + done);
        if (n <= 0) {
            failed_ = true;
            throw FileError(QStringLiteral("Erro ao gravar o diário de recuperação %1: %2")
                                .arg(journalPath_, errorText(n < 0 ? int(-n) : EIO)));
        }
        done += n;
    }
    // journalSize_ is the file offset where the next writeBuffer appends.
    journalSize_ += buffer_.size();
    buffer_.resize(0);  // keeps its room for the next records
}

void Journal::sync()
{
    // Nothing has been appended since the last sync, or no journal file exists yet.
    if (!needsSync_ || handle_ < 0)
        return;
    writeBuffer();
    const int rc = backend().sync(handle_);
    if (rc < 0) {
        failed_ = true;
        throw FileError(QStringLiteral("Erro ao gravar o diário de recuperação %1: %2").arg(journalPath_, errorText(rc)));
    }
    needsSync_ = false;
    synced_ = true;
}

// Reports whether a write to the range would first need new records put on disk. For example,
// originalSize 10000 with offset 5000 and len 8000 gives last = 9999, so pages 1 to 2 are checked.
bool Journal::needsSyncBefore(const QString& absPath, qint64 offset, qint64 len) const
{
    if (needsSync_ || handle_ < 0)
        return true;
    for (const auto& e : entries_) {
        if (e->path != absPath)
            continue;
        // No saving is due for a new file, a whole-saved file, a range past the original end, or
        // an empty range.
        if (!e->existed || e->whole || offset >= e->originalSize || len <= 0)
            return false;
        const qint64 last = std::min(offset + len, e->originalSize) - 1;
        for (qint64 p = offset / kPage; p <= last / kPage; ++p)
            if (!e->saved[size_t(p)])
                return true;
        return false;
    }
    // A file the journal has not met needs a file record first.
    return true;  // a file the journal has not met yet
}

Journal::Entry& Journal::entry(const QString& absPath)
{
    for (auto& e : entries_)
        if (e->path == absPath)
            return *e;
    const FileStat s = backend().stat(absPath);
    // Only plain files are saved and put back: a link or a pipe under a family file's name stops
    // the operation before the journal names it.
    if (s.exists && !s.isRegular && !(s.isDir && !s.isLink)) {
        failed_ = true;
        throw FileError(QStringLiteral("O arquivo %1 não é um arquivo comum (%2); nada foi gravado nele")
                            .arg(absPath, errorText(s.isLink ? ELOOP : ESPIPE)));
    }
    // Opened only when the first file is recorded, so an operation that changes nothing creates no
    // journal.
    open();
    auto e = std::make_unique<Entry>();
    e->id = quint32(entries_.size());
    e->path = absPath;
    // A real folder under the name counts as no file at all.
    e->existed = s.exists && !s.isDir;
    e->originalSize = e->existed ? s.size : 0;
    // One flag per page of the original, rounded up: 10000 bytes gives 3 pages.
    e->saved.assign(size_t((e->originalSize + kPage - 1) / kPage), false);
    QByteArray payload;
    putInt(payload, e->id);
    putString(payload, nameOf(absPath));  // read back in whatever folder the family is then
    putInt(payload, e->existed ? 1 : 0);
    putInt(payload, e->originalSize);
    putInt(payload, s.mode);
    putInt(payload, e->existed ? s.mtimeNs : 0);
    append(kRecordFile, payload);
    entries_.push_back(std::move(e));
    return *entries_.back();
}

void Journal::savePages(Entry& e, qint64 first, qint64 last)
{
    // Pages past the original size had no bytes to save.
    last = std::min<qint64>(last, qint64(e.saved.size()) - 1);
    qint64 p = first;
    while (p <= last) {
        if (e.saved[size_t(p)]) {
            ++p;
            continue;
        }
        qint64 q = p;
        // The run grows over consecutive unsaved pages, up to kRunPages pages: q - p + 1 <= 256.
        while (q + 1 <= last && !e.saved[size_t(q + 1)] && q + 1 - p < kRunPages)
            ++q;
        if (e.reader < 0) {
            // Opened once per entry and closed by the destructor.
            e.reader = backend().open(e.path, OpenMode::Read);
            if (e.reader < 0) {
                failed_ = true;
                throw FileError(QStringLiteral("Erro ao ler %1: %2").arg(e.path, errorText(e.reader)));
            }
        }
        const qint64 offset = p * kPage;
        // The last page may be partial: with originalSize 10000 and p = q = 2, the offset is 8192
        // and the length 1808.
        const qint64 length = std::min((q + 1) * kPage, e.originalSize) - offset;
        // The original bytes go from the file straight into the record in the buffer.
        const qint64 start = buffer_.size();
        // The payload is the entry id and the offset, each as a little-endian 64-bit value,
        // followed by the original bytes.
        char* payload = beginJournalRecord(buffer_, kRecordPages, 16 + length);
        putLe64(payload, quint64(e.id));
        putLe64(payload + 8, quint64(offset));
        qint64 got = 0;
        while (got < length) {
            const qint64 n = backend().pread(e.reader, payload + 16 + got, length - got, offset + got);
            if (n <= 0) {
                // The half-built record is cut off, so the buffer still ends on a whole record.
                buffer_.resize(start);
                failed_ = true;
                throw FileError(QStringLiteral("Erro ao ler %1: %2")
                                    .arg(e.path, n < 0 ? errorText(int(-n)) : QStringLiteral("fim inesperado do arquivo")));
            }
            got += n;
        }
        endJournalRecord(buffer_, start);
        recordAppended();
        // Pages are marked as soon as their record is in the buffer; needsSync_ then keeps writes
        // waiting until it is synced.
        for (qint64 i = p; i <= q; ++i)
            e.saved[size_t(i)] = true;
        p = q + 1;
    }
}

void Journal::beforeWrite(const QString& absPath, qint64 offset, qint64 len)
{
    Entry& e = entry(absPath);
    if (!e.existed || e.whole || offset >= e.originalSize || len <= 0)
        return;
    // For example, offset 4000 with len 200 saves pages 0 to 1, since 4199 / 4096 = 1.
    savePages(e, offset / kPage, (std::min(offset + len, e.originalSize) - 1) / kPage);
}

void Journal::beforeResize(const QString& absPath, qint64 newSize)
{
    Entry& e = entry(absPath);
    // Shrinking saves everything from the page holding the new end onward; growing saves nothing,
    // since the added bytes never existed.
    if (e.existed && !e.whole && newSize < e.originalSize)
        savePages(e, newSize / kPage, (e.originalSize - 1) / kPage);
}

void Journal::beforeWholeChange(const QString& absPath)
{
    Entry& e = entry(absPath);
    // The flag is set for new files too, so every later call on this path records nothing more.
    if (e.existed && !e.whole && e.originalSize > 0)
        savePages(e, 0, (e.originalSize - 1) / kPage);
    e.whole = true;
}

namespace {

// The order in which a family's files reach the disk: memo and blob files, which the table's
// records point into, then the table, then the rest (indexes, which point into the table).
int writeRank(const QString& path)
{
    const QString name = nameOf(path);
    // The extension is what follows the last dot, lowercased; a name without a dot is taken whole.
    const QString ext = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    if (ext == QLatin1String("dbt") || ext == QLatin1String("fpt") || ext == QLatin1String("mb"))
        return 0;
    if (ext == QLatin1String("dbf") || ext == QLatin1String("db"))
        return 1;
    return 2;
}

}  // namespace

void Journal::flushHeld()
{
    // Repeats until holders_ is empty, each time flushing a holder of the lowest rank. Memo files
    // thus reach the disk before the table, and the table before its indexes.
    while (!holders_.empty()) {
        File* first = *holders_.begin();
        for (File* f : holders_)
            if (writeRank(f->path()) < writeRank(first->path()))
                first = f;
        first->flushHeld();
    }
}

void Journal::flushHeldBefore(const File* file)
{
    // Flushes every other holder of a strictly lower rank; holders of the same rank are not
    // ordered.
    const int rank = writeRank(file->path());
    for (;;) {
        File* lower = nullptr;
        for (File* f : holders_)
            if (f != file && writeRank(f->path()) < rank)
                lower = f;
        if (!lower)
            return;
        lower->flushHeld();
    }
}

void Journal::complete()
{
    if (completed_)
        return;
    flushHeld();
    // Without a journal file nothing was changed, so there is nothing to record.
    if (handle_ < 0) {
        completed_ = true;
        ++g_generation;
        return;
    }
    QByteArray payload;
    // The final state is the count, then for each file its id, existence, size and mtime; undo
    // compares these before restoring.
    putInt(payload, qint64(entries_.size()));
    for (const auto& e : entries_) {
        const FileStat s = backend().stat(e->path);
        putInt(payload, e->id);
        putInt(payload, s.exists ? 1 : 0);
        putInt(payload, s.size);
        putInt(payload, s.mtimeNs);
    }
    append(kRecordComplete, payload);
    needsSync_ = true;
    sync();
    completed_ = true;
    ++g_generation;
}

void Journal::release()
{
    // The journal file stays on disk as the undo record of this operation; only its lock and
    // handle go.
    if (handle_ < 0)
        return;
    backend().unlock(handle_);
    backend().close(handle_);
    handle_ = -1;
}

void Journal::rollback()
{
    completed_ = true;  // nothing more is recorded; a completed journal is rolled back all the same
    ++g_generation;
    // Held overwrites reach the files first (journaled like any other), so that what is put
    // back afterwards is the last word on every byte.
    for (File* f : std::set<File*>(holders_))
        try {
            f->flushHeld();
        } catch (...) {
        }
    holders_.clear();
    // No journal file means no family file was recorded, so there is nothing to put back.
    if (handle_ < 0)
        return;
    try {
        // Buffered records reach the file before readJournal reads it.
        writeBuffer();
    } catch (...) {
        // What could not be written describes changes that never reached the files.
    }
    // The sync's result is ignored; the restore reads the journal through the same handle.
    backend().sync(handle_);
    JournalContent content = readJournal(handle_);
    // A refusal throws and leaves the journal in place, unlocked only when the Journal is
    // destroyed.
    const QString refused = checkJournal(content, tablePath_, journalPath_ == journalBeside(tablePath_, trial_));
    if (!refused.isEmpty())
        throw FileError(QStringLiteral("Não foi possível desfazer a operação na tabela %1: %2").arg(tablePath_, refused));
    // The journal is removed only after restoreFamily returns, so a restore cut short can run
    // again.
    restoreFamily(content, handle_);
    backend().unlock(handle_);
    backend().close(handle_);
    handle_ = -1;
    backend().remove(journalPath_);
    backend().syncFolder(folderOf(journalPath_));
}

// --- Opening, undo ------------------------------------------------------------------------

namespace {

struct FoundJournal {
    QString path;
    bool beside = true;  // beside the table, or in the user's state folder
    int handle = -1;
    // Set only when the journal was opened for writing and the lock failed.
    bool busy = false;      // another program holds it: its operation is running
    bool readOnly = false;  // it can only be read (read-only media)
    QString refused;        // why it is not a journal that may be applied, when it is not
    bool trial = false;     // the journal of a trial run
    ~FoundJournal()
    {
        if (handle >= 0) {
            backend().unlock(handle);
            backend().close(handle);
        }
    }
};

QString refusalText(const QString& path, const QString& why)
{
    return QStringLiteral("O diário de recuperação %1 foi recusado: %2. Nada foi alterado e a tabela fica somente "
                          "para leitura; apague o diário se ele não veio deste computador")
        .arg(path, why);
}

// Opens the journal of a table, wherever it is, locked when it can be written. Returns false when
// there is none. A journal that is no plain file is reported as refused.
bool findJournal(const QString& tableAbs, FoundJournal& found)
{
    // A trial's journal first: one left behind is always a trial that was interrupted, to be
    // rolled back before the undo record of the operation before it means anything.
    for (const QString& path : {journalBeside(tableAbs, true), journalInStateFolder(tableAbs, true),
                                journalBeside(tableAbs), journalInStateFolder(tableAbs)}) {
        // The first name that exists wins, in the order trial beside, trial in the state folder,
        // beside, in the state folder.
        const FileStat s = backend().stat(path);
        if (!s.exists)
            continue;
        found.path = path;
        found.beside = path == journalBeside(tableAbs) || path == journalBeside(tableAbs, true);
        found.trial = path.endsWith(kTrialMark + QLatin1String(kJournalSuffix));
        if (s.isLink || !s.isRegular) {
            found.refused = refusalText(path, s.isLink ? QStringLiteral("é um link simbólico")
                                                       : QStringLiteral("não é um arquivo comum"));
            return true;
        }
        // Tries read-write first; a read-only fallback takes no lock and is never restored.
        found.handle = backend().open(path, OpenMode::ReadWrite);
        if (found.handle < 0) {
            found.handle = backend().open(path, OpenMode::Read);
            found.readOnly = true;
            if (found.handle < 0) {
                found.refused = refusalText(path, errorText(found.handle));
                return true;
            }
        }
        if (!found.readOnly && backend().lock(found.handle, true) < 0)
            found.busy = true;
        return true;
    }
    return false;
}

QString interruptedTrial(const QString& tableAbs)
{
    return QStringLiteral("A tabela %1 tem um teste (--dry-run) interrompido; abra-a para restaurá-la antes de desfazer "
                          "a operação anterior")
        .arg(tableAbs);
}

// The journal's content, checked against the table; sets found.refused when it may not be applied.
JournalContent readChecked(const QString& tableAbs, FoundJournal& found)
{
    JournalContent content = readJournal(found.handle);
    // An invalid journal is returned unchecked; callers treat it as holding nothing to apply.
    if (content.valid) {
        const QString why = checkJournal(content, tableAbs, found.beside);
        if (!why.isEmpty())
            found.refused = refusalText(found.path, why);
    }
    return content;
}

void finishRestore(FoundJournal& found)
{
    backend().unlock(found.handle);
    backend().close(found.handle);
    found.handle = -1;
    backend().remove(found.path);
    // Syncing the folder makes the journal's removal survive a crash.
    backend().syncFolder(folderOf(found.path));
}

}  // namespace

Recovery recoverFamily(const QString& tablePath)
{
    Recovery r;
    const QString tableAbs = tableFile(tablePath);
    // This program's own running operation owns the journal, so nothing is recovered.
    if (Journal* j = Journal::covering(tableAbs); j && j->started())
        return r;  // this program's own operation is running on it
    FoundJournal found;
    // A busy journal belongs to a running operation elsewhere and is left alone.
    if (!findJournal(tableAbs, found) || found.busy)
        return r;
    JournalContent content;
    if (found.refused.isEmpty()) {
        if (journalSettled(found.handle))
            return r;
        content = readChecked(tableAbs, found);
        // Only a hot journal, an interrupted run, is applied; a finished one stays as the undo
        // record.
        if (!content.valid || !content.hot())
            return r;
    }
    // For a refused journal the content is never read, so the operation name stays empty.
    const QString op = content.operation.isEmpty() ? QStringLiteral("?") : content.operation;
    if (!found.refused.isEmpty()) {
        r.kind = Recovery::Refused;
        r.message = found.refused;
        // Remembered, so frozenReason reports it for the whole family later on.
        frozen()[tableAbs] = r.message;
    } else if (found.readOnly) {
        r.kind = Recovery::ReadOnly;
        r.message = QStringLiteral("A tabela %1 tem uma operação interrompida (\"%2\") que não pode ser desfeita porque o disco "
                                   "não aceita gravação; ela será aberta somente para leitura e pode conter parte da operação")
                        .arg(tableAbs, op);
        frozen()[tableAbs] = r.message;
    } else {
        restoreFamily(content, found.handle);
        finishRestore(found);
        r.kind = Recovery::RolledBack;
        r.message = QStringLiteral("A operação \"%1\" na tabela %2 foi interrompida; a tabela foi restaurada como estava antes dela")
                        .arg(op, tableAbs);
    }
    // The notifier hears only about outcomes that did something or froze the table.
    if (notifier())
        notifier()(r);
    return r;
}

PendingJournal pendingJournal(const QString& tablePath)
{
    // Reports what recoverFamily would find, without changing anything.
    PendingJournal p;
    const QString tableAbs = tableFile(tablePath);
    if (Journal* j = Journal::covering(tableAbs); j && j->started())
        return p;
    FoundJournal found;
    if (!findJournal(tableAbs, found))
        return p;
    // A refused journal takes precedence over busy, since no lock was tried on it.
    if (found.refused.isEmpty() && found.busy) {
        p.kind = PendingJournal::Busy;
        p.text = QStringLiteral("A tabela %1 está em uso: outro programa está gravando nela").arg(tableAbs);
        return p;
    }
    JournalContent content;
    if (found.refused.isEmpty()) {
        if (journalSettled(found.handle))
            return p;
        content = readChecked(tableAbs, found);
    }
    if (!found.refused.isEmpty()) {
        p.kind = PendingJournal::Refused;
        p.text = found.refused;
    } else if (content.valid && content.hot()) {
        p.kind = PendingJournal::Interrupted;
        p.text = QStringLiteral("A tabela %1 tem uma operação interrompida (\"%2\"): os arquivos podem conter parte dela. "
                                "Abrir a tabela (ou repair) a restaura como estava antes da operação")
                     .arg(tableAbs, content.operation);
    }
    return p;
}

void setRecoveryNotifier(std::function<void(const Recovery&)> n)
{
    notifier() = std::move(n);
}

QString frozenReason(const QString& absPath)
{
    for (const auto& [table, reason] : frozen())
        if (inFamily(table, absPath) || table == absPath)
            return reason;
    return {};
}

QString undoableOperation(const QString& tablePath, QString* why)
{
    const QString tableAbs = tableFile(tablePath);
    FoundJournal found;
    auto no = [&](const QString& text) {
        if (why)
            *why = text;
        return QString();
    };
    if (!findJournal(tableAbs, found))
        return no(QStringLiteral("Não há operação a desfazer na tabela %1").arg(tableAbs));
    if (!found.refused.isEmpty())
        return no(found.refused);
    // A trial journal that nobody holds was interrupted and must be rolled back by opening the
    // table first; a held one is reported as busy.
    if (found.trial && !found.busy)
        return no(interruptedTrial(tableAbs));
    if (found.busy)
        return no(QStringLiteral("A tabela %1 está em uso por outra operação").arg(tableAbs));
    const JournalContent content = readChecked(tableAbs, found);
    if (!found.refused.isEmpty())
        return no(found.refused);
    // Only a journal with its complete record describes an operation that may be undone.
    if (!content.valid || !content.complete)
        return no(QStringLiteral("Não há operação a desfazer na tabela %1").arg(tableAbs));
    return content.operation;
}

void undo(const QString& tablePath)
{
    const QString tableAbs = tableFile(tablePath);
    // Any journal of this process, even one that has not started, blocks the undo.
    if (Journal::covering(tableAbs))
        throw FileError(QStringLiteral("A tabela %1 está em uso por uma operação").arg(tableAbs));
    FoundJournal found;
    if (!findJournal(tableAbs, found))
        throw FileError(QStringLiteral("Não há operação a desfazer na tabela %1").arg(tableAbs));
    if (!found.refused.isEmpty())
        throw FileError(found.refused);
    if (found.trial && !found.busy)
        throw FileError(interruptedTrial(tableAbs));
    if (found.busy)
        throw FileError(QStringLiteral("A tabela %1 está em uso por outra operação").arg(tableAbs));
    if (found.readOnly)
        throw FileError(QStringLiteral("Não é possível desfazer a operação na tabela %1: o disco não aceita gravação").arg(tableAbs));
    const JournalContent content = readChecked(tableAbs, found);
    if (!found.refused.isEmpty())
        throw FileError(found.refused);
    if (!content.valid)
        throw FileError(QStringLiteral("Não há operação a desfazer na tabela %1").arg(tableAbs));
    // Only the journal's owner may undo through it.
    if (backend().stat(found.path).owner != currentUser())
        throw FileError(QStringLiteral("Não é possível desfazer a operação na tabela %1: o diário %2 pertence a outro usuário")
                            .arg(tableAbs, found.path));
    // A journal already marked undoing skips the checks and the mark, and its restore is finished.
    if (!content.undoing) {
        if (!content.complete)
            throw FileError(QStringLiteral("Não há operação a desfazer na tabela %1").arg(tableAbs));
        for (const JournalContent::Final& f : content.finals) {
            const JournalContent::FileInfo* info = content.file(f.id);
            if (!info)
                continue;
            const FileStat now = backend().stat(info->path);
            // A missing or changed file means a later change would be lost, so the undo is
            // refused.
            if (now.exists != f.exists || (f.exists && (now.size != f.size || now.mtimeNs != f.mtimeNs)))
                throw FileError(QStringLiteral("Não é possível desfazer \"%1\" na tabela %2: o arquivo %3 foi alterado "
                                               "depois da operação")
                                    .arg(content.operation, tableAbs, nameOf(info->path)));
        }
        // From here on the journal says an undo is under way: a killed undo is finished at the
        // next opening, whatever the files look like by then.
        const QByteArray mark = journalRecord(kRecordUndo, {});
        qint64 done = 0;
        while (done < mark.size()) {
            // Written at validEnd, right after the last valid record, over whatever bytes follow
            // it.
            const qint64 n = backend().pwrite(found.handle, mark.constData() + done, mark.size() - done, content.validEnd + done);
            if (n <= 0)
                throw FileError(QStringLiteral("Erro ao gravar o diário de recuperação %1: %2")
                                    .arg(found.path, errorText(n < 0 ? int(-n) : EIO)));
            done += n;
        }
        // The mark is on disk before any family file is restored.
        const int rc = backend().sync(found.handle);
        if (rc < 0)
            throw FileError(QStringLiteral("Erro ao gravar o diário de recuperação %1: %2").arg(found.path, errorText(rc)));
    }
    restoreFamily(content, found.handle);
    finishRestore(found);
}

// --- Operation ----------------------------------------------------------------------------

QString rolledBackMessage(const QString& failure)
{
    // For example, an empty failure gives "Erro de gravação" followed by the rolled-back line.
    return (failure.isEmpty() ? QStringLiteral("Erro de gravação") : failure) +
           QStringLiteral("\nA operação foi desfeita: as tabelas estão como antes dela.");
}

bool Operation::journalsEnabled()
{
    // Only the exact value "1" disables journals.
    return qEnvironmentVariable("QUILLORA_NO_JOURNAL") != QLatin1String("1");
}

Operation::Operation(const QString& name, const QStringList& tablePaths, bool dryRun) : dryRun_(dryRun)
{
    // With journals disabled there are none, except for a dry run, whose changes must always be
    // rolled back.
    if (!journalsEnabled() && !dryRun)
        return;
    for (const QString& path : tablePaths) {
        if (path.isEmpty())
            continue;
        const QString abs = tableFile(path);
        bool seen = false;
        // Tables naming one file, directly or through a link, share one journal.
        for (const auto& j : journals_)
            seen = seen || j->tablePath() == abs;
        if (!seen)
            journals_.push_back(std::make_unique<Journal>(abs, name, dryRun));
    }
}

Operation::~Operation()
{
    // A destructor that still has to finish does so quietly; its errors are lost.
    if (!finished_) {
        try {
            finish();
        } catch (...) {
        }
    }
}

bool Operation::failed() const
{
    for (const auto& j : journals_)
        if (j->failed())
            return true;
    return false;
}

void Operation::limitNewFiles(unsigned perms)
{
    for (const auto& j : journals_)
        j->limitNewFiles(perms);
}

void Operation::closeAndFinish(const std::function<void()>& closeTables, const QString& failure)
{
    QString why = failure;
    std::exception_ptr other;
    try {
        closeTables();
    } catch (const std::exception& e) {
        // A close error with no journal failure is kept and rethrown after finishing. With a
        // failed journal its text becomes the reason for the rollback.
        if (!failed())
            other = std::current_exception();
        else if (why.isEmpty())
            why = dynamic_cast<const Error*>(&e) ? static_cast<const Error&>(e).text() : QString::fromUtf8(e.what());
    }
    const bool writeFailed = failed();
    // finish() returns false after a rollback. A dry run rolls back by design and throws only when
    // a write failed.
    if (!finish() && (writeFailed || !dryRun_))
        throw FileError(rolledBackMessage(why.isEmpty() ? failure_ : why));
    if (other)
        std::rethrow_exception(other);
}

bool Operation::finish()
{
    // Later calls return the first outcome without acting again.
    if (finished_)
        return kept_;
    finished_ = true;
    // A dry run never completes; it always reaches the rollback below.
    if (!dryRun_ && !failed()) {
        try {
            // Every journal is completed before any is released, so a failure while completing can
            // still roll all of them back.
            for (const auto& j : journals_)
                j->complete();
            for (const auto& j : journals_)
                j->release();
            kept_ = true;
            return true;
        } catch (const Error& e) {
            // The operation cannot be recorded as ended: it is undone, so that what is on disk
            // is never an operation that cannot be undone.
            failure_ = e.text();
        }
    }
    QString problem;
    // Rolled back in reverse order of creation. Each one is tried, and the message kept is that of
    // the last one in this order to fail.
    for (auto it = journals_.rbegin(); it != journals_.rend(); ++it) {
        try {
            (*it)->rollback();
        } catch (const Error& e) {
            problem = e.text();
        }
    }
    if (!problem.isEmpty())
        throw FileError(problem);
    return false;
}

}  // namespace quillora::io
