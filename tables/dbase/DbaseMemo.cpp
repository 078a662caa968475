#include "tables/dbase/DbaseMemo.h"

#include "tables/Error.h"
#include "tables/dbase/DbaseIndexFiles.h"
#include "tables/io/Endian.h"

#include <algorithm>
#include <cstring>

namespace quillora::dbase {

namespace {
constexpr qint64 kMemoChunk = 16 * 1024;
using io::le16;
using io::le32;
using io::putLe32;
}  // namespace

void DbaseMemo::open(const QString& tablePath, Style style)
{
    style_ = style;
    path_ = siblingFile(tablePath, QStringLiteral("dbt"));
    if (path_.isEmpty())
        return;  // the rest of the table can still be read; memo values and writing are refused
    if (const int err = file_.tryOpen(path_, io::OpenMode::Read); err < 0)
        throw FileError(QStringLiteral("Não foi possível abrir o arquivo de memo %1: %2")
                            .arg(path_, io::errorText(err)));
    size_ = file_.size();
    if (size_ < 4)
        throw FileError(QStringLiteral("Arquivo de memo danificado: %1 (menor que o cabeçalho)").arg(path_));
    blockSize_ = 512;
    if (style_ == Style::IV && size_ >= 22) {
        char h[22];
        file_.read(0, h, 22);
        const int bs = le16(h + 20);
        if (bs != 0) {
            if (bs < 16)
                throw FileError(QStringLiteral("Arquivo de memo danificado: %1 (tamanho de bloco %2)")
                                    .arg(path_)
                                    .arg(bs));
            blockSize_ = bs;
        }
    }
}


void DbaseMemo::damaged(const QString& why) const
{
    throw FileError(QStringLiteral("Arquivo de memo danificado: %1 (%2)").arg(path_, why));
}

DbaseMemo::Extent DbaseMemo::locate(qint64 block, QByteArray& piece) const
{
    if (block > size_ / blockSize_ || block * blockSize_ >= size_)
        damaged(QStringLiteral("o bloco %1 está além do fim do arquivo").arg(block));
    const qint64 limitMiB = kMaxMemoBytes / (1024 * 1024);
    const qint64 start = block * blockSize_;
    if (style_ == Style::IV && start + 8 <= size_) {
        char head[8];
        file_.read(start, head, 8);
        if (uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
            const qint64 len = le32(head + 4);
            if (len < 8 || start + len > size_)
                damaged(QStringLiteral("o memo do bloco %1 declara %2 bytes, fora do arquivo").arg(block).arg(len));
            if (len - 8 > kMaxMemoBytes)
                damaged(QStringLiteral("o memo do bloco %1 declara %2 bytes, além do limite de %3 MiB")
                            .arg(block)
                            .arg(len - 8)
                            .arg(limitMiB));
            return {start + 8, len - 8, false};
        }
        // No block marker: some writers put dBase III style text in these files.
    }
    // Up to the first 0x1A. The end is found one piece at a time, so that a memo without one (a
    // file of holes) costs a piece of memory and at most the limit in reading.
    piece.resize(std::min(kMemoChunk, size_ - start));
    for (qint64 pos = start; pos < size_;) {
        const qint64 n = std::min(kMemoChunk, size_ - pos);
        file_.read(pos, piece.data(), n);
        if (const void* end = std::memchr(piece.constData(), '\x1A', size_t(n))) {
            const qint64 len = pos - start + (static_cast<const char*>(end) - piece.constData());
            if (len > kMaxMemoBytes)
                break;
            return {start, len, pos == start};
        }
        pos += n;
        if (pos - start > kMaxMemoBytes)
            break;
        if (pos == size_)  // a last memo without its end mark: what is there
            return {start, size_ - start, n == size_ - start};
    }
    damaged(QStringLiteral("o memo do bloco %1 passa do limite de %2 MiB sem a marca de fim (0x1A)")
                .arg(block)
                .arg(limitMiB));
}

QByteArray DbaseMemo::read(qint64 block) const
{
    if (block <= 0)
        return {};
    QByteArray piece;
    const Extent e = locate(block, piece);
    if (e.inPiece) {
        piece.truncate(e.length);
        return piece;
    }
    QByteArray data(e.length, Qt::Uninitialized);
    file_.read(e.offset, data.data(), e.length);
    return data;
}

qint64 DbaseMemo::length(qint64 block) const
{
    if (block <= 0)
        return 0;
    QByteArray piece;
    return locate(block, piece).length;
}

qint64 DbaseMemo::append(const QByteArray& data)
{
    if (data.size() > kMaxMemoBytes)
        throw FileError(QStringLiteral("Memo grande demais para o arquivo %1 (%2 bytes; o limite é de %3 MiB)")
                            .arg(path_)
                            .arg(data.size())
                            .arg(kMaxMemoBytes / (1024 * 1024)));
    // Never reuse blocks: a new version goes past everything already in the file, so a crash
    // leaves only unreferenced blocks behind.
    char h[4];
    file_.read(0, h, 4);
    const qint64 bs = blockSize_;
    // The header's next free block may round the end of the file up to a whole block, no more: a
    // hostile value would otherwise make this write grow the file by up to terabytes.
    const qint64 endBlock = (size_ + bs - 1) / bs;
    if (le32(h) > endBlock)
        damaged(QStringLiteral("o próximo bloco livre, %1, está além do fim do arquivo (%2 blocos); nada foi gravado")
                    .arg(le32(h))
                    .arg(endBlock));
    const qint64 start = std::max<qint64>(1, endBlock);
    QByteArray buf;
    if (style_ == Style::IV) {
        buf.resize(8);
        buf[0] = char(0xFF);
        buf[1] = char(0xFF);
        buf[2] = 0x08;
        buf[3] = 0x00;
        putLe32(buf.data() + 4, quint32(data.size() + 8));
        buf.append(data);
    } else {
        buf = data;
        buf.append("\x1A\x1A", 2);
    }
    const qint64 blocks = (buf.size() + bs - 1) / bs;
    if (start + blocks > 0xFFFFFFFFLL)
        throw FileError(QStringLiteral("O arquivo de memo %1 chegou ao tamanho máximo").arg(path_));
    buf.append(QByteArray(blocks * bs - buf.size(), '\0'));
    // A file that ends inside a memo block may end in a memo cut off without its end mark, which
    // would run on into this one: the gap before it starts with an end mark.
    qint64 at = start * bs;
    if (size_ > bs && size_ < at) {
        QByteArray gap(at - size_, '\0');
        gap[0] = '\x1A';
        if (gap.size() > 1)
            gap[1] = '\x1A';
        buf.prepend(gap);
        at = size_;
    }
    const qint64 oldSize = file_.size();
    try {
        file_.write(at, buf);
        putLe32(h, quint32(start + blocks));
        file_.write(0, h, 4);
    } catch (...) {
        // No record points at the new blocks yet: give the space back.
        try {
            file_.resize(oldSize);
        } catch (...) {
        }
        throw;
    }
    size_ = std::max(size_, (start + blocks) * bs);
    return start;
}

io::File DbaseMemo::openForWriting() const
{
    io::File f;
    if (const int err = f.tryOpen(path_, io::OpenMode::ReadWrite); err < 0)
        throw FileError(QStringLiteral("Não é possível gravar no arquivo de memo %1: %2").arg(path_, io::errorText(err)));
    return f;
}

void DbaseMemo::useForWriting(io::File file)
{
    file_ = std::move(file);
    size_ = file_.size();
}

void DbaseMemo::sync()
{
    if (file_.isOpen())
        file_.sync();
}

}  // namespace quillora::dbase
