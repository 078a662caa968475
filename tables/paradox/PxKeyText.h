#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

#include "tables/Value.h"
#include "tables/paradox/ParadoxHeader.h"

namespace quillora::px {

// A key as the messages of a check show it: the values of its fields, text in quotes, an
// empty field as "vazio"; a key of several fields in parentheses, ("SP", 11).
QString keyText(const QList<Value>& values);

// The same for a key as an index stores it: the fields `keyFields` (numbers among `fields`) one
// after another, each read by `decode` from a record image that holds it where the record does.
// A key of another length than those fields', or one that cannot be read, is shown as bytes.
QString keyText(const std::vector<FieldDesc>& fields, const std::vector<int>& keyFields, QByteArrayView key,
                const std::function<Value(const QByteArray& record, int field)>& decode);

}  // namespace quillora::px
