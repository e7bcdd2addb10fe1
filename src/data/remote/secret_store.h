#pragma once

#include "core/errors.h"

#include <QCoroTask>

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace vellora {

// No keyring service answers (none installed or running, as on CI and minimal desktops).
class SecretStoreUnavailable : public StateError
{
public:
    using StateError::StateError;
};

// Where secrets such as session tokens are kept, by name. Never in the preferences, never logged.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // None when nothing is stored under the name.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString name) = 0;
    virtual QCoro::Task<void> writeSecret(QString name, QString secret) = 0;
    // Removing a name that holds nothing succeeds.
    virtual QCoro::Task<void> removeSecret(QString name) = 0;
};

// The desktop keyring (Secret Service or KWallet through QtKeychain). Throws
// SecretStoreUnavailable when no keyring service answers, StateError for other refusals.
class KeyringSecretStore final : public SecretStore
{
public:
    explicit KeyringSecretStore(QString service = QStringLiteral("Vellora"));

    QCoro::Task<std::optional<QString>> readSecret(QString name) override;
    QCoro::Task<void> writeSecret(QString name, QString secret) override;
    QCoro::Task<void> removeSecret(QString name) override;

private:
    QString m_service;
};

// One JSON file of name → secret that only the user can read or write (mode 0600), replaced
// atomically. A file that cannot be read counts as empty and is moved aside before the next write.
class FileSecretStore final : public SecretStore
{
public:
    explicit FileSecretStore(QString filePath = defaultFilePath());
    // "secrets.json" in the data folder.
    static QString defaultFilePath();

    QCoro::Task<std::optional<QString>> readSecret(QString name) override;
    QCoro::Task<void> writeSecret(QString name, QString secret) override;
    QCoro::Task<void> removeSecret(QString name) override;

    const QString &filePath() const { return m_filePath; }

private:
    QString m_filePath;
};

// Secrets kept in memory for the life of the object: the stand-in where no store is handed in.
class MemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString name) override;
    QCoro::Task<void> writeSecret(QString name, QString secret) override;
    QCoro::Task<void> removeSecret(QString name) override;

private:
    QHash<QString, QString> m_secrets;
};

// The keyring while one answers, the file otherwise. Once the keyring proved unavailable the file
// serves the rest of the process, so a missing service costs one failed call, not one per use.
class KeyringOrFileSecretStore final : public SecretStore
{
public:
    KeyringOrFileSecretStore(std::unique_ptr<SecretStore> keyring, std::unique_ptr<SecretStore> file);
    // The desktop keyring with the data folder's file behind it.
    static std::unique_ptr<SecretStore> createDefault();

    // The file's copy first (one written while no keyring ran is newer than the keyring's), then
    // the keyring's.
    QCoro::Task<std::optional<QString>> readSecret(QString name) override;
    // Into the keyring (dropping a file copy), or into the file without a keyring.
    QCoro::Task<void> writeSecret(QString name, QString secret) override;
    QCoro::Task<void> removeSecret(QString name) override;

    bool keyringAvailable() const { return m_keyringAvailable; }

private:
    std::unique_ptr<SecretStore> m_keyring;
    std::unique_ptr<SecretStore> m_file;
    bool m_keyringAvailable = true;
};

} // namespace vellora
