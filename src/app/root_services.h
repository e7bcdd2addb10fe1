#pragma once

#include "data/remote/sync_backend_config.h"
#include "domain/todo/todo_snapshot.h"
#include "platform/notifications/todo_reminder_service.h"

#include <QCoroTask>

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vellora {

class AppReviewController;
struct PinnedListContent;

// The in-app system mailbox.
class MailboxService
{
public:
    virtual ~MailboxService() = default;

    virtual QCoro::Task<void> load() = 0;
    // Fetches the system mails of the signed-in account.
    virtual QCoro::Task<void> pullRemote() = 0;
    // The backend whose system mails are pulled; none removes the source.
    virtual void setSystemMailSource(const std::optional<SyncBackendConfig> &config) = 0;
    // The mails shown are those of this owner (an account id or "__guest__") from now on.
    virtual void switchOwner(const QString &ownerId) { Q_UNUSED(ownerId); }
    // Adds the built-in mail that greets the signed-in account (`accountLabel`: its name, else its
    // e-mail, else its id), once per account.
    virtual QCoro::Task<void> receiveAccountSignedIn(QString userId, QString accountLabel)
    {
        Q_UNUSED(userId);
        Q_UNUSED(accountLabel);
        co_return;
    }
    virtual void dispose() = 0;
};

// The store-review prompt. Created with a predicate that is true while a focus session runs (no
// prompt then).
class AppReviewService
{
public:
    virtual ~AppReviewService() = default;

    virtual QCoro::Task<void> init() = 0;
    virtual QCoro::Task<void> recordActiveDay() = 0;
    virtual QCoro::Task<void> onNimboTaskCompleted() = 0;
    virtual void dispose() = 0;
    // The controller behind it, for the about page's review card; none for a form without one.
    virtual AppReviewController *controller() { return nullptr; }
};

// Where the pinned list shows outside the app on this desktop.
enum class PinnedListPlace {
    // The desktop's system tray.
    systemTray,
    // Nowhere: only its link opens it.
    none,
};

// Hands the pinned list to the surface the platform has for it (a home-screen widget, the system
// tray).
class PinnedListWidgetBridge
{
public:
    virtual ~PinnedListWidgetBridge() = default;

    // False where no surface exists: the root then does not even assemble the content.
    virtual bool publishes() const = 0;
    virtual QCoro::Task<void> publish(PinnedListContent content) = 0;
    // Where the published list shows, at the time of asking.
    virtual PinnedListPlace place() const { return PinnedListPlace::none; }
    // Where the surface sends the link of the list the user opens from it.
    virtual void setOpenHandler(std::function<void(const QUrl &link)> handler) { Q_UNUSED(handler); }

    // The list id of a list link ("vellora://list/<id>", either scheme, any letter case), the empty
    // text for a home link, none for any other link.
    static std::optional<QString> listIdFromUri(const QUrl &uri);
    // The link that opens a list: "vellora://list/" and the id, percent-encoded where it must be.
    static QUrl listLink(const QString &listId);
};

// Links that open the app (the one it was started with, and later ones).
class AppLinkSource
{
public:
    virtual ~AppLinkSource() = default;

    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;
    // Every later link goes to `handler` until stop().
    virtual void listen(std::function<void(const QUrl &)> handler) = 0;
    virtual void stop() = 0;
};

} // namespace vellora
