#pragma once

#include <QByteArray>
#include <QString>

#include "tables/io/File.h"

namespace quillora::dbase {

// The .dbt beside a table: memos in blocks. dBase III ends each memo with 0x1A; dBase IV and
// later put a block head (FF FF 08 00, length) in front and keep their block size at byte 20.
// New memos always go past the end, so a crash leaves only unreferenced blocks behind.
class DbaseMemo {
public:
    enum class Style { None, III, IV };

    // The longest memo read or written. No real table comes near it and memory holds it easily;
    // past it a memo is taken for damage, so a hostile .dbt (a length of gigabytes, or gigabytes
    // of holes with no end mark) costs no more than this.
    static constexpr qint64 kMaxMemoBytes = 64 * 1024 * 1024;

    // Opens the .dbt beside the table for reading. A missing file is no error here (isOpen()
    // stays false: the rest of the table can be read); a damaged one throws FileError.
    void open(const QString& tablePath, Style style);
    bool isOpen() const { return file_.isOpen(); }
    Style style() const { return style_; }
    const QString& path() const { return path_; }

    // The memo starting at a block (empty for block 0); throws FileError when it does not fit.
    QByteArray read(qint64 block) const;
    // The length of that memo, found a piece at a time (for checks); throws like read().
    qint64 length(qint64 block) const;
    // Stores a new memo and returns its first block. Refuses, writing nothing, a memo longer than
    // kMaxMemoBytes and a header whose next free block lies past the end of the file.
    qint64 append(const QByteArray& data);

    // Writing takes a second handle, opened before the table commits to writing, then used.
    io::File openForWriting() const;
    void useForWriting(io::File file);
    void sync();

private:
    // Where a memo's bytes are. `piece` gets the first bytes read from the block; `inPiece` says
    // whether it holds the whole memo (most do).
    struct Extent {
        qint64 offset = 0;
        qint64 length = 0;
        bool inPiece = false;
    };
    Extent locate(qint64 block, QByteArray& piece) const;
    [[noreturn]] void damaged(const QString& why) const;

    Style style_ = Style::None;
    QString path_;
    io::File file_;
    qint64 blockSize_ = 512;
    qint64 size_ = 0;
};

}  // namespace quillora::dbase
