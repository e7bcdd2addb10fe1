#pragma once

#include "app/data_folder_lock.h"
#include "app/local_app_links.h"
#include "application/state/settings_enums.h"
#include "core/date_time.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vellora {

// How a start of the program comes to run on its data folder, one instance per folder. A start
// hands its link to the instance running on the folder and ends. Otherwise it takes the folder's
// lock, then serves the links socket. While another process holds the lock (one that is quitting,
// or one just starting that does not serve yet) this start waits, up to a limit, and never opens
// the same files; past the limit it gives up and tells the user.
class SingleInstance
{
public:
    // Longer than a quit takes: the shutdown cuts its network calls off after its deadline.
    static constexpr std::chrono::milliseconds kWaitLimit{20000};
    static constexpr std::chrono::milliseconds kPollInterval{250};

    enum class Outcome {
        // This process holds the folder and serves the socket (or runs without them where the
        // folder cannot be locked or the socket served, as the log says).
        owner,
        // The running instance took the link.
        handedOver,
        // Another process still held the folder at the end of the wait.
        stillClosing,
    };

    // How the wait goes: `pause` blocks for the time given (the program sleeps, tests move the
    // clock); it ends `limit` after it began, by `clock`.
    struct Waiting
    {
        const Clock &clock;
        std::function<void(std::chrono::milliseconds)> pause;
        std::chrono::milliseconds limit = kWaitLimit;
    };

    SingleInstance(QString dataFolder, QString serverName, std::optional<QUrl> link);

    Outcome claim(const Waiting &waiting);

    // After `owner`: the links of this start and of later ones, for the app (once).
    std::unique_ptr<LocalAppLinks> takeLinks() { return std::move(m_links); }
    // After `owner`: the folder is locked until this object goes.
    bool holdsLock() const { return m_lock.isLocked(); }
    // The language the closing instance named, else the one the system's languages suggest.
    AppLanguage language() const;

    // What a start that gave up says.
    static QString stillClosingText(AppLanguage language);

private:
    Outcome serve();

    QString m_serverName;
    std::optional<QUrl> m_link;
    DataFolderLock m_lock;
    std::unique_ptr<LocalAppLinks> m_links;
    std::optional<AppLanguage> m_language;
};

} // namespace vellora
