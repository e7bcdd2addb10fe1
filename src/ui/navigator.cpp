/*
 * Keeps a stack of routes as child widgets and derives from its order what is visible, what has
 * the focus and which route a back request reaches. open() appends a route and detach() takes one
 * out; both then recompute visibility before they move the focus, so that the target is already
 * shown, and announce the change last. Back requests arrive as unhandled keys or through an
 * application-wide event filter, which also turns Enter into a press.
 */
#include "ui/navigator.h"

#include "l10n/localization_scope.h"
#include "ui/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace vellora {

namespace {

constexpr const char *s_pressableProperty = "pressedLikeAButton";

} // namespace

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    connect(qApp, &QApplication::focusChanged, this, &Navigator::onFocusChanged);
    // The mouse's back button is handled wherever the pointer is inside the navigator.
    qApp->installEventFilter(this);
    new FocusRing(this);
}

Navigator::~Navigator()
{
    qApp->removeEventFilter(this);
    // Destroying the child widgets can still move the focus after this body has run, when the
    // Navigator members are already gone; the slot must not be called then.
    disconnect(qApp, &QApplication::focusChanged, this, &Navigator::onFocusChanged);
    // The list is emptied before the first completion, so anything a completion sets off finds no
    // current route instead of a stack half torn down.
    const QList<Route *> open = std::exchange(m_routes, {});
    for (Route *route : open) {
        route->m_open = false;
        route->m_completion.complete(std::nullopt);
    }
}

Navigator *Navigator::of(const QWidget *inside)
{
    // The walk starts at the widget itself and goes on through window borders, so a separate
    // window parented inside the navigator finds it too.
    for (const QWidget *widget = inside; widget; widget = widget->parentWidget()) {
        if (auto *navigator = qobject_cast<const Navigator *>(widget))
            return const_cast<Navigator *>(navigator);
    }
    return nullptr;
}

void Navigator::setLocalizationScope(const LocalizationScope *scope)
{
    if (m_localizations)
        disconnect(m_localizations, nullptr, this, nullptr);
    m_localizations = scope;
    if (scope)
        connect(scope, &LocalizationScope::localizationsChanged, this, &Navigator::languageChanged);
    Q_EMIT languageChanged();
}

bool Navigator::isChinese() const
{
    return m_localizations ? m_localizations->isChinese() : true;
}

detail::Completion<std::any> Navigator::open(QWidget *content, const RouteOptions &options, Transition transition,
                                             const QWidget *opener)
{
    // The completion returned here is already complete, so a caller that awaits it goes on with no
    // value instead of waiting for a route that will never close.
    if (!content) {
        detail::Completion<std::any> none;
        none.complete(std::nullopt);
        return none;
    }
    auto *route = new Route(this, content, options);
    if (Route *from = opener ? routeContaining(opener) : nullptr;
        from && from->isOpen() && options.kind == RouteKind::dialog)
        route->m_opener = from;
    connect(route->snackBars(), &SnackBarHost::barChanged, this, &Navigator::layoutDialogs);
    route->setGeometry(rect());
    // Appended before the size test below, which therefore counts the new route: with one route
    // already open the size is 2 and the entry may be animated.
    m_routes.append(route);
    // The first route is simply there; so is everything while the window is not shown.
    const bool animated = transition == Transition::animated && isVisible() && m_routes.size() > 1;
    route->enter(animated ? Transition::animated : Transition::instant);
    updateVisibility();
    focusRoute(route);
    Q_EMIT routesChanged();
    return route->m_completion;
}

void Navigator::setRootPage(QWidget *page)
{
    while (!m_routes.isEmpty())
        m_routes.last()->close({}, Transition::instant);
    open(page, RouteOptions{}, Transition::instant);
}

bool Navigator::maybePop()
{
    if (Route *top = currentRoute())
        return top->requestPop();
    return false;
}

void Navigator::pop(std::any result, Transition transition)
{
    if (canPop())
        m_routes.last()->close(std::move(result), transition);
}

void Navigator::popUntilFirst(Transition transition)
{
    // The top one shows its closing transition; the ones under it go at once.
    bool first = true;
    // Needs close() to take the route out of m_routes before it returns, even for an animated
    // transition; otherwise last() would stay the same and the loop would not end. setRootPage()
    // relies on this too.
    while (m_routes.size() > 1) {
        m_routes.last()->close({}, first ? transition : Transition::instant);
        first = false;
    }
}

void Navigator::removeRoute(Route *route, Transition transition)
{
    if (route && m_routes.contains(route))
        route->close({}, transition);
}

SnackBarHandle Navigator::showSnackBar(const QString &text, const SnackBarOptions &options)
{
    // Goes down from the top past dialogs: with a page, a sheet and a dialog open, the bar appears
    // on the sheet. With no routes, or dialogs alone, the handle is a default one.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if ((*it)->kind() != RouteKind::dialog)
            return (*it)->snackBars()->show(text, options);
    }
    return {};
}

void Navigator::detach(Route *route)
{
    // Read before updateVisibility(), because showing and hiding routes can move the focus.
    // Removing a covered route while the focus is elsewhere leaves the focus where it is.
    const bool hadFocus = route->isAncestorOf(QApplication::focusWidget());
    m_routes.removeOne(route);
    updateVisibility();
    if (Route *top = currentRoute(); top && (hadFocus || !QApplication::focusWidget()))
        focusRoute(top);
    Q_EMIT routesChanged();
}

void Navigator::updateVisibility()
{
    // Everything down to the top-most page that has finished coming in is on screen; what lies
    // under such a page is hidden (and keeps its state).
    bool covered = false;
    // A page is shown first and covers what is below it afterwards. With page B entering over page
    // A both stay visible; once m_entering is cleared, another call is needed to hide A. Sheets
    // and dialogs do not cover anything.
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        Route *route = *it;
        route->setVisible(!covered);
        if (route->kind() == RouteKind::page && !route->m_entering)
            covered = true;
    }
}

void Navigator::focusRoute(Route *route)
{
    QWidget *target = route->m_lastFocus;
    if (!target && route->content())
        target = route->content()->focusWidget();
    // Tests visibility relative to the route, not on screen, so a remembered widget is still
    // accepted while the window itself is hidden. A widget that was hidden or moved elsewhere
    // gives way to the route itself.
    if (!target || !route->isAncestorOf(target) || !target->isVisibleTo(route))
        target = route;
    target->setFocus(Qt::OtherFocusReason);
}

Route *Navigator::routeContaining(const QWidget *widget) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->parentWidget() == this)
            return qobject_cast<Route *>(const_cast<QWidget *>(w));
    }
    return nullptr;
}

std::optional<int> Navigator::snackBarTop(const Route *dialog) const
{
    // Positions are mapped to the navigator so that bars of different routes compare. y grows
    // downwards, so bars at 540 and 500 give 500. The dialog's own bar counts, as the loop stops
    // after looking at it; routes above it do not.
    std::optional<int> top;
    for (const Route *route : m_routes) {
        const QFrame *bar = route->snackBars()->currentBar();
        if (bar && route->isVisible()) {
            const int y = bar->mapTo(this, QPoint()).y();
            top = top ? std::min(*top, y) : y;
        }
        if (route == dialog)
            break;
    }
    return top;
}

// Connected to the snack bar host of each route in open(), so a bar that changes in one route
// re-lays the dialogs of the whole stack.
void Navigator::layoutDialogs()
{
    for (Route *route : std::as_const(m_routes)) {
        if (route->kind() == RouteKind::dialog)
            route->layoutSurface();
    }
}

void Navigator::onFocusChanged(QWidget *, QWidget *now)
{
    // Losing the focus altogether, as when the window is deactivated, leaves m_lastFocus
    // untouched.
    if (!now || !isAncestorOf(now))
        return;
    Route *holder = routeContaining(now);
    Route *top = currentRoute();
    if (!holder || !top || !holder->isOpen())
        return;
    // This branch also ends the recursion: focusRoute() below triggers focusChanged again, now
    // with the top route as holder.
    if (holder == top) {
        top->m_lastFocus = now;
        return;
    }
    // Tab wandered into a route that is covered: back to the one on top.
    focusRoute(top);
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Walks the children rather than m_routes, so a route that has left the stack but is still a
    // child is resized as well.
    for (QObject *child : children()) {
        if (auto *route = qobject_cast<Route *>(child)) {
            if (route->kind() == RouteKind::page)
                route->setProgress(route->m_progress);
            else
                route->setGeometry(rect());
        }
    }
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    const bool back = (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
                      || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)
                      || event->key() == Qt::Key_Back || event->matches(QKeySequence::Back);
    if (!back) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted whatever maybePop() returns, so a refused back request does not travel on to a
    // parent widget.
    event->accept();
    maybePop();
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Other windows are left alone, since isAncestorOf() stops at a window border. Returning
        // true matters: an unhandled release would be passed to the parent widget, reach this
        // filter again and ask for a second pop.
        if (widget && (widget == this || isAncestorOf(widget))) {
            maybePop();
            return true;
        }
    }
    // Qt's buttons take only Space (Enter only as a dialog's default): here Enter presses every
    // kind of button as Space does, and the controls that are pressed like one.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Not a key that a field inside a card let through to the card.
        auto *control = qobject_cast<QWidget *>(watched);
        const QWidget *focus = QApplication::focusWidget();
        // Masking the keypad flag lets the keypad's Enter through, while Shift+Enter or Ctrl+Enter
        // still go to the control.
        if (control && (focus == control || !control->isAncestorOf(focus))
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && pressesOnEnter(control)
            && isAncestorOf(control)) {
            // Holding Enter presses once; the repeats are swallowed, not handed to the control.
            if (!key->isAutoRepeat())
                press(control);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Navigator::pressesOnEnter(const QWidget *control)
{
    if (const auto *push = qobject_cast<const QPushButton *>(control);
        push && (push->autoDefault() || push->isDefault()))
        return false; // a QDialog's own buttons: the dialog handles Enter
    return qobject_cast<const QAbstractButton *>(control) || control->property(s_pressableProperty).toBool();
}

void Navigator::press(QWidget *control)
{
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        // The button goes down now and is released a moment later, so its clicked signal comes
        // after this function has returned.
        button->animateClick();
        return;
    }
    // These events pass through eventFilter() again, but Space does not match its Enter test, so
    // press() is not re-entered.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(control, &down);
    QCoreApplication::sendEvent(control, &up);
}

void pressLikeAButton(QWidget *control)
{
    control->setProperty(s_pressableProperty, true);
}

bool kitChinese(const QWidget *inside)
{
    const Navigator *navigator = Navigator::of(inside);
    return navigator ? navigator->isChinese() : true;
}

} // namespace vellora
