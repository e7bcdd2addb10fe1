/*
 * Makes callbacks that hold the root only through a QPointer, so they may outlive it and then do
 * nothing. One pushes the about page with services borrowed from the root, the other sends an
 * address to the browser or its fallback page. Both fetch those services when called, not when the
 * callback is made.
 */
#include "features/about/about_page_opener.h"

#include "app/vellora_app.h"
#include "core/async.h"
#include "core/package_info.h"
#include "features/about/about_page.h"
#include "ui/navigator.h"

#include <QPointer>

namespace vellora {

namespace {

// Both parameters are copies kept in the coroutine's own frame, so it needs nothing from the
// lambda that started it.
QCoro::Task<void> pushAboutPage(ActionContext context, QPointer<VelloraApp> app)
{
    QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
    if (!app || !navigator)
        co_return;
    AboutPageArgs args{
        .review = app->appReviewController().controller(),
        .nimbo = &app->nimboPreferences(),
        .localization = &app->localization(),
        .browser = app->browser(),
        .clock = &app->clock(),
        .timers = &app->timers(),
        .packageInfo = std::make_shared<BuildPackageInfoReader>(),
    };
    QCoro::Task<std::optional<std::monostate>> pushing =
        navigator->push<std::monostate>(new AboutPage(std::move(args)));
    co_await std::move(pushing);
}

} // namespace

std::function<void(ActionContext)> aboutPageOpener(VelloraApp &root)
{
    QPointer<VelloraApp> app(&root);
    return
        [app](ActionContext context) { startDetached(pushAboutPage(context, app), QStringLiteral("Opening about")); };
}

std::function<void(QWidget *, const QString &, const QString &)> webPageOpener(VelloraApp &root)
{
    QPointer<VelloraApp> app(&root);
    return [app](QWidget *from, const QString &title, const QString &url) {
        if (!app)
            return;
        openAboutWebPage(from, {.browser = app->browser(), .localization = &app->localization()}, title, url);
    };
}

} // namespace vellora
