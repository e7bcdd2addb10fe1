/*
 * Splits a session text between two stores when writing and joins it again when reading. A write
 * puts the token in the secret store, then leaves the user record and a marker in the preferences
 * under the same key; a read follows the marker back to the token and rebuilds the text. Both hold
 * a pass of one gate from start to end, so a read does not meet a half-finished write. The gate is
 * shared by all keys.
 */
#include "data/remote/pb_auth_storage.h"

#include "core/json.h"

namespace vellora {

namespace {

constexpr auto kMarkerKey = "tokenStorage";
constexpr auto kMarkerValue = "secretStore";

bool hasMarker(const Json &stored)
{
    const auto marker = stored.find(kMarkerKey);
    return marker != stored.end() && *marker == kMarkerValue;
}

// Malformed text and valid JSON of another kind, such as [1,2], both give none, so callers can
// look up keys in the result without checking its type.
std::optional<Json> parseObject(const QString &text)
{
    try {
        Json value = json::parse(text);
        if (value.is_object())
            return value;
    } catch (const FormatError &) {
    }
    return std::nullopt;
}

} // namespace

PbAuthStorage::PbAuthStorage(PreferencesStore &prefs, SecretStore &secrets)
    : m_prefs(prefs)
    , m_secrets(secrets)
{}

QCoro::Task<std::optional<QString>> PbAuthStorage::read(QString key)
{
    try {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<std::optional<QString>> reading = m_prefs.getString(key);
        const std::optional<QString> stored = co_await std::move(reading);
        if (!stored || stored->isEmpty())
            co_return std::nullopt;
        const std::optional<Json> object = parseObject(*stored);
        // Without the marker the value is handed back untouched, even when it is not JSON, and the
        // secret store is not asked.
        if (!object || !hasMarker(*object))
            co_return stored;
        QCoro::Task<std::optional<QString>> readingSecret = m_secrets.readSecret(key);
        const std::optional<QString> token = co_await std::move(readingSecret);
        if (!token || token->isEmpty())
            co_return std::nullopt;
        const auto model = object->find("model");
        const Json session{{"token", json::toStd(*token)}, {"model", model != object->end() ? *model : Json()}};
        co_return QString::fromStdString(session.dump());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> PbAuthStorage::write(QString key, QString text)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    std::optional<Json> session = text.isEmpty() ? std::nullopt : parseObject(text);
    // The default iterator only fills the gap when there is no session; the test below checks
    // `session` before using it.
    const auto token = session ? session->find("token") : Json::iterator();
    const bool holdsToken =
        session && token != session->end() && token->is_string() && !token->get_ref<const std::string &>().empty();
    if (!holdsToken) {
        // The preferences first: without the marker no token is read back, so a sign-out holds
        // even when the secret store then refuses to forget the token.
        QCoro::Task<void> writing = text.isEmpty() ? m_prefs.remove(key) : m_prefs.set(key, text);
        co_await std::move(writing);
        QCoro::Task<void> removingSecret = m_secrets.removeSecret(key);
        co_await std::move(removingSecret);
        co_return;
    }
    // co_await is not allowed inside a catch handler, so the outcome leaves the block in this flag
    // and the cleanup runs afterwards.
    bool secretKept = false;
    try {
        QCoro::Task<void> writingSecret = m_secrets.writeSecret(key, json::toQString(*token));
        co_await std::move(writingSecret);
        secretKept = true;
    } catch (const std::exception &) {
    }
    if (!secretKept) {
        QCoro::Task<void> removing = m_prefs.remove(key);
        co_await std::move(removing);
        throw StateError(QStringLiteral("The session token could not be kept; the stored session was removed"));
    }
    // Reached only once the token is kept, so the marker is not written ahead of the secret it
    // points to.
    const auto model = session->find("model");
    const Json stored{{kMarkerKey, kMarkerValue}, {"model", model != session->end() ? *model : Json()}};
    QCoro::Task<void> writing = m_prefs.set(key, QString::fromStdString(stored.dump()));
    co_await std::move(writing);
}

} // namespace vellora
