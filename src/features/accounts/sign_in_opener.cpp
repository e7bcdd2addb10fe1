/*
 * Builds the callable that opens sign-in from a context. It asks for the running app on each call,
 * not when it is built, hands that app's session, settings, language, clock and timers on as
 * pointers, and waits for the screen.
 */
#include "features/accounts/sign_in_opener.h"

#include "app/vellora_app.h"
#include "features/accounts/sign_in_screens.h"

namespace vellora {

std::function<QCoro::Task<void>(ActionContext)> signInOpener(std::function<VelloraApp *()> root)
{
    return [root](ActionContext context) -> QCoro::Task<void> {
        VelloraApp *app = root();
        if (!app || !context)
            co_return;
        SignInScreenArgs args{.account = &app->accountSession(),
                              .appearance = &app->appearanceSettings(),
                              .localization = &app->localization(),
                              .clock = &app->clock(),
                              .timers = &app->timers()};
        QCoro::Task<void> showing = showSyncLoginDialog(context, args);
        co_await std::move(showing);
    };
}

} // namespace vellora
