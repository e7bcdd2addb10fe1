/*
 * Finds the navigator for the sheet and dialog openers, and turns a failed lookup into an
 * immediate dismissal, so that the awaiting caller is not left hanging.
 */
#include "ui/sheets.h"

#include "core/logging.h"

namespace vellora::detail {

Completion<std::any> openRoute(QWidget *from, QWidget *content, const RouteOptions &options)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator) {
        qCWarning(lcUi) << "A sheet or dialog was opened from a widget in no navigator";
        delete content;
        Completion<std::any> none;
        none.complete(std::nullopt);
        return none;
    }
    return navigator->open(content, options, Transition::animated, from);
}

} // namespace vellora::detail
