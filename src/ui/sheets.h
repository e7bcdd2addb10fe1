#pragma once

#include "ui/navigator.h"

#include <QCoroTask>

#include <optional>
#include <variant>

namespace vellora {

namespace detail {

// Opens `content` on the navigator of `from`; an already completed (empty) completion when `from`
// is in no navigator (the content is then deleted).
Completion<std::any> openRoute(QWidget *from, QWidget *content, const RouteOptions &options);

template<typename T>
QCoro::Task<std::optional<T>> awaitRoute(QWidget *from, QWidget *content, RouteOptions options)
{
    const Completion<std::any> completion = openRoute(from, content, options);
    auto wait = completion.awaiter();
    std::optional<std::any> result = co_await wait;
    co_return routeResultAs<T>(std::move(result));
}

} // namespace detail

struct FullscreenSheetOptions
{
    // On a window 720 wide or more: a centred card ("wide-sheet-card"), at most 760 wide and the
    // window's height less 32; a tap beside it is a pop request. Otherwise the sheet fills the window.
    bool cardOnWideScreen = false;
};

// Slides `content` up over the page from `from` (any widget inside the navigator) over a dimmed
// barrier (250 ms) and waits until it closes: the value it closes with, or none when dismissed.
// The content fills the window or the card; in the card, one with an expanding vertical size
// policy takes the full height, another its own. Pad it with fullscreenSheetContentPadding().
template<typename T = std::monostate>
QCoro::Task<std::optional<T>> showFullscreenBottomSheet(QWidget *from, QWidget *content,
                                                        FullscreenSheetOptions options = {})
{
    RouteOptions route;
    route.kind = RouteKind::fullscreenSheet;
    route.cardOnWideScreen = options.cardOnWideScreen;
    return detail::awaitRoute<T>(from, content, route);
}

struct ModalSheetOptions
{
    bool dragHandle = true;
    // The most of the window's height the sheet takes (9/16 by default; 0.8 for "at most 80%",
    // 1.0 for a sheet that may take the height it needs).
    double maxHeightFraction = 9.0 / 16.0;
};

// A sheet at the bottom edge (at most 640 wide, rounded top corners), as high as its content
// needs within the limit; a tap above it or dragging the handle down is a pop request.
template<typename T = std::monostate>
QCoro::Task<std::optional<T>> showModalBottomSheet(QWidget *from, QWidget *content, ModalSheetOptions options = {})
{
    RouteOptions route;
    route.kind = RouteKind::modalSheet;
    route.dragHandle = options.dragHandle;
    route.maxHeightFraction = options.maxHeightFraction;
    return detail::awaitRoute<T>(from, content, route);
}

struct DialogOptions
{
    // A tap on the dimmed area is a pop request; otherwise only the dialog's own buttons (and the
    // back keys) close it.
    bool barrierDismissible = true;
};

// A centred dialog (280 to 560 wide, rounded corners, 150 ms fade). DialogFrame gives the usual
// title, body and action row; askYesNo() is the yes/no question.
template<typename T = std::monostate>
QCoro::Task<std::optional<T>> showDialog(QWidget *from, QWidget *content, DialogOptions options = {})
{
    RouteOptions route;
    route.kind = RouteKind::dialog;
    route.barrierDismissible = options.barrierDismissible;
    return detail::awaitRoute<T>(from, content, route);
}

} // namespace vellora
