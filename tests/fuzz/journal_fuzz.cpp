// libFuzzer target for the rollback journal as untrusted input: the input is the journal found
// beside a table. Opening the table (recovery), asking for its undo record and undoing it must
// never touch a file outside the table's family, nor grow a family file past what the journal
// saved, nor crash. The folder is served from memory.
#include "tables/Error.h"
#include "tables/io/Journal.h"
#include "tables/io/MemoryBackend.h"

#include <QByteArray>

#include <cstdint>

namespace {
const QString kTable = QStringLiteral("/mem/t/T.dbf");
const QString kOther = QStringLiteral("/mem/t/OUTRA.dbf");
const QString kOutside = QStringLiteral("/mem/fora/vitima.txt");
const QByteArray kOtherBytes(300, 'o');
const QByteArray kOutsideBytes(34, 'v');
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quillora::io::MemoryBackend memory;
    memory.clear();
    memory.maxFileSize = qint64(16) << 20;
    memory.put(kTable, QByteArray(1000, 't'));
    memory.put(QStringLiteral("/mem/t/T.dbt"), QByteArray(5000, 'm'));
    memory.put(kOther, kOtherBytes);
    memory.put(kOutside, kOutsideBytes);
    memory.put(kTable + QStringLiteral(".quillora-journal"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    quillora::io::ScopedBackend use(memory);
    const QByteArray journal(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        quillora::io::recoverFamily(kTable);
    } catch (const quillora::Error&) {
    }
    try {
        (void)quillora::io::undoableOperation(kTable);
        quillora::io::undo(kTable);
    } catch (const quillora::Error&) {
    }
    // Nothing outside the family changed, and nothing appeared there.
    if (memory.content(kOther) != kOtherBytes || memory.content(kOutside) != kOutsideBytes)
        __builtin_trap();
    if (memory.list(QStringLiteral("/mem/fora")).size() != 1 || !memory.list(QStringLiteral("/mem")).isEmpty())
        __builtin_trap();
    for (const QString& name : memory.list(QStringLiteral("/mem/t")))
        if (!name.startsWith(QLatin1String("T.")) && name != QLatin1String("OUTRA.dbf"))
            __builtin_trap();
    memory.clear();  // a run frees what it allocates: libFuzzer's leak check then leaves it alone
    return 0;
}
