#pragma once

#include "core/json.h"

#include <QCoroTask>

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vellora {

// The PocketBase session a client sends with its requests: the auth token and the signed-in
// user's record (a JSON object, none when unknown).
class PocketBaseAuthStore : public QObject
{
    Q_OBJECT

public:
    PocketBaseAuthStore() = default;
    ~PocketBaseAuthStore() override = default;

    const QString &token() const { return m_token; }
    const std::optional<Json> &record() const { return m_record; }

    // Replaces the session and notifies.
    virtual void save(QString token, std::optional<Json> record);
    // Forgets the session and notifies.
    virtual void clear();

Q_SIGNALS:
    void changed();

protected:
    // Sets the session without notifying (a session read back at start-up).
    void load(QString token, std::optional<Json> record);

private:
    QString m_token;
    std::optional<Json> m_record;
};

// An auth store that hands the encoded session to a callback after every change, so that the
// session outlives the process.
class PocketBasePrefsAuthStore final : public PocketBaseAuthStore
{
    Q_OBJECT

public:
    // Receives the encoded session, or the empty text once it is cleared.
    using Persist = std::function<QCoro::Task<void>(QString text)>;

    // Starts with the stored session when `storedText` holds one, without persisting it again.
    PocketBasePrefsAuthStore(const std::optional<QString> &storedText, Persist persist);

    void save(QString token, std::optional<Json> record) override;
    void clear() override;

    // {"token", "model"}: the record, or null. A record that cannot be encoded keeps only its id.
    static QString encode(const QString &token, const std::optional<Json> &record);

private:
    void persist(QString text);

    Persist m_persist;
};

struct PocketBaseAuthPayload
{
    QString token{};
    std::optional<Json> record{};
};

// The session in a stored text: none for an absent or empty text, text that is not a JSON object,
// or an empty token. A "model" that is missing, not an object or empty leaves the record unknown.
std::optional<PocketBaseAuthPayload> parsePocketBaseAuthPayload(const std::optional<QString> &text);

// The value when it is a JSON object (whose keys are always text), else none.
std::optional<Json> pocketBaseStringKeyedMap(const Json &value);

// The "id" claim inside a token (header.payload.signature, base64url without padding), or none.
// The signature is not checked: this only names the account the stored session belongs to.
std::optional<QString> userIdFromAuthToken(const QString &token);

} // namespace vellora
