/*
 * Compares a dBase table's indexes, the production .mdx tags and the sibling .ndx, with its
 * records, and adds every fault found to a CheckReport. IndexChecker::gather reads the table
 * header, checks each index header and walks each tree with IndexTreeWalk, keeping the entries of
 * every index it could walk. IndexChecker::compare then opens the table, gets each index's
 * record-key function and checks the entries on their own. It then reads each record once and
 * checks it against every index still in play. Faults about single records are listed up to
 * kListedPerIndex per index, and the rest are summed in one closing fault.
 */
#include "tables/check/DbaseIndexCheck.h"

#include "tables/Error.h"
#include "tables/check/DbaseIndexTree.h"
#include "tables/dbase/DbaseHeader.h"
#include "tables/dbase/DbaseIndexFiles.h"
#include "tables/dbase/DbaseIndexKeys.h"
#include "tables/dbase/DbaseTable.h"
#include "tables/io/Endian.h"
#include "tables/io/File.h"

#include <QFileInfo>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace quillora::check {

namespace {

using dbase::DbaseHeader;
using dbase::DbaseTagInfo;

// Faults about records listed per index before the rest are only counted.
constexpr int kListedPerIndex = 20;

// One index (an .mdx tag or the .ndx) being compared with the records.
struct IndexUnderCheck {
    // The tag comes from readMdxTags for an .mdx or from readNdxHeader for the .ndx; its key
    // length, type, descending, unique and FOR fields drive every check below.
    DbaseTagInfo tag;
    QString file;   // path of the index file
    QString where;  // "tag NAME" for an .mdx tag, empty for an .ndx
    bool ndx = false;
    dbase::IndexKeys entries;
    // Sized count_ + 1 by checkEntries, so a record number indexes it directly and slot 0 stays
    // unused.
    std::vector<qint32> entryOf;  // by record number: its entry, -1 when absent
    // Order bytes of every entry of a unique index, so a record missing from it can be excused
    // when its key is already held by another record.
    std::unordered_set<std::string> uniqueOrders;
    dbase::DbaseIndexUpkeep::RecordKey recordKey;
    // Set by walk before the tree is walked; checkEntries and checkRecord compare keys through it
    // as well.
    IndexTreeWalk::KeyOrder order;
    // listed counts the record faults reported by name, and unlisted counts those past the limit.
    int listed = 0;
    qint64 unlisted = 0;
};

// Prefixes the index's place, so that "tag A" with rest "registro 5" gives "tag A, registro 5";
// for an .ndx the rest is returned alone.
QString place(const IndexUnderCheck& ix, const QString& rest)
{
    if (ix.where.isEmpty())
        return rest;
    return rest.isEmpty() ? ix.where : ix.where + QStringLiteral(", ") + rest;
}

// Reads 8 little-endian bytes as the bit pattern of an IEEE double.
double leDouble(const char* p)
{
    return std::bit_cast<double>(io::le64(p));
}

// The order of a key as the file stores it.
IndexTreeWalk::KeyOrder keyOrder(const DbaseHeader& head, const DbaseTagInfo& tag, bool ndx)
{
    const int length = tag.keyLength;
    if (tag.keyType == 'C') {
        const Collation* collation = head.collation;
        // With no collation, or a byte-order one, character keys sort as their raw bytes;
        // otherwise each key is mapped to the collation's sort key, so comparing the returned
        // bytes follows the stored order.
        if (!collation || collation->isByteOrder())
            return [length](const char* key) { return QByteArray(key, length); };
        return [length, collation](const char* key) { return collation->sortKey(QByteArrayView(key, length)); };
    }
    // A non-date numeric key in an .mdx is decoded by mdxNumberValue; dates in an .mdx and every
    // non-character .ndx key are read as little-endian doubles. Either way the value becomes order
    // bytes that compare as the numbers do.
    if (!ndx && tag.keyType != 'D')
        return [](const char* key) {
            QByteArray out;
            dbase::appendOrderedDouble(out, dbase::mdxNumberValue(key));
            return out;
        };
    return [](const char* key) {
        QByteArray out;
        dbase::appendOrderedDouble(out, leDouble(key));
        return out;
    };
}

// Drops trailing spaces and NULs, so "AB  " and "AB\0" both give "AB"; used for display and for
// the padding-tolerant comparison in checkRecord.
QByteArray trimmedKey(QByteArrayView key)
{
    qsizetype n = key.size();
    while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\0'))
        --n;
    return key.first(n).toByteArray();
}

QString shownKey(const DbaseTagInfo& tag, QByteArrayView key, const QByteArray& order)
{
    if (tag.keyType == 'C')
        return QStringLiteral("\"%1\"").arg(QString::fromLatin1(trimmedKey(key)));
    // The order bytes of a number, back to the number.
    quint64 bits = 0;
    // Reads up to the first 8 order bytes as a big-endian integer.
    for (int i = 0; i < 8 && i < order.size(); ++i)
        bits = (bits << 8) | uchar(order[i]);
    // A set top bit is cleared; otherwise every bit is inverted. For example, 0xBFF0000000000000
    // becomes 0x3FF0000000000000, which is 1.0.
    bits = (bits >> 63) ? (bits & ~(quint64(1) << 63)) : ~bits;
    // Fifteen significant digits, enough to tell apart the numbers the keys hold without long
    // binary tails.
    return QString::number(std::bit_cast<double>(bits), 'g', 15);
}

class IndexChecker {
public:
    // The report is held by reference and must outlive the checker.
    IndexChecker(const QString& path, CheckReport& report) : path_(path), report_(report) {}

    // Finds the indexes and walks their trees; false when there is nothing to compare.
    bool gather()
    {
        io::File file;
        // A table that cannot be opened gets no index comparison here.
        if (file.tryOpen(path_, io::OpenMode::Read) < 0)
            return false;
        try {
            head_ = dbase::readDbaseHeader(file, path_, QString());
        } catch (const Error&) {
            return false;  // the header check names it
        }
        // Records past the lesser of the header count and the available count are neither read nor
        // accepted as targets of entries.
        count_ = std::min(head_.count, head_.available);
        gatherMdx();
        gatherNdx();
        // gather must run before compare, which uses head_, count_ and indexes_ as filled here.
        return !indexes_.empty();
    }

    // Returns false only when the progress callback asks to stop; faults alone still give true.
    bool compare(const CheckProgress& progress, qint64 done, qint64 total)
    {
        std::unique_ptr<dbase::DbaseTable> table;
        try {
            table = std::make_unique<dbase::DbaseTable>(path_);
        } catch (const Error& e) {
            // When the table cannot be opened, each gathered index gets one minor fault and no
            // record is compared.
            for (const IndexUnderCheck& ix : indexes_)
                add(ix.file, ix.where, QStringLiteral("não pôde ser comparado com os registros: %1").arg(e.text()), true);
            return true;
        }
        std::vector<IndexUnderCheck*> live;
        for (IndexUnderCheck& ix : indexes_) {
            try {
                // An index whose key cannot be computed is reported and left out of live, so
                // neither its entries nor the records are checked against it.
                ix.recordKey = table->indexUpkeep().recordKey(ix.tag, ix.ndx);
            } catch (const Error& e) {
                add(ix.file, ix.where, QStringLiteral("não pode ser verificado: %1").arg(e.text()), true);
                continue;
            }
            checkEntries(ix);
            live.push_back(&ix);
        }
        if (live.empty())
            return true;
        QByteArray raw, key, order;
        for (qint64 rec = 1; rec <= count_; ++rec) {
            // The callback is polled once every 16384 records, at position done + rec of total.
            if (progress && (rec & 0x3FFF) == 0 && !progress(done + rec, total))
                return false;
            table->read(rec, raw);
            for (IndexUnderCheck* ix : live)
                checkRecord(*ix, rec, raw, key, order);
        }
        // One closing fault per index gives the count of record faults left unlisted.
        for (IndexUnderCheck* ix : live)
            if (ix->unlisted > 0)
                add(ix->file, ix->where, QStringLiteral("mais %1 falhas neste índice").arg(ix->unlisted));
        return true;
    }

private:
    void add(const QString& file, const QString& where, const QString& text, bool minor = false)
    {
        // The minor flag marks faults that do not make the index unusable, such as an index that
        // could not be checked.
        report_.faults.push_back(Fault{file, where, text, false, minor});
    }

    void addRecordFault(IndexUnderCheck& ix, const QString& where, const QString& text)
    {
        // The first kListedPerIndex record faults of an index are reported by name; later ones
        // only raise the unlisted count.
        if (ix.listed < kListedPerIndex) {
            ++ix.listed;
            add(ix.file, place(ix, where), text);
        } else {
            ++ix.unlisted;
        }
    }

    void gatherMdx()
    {
        const QString mdx = dbase::siblingFile(path_, QStringLiteral("mdx"));
        if (mdx.isEmpty()) {
            // With no .mdx beside the table, a nonzero header byte 28 is reported as the
            // production-index flag pointing at a missing file.
            if (head_.bytes.size() > 28 && head_.bytes[28] != 0) {
                const QFileInfo info(path_);
                add(path_, QStringLiteral("cabeçalho"),
                    QStringLiteral("o cabeçalho indica um índice de produção, mas %1.mdx não existe (dBase e o BDE "
                                   "recusam abrir a tabela)")
                        .arg(info.completeBaseName()));
            }
            return;
        }
        io::File file;
        if (const int err = file.tryOpen(mdx, io::OpenMode::Read); err < 0) {
            add(mdx, QString(), QStringLiteral("não foi possível abrir: %1").arg(io::errorText(err)));
            return;
        }
        QList<DbaseTagInfo> tags;
        try {
            // The tag list is read before the raw header so that a header readMdxTags rejects
            // stops the .mdx check with its own message.
            tags = dbase::readMdxTags(mdx);
        } catch (const Error& e) {
            add(mdx, QStringLiteral("cabeçalho"), e.text());
            return;
        }
        char h[48];
        file.read(0, h, 48);
        // The owner name is the 16 bytes from offset 4, cut at the first NUL and trimmed of
        // spaces.
        const QByteArray owner = QByteArray(h + 4, 16).left(int(qstrnlen(h + 4, 16))).trimmed();
        const QByteArray base = QFileInfo(path_).completeBaseName().toLatin1();
        // The name field is short: a long table name is kept cut.
        if (!owner.isEmpty() && !QString::fromLatin1(base).startsWith(QString::fromLatin1(owner), Qt::CaseInsensitive))
            add(mdx, QStringLiteral("cabeçalho"),
                QStringLiteral("o índice foi feito para a tabela %1, não para %2")
                    .arg(QString::fromLatin1(owner), QString::fromLatin1(base)),
                true);
        const qint64 pages = file.size() / 512;
        // The header's page count at offset 32 is compared with the file length in 512-byte pages;
        // a larger count means the file was cut.
        if (qint64(io::le32(h + 32)) > pages)
            add(mdx, QStringLiteral("cabeçalho"),
                QStringLiteral("o cabeçalho conta %1 páginas, mas o arquivo tem %2 (arquivo truncado)")
                    .arg(io::le32(h + 32))
                    .arg(pages));
        // Node size in bytes, from offset 22, used for every tag's tree.
        const qint64 blockSize = io::le16(h + 22);
        // Tag entries of 32 bytes (dBase IV) or 48 (level 7): the tags' own pages are alike.
        if (uchar(h[26]) != 32 && uchar(h[26]) != 48) {
            for (const DbaseTagInfo& tag : tags)
                add(mdx, QStringLiteral("tag %1").arg(tag.name),
                    QStringLiteral("não pode ser verificada: entradas de tag de %1 bytes").arg(uchar(h[26])), true);
            return;
        }
        // Accepted node sizes are multiples of 512 from 512 to 16384; any other size stops the
        // check of every tag.
        if (blockSize < 512 || blockSize > 32 * 512 || blockSize % 512 != 0) {
            add(mdx, QStringLiteral("cabeçalho"), QStringLiteral("tamanho de bloco %1 inválido").arg(blockSize));
            return;
        }
        for (const DbaseTagInfo& tag : tags) {
            IndexUnderCheck ix;
            ix.tag = tag;
            ix.file = mdx;
            ix.where = QStringLiteral("tag %1").arg(tag.name);
            char th[20];
            // The tag header at page headerPage gives the root page at offset 0 and the item
            // length at offset 18.
            file.read(qint64(tag.headerPage) * 512, th, 20);  // readMdxTags read this far already
            IndexTreeLayout layout;
            layout.mdx = true;
            layout.root = io::le32(th);
            layout.nodeSize = blockSize;
            layout.keyLength = tag.keyLength;
            layout.itemLength = io::le16(th + 18);
            // An item must hold the key plus 4 bytes, and one item plus 8 bytes must fit in a
            // node: with 10-byte keys and 512-byte nodes the item length must be from 14 to 504. A
            // tag that fails is skipped and the others go on.
            if (layout.itemLength < 4 + tag.keyLength || 8 + layout.itemLength > blockSize) {
                add(mdx, ix.where, QStringLiteral("tamanho de item %1 inválido para chaves de %2 bytes")
                                       .arg(layout.itemLength)
                                       .arg(tag.keyLength));
                continue;
            }
            walk(file, layout, ix);
        }
    }

    void gatherNdx()
    {
        const QString ndx = dbase::siblingFile(path_, QStringLiteral("ndx"));
        // A stale .ndx is reported even when there is no current .ndx to check.
        const QString stale = dbase::staleNdxFile(path_);
        if (!stale.isEmpty())
            add(stale, QString(),
                QStringLiteral("índice marcado como desatualizado (uma gravação não terminou); o reparo o reconstrói"));
        if (ndx.isEmpty())
            return;
        io::File file;
        if (const int err = file.tryOpen(ndx, io::OpenMode::Read); err < 0) {
            add(ndx, QString(), QStringLiteral("não foi possível abrir: %1").arg(io::errorText(err)));
            return;
        }
        IndexUnderCheck ix;
        ix.ndx = true;
        ix.file = ndx;
        try {
            ix.tag = dbase::readNdxHeader(ndx);
        } catch (const Error& e) {
            add(ndx, QStringLiteral("cabeçalho"), e.text());
            return;
        }
        char h[20];
        file.read(0, h, 20);
        const qint64 blocks = file.size() / 512;
        // The block count at offset 4 is compared with the file length in 512-byte blocks.
        if (qint64(io::le32(h + 4)) > blocks)
            add(ndx, QStringLiteral("cabeçalho"),
                QStringLiteral("o cabeçalho conta %1 blocos, mas o arquivo tem %2 (arquivo truncado)")
                    .arg(io::le32(h + 4))
                    .arg(blocks));
        IndexTreeLayout layout;
        layout.root = io::le32(h);
        layout.keyLength = ix.tag.keyLength;
        layout.itemLength = io::le16(h + 18);
        // Within a 512-byte block an item must hold the key plus 8 bytes and leave 4 bytes over:
        // 10-byte keys need an item length from 18 to 508.
        if (layout.itemLength < 8 + ix.tag.keyLength || 4 + layout.itemLength > 512) {
            add(ndx, QStringLiteral("cabeçalho"), QStringLiteral("tamanho de grupo %1 inválido para chaves de %2 bytes")
                                                      .arg(layout.itemLength)
                                                      .arg(ix.tag.keyLength));
            return;
        }
        walk(file, layout, ix);
    }

    void walk(const io::File& file, const IndexTreeLayout& layout, IndexUnderCheck& ix)
    {
        ix.order = keyOrder(head_, ix.tag, ix.ndx);
        // Descending tags are passed on, so the tree walk checks order in the stored direction.
        IndexTreeWalk tree(file, layout, ix.order, ix.tag.descending);
        tree.run();
        // Tree faults are placed under the index's own place, such as "tag A, ...".
        for (const TreeFault& f : tree.faults())
            add(ix.file, place(ix, f.place), f.text);
        ix.entries = tree.takeEntries();
        // ix is moved into indexes_, so only the stored copy is used after this point.
        indexes_.push_back(std::move(ix));
    }

    // The entries alone: records in range and listed once, keys in order, equal keys in the order
    // of their records (dBase puts a record after the others of its key, and the upkeep of every
    // program that searches by key and record number counts on it).
    void checkEntries(IndexUnderCheck& ix)
    {
        // Every slot starts at -1, meaning the record has no entry.
        ix.entryOf.assign(size_t(count_ + 1), -1);
        QByteArray prior, order;
        const int length = ix.tag.keyLength;
        for (qsizetype i = 0; i < ix.entries.size(); ++i) {
            const quint32 rec = ix.entries.records[size_t(i)];
            order = ix.order(ix.entries.key(i));
            if (i > 0) {
                // Equal neighbours pass in either direction; ties are then sorted out by the
                // unique and record-order tests.
                const bool ordered = ix.tag.descending ? order <= prior : prior <= order;
                const quint32 priorRec = ix.entries.records[size_t(i - 1)];
                // The tests exclude each other, so an out-of-order key is not also reported as a
                // repeat.
                if (!ordered)
                    addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                                   QStringLiteral("chave %1 fora de ordem (posição %2 do índice)")
                                       .arg(shownKey(ix.tag, QByteArrayView(ix.entries.key(i), length), order),
                                            QString::number(i + 1)));
                else if (ix.tag.unique && order == prior)
                    addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                                   QStringLiteral("chave %1 repetida num índice único")
                                       .arg(shownKey(ix.tag, QByteArrayView(ix.entries.key(i), length), order)));
                else if (order == prior && rec < priorRec)
                    addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                                   QStringLiteral("chave %1 vem depois da mesma chave do registro %2 (chaves iguais "
                                                  "ficam na ordem dos registros; posição %3 do índice)")
                                       .arg(shownKey(ix.tag, QByteArrayView(ix.entries.key(i), length), order),
                                            QString::number(priorRec), QString::number(i + 1)));
            }
            // Inserted after the comparison, so an entry never excuses itself.
            if (ix.tag.unique)
                ix.uniqueOrders.insert(order.toStdString());
            // prior takes this entry's order, and the old prior buffer is overwritten on the next
            // pass.
            prior.swap(order);
            // An out-of-range record still sets prior for the ordering test, but takes no slot in
            // entryOf.
            if (rec < 1 || qint64(rec) > count_) {
                addRecordFault(ix, QStringLiteral("posição %1").arg(i + 1),
                               QStringLiteral("aponta para o registro %1, que a tabela não tem (%2 registros)")
                                   .arg(rec)
                                   .arg(count_));
                continue;
            }
            qint32& at = ix.entryOf[rec];
            // The first position is kept: record 7 at positions 3 and 9 is reported as "posições 3
            // e 9", and checkRecord compares against position 3.
            if (at >= 0)
                addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                               QStringLiteral("aparece duas vezes no índice (posições %1 e %2)").arg(at + 1).arg(i + 1));
            else
                at = qint32(i);
        }
    }

    void checkRecord(IndexUnderCheck& ix, qint64 rec, const QByteArray& raw, QByteArray& key, QByteArray& order)
    {
        bool member = true;
        try {
            // recordKey fills key and order for this record and returns false when the record does
            // not belong in the index.
            member = ix.recordKey(rec, raw, key, order);
        } catch (const Error& e) {
            addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                           QStringLiteral("a chave não pode ser calculada: %1").arg(e.text()));
            return;
        }
        const qint32 at = ix.entryOf[size_t(rec)];
        if (!member) {
            if (at >= 0)
                addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                               QStringLiteral("está no índice, mas não atende à condição FOR (%1)")
                                   .arg(ix.tag.forExpression));
            return;
        }
        if (at < 0) {
            // Here the record is absent but its key is already in the unique index, as the first
            // record of that key must be.
            if (ix.tag.unique && ix.uniqueOrders.count(order.toStdString()))
                return;  // a unique index keeps only the first record of a key
            addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                           QStringLiteral("não está no índice (chave %1)").arg(shownKey(ix.tag, key, order)));
            return;
        }
        const QByteArrayView stored(ix.entries.key(at), ix.tag.keyLength);
        // Byte-equal keys are accepted at once, before the slower tolerant comparison below.
        if (key.size() == stored.size() && std::memcmp(key.constData(), stored.data(), size_t(key.size())) == 0)
            return;
        // Other programs pad differently, and write the digit count of numbers their own way.
        const bool same = ix.tag.keyType == 'C' ? trimmedKey(stored) == trimmedKey(key) : ix.order(stored.data()) == order;
        if (!same)
            addRecordFault(ix, QStringLiteral("registro %1").arg(rec),
                           QStringLiteral("a chave no índice é %1, mas o registro dá %2")
                               .arg(shownKey(ix.tag, stored, ix.order(stored.data())), shownKey(ix.tag, key, order)));
    }

    QString path_;
    CheckReport& report_;
    DbaseHeader head_;
    // The lesser of the header record count and the available count, taken from head_ in gather.
    qint64 count_ = 0;
    std::vector<IndexUnderCheck> indexes_;
};

}  // namespace

int dbaseIndexPasses(const QString& path)
{
    // Looks only for sibling files, so a table with none needs no index pass.
    const bool any = !dbase::siblingFile(path, QStringLiteral("mdx")).isEmpty()
                     || !dbase::siblingFile(path, QStringLiteral("ndx")).isEmpty();
    return any ? 1 : 0;
}

// Returns true when there is nothing to compare (no readable header or no index) and false only
// when progress asked to stop.
bool checkDbaseIndexes(const QString& path, CheckReport& report, const CheckProgress& progress, qint64 done,
                       qint64 total)
{
    IndexChecker checker(path, report);
    if (!checker.gather())
        return true;
    return checker.compare(progress, done, total);
}

}  // namespace quillora::check
