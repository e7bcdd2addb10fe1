/*
 * Shows short messages one at a time at the bottom of a surface. show() queues an entry,
 * showNext() turns the first one into a bar when none is current, and dismissCurrent() retires the
 * bar and leads back to showNext(). Handles refer to entries by id, so they stay meaningful after
 * their bar has gone. A bar that is fading out no longer counts as current.
 */
#include "ui/snack_bar.h"

#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/route.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace vellora {

namespace {

constexpr int s_fadeMilliseconds = 150;
constexpr int s_maxBarWidth = 640;
constexpr int s_sideMargin = 16;
constexpr int s_bottomMargin = 12;

// Fades `bar` from `from` to `to`; the effect is dropped again once it is fully shown.
void fade(QWidget *bar, double from, double to, std::function<void()> done = {})
{
    auto *effect = new QGraphicsOpacityEffect(bar);
    effect->setOpacity(from);
    bar->setGraphicsEffect(effect);
    // A fade-out may start while the fade-in still runs: the new effect then replaces (and
    // deletes) the old one, whose animation must leave it alone from then on.
    const QPointer<QGraphicsOpacityEffect> guard(effect);
    // The callbacks hold the guarded pointer because the effect can be deleted while the animation
    // still runs.
    motion::animate(
        bar, s_fadeMilliseconds, from, to, QEasingCurve(QEasingCurve::OutCubic),
        [guard](double v) {
            if (guard)
                guard->setOpacity(v);
        },
        [bar, guard, to, done = std::move(done)] {
            // The effect is removed only if it is still the bar's own; otherwise a finished
            // fade-in would cancel a fade-out that has begun.
            if (to >= 1 && guard && bar->graphicsEffect() == guard)
                bar->setGraphicsEffect(nullptr);
            if (done)
                done();
        });
}

} // namespace

bool SnackBarHandle::isShowing() const
{
    return m_host && m_host->isShowing(m_id);
}

void SnackBarHandle::hide() const
{
    if (m_host)
        m_host->hide(m_id);
}

SnackBarHost::SnackBarHost(QWidget *surface)
    : QObject(surface)
    , m_surface(surface)
{
    surface->installEventFilter(this);
}

SnackBarHost::~SnackBarHost() = default;

SnackBarHandle SnackBarHost::show(const QString &text, const SnackBarOptions &options)
{
    const quint64 id = m_nextId++;
    if (options.replaceCurrent) {
        // Put at the front before the dismissal, which calls showNext() at once: with A showing
        // and B waiting, a replacing C appears now and B follows it.
        m_waiting.prepend({id, text, options});
        dismissCurrent(false);
    } else {
        m_waiting.append({id, text, options});
        showNext();
    }
    return SnackBarHandle(this, id);
}

QFrame *SnackBarHost::currentBar() const
{
    return m_bar;
}

void SnackBarHost::removeCurrent()
{
    dismissCurrent(false);
}

void SnackBarHost::clear()
{
    // Emptied first, because dismissCurrent() would otherwise show the next waiting entry.
    m_waiting.clear();
    dismissCurrent(false);
}

bool SnackBarHost::isShowing(quint64 id) const
{
    return m_bar && m_barId == id;
}

void SnackBarHost::hide(quint64 id)
{
    if (isShowing(id)) {
        dismissCurrent(true);
        return;
    }
    // Not on screen, so it may still be waiting; an id that is already gone matches nothing.
    m_waiting.removeIf([id](const Pending &pending) { return pending.id == id; });
}

void SnackBarHost::showNext()
{
    // Callers need not check first: a message shown during a fade-out appears at once, and the
    // call at the end of that fade then finds a current bar and returns.
    if (m_bar || m_waiting.isEmpty())
        return;
    const Pending next = m_waiting.takeFirst();
    // Unless the options decide, a bar with an action stays until dismissed and one without times
    // out.
    const bool persistent = next.options.persistent.value_or(!next.options.actionText.isEmpty());
    const bool chinese = kitChinese(m_surface);

    auto *bar = new QFrame(m_surface);
    setStyleRole(bar, StyleRole::snackBar);
    bar->setObjectName(next.options.objectName.isEmpty() ? QStringLiteral("snack-bar") : next.options.objectName);
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, persistent || !next.options.actionText.isEmpty() ? 6 : 16, 6);
    row->setSpacing(4);
    auto *text = new QLabel(next.text, bar);
    text->setObjectName(QStringLiteral("snack-bar-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumHeight(36);
    row->addWidget(text, 1);
    if (!next.options.actionText.isEmpty()) {
        auto *action = new QPushButton(next.options.actionText, bar);
        action->setObjectName(QStringLiteral("snack-bar-action"));
        setStyleRole(action, StyleRole::snackBarAction);
        action->setCursor(Qt::PointingHandCursor);
        connect(action, &QPushButton::clicked, this, [this, onAction = next.options.onAction] {
            // The bar is retired before the callback runs, so a message shown by the callback is
            // not the one dismissed here.
            dismissCurrent(true);
            if (onAction)
                onAction();
        });
        row->addWidget(action);
    }
    if (persistent) {
        auto *close = new IconButton(icons::close, chinese ? QStringLiteral("关闭") : QStringLiteral("Close"), bar);
        close->setObjectName(QStringLiteral("snack-bar-close"));
        close->setSizes(36, 20);
        // The text colour of the inverted surface.
        close->setColor([](const AppPalette &p) { return p.isDark() ? p.ink : p.pageBackground; });
        connect(close, &QAbstractButton::clicked, this, [this] { dismissCurrent(true); });
        row->addWidget(close);
    }

    // Set before placeBar(), which positions the current bar.
    m_bar = bar;
    m_barId = next.id;
    placeBar();
    bar->show();
    bar->raise();
    fade(bar, 0, 1);
    if (!persistent) {
        QTimer::singleShot(next.options.duration, bar, [this, id = next.id] {
            // With the bar as context the timer dies with it. The id check covers a bar that is
            // still fading: without it the timer would dismiss its successor.
            if (m_barId == id)
                dismissCurrent(true);
        });
    }
}

void SnackBarHost::dismissCurrent(bool animated)
{
    QFrame *bar = m_bar;
    // Cleared before the signal and showNext(), which does nothing while a bar is current.
    m_bar = nullptr;
    m_barId = 0;
    if (!bar) {
        showNext();
        return;
    }
    Q_EMIT barChanged();
    // Gone for the handles at once; it only fades on screen. The next one follows the fade.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!animated || motion::reduced()) {
        bar->hide();
        // Deleted later, since this may run inside a click on one of the bar's own buttons.
        bar->deleteLater();
        showNext();
        return;
    }
    // The host may be destroyed before the fade ends, so it is checked before use.
    QPointer<SnackBarHost> self(this);
    fade(bar, 1, 0, [self, bar] {
        bar->hide();
        bar->deleteLater();
        if (self)
            self->showNext();
    });
}

void SnackBarHost::placeBar()
{
    if (!m_bar)
        return;
    const int available = std::max(0, m_surface->width() - 2 * s_sideMargin);
    // A surface 1000 wide gives a 640 bar at x = 180; one 400 wide gives 368 at x = 16.
    const int width = std::min(s_maxBarWidth, available);
    const int height = m_bar->hasHeightForWidth() ? m_bar->heightForWidth(width) : m_bar->sizeHint().height();
    m_bar->setGeometry((m_surface->width() - width) / 2, m_surface->height() - s_bottomMargin - height, width, height);
    Q_EMIT barChanged();
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the bar centred at the bottom as the surface changes size; the event itself still goes
    // on to the surface.
    if (watched == m_surface && event->type() == QEvent::Resize)
        placeBar();
    return QObject::eventFilter(watched, event);
}

SnackBarHandle showSnackBar(QWidget *inside, const QString &text, const SnackBarOptions &options)
{
    Route *route = Route::of(inside);
    // A closed route can still be sliding away on screen; it gets no new bars.
    if (!route || !route->isOpen())
        return {};
    return route->snackBars()->show(text, options);
}

} // namespace vellora
