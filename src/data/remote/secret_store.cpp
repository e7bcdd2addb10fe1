/*
 * Keeps named secrets in the desktop keyring, in one JSON file, in memory, or in a pair of stores
 * where the second stands in for the first. Keyring calls build a job, await it in runJob and let
 * checkJob turn its error into an exception; file calls load the whole object, change it and write
 * it back. The pair steers by exception type: SecretStoreUnavailable turns its keyring flag off
 * and leaves the file to serve, while other keyring errors go to the caller.
 */
#include "data/remote/secret_store.h"

#include "core/json.h"
#include "core/logging.h"
#include "core/paths.h"
#include "data/local/atomic_file.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <QDateTime>
#include <QFile>

namespace vellora {

namespace {

struct JobOutcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString detail{};
    // What a read job found.
    QString text{};
};

// Runs a keychain job to its end; the job is deleted afterwards.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job)
{
    // QtKeychain jobs delete themselves once finished unless told otherwise. The error and text
    // are read after the wait, so the job has to stay until then, and `owned` must be the only one
    // to delete it.
    job->setAutoDelete(false);
    struct DeleteLater
    {
        // The coroutine can resume while the job is still emitting its finished signal; a plain
        // delete would destroy the sender in the middle of that, so the deletion waits for the
        // event loop.
        void operator()(QKeychain::Job *done) const { done->deleteLater(); }
    };
    std::unique_ptr<QKeychain::Job, DeleteLater> owned(job);
    // Jobs report through a queued call, so the signal cannot pass before the wait begins.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    JobOutcome outcome{job->error(), job->errorString(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        outcome.text = read->textData();
    co_return outcome;
}

// A missing entry is no error here: readSecret tells it apart itself, and removing an absent name
// succeeds. The three errors in the middle become the type KeyringOrFileSecretStore catches to
// fall back; a refusal such as AccessDeniedByUser becomes a plain StateError, which it lets
// through, so a user's no does not put the secret in the file.
void checkJob(QKeychain::Error error, const QString &detail)
{
    switch (error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        throw SecretStoreUnavailable(QStringLiteral("No keyring service: ") + detail);
    default:
        throw StateError(QStringLiteral("The keyring refused: ") + detail);
    }
}

// name → secret; an absent file is empty. Throws FormatError for a file that cannot be read.
Json readSecretsFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return Json::object();
    // A StateError and not a FormatError: secretsForUpdate catches only the latter, so a file that
    // exists but cannot be opened stops the write instead of being replaced by a fresh one.
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    Json secrets = json::parse(QByteArrayView(file.readAll()));
    if (!secrets.is_object())
        throw FormatError(QStringLiteral("%1 is not a JSON object").arg(path));
    return secrets;
}

// The secrets for a read-modify-write: a file that cannot be read is moved aside (it may still be
// wanted) and the write starts from nothing.
Json secretsForUpdate(const QString &path)
{
    try {
        return readSecretsFile(path);
    } catch (const FormatError &) {
        const QString aside =
            path + QStringLiteral(".unreadable.") + QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(path, aside);
        qCWarning(lcData).noquote() << "The secrets file cannot be read; kept as" << aside;
        return Json::object();
    }
}

// Replaces the whole file, so `secrets` must hold every entry to keep, not just the changed one.
void writeSecretsFile(const QString &path, const Json &secrets)
{
    writeFileAtomically(path, QByteArray::fromStdString(secrets.dump()),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QString service)
    : m_service(std::move(service))
{}

QCoro::Task<std::optional<QString>> KeyringSecretStore::readSecret(QString name)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(name);
    QCoro::Task<JobOutcome> running = runJob(job);
    const JobOutcome outcome = co_await std::move(running);
    checkJob(outcome.error, outcome.detail);
    // Tells a name without an entry (none) from a stored empty secret, which comes back as an
    // empty string.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return outcome.text;
}

QCoro::Task<void> KeyringSecretStore::writeSecret(QString name, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(name);
    job->setTextData(secret);
    QCoro::Task<JobOutcome> running = runJob(job);
    const JobOutcome outcome = co_await std::move(running);
    checkJob(outcome.error, outcome.detail);
}

QCoro::Task<void> KeyringSecretStore::removeSecret(QString name)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(name);
    QCoro::Task<JobOutcome> running = runJob(job);
    const JobOutcome outcome = co_await std::move(running);
    checkJob(outcome.error, outcome.detail);
}

FileSecretStore::FileSecretStore(QString filePath)
    : m_filePath(std::move(filePath))
{}

QString FileSecretStore::defaultFilePath()
{
    return dataDirectory() + QStringLiteral("/secrets.json");
}

// The file is small and read and written without a pause, so calls cannot interleave.
QCoro::Task<std::optional<QString>> FileSecretStore::readSecret(QString name)
{
    Json secrets;
    try {
        secrets = readSecretsFile(m_filePath);
    } catch (const FormatError &) {
        co_return std::nullopt;
    }
    const auto found = secrets.find(json::toStd(name));
    // A value of another type, as in {"token": 5}, counts as not stored.
    if (found == secrets.end() || !found->is_string())
        co_return std::nullopt;
    co_return json::toQString(*found);
}

QCoro::Task<void> FileSecretStore::writeSecret(QString name, QString secret)
{
    Json secrets = secretsForUpdate(m_filePath);
    secrets[json::toStd(name)] = json::toStd(secret);
    writeSecretsFile(m_filePath, secrets);
    co_return;
}

QCoro::Task<void> FileSecretStore::removeSecret(QString name)
{
    Json secrets = secretsForUpdate(m_filePath);
    // An absent name causes no write, so a removal on an absent file does not create one;
    // KeyringOrFileSecretStore calls this after each successful keyring write.
    if (secrets.erase(json::toStd(name)) > 0)
        writeSecretsFile(m_filePath, secrets);
    co_return;
}

QCoro::Task<std::optional<QString>> MemorySecretStore::readSecret(QString name)
{
    const auto found = m_secrets.constFind(name);
    co_return found == m_secrets.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

QCoro::Task<void> MemorySecretStore::writeSecret(QString name, QString secret)
{
    m_secrets.insert(name, secret);
    co_return;
}

QCoro::Task<void> MemorySecretStore::removeSecret(QString name)
{
    m_secrets.remove(name);
    co_return;
}

KeyringOrFileSecretStore::KeyringOrFileSecretStore(std::unique_ptr<SecretStore> keyring,
                                                   std::unique_ptr<SecretStore> file)
    : m_keyring(std::move(keyring))
    , m_file(std::move(file))
{}

std::unique_ptr<SecretStore> KeyringOrFileSecretStore::createDefault()
{
    return std::make_unique<KeyringOrFileSecretStore>(std::make_unique<KeyringSecretStore>(),
                                                      std::make_unique<FileSecretStore>());
}

QCoro::Task<std::optional<QString>> KeyringOrFileSecretStore::readSecret(QString name)
{
    // A file copy is always the newer one: a keyring write drops it, while a write without a
    // keyring cannot reach the keyring's older copy.
    std::optional<QString> inFile;
    // A file that cannot be opened must not hide a secret the keyring holds, so the error is
    // logged and `inFile` stays empty.
    try {
        QCoro::Task<std::optional<QString>> readingFile = m_file->readSecret(name);
        inFile = co_await std::move(readingFile);
    } catch (const StateError &error) {
        qCWarning(lcData).noquote() << "The secrets file cannot be read:" << error.text();
    }
    if (inFile)
        co_return inFile;
    if (m_keyringAvailable) {
        try {
            QCoro::Task<std::optional<QString>> reading = m_keyring->readSecret(name);
            std::optional<QString> secret = co_await std::move(reading);
            if (secret)
                co_return secret;
        } catch (const SecretStoreUnavailable &error) {
            // The file has already been asked, so this call ends with none; later calls skip the
            // keyring.
            m_keyringAvailable = false;
            qCInfo(lcData).noquote() << "Keeping secrets in a file readable only by this user:" << error.text();
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> KeyringOrFileSecretStore::writeSecret(QString name, QString secret)
{
    if (m_keyringAvailable) {
        // Set only after the keyring accepted the secret, and acted on outside the try, so an
        // error from dropping the file copy is not taken for a missing keyring.
        bool written = false;
        try {
            QCoro::Task<void> writing = m_keyring->writeSecret(name, secret);
            co_await std::move(writing);
            written = true;
        } catch (const SecretStoreUnavailable &error) {
            m_keyringAvailable = false;
            qCInfo(lcData).noquote() << "Keeping secrets in a file readable only by this user:" << error.text();
        }
        if (written) {
            // With "a" left in the file and "b" now in the keyring, the next read would give the
            // old "a", since it asks the file first.
            QCoro::Task<void> removing = m_file->removeSecret(name);
            co_await std::move(removing);
            co_return;
        }
    }
    QCoro::Task<void> writing = m_file->writeSecret(name, secret);
    co_await std::move(writing);
}

QCoro::Task<void> KeyringOrFileSecretStore::removeSecret(QString name)
{
    // Either store may hold a copy, so both are cleared; an unavailable keyring only turns the
    // flag off and the file is still cleared.
    if (m_keyringAvailable) {
        try {
            QCoro::Task<void> removing = m_keyring->removeSecret(name);
            co_await std::move(removing);
        } catch (const SecretStoreUnavailable &) {
            m_keyringAvailable = false;
        }
    }
    QCoro::Task<void> removing = m_file->removeSecret(name);
    co_await std::move(removing);
}

} // namespace vellora
