/*
 * Loads and saves a mailbox as JSON text in the preferences, and guards against a save destroying
 * data that a load could not read. A load ends by recording whether the owner's value was read in
 * full or kept aside, and save consults that record through canSave before it writes. Damaged
 * content is logged and turned into a smaller or empty mailbox, while a failing read of the
 * preferences is passed on to the caller.
 */
#include "data/local/mail_local_store.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "data/local/unreadable_values.h"

namespace vellora {

MailLocalStore::MailLocalStore(PreferencesStore &preferences, const Clock &clock)
    : m_preferences(preferences)
    , m_clock(clock)
{}

QString MailLocalStore::blobKey(const QString &owner)
{
    return kKeyPrefix.toString() + owner;
}

QCoro::Task<MailboxData> MailLocalStore::load(QString owner)
{
    const QString key = blobKey(owner);
    // Only the latest load of an owner decides whether its value may be saved over.
    const quint64 generation = ++m_loadsStarted[owner];
    // Loads of one owner can overlap at the awaits. If loads 1 and 2 are both running, load 1
    // finds the counter at 2 and leaves the verdict to load 2, whichever finishes first.
    auto settle = [this, &owner, generation](bool safe) {
        if (m_loadsStarted.value(owner) != generation)
            return;
        if (safe)
            m_holdingUnkeptData.remove(owner);
        else
            m_holdingUnkeptData.insert(owner);
    };
    std::optional<PrefValue> stored;
    try {
        QCoro::Task<std::optional<PrefValue>> reading = m_preferences.get(key);
        stored = co_await std::move(reading);
    } catch (...) {
        // Nothing may be saved over a value nobody has seen.
        settle(false);
        throw;
    }
    // The pointer is null for a missing value and for one of another type. The second case must
    // not pass as empty: it goes on to the parsing below, which rejects it.
    const QString *text = stored ? std::get_if<QString>(&*stored) : nullptr;
    if (!stored || (text && text->isEmpty())) {
        settle(true);
        co_return MailboxData{};
    }

    MailboxData data;
    bool complete = true;
    try {
        if (!text)
            throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(*stored)));
        const Json value = json::parse(*text);
        json::requireObject(value, "The stored mailbox");
        qsizetype skipped = 0;
        // Mails that cannot be read are counted, not thrown, so the readable rest is still
        // returned; one skipped mail is enough to require a backup.
        data = MailboxData::fromJson(value, &skipped);
        if (skipped > 0) {
            complete = false;
            qCWarning(lcMail).noquote() << key << ": skipped" << skipped << "mails that cannot be read";
        }
    } catch (const FormatError &error) {
        complete = false;
        data = MailboxData{};
        qCWarning(lcMail).noquote() << key << "cannot be read:" << error.text();
    }
    bool kept = complete;
    // The backup is made here and not in the handler above because C++ does not allow co_await
    // inside a catch block; the flag carries the outcome out.
    if (!complete) {
        try {
            QCoro::Task<QString> keeping = keepUnreadableValue(&m_preferences, key, *stored, &m_clock);
            co_await std::move(keeping);
            kept = true;
        } catch (const std::exception &error) {
            // The load still succeeds with what was read, but kept stays false, so saves for this
            // owner are refused until a later load settles it.
            qCWarning(lcMail).noquote() << "The unreadable mailbox could not be kept aside; saving over" << key
                                        << "is refused until it can:" << QString::fromUtf8(error.what());
        }
    }
    settle(kept);
    co_return data;
}

QCoro::Task<void> MailLocalStore::save(QString owner, MailboxData data)
{
    if (!canSave(owner))
        throw StateError(QStringLiteral("The stored mailbox was not read in full; not saving over it"));
    const QString key = blobKey(owner);
    // Both lists have to be empty. A mailbox without messages that still has deleted ids is
    // written, or those deletions would be forgotten.
    if (data.messages.isEmpty() && data.deletedIds.isEmpty()) {
        QCoro::Task<void> removing = m_preferences.remove(key);
        co_await std::move(removing);
        co_return;
    }
    QCoro::Task<void> writing = m_preferences.set(key, json::toCompactText(data.toJson()));
    co_await std::move(writing);
}

} // namespace vellora
