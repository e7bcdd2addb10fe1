/*
 * Keeps workspaces as JSON text in the preferences store, under a key per owner, beside one key
 * that names the current owner. Loading tells apart nothing stored, fully readable text, and text
 * damaged in part or as a whole. A damaged value is copied aside before the caller gets any
 * result, so a later save under the same key cannot destroy the only copy. The workspace and the
 * current owner are separate writes; neither triggers the other.
 */
#include "data/local/account_local_workspace_store.h"

#include "data/local/unreadable_values.h"

namespace vellora {

AccountLocalWorkspaceStore::AccountLocalWorkspaceStore(PreferencesStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{}

QString AccountLocalWorkspaceStore::blobKey(const QString &ownerId)
{
    return kAccountWorkspaceKeyPrefix + ownerId;
}

QCoro::Task<AccountLocalWorkspace> AccountLocalWorkspaceStore::load(QString ownerId)
{
    const QString key = blobKey(ownerId);
    QCoro::Task<std::optional<PrefValue>> reading = m_prefs.get(key);
    const std::optional<PrefValue> value = co_await std::move(reading);
    if (!value)
        co_return AccountLocalWorkspace();
    const QString *text = std::get_if<QString>(&*value);
    if (text && text->isEmpty())
        co_return AccountLocalWorkspace();

    AccountLocalWorkspace workspace;
    qsizetype skipped = 0;
    // Carries the error out of the handler: co_await is not allowed inside a catch block, and the
    // copy has to be awaited before throwing.
    std::optional<FormatError> unreadable;
    try {
        // A value of another kind takes the same way as malformed JSON, so it is copied aside too.
        if (!text)
            throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(*value)));
        workspace = AccountLocalWorkspace::fromJson(json::parse(*text), &skipped);
    } catch (const FormatError &error) {
        unreadable = error;
    }
    if (!unreadable && skipped == 0)
        co_return workspace;

    QCoro::Task<QString> keeping = keepUnreadableValue(&m_prefs, key, *value, &m_clock);
    const QString backupKey = co_await std::move(keeping);
    if (unreadable) {
        throw FormatError(QStringLiteral("The workspace of %1 cannot be read (%2); it is kept under %3")
                              .arg(ownerId, unreadable->text(), backupKey));
    }
    qCWarning(lcData).noquote() << "Workspace of" << ownerId << ":" << skipped << "unreadable entries skipped";
    co_return workspace;
}

QCoro::Task<void> AccountLocalWorkspaceStore::save(QString ownerId, AccountLocalWorkspace workspace)
{
    QCoro::Task<void> writing = m_prefs.set(blobKey(ownerId), json::toCompactText(workspace.toJson()));
    co_await std::move(writing);
}

QCoro::Task<void> AccountLocalWorkspaceStore::clear()
{
    QCoro::Task<void> removing = m_prefs.remove(blobKey(kGuestOwnerId.toString()));
    co_await std::move(removing);
}

QCoro::Task<void> AccountLocalWorkspaceStore::saveOwner(QString ownerId)
{
    QCoro::Task<void> writing = m_prefs.set(QString(kAccountWorkspaceOwnerKey), ownerId);
    co_await std::move(writing);
}

QCoro::Task<std::optional<QString>> AccountLocalWorkspaceStore::readOwner()
{
    QCoro::Task<std::optional<QString>> reading = m_prefs.getString(QString(kAccountWorkspaceOwnerKey));
    co_return co_await std::move(reading);
}

} // namespace vellora
