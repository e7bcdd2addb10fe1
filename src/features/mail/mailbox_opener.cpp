/*
 * Makes the action that opens the mailbox page. Each call starts a detached coroutine that finds
 * the navigator for the calling context, gathers the page's dependencies from the app and pushes
 * the page. The app is held weakly, so a call after its destruction does nothing.
 */
#include "features/mail/mailbox_opener.h"

#include "app/vellora_app.h"
#include "core/async.h"
#include "core/text.h"
#include "features/mail/mailbox_page.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QPointer>

namespace vellora {

namespace {

QCoro::Task<void> pushMailboxPage(ActionContext context, QPointer<VelloraApp> app)
{
    QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
    if (!app || !navigator)
        co_return;
    MailboxController *mailbox = app->mailbox();
    if (!mailbox) {
        showSnackBar(context,
                     zhEn(app->localization().isChinese(), u"这个页面还在路上。", u"This page is not available yet."));
        co_return;
    }
    // The page receives plain pointers to objects reached through the app, so these must outlive
    // it.
    MailboxPageArgs args{
        .mailbox = mailbox,
        .nimbo = &app->nimboPreferences(),
        .localization = &app->localization(),
        .clock = &app->clock(),
        .timers = &app->timers(),
    };
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(new MailboxPage(args));
    co_await std::move(pushing);
}

} // namespace

std::function<void(ActionContext)> mailboxPageOpener(VelloraApp &root)
{
    QPointer<VelloraApp> app(&root);
    return [app](ActionContext context) {
        startDetached(pushMailboxPage(std::move(context), app), QStringLiteral("Opening the mailbox"));
    };
}

} // namespace vellora
