#pragma once

#include "ui/completion.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <any>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace vellora {

class Navigator;
class RouteBarrier;
class RoutePanel;

enum class RouteKind {
    page,            // fills the window; the ones below are hidden once it is in
    fullscreenSheet, // slides up over the page; a centred card on wide windows when asked
    modalSheet,      // slides up from the bottom edge, as high as its content needs
    dialog,          // a centred card that fades in
};

enum class Transition { animated, instant };

// How a route looks. The openers (Navigator::push, showFullscreenBottomSheet, showModalBottomSheet,
// showDialog) fill it in; screens rarely build one themselves.
struct RouteOptions
{
    RouteKind kind = RouteKind::page;
    // Full-screen sheets: a centred card (at most 760 wide) on windows 720 wide or more.
    bool cardOnWideScreen = false;
    // Modal sheets: a drag handle on top (dragging it down closes the sheet like a tap outside).
    bool dragHandle = true;
    // Modal sheets: the most of the window's height the sheet may take.
    double maxHeightFraction = 9.0 / 16.0;
    // Sheets and dialogs: a tap on the dimmed area outside is a pop request.
    bool barrierDismissible = true;
};

// One entry of the navigator's stack: a page, sheet or dialog with its content. It ends when it
// is closed (with a value or none) and the widget goes with its content after the closing
// transition. Find the route of any widget with Route::of(widget).
class Route final : public QWidget
{
    Q_OBJECT

public:
    ~Route() override;

    // The route that holds `inside` (the content or any widget in it), or null.
    static Route *of(const QWidget *inside);

    RouteKind kind() const { return m_options.kind; }
    QWidget *content() const { return m_content; }
    Navigator *navigator() const { return m_navigator; }
    // Until close() (or a pop) starts; a closed route may still be on screen while it slides away.
    bool isOpen() const { return m_open; }
    // The top of the stack.
    bool isCurrent() const;
    // The bottom of the stack: a pop request never closes it.
    bool isFirst() const;
    // The surface the content sits on: the card ("wide-sheet-card"), sheet or dialog surface, or
    // the route itself for a page.
    QWidget *surface() const;
    SnackBarHost *snackBars() const { return m_snackBars; }

    // Closes the route wherever it stands in the stack, without asking the content. A value
    // completes the opener's await with it; an empty one is a dismissal (no result). Only the top
    // route animates; one below it goes at once. Dialogs opened from inside it are dismissed first.
    void close(std::any result = {}, Transition transition = Transition::animated);
    // A back request or a tap outside: asks the content (Page::onPopRequest) and closes the route
    // with no result unless the content refuses or the route is the first. True when it closes.
    bool requestPop();

Q_SIGNALS:
    // Once, when the route leaves the stack (before its closing transition).
    void closed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Navigator;

    Route(Navigator *navigator, QWidget *content, const RouteOptions &options);

    void enter(Transition transition);
    void leave(Transition transition);
    void setProgress(double progress);
    void layoutSurface();
    QRect surfaceRect() const;
    bool isCard() const;
    void dragHandleMoved(int dy);
    void dragHandleReleased(int dy);

    Navigator *m_navigator;
    QPointer<QWidget> m_content;
    RouteOptions m_options;
    bool m_open = true;
    bool m_entering = false;
    double m_progress = 0;
    int m_dragOffset = 0;
    detail::Completion<std::any> m_completion;
    RouteBarrier *m_barrier = nullptr;
    RoutePanel *m_panel = nullptr;
    SnackBarHost *m_snackBars = nullptr;
    QPointer<QVariantAnimation> m_animation;
    QPointer<QGraphicsOpacityEffect> m_fade;
    QPointer<QWidget> m_lastFocus;
    // A dialog: the route it was opened from, which takes it along when it closes.
    QPointer<Route> m_opener;
    QMetaObject::Connection m_contentGone;
};

// An optional base for the content of a route (a page, a sheet, a dialog): it may refuse a pop
// and has short cuts to its route. Any QWidget can be pushed; only a Page can refuse.
class Page : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Asked on a back request (Esc, Alt+Left, the mouse's back button, the app bar's back button)
    // and on a tap outside a sheet or dialog; close() does not ask. Return false to stay open (and
    // start what should happen instead, say a "discard changes?" question). The first page is asked
    // too, although it never closes.
    virtual bool onPopRequest() { return true; }

    // The route showing this page, or null before it is pushed and after it is gone.
    Route *route() const { return Route::of(this); }
    Navigator *navigator() const;

    // Closes the route with `value`: the opener's await yields it.
    template<typename T>
    void closeWith(T value)
    {
        if (Route *r = route())
            r->close(std::any(std::move(value)));
    }
    // Closes the route without a value (a dismissal).
    void dismiss();

    SnackBarHandle showSnackBar(const QString &text, const SnackBarOptions &options = {});
};

// The same for any widget inside a route.
template<typename T>
void closeRoute(const QWidget *inside, T value)
{
    if (Route *route = Route::of(inside))
        route->close(std::any(std::move(value)));
}
void dismissRoute(const QWidget *inside);

namespace detail {

void warnResultType(const char *expected);

// The awaited value of a route as the opener's type; a value of another type counts as none.
template<typename T>
std::optional<T> routeResultAs(std::optional<std::any> result)
{
    if (!result || !result->has_value())
        return std::nullopt;
    if (T *value = std::any_cast<T>(&*result))
        return std::move(*value);
    warnResultType(typeid(T).name());
    return std::nullopt;
}

} // namespace detail

} // namespace vellora
