/*
 * Builds the action that opens the account page on the caller's navigator; the app is looked up at
 * each call, and without an app or navigator the action finishes at once.
 */
#include "features/accounts/account_page_opener.h"

#include "app/vellora_app.h"
#include "features/accounts/account_page.h"
#include "ui/navigator.h"

#include <QPointer>

namespace vellora {

std::function<QCoro::Task<void>(ActionContext)> accountPageOpener(std::function<VelloraApp *()> root)
{
    return [root](ActionContext context) -> QCoro::Task<void> {
        // The closure owns root, so it is used only before the co_await, while the call is still
        // running.
        VelloraApp *app = root();
        QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
        if (!app || !navigator)
            co_return;
        SignInScreenArgs args{.account = &app->accountSession(),
                              .appearance = &app->appearanceSettings(),
                              .localization = &app->localization(),
                              .clock = &app->clock(),
                              .timers = &app->timers()};
        QCoro::Task<std::optional<std::monostate>> pushing = navigator->push<std::monostate>(new AccountPage(args));
        co_await std::move(pushing);
    };
}

} // namespace vellora
