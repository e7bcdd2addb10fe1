/*
 * Holds the current PocketBase session in memory, announces its changes and, in the derived store,
 * encodes it as text for a persistence callback. At construction that text is parsed back and
 * loaded silently; later saves and clears update memory first, emit the signal, then start the
 * write without waiting for it. The free functions read stored text and the claims inside a token,
 * answering none instead of throwing on malformed input.
 */
#include "data/remote/pocketbase_auth_store.h"

#include "core/async.h"

#include <QByteArray>

namespace vellora {

void PocketBaseAuthStore::save(QString token, std::optional<Json> record)
{
    // Both members are replaced before the signal, so a slot reading token() and record() sees a
    // matching pair.
    load(std::move(token), std::move(record));
    Q_EMIT changed();
}

void PocketBaseAuthStore::clear()
{
    load(QString(), std::nullopt);
    Q_EMIT changed();
}

void PocketBaseAuthStore::load(QString token, std::optional<Json> record)
{
    m_token = std::move(token);
    m_record = std::move(record);
}

PocketBasePrefsAuthStore::PocketBasePrefsAuthStore(const std::optional<QString> &storedText, Persist persist)
    : m_persist(std::move(persist))
{
    if (auto session = parsePocketBaseAuthPayload(storedText))
        load(std::move(session->token), std::move(session->record));
}

void PocketBasePrefsAuthStore::save(QString token, std::optional<Json> record)
{
    // The arguments are moved away here, so the text below is encoded from the accessors, which
    // already return the new session.
    PocketBaseAuthStore::save(std::move(token), std::move(record));
    persist(encode(this->token(), this->record()));
}

void PocketBasePrefsAuthStore::clear()
{
    PocketBaseAuthStore::clear();
    persist(QString());
}

void PocketBasePrefsAuthStore::persist(QString text)
{
    if (!m_persist)
        return;
    // The session in memory stays valid for this process whatever becomes of the write.
    try {
        // The catch below covers an exception thrown by the callback itself, before there is a
        // task to detach.
        startDetached(m_persist(std::move(text)), QStringLiteral("Storing the PocketBase session"));
    } catch (...) {
    }
}

QString PocketBasePrefsAuthStore::encode(const QString &token, const std::optional<Json> &record)
{
    Json session{{"token", json::toStd(token)}, {"model", record ? *record : Json()}};
    try {
        return QString::fromStdString(session.dump());
    } catch (const Json::exception &) {
        // Text in the record that is not UTF-8: keep what identifies the user.
        Json reduced{{"token", json::toStd(token)}};
        if (record && record->is_object()) {
            const auto id = record->find("id");
            if (id != record->end() && id->is_string() && !id->get_ref<const std::string &>().empty())
                reduced["model"] = Json{{"id", *id}};
        }
        // The replace handler substitutes U+FFFD for invalid bytes, where the plain dump() above
        // throws. Without a usable id, "model" stays absent and parsing leaves the record unknown.
        return QString::fromStdString(reduced.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

std::optional<PocketBaseAuthPayload> parsePocketBaseAuthPayload(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        const std::optional<Json> map = pocketBaseStringKeyedMap(json::parse(*text));
        if (!map)
            return std::nullopt;
        PocketBaseAuthPayload session;
        const auto token = map->find("token");
        if (token != map->end() && token->is_string())
            session.token = json::toQString(*token);
        // A missing or non-string token leaves the default empty one, so this single check rejects
        // those cases too.
        if (session.token.isEmpty())
            return std::nullopt;
        const auto model = map->find("model");
        if (model != map->end() && model->is_object() && !model->empty())
            session.record = *model;
        return session;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<Json> pocketBaseStringKeyedMap(const Json &value)
{
    if (value.is_object())
        return value;
    return std::nullopt;
}

std::optional<QString> userIdFromAuthToken(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    try {
        QByteArray encoded = parts[1].toLatin1();
        // Restores the padding to a multiple of four: 22 characters get (4 - 2) % 4 = 2 signs, 24
        // get (4 - 0) % 4 = 0. Without the outer % 4 the latter would get four.
        encoded.append((4 - encoded.size() % 4) % 4, '=');
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        const Json claims = json::parse(QByteArrayView(*decoded));
        if (!claims.is_object())
            return std::nullopt;
        const auto id = claims.find("id");
        if (id == claims.end() || id->is_null())
            return std::nullopt;
        // An id that is not a string is taken as its JSON text: the number 42 gives "42".
        const QString text = id->is_string() ? json::toQString(*id) : QString::fromStdString(id->dump());
        if (text.isEmpty())
            return std::nullopt;
        return text;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace vellora
