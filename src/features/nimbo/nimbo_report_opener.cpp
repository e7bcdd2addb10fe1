/*
 * Hands out a function that opens a to-do's run report with the services of the running root. The
 * root is held by a QPointer and tested on each call, so an opener kept after the root is gone
 * does nothing. The follow-up callback runs only when the sheet ends with a saved count; a
 * dismissed sheet leaves it alone.
 */
#include "features/nimbo/nimbo_report_opener.h"

#include "app/vellora_app.h"
#include "core/async.h"
#include "features/nimbo/nimbo_report_sheet.h"

#include <QPointer>

namespace vellora {

namespace {

QCoro::Task<void> openReport(ActionContext from, QPointer<VelloraApp> app, Todo todo,
                             std::function<void()> afterFollowUp)
{
    if (!app || !from)
        co_return;
    // Built only after the check above, since it dereferences the root.
    NimboReportServices services{
        .todos = &app->todoController(),
        .nimbo = &app->nimboPreferences(),
        .workers = &app->workerRegistry(),
        .clock = &app->clock(),
        .channels = app->channels(),
    };
    QCoro::Task<std::optional<int>> showing = showNimboReportForTodo(from, std::move(todo), services);
    const std::optional<int> saved = co_await std::move(showing);
    // The caller's callback guards its own screen (an editor may have closed meanwhile).
    if (saved && afterFollowUp)
        afterFollowUp();
}

} // namespace

NimboReportOpener nimboReportOpener(VelloraApp &root)
{
    QPointer<VelloraApp> app(&root);
    return [app](ActionContext from, Todo todo, std::function<void()> afterFollowUp) {
        startDetached(openReport(std::move(from), app, std::move(todo), std::move(afterFollowUp)),
                      QStringLiteral("Opening the Nimbo run report"));
    };
}

} // namespace vellora
