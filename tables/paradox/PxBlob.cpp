/*
 * Reads and writes the blob file as 4096-byte units, and readUnits and writeUnits encrypt or
 * decrypt whole units with the table key when it is nonzero. A descriptor packs a unit-aligned
 * offset in its upper 24 bits. Its low byte is either 0xFF, for a single-blob block (type 2), or a
 * slot number in a shared block (type 3). Reading needs only the constructor; the first write or
 * release calls beginWrite, which reopens the file read-write and walks every block once to build
 * the free-run maps and the shared-block buckets. write and release keep those maps current, and
 * flush stores the bumped modification counter in the header unit.
 */
#include "tables/paradox/PxBlob.h"

#include "tables/Error.h"
#include "tables/paradox/PxCodec.h"

#include <algorithm>
#include <cstring>

namespace quillora {

using namespace px;

namespace {
// Blocks and the header occupy whole units of this size, so offsets are multiples of it and the
// low 8 bits of a descriptor stay free for the index.
constexpr int kUnit = 4096;
// Slot entries in a shared block are 5 bytes each from byte 12, so the table ends at 12 + 64*5 =
// 332, below kSubDataStart.
constexpr int kSlots = 64;
// First data byte of a shared block, chunk 21 (0x150/16); lower chunks hold the header and slot
// table, so only chunks 21 through 255 are allocated.
constexpr int kSubDataStart = 0x150;
}  // namespace

// Validates the header unit: the file must hold at least one unit and its first byte must be 0.
// The counter at byte 3 seeds later writes. The value at 0x13 replaces the 2048 default threshold
// only when it lies in 1..4095, so a zero or oversized field keeps the default.
MbFile::MbFile(const QString& path, quint32 key) : path_(path), key_(key)
{
    if (const int err = file_.tryOpen(path, io::OpenMode::Read); err < 0)
        throw FileError(QStringLiteral("Não foi possível abrir o arquivo de blobs %1: %2").arg(path, io::errorText(err)));
    size_ = file_.size();
    if (size_ < kUnit)
        damaged(QStringLiteral("arquivo menor que o cabeçalho"));
    const QByteArray h = readUnits(0, 1);
    if (h[0] != 0)
        damaged(QStringLiteral("cabeçalho de tipo %1").arg(int(uchar(h[0]))));
    modCounter_ = le16(h.constData() + 3);
    const int t = le16(h.constData() + 0x13);
    if (t > 0 && t < kUnit)
        threshold_ = t;
}

// No MbFile exists yet, so the header is encrypted here directly instead of through writeUnits.
void MbFile::create(const QString& path, quint32 key)
{
    QByteArray h(kUnit, '\0');
    char* p = h.data();
    putLe16(p + 1, 1);
    putLe16(p + 3, 1);
    const char magic[] = {char(0x82), 0x73, 0x02, 0x00, 0x29, 0x00};
    std::memcpy(p + 5, magic, 6);
    putLe16(p + 0x0B, 0x1000);
    putLe16(p + 0x0D, 0x1000);
    p[0x10] = 0x10;
    putLe16(p + 0x11, 0x40);
    // 0x800 is 2048, which the constructor reads back as threshold_.
    putLe16(p + 0x13, 0x800);
    putLe16(p + 0x29, 0x02A1);
    if (key)
        encryptBlob(h.data(), h.size(), key);
    io::File f;
    if (const int err = f.tryOpen(path, io::OpenMode::Replace); err < 0)
        throw FileError(QStringLiteral("Não foi possível criar o arquivo de blobs %1: %2").arg(path, io::errorText(err)));
    f.write(0, h);
    f.close();
}

// Always throws, naming the path and the specific problem; callers rely on it never returning.
void MbFile::damaged(const QString& what) const
{
    throw FileError(QStringLiteral("Arquivo de blobs danificado: %1 (%2)").arg(path_, what));
}

// The whole range is checked against size_ before reading, so a header or descriptor pointing past
// the end becomes a damage error rather than a short read; the returned bytes are decrypted.
QByteArray MbFile::readUnits(qint64 offset, int units)
{
    const qint64 bytes = qint64(units) * kUnit;
    if (offset < 0 || units <= 0 || offset + bytes > size_)
        damaged(QStringLiteral("bloco na posição %1 passa do fim do arquivo").arg(offset));
    QByteArray data(bytes, Qt::Uninitialized);
    if (file_.readSome(offset, data.data(), bytes) != bytes)
        damaged(QStringLiteral("leitura falhou na posição %1").arg(offset));
    if (key_)
        decryptBlob(data.data(), bytes, key_);
    return data;
}

// Takes data by value, so encryption changes only this copy and the caller's plaintext stays
// usable, which trackShared relies on after writeShared writes. size_ grows when a write reaches
// past the end, which is how an appended block from takeUnits joins the file.
void MbFile::writeUnits(qint64 offset, QByteArray data)
{
    if (key_)
        encryptBlob(data.data(), data.size(), key_);
    file_.write(offset, data);
    size_ = std::max(size_, offset + data.size());
}

// Example: descriptor 0x00003005 means slot 5 of the shared block at 0x3000; 0x000030FF means a
// single blob at 0x3000. The record's length must match the block's own count before any data is
// returned.
QByteArray MbFile::read(quint32 offsetIndex, quint32 length)
{
    const qint64 offset = offsetIndex & 0xFFFFFF00u;
    const int index = int(offsetIndex & 0xFF);
    if (offset == 0 || offset % kUnit)
        damaged(QStringLiteral("posição de blob inválida %1").arg(offset));
    if (length > kMaxBlobBytes)
        damaged(QStringLiteral("o blob na posição %1 declara %2 bytes, além do limite de %3 MiB")
                    .arg(offset)
                    .arg(length)
                    .arg(kMaxBlobBytes / (1024 * 1024)));
    const QByteArray first = readUnits(offset, 1);
    const int type = uchar(first[0]);
    if (index == 0xFF) {
        if (type != 2)
            damaged(QStringLiteral("esperado bloco de blob único na posição %1, encontrado tipo %2").arg(offset).arg(type));
        // A single block keeps its unit count at byte 1, its stored length at byte 3 and its
        // modification number at byte 7, and its data starts at byte 9, so the units must cover 9
        // + stored bytes.
        const int units = le16(first.constData() + 1);
        const quint32 stored = le32(first.constData() + 3);
        if (units <= 0 || qint64(units) * kUnit < 9 + qint64(stored) || stored != length)
            damaged(QStringLiteral("tamanho do blob na posição %1 não confere").arg(offset));
        if (offset + qint64(units) * kUnit > size_)
            damaged(QStringLiteral("bloco na posição %1 passa do fim do arquivo").arg(offset));
        // Only the units the blob fills: the block may claim more.
        const int needed = int((9 + qint64(length) + kUnit - 1) / kUnit);
        // E.g. length 5000 needs (9+5000+4095)/4096 = 2 units, while a 100-byte blob reuses the
        // first unit with no second read.
        QByteArray all = needed == 1 ? first : readUnits(offset, needed);
        all.truncate(9 + qsizetype(length));
        all.remove(0, 9);
        return all;
    }
    if (type != 3)
        damaged(QStringLiteral("esperado bloco subdividido na posição %1, encontrado tipo %2").arg(offset).arg(type));
    if (index >= kSlots)
        damaged(QStringLiteral("índice de blob %1 inválido").arg(index));
    // In a slot entry, byte 0 is the start chunk, byte 1 the chunk count, bytes 2-3 the
    // modification number and byte 4 the bytes used in the last chunk (1..16).
    const char* e = first.constData() + 12 + 5 * index;
    const int start = uchar(e[0]) * 16;
    const int chunks = uchar(e[1]);
    const int lastBytes = uchar(e[4]);
    if (start == 0 || chunks == 0 || lastBytes == 0 || lastBytes > 16)
        damaged(QStringLiteral("blob %1 da posição %2 não existe").arg(index).arg(offset));
    // E.g. 3 chunks with 5 bytes in the last give (3-1)*16+5 = 37 bytes, and start + 37 must stay
    // inside the unit.
    const quint32 stored = quint32((chunks - 1) * 16 + lastBytes);
    if (stored != length || start + qint64(stored) > kUnit)
        damaged(QStringLiteral("tamanho do blob %1 da posição %2 não confere").arg(index).arg(offset));
    return first.mid(start, length);
}

// Runs the reopen and scan once; the read-write handle replaces the read-only one and size_ is
// taken again from it.
void MbFile::beginWrite()
{
    if (writable_)
        return;
    io::File writer;
    if (const int err = writer.tryOpen(path_, io::OpenMode::ReadWrite); err < 0)
        throw FileError(QStringLiteral("Não foi possível gravar o arquivo de blobs %1: %2").arg(path_, io::errorText(err)));
    file_ = std::move(writer);
    size_ = file_.size();
    writable_ = true;
    scan();
}

// Rebuilds all allocator state from the file, walking blocks from unit 1 by their unit counts; a
// shared block always counts as one unit, whatever its count field says. An unknown type, a zero
// count or a block crossing the last whole unit throws, so writing never starts on a file whose
// walk fails.
void MbFile::scan()
{
    freeRuns_.clear();
    freeBySize_.clear();
    shared_.clear();
    sharedAt_.clear();
    for (std::vector<int>& b : buckets_)
        b.clear();
    // Units past the last whole one are ignored; the allocator appends after them.
    const qint64 whole = size_ / kUnit * kUnit;
    for (qint64 off = kUnit; off < whole;) {
        const QByteArray u = readUnits(off, 1);
        const int type = uchar(u[0]);
        int units = le16(u.constData() + 1);
        if (type == 3)
            units = 1;
        if ((type != 2 && type != 3 && type != 4) || units <= 0 || off + qint64(units) * kUnit > whole)
            damaged(QStringLiteral("bloco de tipo %1 e tamanho %2 na posição %3").arg(type).arg(units).arg(off));
        if (type == 4)
            addFree(off, units);  // adjacent free blocks count as one
        else if (type == 3)
            trackShared(off, u);
        off += qint64(units) * kUnit;
    }
    // size_ becomes the last whole-unit boundary, where takeUnits appends.
    size_ = whole;
}

// Merges the new run with a run ending exactly at offset and one starting exactly at its end, so
// no two runs in freeRuns_ touch. Erasing prev leaves next valid, since map erasure invalidates
// only the erased element. E.g. (0x2000,1) and (0x4000,2) plus (0x3000,1) become (0x2000,4).
void MbFile::addFree(qint64 offset, qint64 units)
{
    auto next = freeRuns_.lower_bound(offset);
    const qint64 end = offset + units * kUnit;
    if (next != freeRuns_.begin()) {
        const auto prev = std::prev(next);
        if (prev->first + prev->second * kUnit == offset) {
            offset = prev->first;
            units += prev->second;
            removeFree(prev);
        }
    }
    if (next != freeRuns_.end() && next->first == end) {
        units += next->second;
        removeFree(next);
    }
    freeRuns_.emplace(offset, units);
    freeBySize_.emplace(units, offset);
}

// The size key is rebuilt from the run, so both indexes must always hold identical pairs.
void MbFile::removeFree(std::map<qint64, qint64>::iterator run)
{
    freeBySize_.erase({run->second, run->first});
    freeRuns_.erase(run);
}

// Runs never overlap, so only two can meet the range: the first starting after offset, tested
// against the range end, and the last starting at or before offset, tested for reaching past it.
bool MbFile::overlapsFree(qint64 offset, qint64 units) const
{
    auto next = freeRuns_.upper_bound(offset);
    if (next != freeRuns_.end() && next->first < offset + units * kUnit)
        return true;
    if (next == freeRuns_.begin())
        return false;
    const auto prev = std::prev(next);
    return prev->first + prev->second * kUnit > offset;
}

void MbFile::writeFreeHeaders(qint64 offset, qint64 units)
{
    // A block counts its units in 16 bits: a longer run is written as several blocks, so that
    // a reader walking the file lands on a header after each.
    while (units > 0) {
        const int piece = int(std::min<qint64>(units, 0xFFFF));
        QByteArray u(kUnit, '\0');
        u[0] = 4;
        putLe16(u.data() + 1, quint16(piece));
        // Only the first unit of each piece is written; the rest of the run keeps its old
        // contents.
        writeUnits(offset, u);
        offset += qint64(piece) * kUnit;
        units -= piece;
    }
}

qint64 MbFile::takeUnits(int units)
{
    // The smallest free run that holds them (the lowest of equal ones), else the end of the file.
    const auto best = freeBySize_.lower_bound({qint64(units), 0});
    const qint64 off = best == freeBySize_.end() ? size_ : best->second;
    // An offset must fit the descriptor's upper 24 bits, so beyond 0xFFFFFF00 the file counts as
    // full.
    if (off > 0xFFFFFF00LL)
        throw FileError(QStringLiteral("Arquivo de blobs cheio: %1").arg(path_));
    // size_ is not advanced here, so the caller must write the block before the next takeUnits, or
    // both would get the same end offset.
    if (best == freeBySize_.end())
        return off;
    const qint64 have = best->first;
    removeFree(freeRuns_.find(off));
    // E.g. a 5-unit run asked for 2 leaves 3 free units at off + 0x2000, with new headers and map
    // entries.
    if (have > units) {
        const qint64 rest = off + qint64(units) * kUnit;
        writeFreeHeaders(rest, have - units);
        addFree(rest, have - units);
    }
    return off;
}

// Removes the entry in constant time by moving the bucket's last entry into its place and fixing
// that entry's pos, so bucket order is not kept. A block in no bucket is left alone.
void MbFile::unfileShared(int index)
{
    Shared& s = shared_[size_t(index)];
    if (s.bucket < 0)
        return;
    std::vector<int>& bucket = buckets_[size_t(s.bucket)];
    const int moved = bucket.back();
    bucket[size_t(s.pos)] = moved;
    shared_[size_t(moved)].pos = s.pos;
    bucket.pop_back();
    s.bucket = -1;
}

// Takes the block out of its old bucket and refiles it from its current slot table. With no free
// slot, or no unused chunk from chunk 21 on, it stays in no bucket. Otherwise its bucket is its
// longest run of unused chunks: e.g. chunks 21-99 used and 100-255 free give bucket 156.
void MbFile::trackShared(qint64 offset, const QByteArray& u)
{
    int index;
    if (const auto it = sharedAt_.find(offset); it != sharedAt_.end()) {
        index = it->second;
        unfileShared(index);
    } else {
        index = int(shared_.size());
        shared_.push_back({offset, -1, 0});
        sharedAt_.emplace(offset, index);
    }
    bool slotFree = false;
    bool used[256] = {};
    for (int s = 0; s < kSlots; ++s) {
        const char* e = u.constData() + 12 + 5 * s;
        if (!uchar(e[0])) {
            slotFree = true;
            continue;
        }
        // c < 256 keeps the marking inside the array even when start + count passes the last
        // chunk.
        for (int c = uchar(e[0]); c < uchar(e[0]) + uchar(e[1]) && c < 256; ++c)
            used[c] = true;
    }
    if (!slotFree)
        return;
    int longest = 0;
    for (int c = kSubDataStart / 16, run = 0; c < 256; ++c) {
        run = used[c] ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest == 0)
        return;
    std::vector<int>& bucket = buckets_[size_t(longest)];
    shared_[size_t(index)].bucket = longest;
    shared_[size_t(index)].pos = int(bucket.size());
    bucket.push_back(index);
}

// need is the blob's chunk count. The search takes the last block of the first nonempty bucket
// from need upward; trackShared then refiles that block with its smaller room. When no bucket
// qualifies, a fresh one-unit type-3 block comes from free space or the file end.
quint32 MbFile::writeShared(const QByteArray& data, int need)
{
    const qint64 len = data.size();
    // Writes the blob into a free slot and a run of free chunks of the block, in `u`; -1 when
    // the block has no room for it.
    auto place = [&](qint64 off, QByteArray& u) -> int {
        int slot = -1;
        // Slots are taken from the highest number down.
        for (int s = kSlots - 1; s >= 0; --s)
            if (uchar(u[12 + 5 * s]) == 0) {
                slot = s;
                break;
            }
        if (slot < 0)
            return -1;
        bool used[256] = {};
        for (int s = 0; s < kSlots; ++s) {
            const char* e = u.constData() + 12 + 5 * s;
            if (!uchar(e[0]))
                continue;
            for (int c = uchar(e[0]); c < uchar(e[0]) + uchar(e[1]) && c < 256; ++c)
                used[c] = true;
        }
        // First fit, from chunk 21: the chunks are zeroed before the copy so the last chunk's tail
        // holds no older bytes.
        for (int startChunk = kSubDataStart / 16; startChunk + need <= 256; ++startChunk) {
            bool ok = true;
            for (int c = startChunk; c < startChunk + need && ok; ++c)
                ok = !used[c];
            if (!ok)
                continue;
            char* e = u.data() + 12 + 5 * slot;
            e[0] = char(startChunk);
            e[1] = char(need);
            putLe16(e + 2, modCounter_);
            // E.g. 37 bytes give 37 % 16 = 5; 32 bytes give 16, never 0.
            e[4] = char(len % 16 == 0 ? 16 : len % 16);
            std::memset(u.data() + startChunk * 16, 0, size_t(need) * 16);
            std::memcpy(u.data() + startChunk * 16, data.constData(), size_t(len));
            writeUnits(off, u);
            return slot;
        }
        return -1;
    };
    // The block whose longest free run is the shortest that holds the blob.
    for (;;) {
        int index = -1;
        for (int b = need; b <= kSubChunks && index < 0; ++b)
            if (!buckets_[size_t(b)].empty())
                index = buckets_[size_t(b)].back();
        if (index < 0)
            break;
        const qint64 off = shared_[size_t(index)].offset;
        QByteArray u = readUnits(off, 1);
        const int slot = place(off, u);
        if (slot >= 0) {
            trackShared(off, u);
            // The offset is unit-aligned, so or-ing the slot into the low byte forms the
            // descriptor read decodes.
            return quint32(off) | quint32(slot);
        }
        unfileShared(index);  // the map was wrong about it: not offered again
    }
    const qint64 off = takeUnits(1);
    QByteArray u(kUnit, '\0');
    u[0] = 3;
    putLe16(u.data() + 1, 1);
    const int slot = place(off, u);
    trackShared(off, u);
    return quint32(off) | quint32(slot);
}

// Bumps the modification counter, skipping 0 on wraparound, marks the header for flush and reports
// the counter through mod, which must not be null. Blobs up to threshold_ bytes that fit in
// kSubChunks chunks go to a shared block; the rest get their own type-2 block.
quint32 MbFile::write(const QByteArray& data, quint16* mod)
{
    const qint64 len = data.size();
    if (len > kMaxBlobBytes)
        throw FileError(QStringLiteral("Blob grande demais para o arquivo %1 (%2 bytes; o limite é de %3 MiB)")
                            .arg(path_)
                            .arg(len)
                            .arg(kMaxBlobBytes / (1024 * 1024)));
    if (!writable_)
        beginWrite();
    ++modCounter_;
    if (modCounter_ == 0)
        modCounter_ = 1;
    headerDirty_ = true;
    *mod = modCounter_;
    const int chunks = int((len + 15) / 16);
    // A threshold read from the header may let through a blob no shared block has room for.
    if (len <= threshold_ && chunks <= kSubChunks)
        return writeShared(data, chunks);
    static_assert((9 + kMaxBlobBytes + kUnit - 1) / kUnit <= 0xFFFF, "a block counts its units in 16 bits");
    // E.g. 10000 bytes need (9+10000+4095)/4096 = 3 units, zero-padded after the data.
    const int units = int((9 + len + kUnit - 1) / kUnit);
    const qint64 off = takeUnits(units);
    QByteArray block(units * qint64(kUnit), '\0');
    block[0] = 2;
    putLe16(block.data() + 1, quint16(units));
    putLe32(block.data() + 3, quint32(len));
    putLe16(block.data() + 7, modCounter_);
    std::memcpy(block.data() + 9, data.constData(), size_t(len));
    writeUnits(off, block);
    return quint32(off) | 0xFF;
}

// Descriptors that name nothing freeable return quietly: offsets outside the file, wrong block
// types, already-free ranges, and shared blocks with no entry in sharedAt_. A single block is
// marked type 4 in place and merged into the free runs. A shared slot is cleared and its block
// refiled, and the block stays allocated even when empty.
void MbFile::release(quint32 offsetIndex)
{
    const qint64 offset = offsetIndex & 0xFFFFFF00u;
    const int index = int(offsetIndex & 0xFF);
    if (!writable_)
        beginWrite();
    if (offset == 0 || offset % kUnit || offset + kUnit > size_)
        return;  // nothing we can free safely
    if (index == 0xFF) {
        QByteArray u = readUnits(offset, 1);
        const int units = le16(u.constData() + 1);
        if (uchar(u[0]) != 2 || units <= 0 || offset + qint64(units) * kUnit > size_)
            return;  // a free run past the end would let a later write grow the file by it
        if (overlapsFree(offset, units))
            return;  // space already free would be handed out twice
        u[0] = 4;
        writeUnits(offset, u);
        addFree(offset, units);
    } else if (index < kSlots && sharedAt_.count(offset)) {
        // Only a shared block the file's walk found: a descriptor pointing into another blob's
        // data must not change it.
        QByteArray u = readUnits(offset, 1);
        if (uchar(u[0]) != 3)
            return;
        std::memset(u.data() + 12 + 5 * index, 0, 5);
        writeUnits(offset, u);
        trackShared(offset, u);
    }
}

// Rewrites only the counter at byte 3, reading the unit back so its other fields survive
// re-encryption, then passes held writes on to file_.
void MbFile::flush()
{
    if (headerDirty_) {
        QByteArray h = readUnits(0, 1);
        putLe16(h.data() + 3, modCounter_);
        writeUnits(0, h);
        headerDirty_ = false;
    }
    file_.flushHeld();
}

// Walks blocks like scan. A single block reports its whole unit span and a shared block one area
// per occupied slot; other types add nothing and are skipped by their count. E.g. slot start 21,
// count 3 at 0x5000 gives (0x5150, 48).
std::vector<MbFile::Area> MbFile::usedAreas()
{
    std::vector<Area> out;
    const qint64 whole = size_ / kUnit * kUnit;
    for (qint64 off = kUnit; off < whole;) {
        const QByteArray u = readUnits(off, 1);
        const int type = uchar(u[0]);
        int units = type == 3 ? 1 : le16(u.constData() + 1);
        if (units <= 0)
            damaged(QStringLiteral("bloco vazio na posição %1").arg(off));
        if (type == 2) {
            out.push_back({off, qint64(units) * kUnit});
        } else if (type == 3) {
            for (int s = 0; s < kSlots; ++s) {
                const char* e = u.constData() + 12 + 5 * s;
                if (uchar(e[0]))
                    out.push_back({off + uchar(e[0]) * 16, qint64(uchar(e[1])) * 16});
            }
        }
        off += qint64(units) * kUnit;
    }
    return out;
}

}  // namespace quillora
