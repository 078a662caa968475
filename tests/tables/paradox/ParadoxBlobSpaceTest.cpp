// Space in the .MB: blobs written, freed by updates and deletes and written again land in the
// room the file has, never on each other, and every one reads back. The .MB is walked here by
// its own layout, apart from the allocator (the pxlib of Debian 12 cannot open a .MB).
#include "tables/Error.h"
#include "tables/Field.h"
#include "tables/io/Journal.h"
#include "tables/paradox/ParadoxFormat.h"
#include "tables/paradox/ParadoxTable.h"
#include "tables/paradox/PxCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "tests/support/TestSupport.h"
#include "tests/tables/paradox/ParadoxTestSupport.h"

using namespace quillora;
using namespace quillora::test;
using quillora::px::le16;
using quillora::px::le32;

namespace {

constexpr qint64 kUnit = 4096;

// The blocks of a .MB as its layout gives them, walked from the first unit after the header.
struct MbWalk {
    QString fault;
    std::map<qint64, qint64> single;  // type 2: offset -> units
    std::set<qint64> shared;          // type 3
    std::vector<std::pair<qint64, qint64>> freeAreas;
};

MbWalk walkMb(const QByteArray& mb)
{
    MbWalk w;
    if (mb.size() % kUnit)
        w.fault = QStringLiteral("size %1 is not whole units").arg(mb.size());
    for (qint64 off = kUnit; off + kUnit <= mb.size() && w.fault.isEmpty();) {
        const int type = uchar(mb[off]);
        const qint64 units = type == 3 ? 1 : le16(mb.constData() + off + 1);
        if ((type != 2 && type != 3 && type != 4) || units <= 0 || off + units * kUnit > mb.size()) {
            w.fault = QStringLiteral("block of type %1, %2 units at %3").arg(type).arg(units).arg(off);
            break;
        }
        if (type == 2)
            w.single[off] = units;
        else if (type == 3)
            w.shared.insert(off);
        else
            w.freeAreas.push_back({off, units * kUnit});
        off += units * kUnit;
    }
    return w;
}

// Every descriptor of the table points at a block the walk found, with the length stored there;
// no two blobs and no free block share a byte; every blob block and slot in the file belongs to a
// record (nothing freed is lost). Returns the faults found.
QStringList checkBlobSpace(ParadoxTable& t, const QByteArray& mb)
{
    const MbWalk w = walkMb(mb);
    if (!w.fault.isEmpty())
        return {w.fault};
    QStringList faults;
    std::vector<std::pair<qint64, qint64>> areas = w.freeAreas;
    std::set<qint64> singlesUsed;
    qint64 slotsUsed = 0;
    QByteArray raw;
    for (RecordId id = t.first(); id != NoRecord; id = t.next(id)) {
        t.read(id, raw);
        for (const auto& f : t.rawFields()) {
            if (f.code < 0x0C || f.code > 0x10)
                continue;
            const char* d = raw.constData() + f.offset + f.size - 10;
            const quint32 at = le32(d), len = le32(d + 4);
            if (at == 0)
                continue;
            const qint64 off = at & 0xFFFFFF00u;
            const int index = int(at & 0xFF);
            if (index == 0xFF) {
                const auto block = w.single.find(off);
                if (block == w.single.end() || le32(mb.constData() + off + 3) != len) {
                    faults << QStringLiteral("descriptor %1 names no single blob of %2 bytes").arg(at).arg(len);
                    continue;
                }
                if (!singlesUsed.insert(off).second)
                    faults << QStringLiteral("two records point at the blob at %1").arg(off);
                areas.push_back({off, block->second * kUnit});
            } else {
                const char* e = mb.constData() + off + 12 + 5 * index;
                const qint64 chunks = uchar(e[1]);
                if (!w.shared.count(off) || index >= 64 || !uchar(e[0]) || (chunks - 1) * 16 + uchar(e[4]) != len) {
                    faults << QStringLiteral("descriptor %1 names no slot of %2 bytes").arg(at).arg(len);
                    continue;
                }
                ++slotsUsed;
                areas.push_back({off + uchar(e[0]) * 16, chunks * 16});
            }
        }
    }
    std::sort(areas.begin(), areas.end());
    for (size_t i = 1; i < areas.size(); ++i)
        if (areas[i - 1].first + areas[i - 1].second > areas[i].first)
            faults << QStringLiteral("areas at %1 and %2 overlap").arg(areas[i - 1].first).arg(areas[i].first);
    if (singlesUsed.size() != w.single.size())
        faults << QStringLiteral("%1 single blobs in the file, %2 in records").arg(w.single.size()).arg(singlesUsed.size());
    qint64 slotsInFile = 0;
    for (qint64 off : w.shared)
        for (int s = 0; s < 64; ++s)
            slotsInFile += uchar(mb[off + 12 + 5 * s]) ? 1 : 0;
    if (slotsInFile != slotsUsed)
        faults << QStringLiteral("%1 slots taken in the file, %2 in records").arg(slotsInFile).arg(slotsUsed);
    return faults;
}

// Sizes that fall on every side of the edges: the leader (10), a 16-byte chunk, the largest
// value a shared block takes (2048), and one and two units of a single blob (9 + 4087 = 4096).
const int kSizes[] = {5, 11, 16, 17, 100, 700, 2000, 2048, 2049, 4087, 4088, 9000, 30000};
constexpr int kSizeCount = int(std::size(kSizes));

QByteArray content(int record, int version, int size, bool text)
{
    QRandomGenerator rng(quint32(record) * 7919u + quint32(version) * 104729u + quint32(size));
    QByteArray b(size, Qt::Uninitialized);
    for (char& c : b)
        c = text ? char('a' + rng.bounded(26)) : char(rng.bounded(256));
    return b;
}

QList<Value> blobRow(int id, int version, int memoSize, int dataSize)
{
    return {Value::integer(id), Value::text(QString::fromLatin1(content(id, version, memoSize, true))),
            Value::bytes(content(id, version + 1000, dataSize, false))};
}

class ParadoxBlobSpace : public ::testing::Test {
protected:
    QString file(const char* name) { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(ParadoxBlobSpace, blobsFreedByUpdatesAndDeletesAreReusedAndEveryOneReadsBack)
{
    const QString path = file("blobs.db");
    const QString mbPath = file("blobs.mb");
    createParadoxTable(path, {FieldDef{QStringLiteral("Id"), ftInteger}, FieldDef{QStringLiteral("Memo"), ftMemo, 10},
                              FieldDef{QStringLiteral("Dados"), ftBlob, 10}},
                       {7, 1});
    const QList<bool> blobs{false, true, true};
    std::map<int, QList<Value>> model;  // by key, the table's order
    int nextId = 1;
    auto insert = [&](ParadoxTable& t, int version) {
        const int id = nextId++;
        const QList<Value> r = blobRow(id, version, kSizes[id % kSizeCount], kSizes[(id * 7 + 3) % kSizeCount]);
        t.insert(r, NoRecord);
        model[id] = r;
    };
    // Replaces a record's blobs; `sized` gives the new sizes from the old ones.
    auto rewrite = [&](ParadoxTable& t, int id, int version, int memoSize, int dataSize) {
        RecordId at = NoRecord;
        ASSERT_TRUE(t.findPrimaryKey({Value::integer(id)}, &at));
        const QList<Value> r = blobRow(id, version, memoSize, dataSize);
        t.update(at, r, blobs);
        model[id] = r;
    };
    auto expectSound = [&](const char* when) {
        SCOPED_TRACE(when);
        ParadoxTable t(path);
        QList<QList<Value>> expected;
        for (const auto& [id, r] : model)
            expected << r;
        EXPECT_EQ(readAll(t), expected);
        EXPECT_EQ(checkBlobSpace(t, readFile(mbPath)), QStringList());
        EXPECT_EQ(checkParadoxTable(path), QStringList());
    };

    {
        ParadoxTable t(path);
        for (int k = 0; k < 1300; ++k)
            insert(t, 0);
        t.flush();
    }
    expectSound("after the first inserts");
    const qint64 filled = QFileInfo(mbPath).size();

    // Every blob replaced by one of the same size: each goes where the one it replaces was.
    {
        ParadoxTable t(path);
        for (auto& [id, r] : std::map<int, QList<Value>>(model))
            rewrite(t, id, 1, int(r[1].asText().size()), int(r[2].asBytes().size()));
        t.flush();
    }
    EXPECT_EQ(QFileInfo(mbPath).size(), filled);
    expectSound("after rewriting every blob");

    // Inside an operation (writes held for the journal): sizes change, records go, and new ones
    // come into the space they leave.
    {
        io::Operation operation(QStringLiteral("Adicionar"), {path});
        {
            ParadoxTable t(path);
            QRandomGenerator rng(5);
            for (auto& [id, r] : std::map<int, QList<Value>>(model))
                if (id % 3 == 0)
                    rewrite(t, id, 2, kSizes[rng.bounded(kSizeCount)], kSizes[rng.bounded(kSizeCount)]);
            for (int id = 1; id < nextId; id += 4) {
                RecordId at = NoRecord;
                ASSERT_TRUE(t.findPrimaryKey({Value::integer(id)}, &at));
                t.remove(at);
                model.erase(id);
            }
            for (int k = 0; k < 300; ++k)
                insert(t, 3);
            t.flush();
        }
        EXPECT_TRUE(operation.finish());
    }
    // A quarter of the 1300 records gone, a third changed and 300 new: the new blobs went mostly
    // into the room the old ones left (the file grows by a few percent; never reusing it, by 90%).
    EXPECT_LT(QFileInfo(mbPath).size(), filled + filled / 5);
    expectSound("after changing, deleting and adding inside an operation");

    QString out, err;
    const int rc = runProgram(QStringLiteral(QUILLORA_BINARY_DIR "/bin/quillora-cli"), {QStringLiteral("check"), path}, &out, &err);
    EXPECT_EQ(rc, 0) << qPrintable(out) << qPrintable(err);
}

// A record whose descriptor points into another blob's data, at bytes that look like a shared
// block: replacing that record's value must not write into the other blob.
TEST_F(ParadoxBlobSpace, aDescriptorPointingIntoAnotherBlobFreesNothingThere)
{
    const QString path = file("alheio.db");
    createParadoxTable(path, {FieldDef{QStringLiteral("Memo"), ftBlob, 10}}, {7});
    // A blob of three units whose second unit begins with 3, the type of a shared block.
    QByteArray big(3 * kUnit - 100, 'b');
    big[kUnit - 9] = 3;
    {
        ParadoxTable t(path);
        t.insert(row({Value::bytes(big)}), NoRecord);
        t.insert(row({Value::bytes(QByteArray(100, 's'))}), NoRecord);
    }
    // The second record now names slot 5 of "the block" at unit 2, inside the big blob.
    QByteArray db = readFile(path);
    const qint64 rec2 = le16(db.constData() + 2) + 6 + 20;
    const quint32 bigAt = le32(db.constData() + rec2 - 20 + 10) & 0xFFFFFF00u;
    px::putLe32(db.data() + rec2 + 10, bigAt + quint32(kUnit) + 5);
    writeFile(path, db);
    const QByteArray mbBefore = readFile(file("alheio.mb"));
    {
        ParadoxTable t(path);
        t.update(t.atPosition(2), row({Value::bytes(QByteArray(50, 'n'))}), {true});
    }
    ParadoxTable t(path);
    EXPECT_EQ(readAll(t), (QList<QList<Value>>{{Value::bytes(big)}, {Value::bytes(QByteArray(50, 'n'))}}));
    const QByteArray mbAfter = readFile(file("alheio.mb"));
    EXPECT_EQ(mbAfter.mid(bigAt, 3 * kUnit), mbBefore.mid(bigAt, 3 * kUnit));
}

}  // namespace
