#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <optional>

namespace vellora::json {

// The elements of a JSON array text, each a slice of `text` with the blanks around it, found by
// following strings and brackets without reading the values. Each slice still has to be parsed:
// the array is valid exactly when every slice parses as one value. None when the text is not
// shaped like one array (the whole-text parse then says why). Lets a long list be read element
// by element on several threads.
std::optional<QList<QStringView>> splitArrayElements(QStringView text);
// The same over UTF-8 bytes, for a text read from storage that need not become UTF-16 first.
std::optional<QList<QByteArrayView>> splitArrayElements(QByteArrayView utf8);

} // namespace vellora::json
