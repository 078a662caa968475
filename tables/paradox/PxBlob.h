#pragma once

#include <QByteArray>
#include <QString>

#include "tables/io/File.h"

#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillora {

// The .MB file of a Paradox table: 4 KiB units holding single blobs (type 2), blocks of up to
// 64 small blobs (type 3) and free space (type 4), behind a header unit.
class MbFile {
public:
    // The longest blob read or written. No real table comes near it and memory holds it easily;
    // past it a blob is taken for damage, so a hostile .MB or descriptor costs no more than this.
    static constexpr qint64 kMaxBlobBytes = 64 * 1024 * 1024;

    // Opens an existing file for reading; throws FileError when it is not a blob file.
    MbFile(const QString& path, quint32 key);
    // Creates an empty blob file (header unit only).
    static void create(const QString& path, quint32 key);

    // The blob a record descriptor points to; throws FileError naming the problem.
    QByteArray read(quint32 offsetIndex, quint32 length);

    void beginWrite();
    // Stores a new blob; returns the descriptor's offset|index and the modification number.
    quint32 write(const QByteArray& data, quint16* mod);
    void release(quint32 offsetIndex);
    // The header's modification counter, then every write held for the journal, go to the file.
    void flush();

    const QString& path() const { return path_; }
    // Areas in use (offset, bytes), for consistency checks.
    struct Area {
        qint64 start, size;
    };
    std::vector<Area> usedAreas();

private:
    // Chunks of 16 bytes a shared block has for data (after its slot table).
    static constexpr int kSubChunks = 256 - 0x150 / 16;

    [[noreturn]] void damaged(const QString& what) const;
    QByteArray readUnits(qint64 offset, int units);
    void writeUnits(qint64 offset, QByteArray data);
    void writeFreeHeaders(qint64 offset, qint64 units);
    qint64 takeUnits(int units);
    void addFree(qint64 offset, qint64 units);
    void removeFree(std::map<qint64, qint64>::iterator run);
    bool overlapsFree(qint64 offset, qint64 units) const;
    // Files a shared block under what it can still take, read from its unit's slot table.
    void trackShared(qint64 offset, const QByteArray& unit);
    void unfileShared(int index);
    quint32 writeShared(const QByteArray& data, int chunks);
    void scan();

    QString path_;
    io::File file_;
    quint32 key_;
    qint64 size_ = 0;
    bool writable_ = false;
    bool headerDirty_ = false;
    quint16 modCounter_ = 0;
    int threshold_ = 2048;

    // The free-space map, built by scan() when writing begins and kept by every write and
    // release, so that finding room never reads the file: a run of free units at each offset
    // (adjacent runs merged), and the same runs by size for a best fit.
    std::map<qint64, qint64> freeRuns_;
    std::set<std::pair<qint64, qint64>> freeBySize_;  // (units, offset)
    // Shared blocks (type 3) by offset, each filed in the bucket of the longest run of free
    // chunks it has while a slot is free; a full one is in no bucket. A small blob looks at no
    // more than kSubChunks buckets, whatever the number of blocks.
    struct Shared {
        qint64 offset;
        int bucket;  // longest free run, or -1
        int pos;     // its place in that bucket
    };
    std::vector<Shared> shared_;
    std::unordered_map<qint64, int> sharedAt_;
    std::array<std::vector<int>, kSubChunks + 1> buckets_;
};

}  // namespace quillora
