// Consistency checks of a Paradox family: what tests, the fuzzers and `info` ask about a table
// after writing it. They read the files on their own and never change them.
#include "tables/paradox/ParadoxFormat.h"

#include "tables/Error.h"
#include "tables/io/FileOps.h"
#include "tables/paradox/ParadoxTable.h"
#include "tables/paradox/PxBlob.h"
#include "tables/paradox/PxCodec.h"
#include "tables/paradox/PxFiles.h"
#include "tables/paradox/PxKeyText.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <numeric>

namespace quillora {

using namespace px;

// Checks a .PX file against the data blocks it should index: header fields and file size, the
// block chain and free list, then the tree from the root, then its last level against `chain`, one
// entry per data block in chain order. A negative tableStamp means no table counter is to be
// matched. Returns the problems found, empty when there are none.
QStringList checkPrimaryIndex(const QString& pxPath, const std::vector<PxIndexEntry>& chain,
                              const std::function<int(const char*, const char*)>& compare, int tableStamp,
                              const std::function<QString(QByteArrayView key)>& showKey)
{
    QStringList problems;
    io::File f;
    if (const int err = f.tryOpen(pxPath, io::OpenMode::Read); err < 0)
        return {QStringLiteral("o arquivo não abre: %1").arg(io::errorText(err))};
    const QByteArray h = readUpTo(f, 0, 0x58);
    if (h.size() < 0x58)
        return {QStringLiteral("o arquivo é menor que um cabeçalho de índice")};
    const char* p = h.constData();
    const int entrySize = le16(p);
    const int headerSize = le16(p + 2);
    const int bs = uchar(p[5]) * 1024;
    const qint64 numEntries = le32(p + 6);
    const int inUse = le16(p + 0x0A);
    const int fileBlocks = le16(p + 0x0C);
    const int first = le16(p + 0x0E);
    const int last = le16(p + 0x10);
    const int root = le16(p + 0x1E);
    const int levels = uchar(p[0x20]);
    const quint32 key = le32(p + 0x25);
    // Byte 4 must be 1, 4 or 7; an entry needs at least one key byte and must fit in a block after
    // the 6 bytes each block starts with.
    if ((p[4] != 1 && p[4] != 4 && p[4] != 7) || entrySize < 7 || bs < 1024 || entrySize > bs - 6 || headerSize < 0x58)
        return {QStringLiteral("cabeçalho de índice inválido")};
    // An entry is the key followed by two-byte fields, of which the child block and the record
    // count are read here.
    const int keySize = entrySize - 6;
    auto hex = [&](const char* k) { return QString::fromLatin1(QByteArray(k, keySize).toHex(' ')); };
    auto shown = [&](const char* k) { return showKey ? showKey(QByteArrayView(k, keySize)) : hex(k); };
    // Two keys that differ, each as the user reads it, or as bytes where they read the same.
    auto shownApart = [&](const char* a, const char* b) {
        std::pair<QString, QString> texts{shown(a), shown(b)};
        if (texts.first == texts.second)
            texts = {hex(a), hex(b)};
        return texts;
    };
    // BDE leaves the last block cut short after its entries; files of other programs may have it so.
    const qint64 whole = headerSize + qint64(fileBlocks) * bs;
    // The cut-short last block is allowed only without a table counter: with a 2048-byte header
    // and 3 blocks of 1024, whole is 5120, and a size from 4097 to 5119 passes.
    const bool cutLast = tableStamp < 0 && fileBlocks > 0 && f.size() < whole && f.size() > whole - bs;
    if (f.size() != whole && !cutLast)
        problems << QStringLiteral("%1 bytes, esperado cabeçalho + %2 blocos").arg(f.size()).arg(fileBlocks);
    if (le16(p + 0x3A) != fileBlocks)
        problems << QStringLiteral("o cabeçalho diz %1 blocos em 0x3A e %2 em 0x0C").arg(le16(p + 0x3A)).arg(fileBlocks);
    if (tableStamp >= 0 && uchar(p[0x2C]) != (tableStamp & 0xFF))
        problems << QStringLiteral("contador 0x2C (%1) diferente do da tabela (%2)").arg(int(uchar(p[0x2C]))).arg(tableStamp & 0xFF);
    auto readBlock = [&](int no, QByteArray* b) {
        // Zero-filled first, so a block that cannot be read has next pointer 0 and ends any chain
        // that reaches it.
        b->fill('\0', bs);
        if (no < 1 || no > fileBlocks || f.readSome(headerSize + qint64(no - 1) * bs, b->data(), bs) != bs)
            return false;
        if (key)
            decryptBlock(b->data(), bs, key, no);
        return true;
    };
    // The block chain and the free list cover every block once.
    std::vector<int> use(size_t(std::max(fileBlocks, 0)) + 1, 0);
    int chained = 0, prevNo = 0;
    QByteArray b;
    // Follows the next pointers from the header's first block; `use` stops the walk at a block
    // seen before or past the file.
    for (int no = first; no != 0; ) {
        if (no > fileBlocks || use[size_t(no)]) {
            problems << QStringLiteral("bloco %1: o encadeamento volta a ele ou sai do arquivo").arg(no);
            break;
        }
        use[size_t(no)] = 1;
        ++chained;
        readBlock(no, &b);
        // Each block's pointer at offset 2 must name the block before it, and the first block's
        // must be 0.
        if (le16(b.constData() + 2) != prevNo)
            problems << QStringLiteral("bloco %1: aponta para o anterior %2, esperado %3").arg(no).arg(le16(b.constData() + 2)).arg(prevNo);
        prevNo = no;
        no = le16(b.constData());
    }
    if (prevNo != last)
        problems << QStringLiteral("último bloco %1, cabeçalho diz %2").arg(prevNo).arg(last);
    if (chained != inUse)
        problems << QStringLiteral("%1 blocos encadeados, cabeçalho diz %2").arg(chained).arg(inUse);
    // The free list starts at the header's pointer at 0x4D; `guard` ends the walk after fileBlocks
    // + 1 steps whatever the pointers say.
    for (int no = le16(p + 0x4D), guard = 0; no != 0 && guard <= fileBlocks; ++guard) {
        if (no > fileBlocks || use[size_t(no)]) {
            problems << QStringLiteral("bloco %1: na lista de blocos livres, mas já usado").arg(no);
            break;
        }
        use[size_t(no)] = 2;
        readBlock(no, &b);
        no = le16(b.constData());
    }
    for (int no = 1; no <= fileBlocks; ++no)
        if (!use[size_t(no)])
            problems << QStringLiteral("bloco %1: nem encadeado nem livre").arg(no);
    // The tree from the root.
    if (chain.empty() != (levels == 0))
        problems << QStringLiteral("%1 níveis para %2 blocos de dados").arg(levels).arg(chain.size());
    std::vector<PxIndexEntry> leaves;
    qint64 entries = 0;
    // Kept apart from `use`, so that the tree reaching a block twice is seen even when the chain
    // is sound.
    std::vector<bool> inTree(use.size(), false);
    struct Summary {
        QByteArray firstKey;
        qint64 sum = 0;
        bool ok = false;
    };
    // Returns the first key of the subtree and the sum of record counts at its last level; `ok`
    // stays false for a block that is out of range, repeated, malformed or empty, so the caller
    // skips its comparisons.
    std::function<Summary(int, int)> walk = [&](int no, int depth) -> Summary {
        Summary s;
        if (no < 1 || no > fileBlocks || inTree[size_t(no)]) {
            problems << QStringLiteral("bloco %1: a árvore passa por ele de novo ou sai do arquivo").arg(no);
            return s;
        }
        inTree[size_t(no)] = true;
        if (use[size_t(no)] != 1)
            problems << QStringLiteral("bloco %1: está na árvore, mas fora do encadeamento").arg(no);
        QByteArray blk;
        readBlock(no, &blk);
        // The signed word at offset 4 is the byte offset of the last entry: with entries of 10
        // bytes, 20 means 3 entries, and a negative value means none.
        const int add = qint16(le16(blk.constData() + 4));
        const int n = add < 0 ? 0 : add / entrySize + 1;
        if (add < 0 || add % entrySize || 6 + qint64(n) * entrySize > bs) {
            problems << QStringLiteral("bloco %1: %2 bytes de entradas").arg(no).arg(add);
            return s;
        }
        entries += n;
        for (int i = 0; i < n; ++i) {
            const char* e = blk.constData() + 6 + i * entrySize;
            // Keys must rise strictly within a block, by the caller's compare.
            if (i > 0 && compare(e - entrySize, e) >= 0)
                problems << QStringLiteral("bloco %1: a entrada %2, chave %3, não vem depois da anterior, chave %4")
                                .arg(no).arg(i + 1).arg(shown(e), shown(e - entrySize));
            // Both fields are big-endian with the top bit flipped: bytes 0x80 0x05 read as 5.
            const int child = ((uchar(e[keySize]) ^ 0x80) << 8) | uchar(e[keySize + 1]);
            const int count = ((uchar(e[keySize + 2]) ^ 0x80) << 8) | uchar(e[keySize + 3]);
            const QByteArray k(e, keySize);
            // Below the last level an entry's child is another tree block; on the last level it is
            // a data block, so with one level the root's entries are the leaves.
            if (depth + 1 < levels) {
                const Summary below = walk(child, depth + 1);
                if (below.ok && below.firstKey != k) {
                    const auto [here, there] = shownApart(k.constData(), below.firstKey.constData());
                    problems << QStringLiteral("bloco %1: a entrada %2 tem a chave %3, mas o bloco %4 abaixo dela começa pela chave %5")
                                    .arg(no).arg(i + 1).arg(here, QString::number(child), there);
                }
                else if (below.ok && std::min<qint64>(below.sum, 65535) != count)
                    problems << QStringLiteral("bloco %1: a entrada %2 conta %3 registros, mas o bloco %4 abaixo dela soma %5")
                                    .arg(no).arg(i + 1).arg(count).arg(child).arg(below.sum);
                s.sum += below.sum;
            } else {
                leaves.push_back({k, child, count});
                s.sum += count;
            }
            if (i == 0)
                s.firstKey = k;
        }
        s.ok = n > 0;
        if (n == 0)
            problems << QStringLiteral("bloco %1: bloco da árvore sem entradas").arg(no);
        return s;
    };
    if (levels > 0) {
        // A tree claiming more than 16 levels is not walked at all, which bounds the recursion.
        if (levels > 16)
            problems << QStringLiteral("%1 níveis na árvore").arg(levels);
        else
            walk(root, 0);
        // Only blocks in the chain are expected in the tree; free blocks are not.
        for (int no = 1; no <= fileBlocks; ++no)
            if (use[size_t(no)] == 1 && !inTree[size_t(no)])
                problems << QStringLiteral("bloco %1: encadeado, mas fora da árvore").arg(no);
    }
    if (entries != numEntries)
        problems << QStringLiteral("%1 entradas na árvore, cabeçalho diz %2").arg(entries).arg(numEntries);
    if (leaves.size() != chain.size())
        problems << QStringLiteral("%1 entradas no último nível da árvore para %2 blocos de dados").arg(leaves.size()).arg(chain.size());
    // The first entry that differs: later ones usually differ only because of it.
    for (size_t i = 0; i < std::min(leaves.size(), chain.size()); ++i) {
        const PxIndexEntry& found = leaves[i];
        const PxIndexEntry& wanted = chain[i];
        // A key shorter than the index's, as from a block whose record was not read, is shown as
        // incomplete rather than compared byte by byte.
        const QByteArray wantedKey = wanted.key.left(keySize);
        if (found.block != wanted.block) {
            problems << QStringLiteral("entrada %1: aponta para o bloco de dados %2, esperado o bloco %3").arg(i + 1).arg(found.block).arg(wanted.block);
        } else if (found.key != wantedKey) {
            const auto [foundText, wantedText] = wantedKey.size() == keySize
                                                     ? shownApart(found.key.constData(), wantedKey.constData())
                                                     : std::pair{shown(found.key.constData()), QStringLiteral("(incompleta)")};
            problems << QStringLiteral("entrada %1: tem a chave %2, mas o bloco de dados %3 começa pela chave %4")
                            .arg(i + 1).arg(foundText, QString::number(found.block), wantedText);
        } else if (found.count != wanted.count) {
            problems << QStringLiteral("entrada %1: conta %2 registros no bloco de dados %3, que tem %4")
                            .arg(i + 1).arg(found.count).arg(found.block).arg(wanted.count);
        } else {
            continue;
        }
        break;
    }
    return problems;
}

QStringList checkParadoxTable(const QString& path)
{
    QStringList problems;
    std::unique_ptr<ParadoxTable> t;
    try {
        t = std::make_unique<ParadoxTable>(path);
    } catch (const Error& e) {
        return {e.text()};
    }
    io::File f(path, io::OpenMode::Read);
    const QByteArray h = readUpTo(f, 0, 0x60);
    const char* p = h.constData();
    const int headerSize = le16(p + 2);
    const int bs = uchar(p[5]) * 1024;
    const int fileBlocks = le16(p + 0x0C);
    const int recordSize = le16(p);
    // Unlike the index, the table must be exactly header plus blocks.
    if (f.size() != headerSize + qint64(fileBlocks) * bs)
        problems << QStringLiteral("tamanho do arquivo %1 não é cabeçalho + %2 blocos").arg(f.size()).arg(fileBlocks);
    // Chain: counts, prev pointers, physical blocks used once.
    std::vector<int> use(size_t(fileBlocks) + 1, 0);
    qint64 records = 0;
    int chainLength = 0;
    int prevBlock = 0;
    std::vector<std::pair<int, int>> chain;  // block, count
    // The walk stops at pointer 0, at a block past the file, or at a block already seen; no
    // separate message names a loop, and prevBlock is then the last block reached.
    for (int b = le16(p + 0x0E); b != 0 && b <= fileBlocks && !use[size_t(b)]; ) {
        use[size_t(b)] = 1;
        QByteArray bh(bs, '\0');
        f.readSome(headerSize + qint64(b - 1) * bs, bh.data(), bs);
        if (t->isEncrypted())
            decryptBlock(bh.data(), bs, le32(p + (uchar(p[0x39]) >= 5 ? 0x5C : 0x25)), b);
        // Records in the block from the signed offset of the last one: with 20-byte records, 40
        // gives 3 and -20 gives 0, reported as empty.
        const int cnt = qint16(le16(bh.constData() + 4)) / recordSize + 1;
        if (le16(bh.constData() + 2) != prevBlock)
            problems << QStringLiteral("bloco %1 aponta para o anterior %2, esperado %3").arg(b).arg(le16(bh.constData() + 2)).arg(prevBlock);
        if (cnt <= 0)
            problems << QStringLiteral("bloco %1 vazio no encadeamento").arg(b);
        records += cnt;
        ++chainLength;
        chain.emplace_back(b, cnt);
        prevBlock = b;
        b = le16(bh.constData());
    }
    if (prevBlock != le16(p + 0x10))
        problems << QStringLiteral("último bloco %1, cabeçalho diz %2").arg(prevBlock).arg(le16(p + 0x10));
    if (records != qint64(le32(p + 6)))
        problems << QStringLiteral("%1 registros nos blocos, cabeçalho diz %2").arg(records).arg(le32(p + 6));
    if (chainLength != le16(p + 0x0A))
        problems << QStringLiteral("%1 blocos em uso, cabeçalho diz %2").arg(chainLength).arg(le16(p + 0x0A));
    // Only the next pointer, the first two bytes, is read from each free block.
    for (int b = le16(p + 0x4D), guard = 0; b != 0 && guard <= fileBlocks; ++guard) {
        if (b > fileBlocks || use[size_t(b)]) {
            problems << QStringLiteral("lista livre passa pelo bloco %1 já usado").arg(b);
            break;
        }
        use[size_t(b)] = 2;
        char nb[2] = {0, 0};
        f.readSome(headerSize + qint64(b - 1) * bs, nb, 2);
        b = le16(nb);
    }
    // Blocks neither chained nor free are reported only for tables that are not encrypted.
    for (int b = 1; b <= fileBlocks; ++b)
        if (!use[size_t(b)] && !t->isEncrypted())
            problems << QStringLiteral("bloco %1 nem encadeado nem livre").arg(b);
    // Key order and the primary index.
    if (t->keyFieldCount() > 0) {
        QByteArray prev, cur;
        const auto& fs = t->rawFields();
        int keySize = 0;
        for (int i = 0; i < t->keyFieldCount(); ++i)
            keySize += fs[size_t(i)].size;
        bool known = true;
        const Collation* coll = Collation::forSortOrder(t->sortOrderId(), uchar(p[0x29]), &known);
        // Compares two whole records field by field at the fields' offsets; fields of code 1 go
        // through the table's collation, all others byte by byte.
        auto cmp = [&](const QByteArray& a, const QByteArray& b) {
            for (int i = 0; i < t->keyFieldCount(); ++i) {
                const auto& fd = fs[size_t(i)];
                const int r = fd.code == 1 ? coll->compare(a.constData() + fd.offset, fd.size, b.constData() + fd.offset, fd.size)
                                           : std::memcmp(a.constData() + fd.offset, b.constData() + fd.offset, size_t(fd.size));
                if (r)
                    return r;
            }
            return 0;
        };
        qint64 n = 0;
        for (RecordId id = t->first(); id != NoRecord; id = t->next(id), ++n) {
            t->read(id, cur);
            // Keys must rise strictly through the records in table order; only the first record
            // out of order is reported.
            if (!prev.isEmpty() && cmp(prev, cur) >= 0) {
                problems << QStringLiteral("registro %1 fora da ordem da chave").arg(n + 1);
                break;
            }
            prev = cur;
        }
        // The .PX is looked up beside the table with its name's case ignored.
        const QString pxPath = io::siblingNoCase(path, QFileInfo(path).completeBaseName() + QStringLiteral(".px"));
        if (pxPath.isEmpty()) {
            problems << QStringLiteral("tabela com chave sem .PX");
        } else {
            // For each chained block, the first keySize bytes of the record with id block << 16,
            // with its block number and count: the leaf entry the index should hold for that
            // block.
            std::vector<PxIndexEntry> blocks;
            for (const auto& [block, count] : chain) {
                QByteArray rec;
                if (count > 0)
                    t->read(RecordId(block) << 16, rec);
                blocks.push_back({rec.left(keySize), block, count});
            }
            // Keys here are bare key bytes with the fields packed one after another, so offsets
            // accumulate instead of coming from the record layout.
            auto keyCmp = [&](const char* a, const char* b) {
                for (int i = 0, at = 0; i < t->keyFieldCount(); ++i) {
                    const auto& fd = fs[size_t(i)];
                    const int r = fd.code == 1 ? coll->compare(a + at, fd.size, b + at, fd.size)
                                               : std::memcmp(a + at, b + at, size_t(fd.size));
                    if (r)
                        return r;
                    at += fd.size;
                }
                return 0;
            };
            std::vector<int> keyFields(size_t(t->keyFieldCount()));
            std::iota(keyFields.begin(), keyFields.end(), 0);
            // Shows a key as the user reads it, formatting key fields 0 to n-1 from the table's
            // own values.
            auto showKey = [&](QByteArrayView key) {
                return keyText(fs, keyFields, key, [&](const QByteArray& rec, int field) { return t->value(rec, field); });
            };
            const QString pxName = QFileInfo(pxPath).fileName();
            // The table's byte at 0x2D is passed as a counter of 0 to 255, so the index's byte at
            // 0x2C must match it and its last block may not be cut short.
            for (const QString& problem : checkPrimaryIndex(pxPath, blocks, keyCmp, uchar(h[0x2D]), showKey))
                problems << QStringLiteral("%1: %2").arg(pxName, problem);
        }
        problems << checkSecondaryIndexes(path);
    }
    // Blobs: every descriptor readable, no two allocations overlapping.
    bool hasBlobs = false;
    // Field codes 0x0C to 0x10 are the ones treated as kept in the .MB.
    for (const auto& fd : t->rawFields())
        hasBlobs = hasBlobs || (fd.code >= 0x0C && fd.code <= 0x10);
    const QString mbPath = io::siblingNoCase(path, QFileInfo(path).completeBaseName() + QStringLiteral(".mb"));
    if (hasBlobs && !mbPath.isEmpty()) {
        try {
            QByteArray raw;
            // Reading every value of every record makes each blob descriptor be resolved, so a bad
            // one throws and is reported by the catch below.
            for (RecordId id = t->first(); id != NoRecord; id = t->next(id)) {
                t->read(id, raw);
                for (int i = 0; i < int(t->rawFields().size()); ++i)
                    (void)t->value(raw, i);
            }
            // The same key location as for the table's blocks.
            const quint32 key = t->isEncrypted() ? le32(p + (uchar(p[0x39]) >= 5 ? 0x5C : 0x25)) : 0;
            MbFile mb(mbPath, key);
            auto areas = mb.usedAreas();
            // Sorted by start, each area must end at or before the next begins: one at 100 of 50
            // bytes and the next at 140 overlap, reported at 140.
            std::sort(areas.begin(), areas.end(), [](const MbFile::Area& a, const MbFile::Area& b) { return a.start < b.start; });
            for (size_t i = 1; i < areas.size(); ++i)
                if (areas[i - 1].start + areas[i - 1].size > areas[i].start)
                    problems << QStringLiteral("alocações do .MB se sobrepõem na posição %1").arg(areas[i].start);
        } catch (const Error& e) {
            problems << e.text();
        }
    }
    return problems;
}

}  // namespace quillora
