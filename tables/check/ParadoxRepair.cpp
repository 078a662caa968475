/*
 * Repairs a Paradox table either in place or into a new copy. The in-place repair scans the block
 * chain, collecting the largest autoincrement value. If the chain is broken it stops before
 * writing anything. Otherwise it patches the header's stale fields directly, then reopens the
 * table through ParadoxTable to rebuild indexes and counters from the records. The copy repair
 * writes a new .db with the original's emptied header and copies the secondary index files. It
 * then reinserts records from the chained blocks in chain order, then from the other candidate
 * blocks, logging each loss. All of this runs inside an io::Operation, and the new family's files
 * are deleted on any failure.
 */
#include "tables/check/ParadoxRepair.h"

#include "tables/Error.h"
#include "tables/check/ParadoxRecordCheck.h"
#include "tables/io/Endian.h"
#include "tables/io/FileOps.h"
#include "tables/io/Journal.h"
#include "tables/io/JournalFormat.h"
#include "tables/paradox/ParadoxFormat.h"
#include "tables/paradox/ParadoxRecordCodec.h"
#include "tables/paradox/ParadoxTable.h"
#include "tables/paradox/PxBlob.h"
#include "tables/paradox/PxCodec.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace quillora::check {

using namespace px;

namespace {

// The copy's header: the original's, every byte of its structure kept (fields, names, sort order,
// code page, version, block size, the autoincrement counter), with no block and no record yet.
QByteArray emptyHeader(const TableHeader& h)
{
    // Each listed offset and the byte after it are cleared, so eight two-byte header fields become
    // zero; every other byte is copied from the original.
    QByteArray head = h.bytes;
    char* p = head.data();
    for (int at : {0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x3A, 0x4D})
        p[at] = p[at + 1] = 0;
    p[0x14] = p[0x2A] = p[0x38] = 0;  // no rebuild asked for; write protection comes back at the end
    return head;
}

// The files of a table's family (same folder, same name up to the extension).
QStringList familyOf(const QString& path)
{
    // The trailing dot keeps "ORDERS2.db" out of the family of "orders.db", and the
    // case-insensitive match lets "ORDERS.PX" in.
    const QString base = QFileInfo(path).completeBaseName() + QLatin1Char('.');
    const QDir dir = QFileInfo(path).absoluteDir();
    QStringList out;
    for (const QString& name : io::siblings(path))
        if (name.startsWith(base, Qt::CaseInsensitive))
            out << dir.filePath(name);
    return out;
}

// The secondary index files beside a table (.Xnn/.Ynn, .XGn/.YGn).
bool isIndexSuffix(const QString& suffix)
{
    // Only the length and the first letter are tested, in either case; the other two characters
    // may be anything.
    return suffix.size() == 3 && (suffix[0].toUpper() == u'X' || suffix[0].toUpper() == u'Y');
}

}  // namespace

QStringList repairParadoxInPlace(const QString& path)
{
    QStringList done;
    {
        PxTableFile t;
        t.open(path);
        // The scan reports its faults into this throwaway report; only the returned PxChainScan is
        // used here.
        CheckReport scratch;
        FaultSink sink(scratch);
        qint64 maxAutoInc = 0;
        bool hasAutoInc = false;
        for (const FieldDesc& f : t.h.fields)
            hasAutoInc = hasAutoInc || f.code == kAutoInc;
        // For each block of records, every autoincrement field's 4 bytes are read at its offset
        // and the largest value is kept. Values that readInt rejects are skipped.
        const PxChainScan scan = scanParadoxChain(
            t, sink,
            [&](int, const char* recs, int count) {
                for (const FieldDesc& f : t.h.fields) {
                    if (f.code != kAutoInc)
                        continue;
                    for (int i = 0; i < count; ++i) {
                        qint64 v = 0;
                        if (readInt(recs + qint64(i) * t.h.recordSize + f.offset, 4, &v) && v > maxAutoInc)
                            maxAutoInc = v;
                    }
                }
            },
            {});
        // Thrown before any write, so a broken chain leaves the file exactly as it was.
        if (scan.broken)
            throw FileError(QStringLiteral("O encadeamento de blocos de %1 está danificado; nada foi alterado").arg(path));
        // The reading handle is closed before the same path is opened for read-write.
        t.file.close();
        io::File w(path, io::OpenMode::ReadWrite);
        // p points at the header as it was read at open, so the old values below stay available
        // for the messages even after the writes.
        const char* p = t.h.bytes.constData();
        char buf[4];
        // The count at offset 6 is replaced by what the chain holds. For example, a header saying
        // 120 and a scan finding 118 gets 118 written.
        if (qint64(le32(p + 6)) != scan.records) {
            io::putLe32(buf, quint32(scan.records));
            w.write(6, buf, 4);
            done << QStringLiteral("contagem de registros do cabeçalho corrigida de %1 para %2").arg(le32(p + 6)).arg(scan.records);
        }
        // If either flag byte is set, both are cleared.
        if (p[0x14] || p[0x2A]) {
            w.write(0x14, "\0", 1);
            w.write(0x2A, "\0", 1);
            done << QStringLiteral("marca de reconstrução necessária retirada");
        }
        if (scan.freeListBad) {
            w.write(0x4D, "\0\0", 2);
            done << QStringLiteral("lista de blocos livres refeita");
        }
        // The counter is only ever raised: a largest value of 57 over a counter of 50 writes 57,
        // while a counter of 80 is left alone.
        if (hasAutoInc && maxAutoInc > qint64(le32(p + 0x49))) {
            io::putLe32(buf, quint32(maxAutoInc));
            w.write(0x49, buf, 4);
            done << QStringLiteral("contador de autoincremento corrigido de %1 para %2").arg(le32(p + 0x49)).arg(maxAutoInc);
        }
        w.close();
    }
    // The handles above are closed by now; rebuildFromData rebuilds the indexes and counters, and
    // the message says whether a primary index was involved.
    ParadoxTable table(path);
    table.rebuildFromData();
    done << (table.keyFieldCount() > 0
                 ? QStringLiteral("índice primário, índices secundários e contadores do cabeçalho refeitos a partir dos registros")
                 : QStringLiteral("índices secundários e contadores do cabeçalho refeitos a partir dos registros"));
    return done;
}

RepairOutcome repairParadoxToCopy(const QString& path, const QString& out, const CheckProgress& progress)
{
    // The suffix check runs before anything is opened or written.
    if (QFileInfo(out).suffix().compare(QLatin1String("db"), Qt::CaseInsensitive) != 0)
        throw FileError(QStringLiteral("A cópia reparada de %1 deve ser uma tabela .db; nada foi gravado").arg(path));
    // Refusing any existing family member guarantees that the cleanup below deletes only files
    // this call created.
    if (io::exists(out) || !familyOf(out).isEmpty())
        throw FileError(QStringLiteral("%1 já existe (ou arquivos da sua família); escolha outro nome. Nada foi gravado").arg(out));
    PxTableFile t;
    t.open(path);
    const TableHeader& h = t.h;
    if (h.key)
        throw FileError(QStringLiteral("A cópia reparada de uma tabela protegida por senha (%1) não está disponível; nada foi gravado").arg(path));

    // The chain first (its order is the table's), then every other block that holds records
    // and is not on the free list.
    CheckReport scratch;
    FaultSink sink(scratch);
    const PxChainScan scan = scanParadoxChain(t, sink, {}, {});
    // The larger of the blocks actually in the file and the header's block count, so blocks past
    // either limit are still tried.
    const int inFile = std::max(t.blocksInFile(), h.fileBlocks);
    std::vector<int> order = scan.order;
    // Blocks past the scan's state table, or with state 0, are appended after the chain as
    // recovery candidates.
    for (int b = 1; b <= inFile; ++b)
        if (b >= int(scan.state.size()) || scan.state[size_t(b)] == 0)
            order.push_back(b);
    // Indexed by block number from 1, hence the extra slot.
    std::vector<char> chained(size_t(inFile) + 1, 0);
    for (int b : scan.order)
        chained[size_t(b)] = 1;

    std::unique_ptr<MbFile> mb;
    // The .MB file is looked up and opened only on the first blob decode, then reused for every
    // later record.
    RecordCodec codec(h, path, [&](bool) -> MbFile& {
        if (!mb) {
            const QString mbPath = io::siblingNoCase(path, QFileInfo(path).completeBaseName() + QStringLiteral(".mb"));
            if (mbPath.isEmpty())
                throw FileError(QStringLiteral("falta o arquivo de blobs (.MB)"));
            mb = std::make_unique<MbFile>(mbPath, 0);
        }
        return *mb;
    });

    RepairOutcome outcome;
    qint64 saved = 0;
    try {
        io::Operation operation(QStringLiteral("Reparar"), {out});
        // The copy holds the table's records: its files are no more readable than the table.
        operation.limitNewFiles(io::permsFrom({path}));
        std::unique_ptr<ParadoxTable> dst;
        try {
            // The copy starts with the original's header, emptied of blocks and records.
            io::replaceFile(out, emptyHeader(h));
            // The secondary indexes go along and are rebuilt from the new table's records.
            const QFileInfo outInfo(out);
            for (const QString& member : familyOf(path)) {
                const QString suffix = QFileInfo(member).suffix();
                if (!isIndexSuffix(suffix))
                    continue;
                io::File src(member, io::OpenMode::Read);
                // Each index file is copied byte for byte under the new base name with the same
                // suffix; rebuildFromData at the end rewrites them from the copy's records.
                io::replaceFile(outInfo.absoluteDir().filePath(outInfo.completeBaseName() + QLatin1Char('.') + suffix), src.readAll());
            }
            dst = std::make_unique<ParadoxTable>(out);
            QByteArray buf, raw;
            qint64 visited = 0;
            for (int b : order) {
                ++visited;
                // A progress callback returning false aborts through FileError, which ends in the
                // family cleanup below.
                if (progress && !progress(visited, qint64(order.size())))
                    throw FileError(QStringLiteral("cópia interrompida"));
                const bool inChain = b < int(chained.size()) && chained[size_t(b)];
                const int got = readDataBlock(t, b, buf);
                // A read shorter than the 6-byte block header gives -1. A count above the block
                // capacity is treated the same way. Only chained blocks report the loss; unchained
                // candidates are skipped silently.
                const int cnt = got >= 6 ? declaredRecords(h, buf.constData()) : -1;
                if (cnt < 0 || cnt > h.capacity) {
                    if (inChain)
                        outcome.lost << QStringLiteral("bloco %1: o cabeçalho do bloco não pode ser lido; os registros dele se perderam").arg(b);
                    continue;
                }
                // Only whole records count. For example, recordSize 40 and 126 bytes read give
                // (126-6)/40 = 3; with a declared count of 5, two are logged as cut.
                const int present = std::min(cnt, std::max(0, (got - 6) / h.recordSize));
                if (present < cnt)
                    outcome.lost << QStringLiteral("bloco %1: %2 registros cortados pelo fim do arquivo").arg(b).arg(cnt - present);
                if (present > 0 && !inChain)
                    outcome.done << QStringLiteral("bloco %1, fora do encadeamento: %2 registros recuperados").arg(b).arg(present);
                for (int i = 0; i < present; ++i) {
                    raw = QByteArray(buf.constData() + 6 + qint64(i) * h.recordSize, h.recordSize);
                    const QString where = QStringLiteral("registro %1 do bloco %2").arg(i + 1).arg(b);
                    // The bytes are kept as they are; only blobs are read, to be written anew.
                    QList<Value> values;
                    for (int f = 0; f < int(h.fields.size()); ++f) {
                        const FieldDesc& fd = h.fields[size_t(f)];
                        // An unreadable field is logged and zeroed in raw, so the record is still
                        // saved with that field empty.
                        const QString why = unreadableValue(fd, raw.constData() + fd.offset);
                        if (!why.isEmpty()) {
                            outcome.lost << QStringLiteral("%1: %2; gravado vazio").arg(where, why);
                            std::memset(raw.data() + fd.offset, 0, size_t(fd.size));
                        }
                        if (!isBlobCode(fd.code)) {
                            // Non-blob fields get an empty Value, so that values stays aligned
                            // with the field index.
                            values << Value();
                            continue;
                        }
                        try {
                            values << codec.decode(raw, f);
                        } catch (const Error& e) {
                            outcome.lost << QStringLiteral("%1: o valor do campo '%2' não pode ser lido (%3); gravado vazio")
                                                .arg(where, h.fields[size_t(f)].name, e.text());
                            values << Value();
                        }
                    }
                    try {
                        // Records are inserted in order, so the first one with a given key is the
                        // one kept, and chain order decides which survives. A FileError aborts the
                        // whole copy; any other Error loses only this record.
                        dst->insertImage(raw, values);
                        ++saved;
                    } catch (const KeyViolation&) {
                        outcome.lost << QStringLiteral("%1: chave repetida; ficou o primeiro registro com essa chave").arg(where);
                    } catch (const FileError&) {
                        throw;
                    } catch (const Error& e) {
                        outcome.lost << QStringLiteral("%1: %2").arg(where, e.text());
                    }
                }
            }
            dst->rebuildFromData();
        } catch (const Error& e) {
            // The new table is closed before the operation is finished with the error text; the
            // rethrow then reaches the cleanup below.
            dst.reset();
            operation.closeAndFinish([] {}, e.text());
            throw;
        }
        operation.closeAndFinish([&] {
            dst.reset();
            // emptyHeader cleared byte 0x38; it is copied back from the original only when
            // nonzero, after the table is closed.
            if (h.bytes[0x38]) {
                io::File w(out, io::OpenMode::ReadWrite);
                w.write(0x38, h.bytes.constData() + 0x38, 1);
                w.close();
            }
        });
        // The journal made the copy all or nothing; kept, it would be an undo record whose only
        // undo is deleting the new table. A new table has nothing to undo.
        const QString journal = io::tableFile(out) + QLatin1String(io::kJournalSuffix);
        if (io::stat(journal).exists)
            io::remove(journal);
    } catch (...) {
        // Any exception removes every file of the copy's family, index copies included.
        for (const QString& file : familyOf(out))
            io::remove(file);
        throw;
    }
    // The count of saved records goes first among the done messages.
    outcome.done.prepend(QStringLiteral("%1 registros gravados em %2").arg(saved).arg(out));
    return outcome;
}

}  // namespace quillora::check
