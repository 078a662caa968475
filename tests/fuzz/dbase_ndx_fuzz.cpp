// libFuzzer target for the .ndx of a dBase table: the input is the .dbf, then "\n--ndx--\n" and
// the .ndx (other family files may follow the same way, see FuzzFamily.h), served from memory
// under made-up paths. The .ndx header is read on its own, the family checked (the index tree
// walked and compared with the records), a repaired copy written, which writes the .ndx anew
// and must pass the check itself, and a record appended and deleted, which marks the .ndx out
// of date and writes it again on flush. A hostile file can only ever produce an Error.
#include "tables/Error.h"
#include "tables/check/TableCheck.h"
#include "tables/check/TableRepair.h"
#include "tables/dbase/DbaseIndexFiles.h"
#include "tables/dbase/DbaseTable.h"
#include "tests/fuzz/FuzzFamily.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace check = quillora::check;
    static quillora::io::MemoryBackend memory;
    memory.clear();
    memory.maxFileSize = qint64(16) << 20;  // no hostile header makes a file grow past this
    quillora::fuzz::putFamily(memory, QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                              QStringLiteral("dbf"));
    quillora::io::ScopedBackend use(memory);
    const QString table = QStringLiteral("/mem/T.dbf");
    try {
        (void)quillora::dbase::readNdxHeader(QStringLiteral("/mem/T.ndx"));
    } catch (const quillora::Error&) {
    }
    (void)check::checkTable(table);
    try {
        const QString copy = QStringLiteral("/mem/copy/C.dbf");
        memory.put(QStringLiteral("/mem/copy/.keep"), QByteArray());
        check::repairToCopy(table, copy);
        const check::CheckReport report = check::checkTable(copy);
        if (!report.sound()) {
            for (const check::Fault& f : report.faults)
                std::fprintf(stderr, "%s\n", qPrintable(check::formatFault(f)));
            std::abort();  // a repaired copy must pass the check
        }
    } catch (const quillora::Error&) {
    }
    try {
        quillora::dbase::DbaseTable t(table);
        (void)t.indexes();
        t.beginWrite();
        const auto id = t.insert(QList<quillora::Value>(t.fields().size()), quillora::NoRecord);
        t.remove(id);
        t.flush();
    } catch (const quillora::Error&) {
    }
    memory.clear();  // a run frees what it allocates: libFuzzer's leak check then leaves it alone
    return 0;
}
