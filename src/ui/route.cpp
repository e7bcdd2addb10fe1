/*
 * Shows a content widget as a page, sheet or dialog inside a navigator and takes it away again,
 * completing with a result. One number drives the picture: progress from 0 (gone) to 1 (in place),
 * which enter() and leave() animate and setProgress() turns into opacity, barrier darkness and
 * geometry. A page moves the whole route widget, while the other kinds move only a panel, placed
 * by surfaceRect(), above a barrier. Barrier clicks and handle drags go through requestPop(),
 * which the content can refuse; close() does not ask. close() settles the result before the
 * leaving animation starts, and the route deletes itself afterwards.
 */
#include "ui/route.h"

#include "core/logging.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace vellora {

namespace {

// Black at 138 of 255 over the page below, faded with the route.
constexpr int s_barrierAlpha = 138;
constexpr int s_wideCardMaxWidth = 760;
// The total for both sides: in a window 700 high the card is at most 668 high, with 16 free above
// and below.
constexpr int s_wideCardVerticalGap = 32;
constexpr int s_modalSheetMaxWidth = 640;
constexpr int s_dialogMinWidth = 280;
constexpr int s_dialogMaxWidth = 560;
// The least room above and below a dialog, and between it and a snack bar under it.
constexpr int s_dialogMinMargin = 24;
constexpr int s_dialogBarGap = 8;
constexpr int s_cornerRadius = 28;

int enterMilliseconds(RouteKind kind)
{
    switch (kind) {
    case RouteKind::page:
        return 300;
    case RouteKind::fullscreenSheet:
    case RouteKind::modalSheet:
        return 250;
    case RouteKind::dialog:
        return 150;
    }
    return 0;
}

// The time for a full way out; leave() shortens it when the route was not fully in.
int leaveMilliseconds(RouteKind kind)
{
    return kind == RouteKind::modalSheet ? 200 : enterMilliseconds(kind);
}

QEasingCurve fastOutSlowIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve enterCurve(RouteKind kind)
{
    return kind == RouteKind::page ? fastOutSlowIn() : QEasingCurve(QEasingCurve::OutCubic);
}

QEasingCurve leaveCurve(RouteKind kind)
{
    return kind == RouteKind::page ? fastOutSlowIn() : QEasingCurve(QEasingCurve::InCubic);
}

} // namespace

// The dimmed area under a sheet or dialog. A button, so that assistive tools offer its "关闭" /
// "Close" (in the navigator's language).
class RouteBarrier final : public QAbstractButton
{
public:
    // A barrier that cannot be dismissed gets no accessible name, so it is not announced as
    // something that closes the route.
    RouteBarrier(Navigator *navigator, QWidget *parent, bool dismissible)
        : QAbstractButton(parent)
        , m_navigator(navigator)
    {
        setObjectName(QStringLiteral("route-barrier"));
        setFocusPolicy(Qt::NoFocus);
        if (!dismissible)
            return;
        nameInLanguage();
        if (navigator)
            connect(navigator, &Navigator::languageChanged, this, &RouteBarrier::nameInLanguage);
    }

    void setLevel(double level)
    {
        m_level = level;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // At level 0.5 the alpha is 69. The clamp keeps the colour valid should a level fall
        // outside 0 to 1.
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(s_barrierAlpha * std::clamp(m_level, 0.0, 1.0))));
    }

private:
    void nameInLanguage()
    {
        // Falls back to Chinese when there is no navigator to ask.
        const bool chinese = m_navigator ? m_navigator->isChinese() : true;
        setAccessibleName(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    }

    QPointer<Navigator> m_navigator;
    double m_level = 0;
};

// The pill on top of a modal sheet; dragging it down moves the sheet.
class DragHandle final : public QWidget
{
public:
    // Both callbacks get the distance from the press in pixels, positive downwards; the limits are
    // applied by the route, not here.
    DragHandle(QWidget *parent, std::function<void(int)> moved, std::function<void(int)> released)
        : QWidget(parent)
        , m_moved(std::move(moved))
        , m_released(std::move(released))
    {
        setObjectName(QStringLiteral("sheet-drag-handle"));
        setFixedHeight(48);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = QColor::fromRgba(currentAppPalette().mutedInk);
        color.setAlphaF(0.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The pill is centred in the fixed height: 22 above, 4 for itself, 22 below.
        painter.drawRoundedRect(QRectF((width() - 32) / 2.0, 22, 32, 4), 2, 2);
    }
    // Not calling the base class leaves the event accepted, so the moves and the release that
    // follow come to this widget. Global positions are needed because the handle travels with the
    // sheet it drags; a local position would shift under a pointer that stands still.
    void mousePressEvent(QMouseEvent *event) override { m_pressY = event->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_pressY)
            m_moved(qRound(event->globalPosition().y() - *m_pressY));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_pressY)
            m_released(qRound(event->globalPosition().y() - *m_pressY));
        m_pressY.reset();
    }

private:
    std::function<void(int)> m_moved;
    std::function<void(int)> m_released;
    // Empty while no press is held; an optional, since 0 is a valid position.
    std::optional<double> m_pressY;
};

// The surface a sheet's or dialog's content sits on, painted with rounded corners in the
// palette's sheet colour.
class RoutePanel final : public QWidget
{
public:
    explicit RoutePanel(QWidget *parent)
        : QWidget(parent)
        , m_column(new QVBoxLayout(this))
    {
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
    }

    QVBoxLayout *column() const { return m_column; }

    void setRadii(int top, int bottom)
    {
        // layoutSurface() runs on every animation step, so unchanged radii must not cause another
        // repaint.
        if (top == m_top && bottom == m_bottom)
            return;
        m_top = top;
        m_bottom = bottom;
        update();
    }

    // The height the content asks for at a width.
    int heightFor(int width) const
    {
        const int wanted = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        // The height for a width can come out smaller than the layout's minimum; the larger one
        // wins.
        return std::max(wanted, minimumSizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath path;
        // Runs clockwise from the left edge. Qt counts angles counter-clockwise, hence the sweeps
        // of -90. A radius of 0 makes its arcs empty and leaves square corners, as on a sheet that
        // fills the window.
        path.moveTo(r.left(), r.top() + m_top);
        path.arcTo(QRectF(r.left(), r.top(), 2 * m_top, 2 * m_top), 180, -90);
        path.lineTo(r.right() - m_top, r.top());
        path.arcTo(QRectF(r.right() - 2 * m_top, r.top(), 2 * m_top, 2 * m_top), 90, -90);
        path.lineTo(r.right(), r.bottom() - m_bottom);
        path.arcTo(QRectF(r.right() - 2 * m_bottom, r.bottom() - 2 * m_bottom, 2 * m_bottom, 2 * m_bottom), 0, -90);
        path.lineTo(r.left() + m_bottom, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * m_bottom, 2 * m_bottom, 2 * m_bottom), 270, -90);
        path.closeSubpath();
        painter.fillPath(path, QColor::fromRgba(currentAppPalette().sheetSurface));
    }
    void changeEvent(QEvent *event) override
    {
        // The colour is looked up while painting, so a repaint is enough to take on a new palette.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    QVBoxLayout *m_column;
    int m_top = 0;
    int m_bottom = 0;
};

Route::Route(Navigator *navigator, QWidget *content, const RouteOptions &options)
    : QWidget(navigator)
    , m_navigator(navigator)
    , m_content(content)
    , m_options(options)
{
    // Keys typed while nothing inside has the focus still reach the navigator through the route.
    setFocusPolicy(Qt::ClickFocus);
    // Re-parenting clears the focus the content chose for itself (a dialog's field, the confirming
    // button); the route gives it back once it is on screen.
    m_lastFocus = content->focusWidget();
    if (m_options.kind == RouteKind::page) {
        setObjectName(QStringLiteral("page-route"));
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(content);
        m_snackBars = new SnackBarHost(this);
    } else {
        setObjectName(m_options.kind == RouteKind::dialog ? QStringLiteral("dialog-route")
                                                          : QStringLiteral("sheet-route"));
        // Created before the panel, so that the panel is stacked above it.
        m_barrier = new RouteBarrier(navigator, this, m_options.barrierDismissible);
        connect(m_barrier, &QAbstractButton::clicked, this, [this] {
            if (m_options.barrierDismissible)
                requestPop();
        });
        m_panel = new RoutePanel(this);
        if (m_options.kind == RouteKind::modalSheet && m_options.dragHandle) {
            m_panel->column()->addWidget(new DragHandle(
                m_panel, [this](int dy) { dragHandleMoved(dy); }, [this](int dy) { dragHandleReleased(dy); }));
        }
        m_panel->column()->addWidget(content);
        // A dialog's snack bars stand at the bottom of the window, where the dialog makes room for
        // them, rather than over its own buttons.
        m_snackBars = new SnackBarHost(m_options.kind == RouteKind::dialog ? static_cast<QWidget *>(this) : m_panel);
    }
    content->installEventFilter(this);
    // A content that deletes itself takes its route along.
    m_contentGone = connect(content, &QObject::destroyed, this, [this] {
        if (m_open)
            close({}, Transition::instant);
    });
}

Route::~Route()
{
    // The content goes with this widget; it must not close a route that is being destroyed.
    disconnect(m_contentGone);
    m_open = false;
    // A route destroyed without close() completes here with no value.
    m_completion.complete(std::nullopt);
}

Route *Route::of(const QWidget *inside)
{
    // Starts with the widget itself, so a route passed in is its own answer; null, or a widget
    // outside every route, gives null.
    for (const QWidget *widget = inside; widget; widget = widget->parentWidget()) {
        if (auto *route = qobject_cast<const Route *>(widget))
            return const_cast<Route *>(route);
    }
    return nullptr;
}

bool Route::isCurrent() const
{
    return m_open && m_navigator->currentRoute() == this;
}

bool Route::isFirst() const
{
    return m_open && !m_navigator->routes().isEmpty() && m_navigator->routes().first() == this;
}

QWidget *Route::surface() const
{
    if (m_panel)
        return m_panel;
    return const_cast<Route *>(this);
}

// Judged by the current width each time, so resizing the window can turn a card into a full sheet
// and back.
bool Route::isCard() const
{
    return m_options.kind == RouteKind::fullscreenSheet && m_options.cardOnWideScreen
           && width() >= wideSheetCardMinWidth;
}

void Route::close(std::any result, Transition transition)
{
    if (!m_open)
        return;
    // Cleared before anything else: a second close(), reached from a dialog below, the completion
    // or a closed() slot, then returns at once.
    m_open = false;
    // A dialog asks about the screen it was opened from: it goes with it, as a dismissal.
    const QList<Route *> routes = m_navigator->routes();
    // Walks a copy of the list from its end, because each nested close() calls detach() on the
    // navigator while the loop runs.
    for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
        if ((*it)->m_opener == this)
            (*it)->close({}, transition);
    }
    // Read after the loop, since a dialog opened from here may have been the current route until
    // then, and before detach(). A route that is covered or not visible leaves without animation.
    const bool wasCurrent = m_navigator->currentRoute() == this;
    // Clicks during the closing slide reach the route below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_navigator->detach(this);
    // An empty result and a dismissal look the same to the receiver: no value.
    m_completion.complete(result.has_value() ? std::optional<std::any>(std::move(result)) : std::nullopt);
    Q_EMIT closed();
    leave(wasCurrent && isVisible() ? transition : Transition::instant);
}

// Returns true when the route is closed afterwards, by this call or by the content. False means
// that it was closed already, that the page refused, or that it is the navigator's first route,
// which stays even if its page agrees.
bool Route::requestPop()
{
    if (!m_open)
        return false;
    // onPopRequest() runs the content's own code, which may delete this route; the guard must be
    // checked before any member is read again.
    QPointer<Route> self(this);
    if (auto *page = qobject_cast<Page *>(m_content.data())) {
        if (!page->onPopRequest())
            return false;
    }
    // The content may have closed the route itself.
    if (!self || !m_open)
        return true;
    if (isFirst())
        return false;
    close();
    return true;
}

void Route::enter(Transition transition)
{
    show();
    raise();
    if (transition == Transition::instant) {
        setProgress(1);
        return;
    }
    m_entering = true;
    setProgress(0);
    m_animation = motion::animate(
        this, enterMilliseconds(kind()), 0.0, 1.0, enterCurve(kind()), [this](double v) { setProgress(v); },
        [this] {
            // The navigator reconsiders visibility only once the route has fully arrived. close()
            // clears m_open before it calls leave(), so a closed route does not trigger this.
            m_entering = false;
            if (m_open)
                m_navigator->updateVisibility();
        });
}

void Route::leave(Transition transition)
{
    if (m_animation)
        m_animation->stop();
    m_entering = false;
    const auto finish = [this] {
        hide();
        deleteLater();
    };
    if (transition == Transition::instant) {
        finish();
        return;
    }
    // Takes only the share of the time that matches the way left. A modal sheet closed at progress
    // 0.5 leaves in 100 ms rather than 200, and starts from where it is, without a jump.
    const int milliseconds = qRound(leaveMilliseconds(kind()) * m_progress);
    m_animation = motion::animate(
        this, milliseconds, m_progress, 0.0, leaveCurve(kind()), [this](double v) { setProgress(v); }, finish);
}

void Route::setProgress(double progress)
{
    m_progress = progress;
    const bool fades = kind() == RouteKind::page || kind() == RouteKind::dialog;
    if (fades) {
        // A page fades as a whole. For a dialog only the panel gets the effect, since the barrier
        // fades through its own level and would otherwise be dimmed twice.
        QWidget *faded = kind() == RouteKind::page ? static_cast<QWidget *>(this) : m_panel;
        if (progress < 1) {
            if (!m_fade) {
                m_fade = new QGraphicsOpacityEffect(faded);
                faded->setGraphicsEffect(m_fade);
            }
            m_fade->setOpacity(progress);
        } else if (m_fade) {
            // Painting through the effect costs on every frame: only while moving.
            faded->setGraphicsEffect(nullptr);
        }
    }
    if (m_barrier)
        m_barrier->setLevel(progress);
    if (kind() == RouteKind::page) {
        // Fade upwards: in from a quarter of the height below.
        const int rise = qRound((1 - progress) * m_navigator->height() * 0.25);
        setGeometry(m_navigator->rect().translated(0, rise));
        return;
    }
    layoutSurface();
}

// The panel's rectangle in the route's coordinates for the current progress. It changes nothing,
// so layoutSurface() can call it on each animation step and each resize.
QRect Route::surfaceRect() const
{
    const int w = width();
    const int h = height();
    switch (kind()) {
    case RouteKind::page:
        return rect();
    case RouteKind::fullscreenSheet: {
        QRect target = rect();
        if (isCard()) {
            const int cardWidth = std::min(s_wideCardMaxWidth, w);
            const int maxHeight = std::max(0, h - s_wideCardVerticalGap);
            // Content that wants to expand vertically gets the full card height; other content
            // gets a card just as high as it asks for, up to that limit.
            const bool fills = m_content && (m_content->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
            const int cardHeight = fills ? maxHeight : std::min(m_panel->heightFor(cardWidth), maxHeight);
            target = QRect((w - cardWidth) / 2, (h - cardHeight) / 2, cardWidth, cardHeight);
        }
        // The whole sheet slides in from one full window height below.
        return target.translated(0, qRound((1 - m_progress) * h));
    }
    case RouteKind::modalSheet: {
        const int sheetWidth = std::min(s_modalSheetMaxWidth, w);
        const int maxHeight = qRound(h * std::clamp(m_options.maxHeightFraction, 0.0, 1.0));
        const int sheetHeight = std::min(m_panel->heightFor(sheetWidth), maxHeight);
        // The animation and the finger's drag add up, so a sheet released halfway leaves from
        // there. With a window 800 high, a sheet of 300 and a drag of 40, the top stands at 540
        // once fully in.
        const int slide = qRound((1 - m_progress) * sheetHeight) + m_dragOffset;
        return QRect((w - sheetWidth) / 2, h - sheetHeight + slide, sheetWidth, sheetHeight);
    }
    case RouteKind::dialog: {
        const int maxWidth = std::max(0, std::min(s_dialogMaxWidth, w - 80));
        // The lower bound is itself limited to maxWidth, because std::clamp needs its bounds in
        // order. In a window 320 wide maxWidth is 240, so the dialog is 240 wide, below its usual
        // minimum.
        const int dialogWidth = std::clamp(m_panel->sizeHint().width(), std::min(s_dialogMinWidth, maxWidth), maxWidth);
        int dialogHeight = std::min(m_panel->heightFor(dialogWidth), std::max(0, h - 2 * s_dialogMinMargin));
        int top = (h - dialogHeight) / 2;
        // A snack bar on screen (the dialog's own or the page's under it) keeps the dialog above it.
        if (const std::optional<int> barTop = m_navigator->snackBarTop(this)) {
            const int bottom = *barTop - s_dialogBarGap;
            if (top + dialogHeight > bottom) {
                // Moves the dialog up first and shrinks it only if that is not enough. In a window
                // 600 high with the bar at 480, bottom is 472: a dialog of 400 moves from 100 to
                // 72 and keeps its height, while one of 500 stops at 24 and shrinks to 448.
                top = std::max(std::min(s_dialogMinMargin, top), bottom - dialogHeight);
                dialogHeight = std::clamp(bottom - top, 0, dialogHeight);
            }
        }
        return QRect((w - dialogWidth) / 2, top, dialogWidth, dialogHeight);
    }
    }
    return rect();
}

void Route::layoutSurface()
{
    if (!m_panel)
        return;
    // The barrier covers the whole route at every step; only its darkness follows the progress.
    m_barrier->setGeometry(rect());
    switch (kind()) {
    case RouteKind::fullscreenSheet:
        if (isCard()) {
            m_panel->setObjectName(QStringLiteral("wide-sheet-card"));
            m_panel->setRadii(s_cornerRadius, s_cornerRadius);
        } else {
            m_panel->setObjectName(QStringLiteral("fullscreen-sheet"));
            m_panel->setRadii(0, 0);
        }
        break;
    case RouteKind::modalSheet:
        m_panel->setObjectName(QStringLiteral("modal-sheet"));
        m_panel->setRadii(s_cornerRadius, 0);
        break;
    case RouteKind::dialog:
        m_panel->setObjectName(QStringLiteral("dialog-surface"));
        m_panel->setRadii(s_cornerRadius, s_cornerRadius);
        break;
    case RouteKind::page:
        break;
    }
    m_panel->setGeometry(surfaceRect());
}

void Route::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSurface();
}

bool Route::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content) {
        // A content whose wanted size changes (an error line appears) gets a new surface.
        if (event->type() == QEvent::LayoutRequest && m_panel)
            QMetaObject::invokeMethod(this, &Route::layoutSurface, Qt::QueuedConnection);
        // QWidget::close() on the content (rather than dismiss()) closes the route too, instead
        // of leaving an empty page behind.
        if (event->type() == QEvent::Hide && m_content->isHidden() && m_open)
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void Route::dragHandleMoved(int dy)
{
    // The sheet follows the pointer downwards only; dragging up leaves it at its resting place.
    m_dragOffset = std::max(0, dy);
    layoutSurface();
}

void Route::dragHandleReleased(int dy)
{
    const int sheetHeight = m_panel ? m_panel->height() : 0;
    // The drag must pass a third of the height: for a sheet of 300, 100 puts it back and 101 asks
    // to close. On success the offset is kept, so the leaving slide goes on from the release
    // point; on a refusal the sheet returns to its place.
    if (dy > sheetHeight / 3 && requestPop())
        return;
    m_dragOffset = 0;
    layoutSurface();
}

Navigator *Page::navigator() const
{
    if (Route *r = route())
        return r->navigator();
    return Navigator::of(this);
}

// Closes without calling onPopRequest(), so a page that would refuse a pop can still dismiss
// itself. Outside a route it does nothing.
void Page::dismiss()
{
    if (Route *r = route())
        r->close();
}

SnackBarHandle Page::showSnackBar(const QString &text, const SnackBarOptions &options)
{
    // The qualified name is needed: a plain showSnackBar would find this member instead of the
    // free function.
    return vellora::showSnackBar(this, text, options);
}

// Like Page::dismiss(), but for any widget inside a route: it closes the nearest route around it
// with no result and without asking the page.
void dismissRoute(const QWidget *inside)
{
    if (Route *route = Route::of(inside))
        route->close();
}

namespace detail {

void warnResultType(const char *expected)
{
    qCWarning(lcUi) << "A route closed with a value of another type than the awaited" << expected;
}

} // namespace detail

} // namespace vellora
