/*
 * Converts between Qt values and JSON and reads typed fields out of JSON objects. The strict
 * readers go through findField, which treats a missing key and null alike, then check the kind
 * before taking the value, so a mismatch surfaces as FormatError and not as an exception of the
 * JSON library. Integer reading is centred on integerValue, which keeps values outside the signed
 * 64-bit range from wrapping.
 */
#include "core/json.h"

#include "core/errors.h"
#include "core/text.h"

#include <cmath>
#include <limits>

namespace vellora::json {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Being noreturn, it lets callers use the value right after their check, as requireInt does when
// it dereferences its optional.
[[noreturn]] void wrongKind(std::string_view key, const char *expected)
{
    throw FormatError(QStringLiteral("\"%1\" must be %2").arg(keyText(key), QString::fromLatin1(expected)));
}

// Gives nullptr for a missing key or null, but throws when the value is not an object, so the
// optional readers throw then too. The pointer refers into `object` and lasts only as long as that
// field does.
const Json *findField(const Json &object, std::string_view key)
{
    if (!object.is_object())
        throw FormatError(QStringLiteral("Expected an object holding \"%1\"").arg(keyText(key)));
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString toCompactText(const Json &value)
{
    // An indent of -1 keeps everything on one line. The replace handler writes U+FFFD for invalid
    // UTF-8, where the default handler would throw.
    return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray toFileBytes(const Json &value)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Json parse(QByteArrayView utf8)
{
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception &error) {
        // Translated so that callers need to catch only the project's own exception type for bad
        // text.
        throw FormatError(QStringLiteral("Not valid JSON: %1").arg(QString::fromUtf8(error.what())));
    }
}

Json parse(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return parse(QByteArrayView(utf8));
}

// Returns its own argument so that the check can be chained; do not keep the reference when
// passing a temporary.
const Json &requireObject(const Json &value, std::string_view context)
{
    if (!value.is_object())
        throw FormatError(QStringLiteral("%1 must be an object").arg(keyText(context)));
    return value;
}

const Json &requireArray(const Json &value, std::string_view context)
{
    if (!value.is_array())
        throw FormatError(QStringLiteral("%1 must be a list").arg(keyText(context)));
    return value;
}

const Json &requireField(const Json &object, std::string_view key)
{
    const Json *field = findField(object, key);
    if (!field)
        throw FormatError(QStringLiteral("\"%1\" is missing").arg(keyText(key)));
    return *field;
}

QString requireString(const Json &object, std::string_view key)
{
    const Json &field = requireField(object, key);
    if (!field.is_string())
        wrongKind(key, "text");
    return toQString(field);
}

std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    const Json *field = findField(object, key);
    if (!field)
        return std::nullopt;
    if (!field->is_string())
        wrongKind(key, "text");
    return toQString(*field);
}

qint64 requireInt(const Json &object, std::string_view key)
{
    // A real is refused even when it is whole: 3 is read, 3.0 throws.
    const auto value = integerValue(requireField(object, key));
    if (!value)
        wrongKind(key, "an integer in the signed 64-bit range");
    return *value;
}

std::optional<qint64> optionalInt(const Json &object, std::string_view key)
{
    const Json *field = findField(object, key);
    if (!field)
        return std::nullopt;
    const auto value = integerValue(*field);
    if (!value)
        wrongKind(key, "an integer in the signed 64-bit range");
    return value;
}

double requireNumber(const Json &object, std::string_view key)
{
    const Json &field = requireField(object, key);
    if (!field.is_number())
        wrongKind(key, "a number");
    // Integers are converted too, and beyond 2^53 in size they may be rounded.
    return field.get<double>();
}

std::optional<double> optionalNumber(const Json &object, std::string_view key)
{
    const Json *field = findField(object, key);
    if (!field)
        return std::nullopt;
    if (!field->is_number())
        wrongKind(key, "a number");
    return field->get<double>();
}

bool requireBool(const Json &object, std::string_view key)
{
    const Json &field = requireField(object, key);
    if (!field.is_boolean())
        wrongKind(key, "true or false");
    return field.get<bool>();
}

std::optional<bool> optionalBool(const Json &object, std::string_view key)
{
    const Json *field = findField(object, key);
    if (!field)
        return std::nullopt;
    if (!field->is_boolean())
        wrongKind(key, "true or false");
    return field->get<bool>();
}

DateTime requireDateTime(const Json &object, std::string_view key)
{
    return DateTime::parse(requireString(object, key));
}

std::optional<DateTime> optionalDateTime(const Json &object, std::string_view key)
{
    const auto text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    return DateTime::parse(*text);
}

QStringList requireStringList(const Json &object, std::string_view key)
{
    const Json &field = requireField(object, key);
    if (!field.is_array())
        wrongKind(key, "a list");
    QStringList list;
    list.reserve(static_cast<qsizetype>(field.size()));
    for (const Json &element : field) {
        // Checked before the conversion, because toQString on another kind would throw the
        // library's exception instead of FormatError. One bad element rejects the whole list.
        if (!element.is_string())
            wrongKind(key, "a list of texts");
        list.append(toQString(element));
    }
    return list;
}

bool isText(const Json &value)
{
    return value.is_string();
}

bool isInteger(const Json &value)
{
    return integerValue(value).has_value();
}

std::optional<qint64> integerValue(const Json &value)
{
    // Unsigned has to be tested first, since is_number_integer is true for unsigned values as
    // well. 9223372036854775807 passes, while 9223372036854775808 gives none instead of turning
    // negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

std::optional<qint64> truncatedInteger(const Json &value)
{
    if (!value.is_number_float())
        return integerValue(value);
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double number = std::trunc(value.get<double>());
    // 2^63 is exact as a double; anything from it on (and NaN) has no qint64 form.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return std::nullopt;
    // The range check has to come first, because casting a double that does not fit is undefined
    // behaviour.
    return static_cast<qint64>(number);
}

std::optional<DateTime> lenientDateTime(const Json &object, std::string_view key)
{
    // The library's find gives end() for a value that is not an object, so unlike findField this
    // does not throw.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return DateTime::tryParse(toQString(*it));
}

std::optional<QString> optionalTrimmedString(const Json &object, std::string_view key)
{
    // Only blank, null or missing values give none; a value of another kind still throws in
    // optionalString.
    return trimmedOrNone(optionalString(object, key));
}

Json fromStringList(const QStringList &list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json array = Json::array();
    for (const QString &text : list)
        array.push_back(toStd(text));
    return array;
}

} // namespace vellora::json
