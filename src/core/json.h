#pragma once

#include "core/date_time.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// Keys keep the order they were written in (the documented order), integers stay apart from reals.
using Json = nlohmann::ordered_json;

namespace json {

std::string toStd(const QString &text);
QString fromStd(const std::string &text);

// A preference value: one compact line.
QString toCompactText(const Json &value);
// A file the program writes (backup, cold archive): UTF-8, indented by two blanks.
QByteArray toFileBytes(const Json &value);

// Strict readers: text that is not JSON (or not UTF-8) throws FormatError.
Json parse(QByteArrayView utf8);
Json parse(const QString &text);

// Field readers. "Required" throws FormatError when the key is missing, null or of another kind;
// "optional" gives none for a missing key or null and throws for another kind. `context` names
// the document in the error message. The integer readers take integers as isInteger counts them.
const Json &requireObject(const Json &value, std::string_view context);
const Json &requireArray(const Json &value, std::string_view context);
const Json &requireField(const Json &object, std::string_view key);

QString requireString(const Json &object, std::string_view key);
std::optional<QString> optionalString(const Json &object, std::string_view key);
qint64 requireInt(const Json &object, std::string_view key);
std::optional<qint64> optionalInt(const Json &object, std::string_view key);
// Integers and reals.
double requireNumber(const Json &object, std::string_view key);
std::optional<double> optionalNumber(const Json &object, std::string_view key);
bool requireBool(const Json &object, std::string_view key);
std::optional<bool> optionalBool(const Json &object, std::string_view key);
DateTime requireDateTime(const Json &object, std::string_view key);
std::optional<DateTime> optionalDateTime(const Json &object, std::string_view key);
// A text value that reads as a time; none for anything else, and never throws (for documents
// whose time field is only a hint).
std::optional<DateTime> lenientDateTime(const Json &object, std::string_view key);
// A list whose elements must all be text.
QStringList requireStringList(const Json &object, std::string_view key);

// Kind tests that never throw. An integer is one in the signed 64-bit range: a larger unsigned
// one is no integer to any reader here (it would wrap to a negative value).
bool isText(const Json &value);
bool isInteger(const Json &value);
// The value of an integer (as isInteger counts them); none for anything else.
std::optional<qint64> integerValue(const Json &value);
// An integer, or a finite real cut to its whole part, when it lies in the signed 64-bit range;
// none for anything else. For peers that may send a count or a revision as a real.
std::optional<qint64> truncatedInteger(const Json &value);

inline Json fromString(const QString &text)
{
    return Json(toStd(text));
}

inline QString toQString(const Json &text)
{
    return fromStd(text.get_ref<const std::string &>());
}

Json fromStringList(const QStringList &list);

// None is written as null, with its key kept.
inline Json fromOptionalString(const std::optional<QString> &text)
{
    return text ? fromString(*text) : Json(nullptr);
}

// None is written as null, with its key kept; a time as toIso8601 gives it.
inline Json fromOptionalDateTime(const std::optional<DateTime> &time)
{
    return time ? fromString(time->toIso8601()) : Json(nullptr);
}

// optionalString, trimmed; none for a blank value too.
std::optional<QString> optionalTrimmedString(const Json &object, std::string_view key);

} // namespace json
} // namespace vellora
