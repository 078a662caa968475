// libFuzzer target for the secondary indexes of a Paradox table (.Xnn/.Ynn, .XGn/.YGn): the
// input is the .DB, then sections "\n--EXT--\n" with the bytes of the family's other files
// (PX, XG0, YG0, X02, Y02, ...; see FuzzFamily.h), served from memory under made-up paths. The
// family is checked twice (the check of `check`, and the engine's own with the change counters),
// which reads every .X record against the table and the .Y as the primary index of the .X; a
// repaired copy, whose indexes are written anew, must pass the check; then a record is inserted,
// which marks the indexes out of date and rebuilds them on flush. A hostile file can only ever
// produce an Error.
#include "tables/Error.h"
#include "tables/check/TableCheck.h"
#include "tables/check/TableRepair.h"
#include "tables/io/FileOps.h"
#include "tables/paradox/ParadoxFormat.h"
#include "tables/paradox/ParadoxTable.h"
#include "tests/fuzz/FuzzFamily.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Known fault of the repair, left to it: an index file whose header the engine cannot read
// (so cannot rebuild) goes into the copy as it is, and carries its fault there. Only a fault of
// such a file is let through (the copy's file is the original's, but for the change counter
// at 0x2D that writing the copy moved); any other fault of the copy stops the run.
bool inheritedIndexFault(quillora::io::MemoryBackend& memory, const quillora::check::Fault& fault)
{
    const QString suffix = fault.file.section(QLatin1Char('.'), -1);
    const QString originalPath = QStringLiteral("/mem/T.") + suffix;
    if (suffix.size() != 3 || !QStringLiteral("XxYy").contains(suffix[0]) || !memory.stat(fault.file).exists ||
        !memory.stat(originalPath).exists)
        return false;
    QByteArray copied = memory.content(fault.file), original = memory.content(originalPath);
    if (copied.size() != original.size())
        return false;
    if (copied.size() > 0x2D)
        copied[0x2D] = original[0x2D];
    return copied == original;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace check = quillora::check;
    static quillora::io::MemoryBackend memory;
    // The memory backend holds no journal; writes go straight to it.
    static const bool noJournal = qputenv("QUILLORA_NO_JOURNAL", "1");
    (void)noJournal;
    memory.clear();
    memory.maxFileSize = qint64(16) << 20;  // no hostile header makes a file grow past this
    quillora::fuzz::putFamily(memory, QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                              QStringLiteral("db"));
    quillora::io::ScopedBackend use(memory);
    const QString db = QStringLiteral("/mem/T.db");
    (void)check::checkTable(db);
    (void)quillora::checkParadoxTable(db);
    const QString copy = QStringLiteral("/mem/R.db");
    bool copied = false;
    try {
        (void)check::repairToCopy(db, copy);
        copied = true;
    } catch (const quillora::Error&) {
        // nothing could be salvaged (a header that cannot be read, a sort order unknown, ...)
    }
    if (copied) {
        const check::CheckReport report = check::checkTable(copy);
        bool sound = true;
        for (const check::Fault& f : report.faults)
            sound = sound && inheritedIndexFault(memory, f);
        if (!sound) {
            for (const check::Fault& f : report.faults)
                std::fprintf(stderr, "%s\n", qPrintable(check::formatFault(f)));
            std::abort();  // a repaired copy must pass the check
        }
    } else if (quillora::io::exists(copy)) {
        std::abort();  // a refused copy leaves nothing behind
    }
    try {
        quillora::ParadoxTable table(db);
        (void)table.indexes();
        table.insert(table.newRecordValues(), quillora::NoRecord);
        table.flush();
    } catch (const quillora::Error&) {
    }
    memory.clear();  // a run frees what it allocates: libFuzzer's leak check then leaves it alone
    return 0;
}
