#pragma once

// The input of a fuzz target that serves a whole table family from memory: the bytes of the
// table, then any number of sections, each a marker "\n--EXT--\n" (EXT: one to three letters or
// digits) followed by the bytes of the family's file with that extension. Every file is put under
// /mem/T.<ext>; a marker that is not one is part of the bytes.
#include "tables/io/MemoryBackend.h"

#include <QByteArrayView>
#include <QString>

#include <cctype>

namespace quillora::fuzz {

inline void putFamily(io::MemoryBackend& memory, QByteArrayView input, const QString& tableExt)
{
    auto put = [&](const QString& ext, QByteArrayView bytes) {
        memory.put(QStringLiteral("/mem/T.") + ext, bytes.toByteArray());
    };
    QString ext = tableExt;
    qsizetype start = 0;
    for (qsizetype at = 0;;) {
        const qsizetype marker = input.indexOf("\n--", at);
        if (marker < 0)
            break;
        qsizetype end = marker + 3;
        while (end < input.size() && end - marker - 3 < 3 && std::isalnum(uchar(input[end])))
            ++end;
        if (end == marker + 3 || !input.sliced(end).startsWith("--\n")) {
            at = marker + 1;
            continue;
        }
        put(ext, input.sliced(start, marker - start));
        ext = QString::fromLatin1(input.sliced(marker + 3, end - marker - 3));
        start = at = end + 3;
    }
    put(ext, input.sliced(start));
}

}  // namespace quillora::fuzz
