#pragma once

#include "ui/route.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <variant>

namespace vellora {

class LocalizationScope;

// The route stack of the main window: pages, full-screen and modal sheets and dialogs, each over
// the one below. Opening one is awaitable and yields what it was closed with:
//
//     auto saved = co_await navigator->push<Todo>(new EditorPage(...));   // std::optional<Todo>
//     if (!self) co_return;                                // QPointer guard: the page may be gone
//
// No nested event loop runs: the coroutine waits for the route to close. A dismissal (back, a tap
// outside, removal) yields no value. Esc, Alt+Left and the mouse's back button are back requests
// to the top route (Route::requestPop). Enter presses a focused button of any kind, as Space does
// (pressLikeAButton: other controls too); a keyboard user sees the focus ring (FocusRing).
// Find the navigator from any widget with Navigator::of().
class Navigator final : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    // Routes still open complete with no value (their awaits resume if the event loop still runs).
    ~Navigator() override;

    // The navigator that holds `inside`, or null.
    static Navigator *of(const QWidget *inside);

    // The language of the kit's own texts (the back button's "返回" / "Back", …); Chinese without a
    // scope. The root hands in the scope the language setting drives.
    void setLocalizationScope(const LocalizationScope *scope);
    bool isChinese() const;

    // Pushes a page and waits until it closes: its value, or none when it was dismissed. T is the
    // type the page closes with (Page::closeWith); leave it out when no value is expected.
    template<typename T = std::monostate>
    QCoro::Task<std::optional<T>> push(QWidget *page, Transition transition = Transition::animated)
    {
        const detail::Completion<std::any> completion = open(page, RouteOptions{}, transition);
        auto wait = completion.awaiter();
        std::optional<std::any> result = co_await wait;
        co_return detail::routeResultAs<T>(std::move(result));
    }

    // Opens a route of any kind; its completion yields the value it closes with. The typed openers
    // (push, showFullscreenBottomSheet, showModalBottomSheet, showDialog) are built on it. A dialog
    // opened from a widget (`opener`) inside a route closes with that route.
    detail::Completion<std::any> open(QWidget *content, const RouteOptions &options,
                                      Transition transition = Transition::animated, const QWidget *opener = nullptr);

    // Replaces the whole stack by `page` at once (the routes there are dismissed).
    void setRootPage(QWidget *page);

    int depth() const { return static_cast<int>(m_routes.size()); }
    // A route above the first one exists.
    bool canPop() const { return m_routes.size() > 1; }
    Route *currentRoute() const { return m_routes.isEmpty() ? nullptr : m_routes.last(); }
    const QList<Route *> &routes() const { return m_routes; }

    // Back: asks the top route, whose content may refuse; the first route never closes. True when
    // a route closed.
    bool maybePop();
    // Closes the top route with `result` without asking (not the first one).
    void pop(std::any result = {}, Transition transition = Transition::animated);
    // Closes every route above the first without asking (pages, sheets and dialogs alike).
    void popUntilFirst(Transition transition = Transition::animated);
    // Closes `route` wherever it stands, with no value; one below the top goes at once.
    void removeRoute(Route *route, Transition transition = Transition::instant);

    // A snack bar on the top page or sheet, for code outside any screen.
    SnackBarHandle showSnackBar(const QString &text, const SnackBarOptions &options = {});

Q_SIGNALS:
    // After every push, close and removal.
    void routesChanged();
    void languageChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Route;

    void detach(Route *route);
    void updateVisibility();
    void focusRoute(Route *route);
    void onFocusChanged(QWidget *old, QWidget *now);
    Route *routeContaining(const QWidget *widget) const;
    // The top edge of the highest snack bar on screen in `dialog` or a route under it, if any.
    std::optional<int> snackBarTop(const Route *dialog) const;
    void layoutDialogs();
    static bool pressesOnEnter(const QWidget *control);
    static void press(QWidget *control);

    QList<Route *> m_routes;
    QPointer<const LocalizationScope> m_localizations;
};

// A control that is no QAbstractButton but is pressed like one, Space being its own key (a tile that
// opens its item): Enter presses it too, by the rule of every button.
void pressLikeAButton(QWidget *control);

// The language of the kit's own texts where `inside` is shown (Chinese outside any navigator).
bool kitChinese(const QWidget *inside);

} // namespace vellora
