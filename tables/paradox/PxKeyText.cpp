/*
 * Turns index keys into the text that check messages show. The byte form places each key field in
 * a zeroed record image where the record holds it, decodes the fields with the caller's `decode`
 * and formats the values with the list form. A length mismatch or a decode `Error` gives the key
 * as spaced hex bytes instead.
 */
#include "tables/paradox/PxKeyText.h"

#include "tables/Error.h"

#include <QLocale>
#include <QStringList>

#include <cstring>

namespace quillora::px {

QString keyText(const QList<Value>& values)
{
    QStringList parts;
    for (const Value& v : values) {
        switch (v.kind()) {
        case Value::Kind::Null: parts << QStringLiteral("vazio"); break;
        case Value::Kind::Text: parts << QLatin1Char('"') + v.asText() + QLatin1Char('"'); break;
        // Shortest precision prints the fewest digits that still read back as the same double.
        case Value::Kind::Float: parts << QString::number(v.asFloat(), 'g', QLocale::FloatingPointShortest); break;
        default: parts << v.debugString(); break;
        }
    }
    if (parts.size() == 1)
        return parts.front();
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString keyText(const std::vector<FieldDesc>& fields, const std::vector<int>& keyFields, QByteArrayView key,
                const std::function<Value(const QByteArray& record, int field)>& decode)
{
    // The hex form is built first so that both fallbacks can return it.
    const QString bytes = QString::fromLatin1(key.toByteArray().toHex(' '));
    int recordSize = 0, keySize = 0;
    for (const FieldDesc& f : fields)
        recordSize = std::max(recordSize, f.offset + f.size);
    for (int field : keyFields)
        keySize += fields[size_t(field)].size;
    // For example, key fields of 8 and 4 bytes need exactly 12 key bytes.
    if (key.size() != keySize)
        return bytes;
    QByteArray record(recordSize, '\0');
    QList<Value> values;
    int at = 0;
    for (int field : keyFields) {
        const FieldDesc& f = fields[size_t(field)];
        std::memcpy(record.data() + f.offset, key.data() + at, size_t(f.size));
        at += f.size;
        // One unreadable field turns the whole key into bytes, never a partial list.
        try {
            values << decode(record, field);
        } catch (const Error&) {
            return bytes;
        }
    }
    return keyText(values);
}

}  // namespace quillora::px
