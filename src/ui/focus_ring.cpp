/*
 * Tracks the focused control and the way the user is working, and draws a ring around that
 * control. An event filter on the application feeds both: key, mouse and touch presses switch the
 * keyboard mode, while focus changes go through follow(), which accepts or rejects the control.
 * Both end in place(), which works out from the current state whether and where the ring shows.
 * The overlay is created on first need and then moves between route surfaces, as a child of the
 * one in use.
 */
#include "ui/focus_ring.h"

#include "ui/navigator.h"
#include "ui/route.h"
#include "ui/theme_manager.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

// Lets a QVariant carry the shape, which is how it is stored as a dynamic property on the control.
Q_DECLARE_METATYPE(vellora::FocusRingShape)

namespace vellora {

namespace {

// Each of the two bands; the ring stands out of the control by both.
constexpr int s_band = 2;
constexpr int s_reach = 2 * s_band;
constexpr const char *s_shapeProperty = "focusRingShape";

// A read-only QTextEdit or QPlainTextEdit does not count as input and can get a ring; a line edit
// or spin box counts even when read-only.
bool isTextInput(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return false;
}

// A modifier alone is no sign of keyboard use: holding Ctrl for a Ctrl+click must not bring up the
// ring.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

FocusRingShape shapeOf(const QWidget *control)
{
    // A control without the property yields an invalid variant, which cannot convert, so it gets
    // the default shape.
    const QVariant stored = control->property(s_shapeProperty);
    return stored.canConvert<FocusRingShape>() ? stored.value<FocusRingShape>() : FocusRingShape{};
}

} // namespace

// The ring itself: painted over the route's surface, never in the way of the mouse.
class FocusRingOverlay final : public QWidget
{
public:
    explicit FocusRingOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("focus-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // The control's own corner radius, the ring following it outside.
    void setRadius(double radius)
    {
        // qFuzzyCompare compares relative to the values and does not work near zero; adding 1 to
        // both sides makes a radius of 0 comparable.
        if (qFuzzyCompare(radius + 1, m_radius + 1))
            return;
        m_radius = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect());
        // A pen is centred on its path, so each path runs half a band inside. With bands of 2 the
        // outer path is inset by 1 and covers pixels 0 to 2, the inner one is inset by 3 and
        // covers 2 to 4. For a control radius of 10 their radii are 13 and 11, which keeps the
        // corners concentric.
        const double half = s_band / 2.0;
        painter.setPen(QPen(QColor::fromRgba(palette.ink), s_band));
        painter.drawRoundedRect(ring.adjusted(half, half, -half, -half), m_radius + s_reach - half,
                                m_radius + s_reach - half);
        const double inner = s_band + half;
        painter.setPen(QPen(QColor::fromRgba(palette.pageBackground), s_band));
        painter.drawRoundedRect(ring.adjusted(inner, inner, -inner, -inner), m_radius + half, m_radius + half);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }

private:
    double m_radius = 10;
};

void setFocusRingShape(QWidget *control, const FocusRingShape &shape)
{
    control->setProperty(s_shapeProperty, QVariant::fromValue(shape));
}

FocusRing::FocusRing(Navigator *navigator)
    : QObject(navigator)
    , m_navigator(navigator)
{
    // On the application object the filter sees the events of every widget, so no control has to
    // register itself.
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing()
{
    qApp->removeEventFilter(this);
    // The overlay is a child of a route surface, not of this object. If that surface went first,
    // the QPointer is null and the delete does nothing.
    delete m_overlay;
}

QWidget *FocusRing::shownRing() const
{
    return m_overlay && m_overlay->isVisible() ? m_overlay.data() : nullptr;
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!isModifierKey(static_cast<QKeyEvent *>(event)->key()))
            setKeyboard(true);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        setKeyboard(false);
        break;
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            // Set directly rather than through setKeyboard(), which would first place the ring on
            // the control that is losing focus; follow() below places it once.
            m_keyboard = true;
            break;
        case Qt::MouseFocusReason:
            m_keyboard = false;
            break;
        default:
            // Focus set by the screen keeps the way the user was going.
            break;
        }
        follow(QApplication::focusWidget());
        break;
    case QEvent::FocusOut:
        // When focus leaves the application no FocusIn follows, so the ring is taken down from
        // here.
        if (watched == m_control)
            follow(QApplication::focusWidget());
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // The overlay is not in the chain, so the move and resize events that place() causes on it
        // do not lead back into place().
        if (m_control && m_chain.contains(qobject_cast<QWidget *>(watched)))
            place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::setKeyboard(bool keyboard)
{
    if (m_keyboard == keyboard)
        return;
    m_keyboard = keyboard;
    place();
}

// Settles on the control to mark, or on none. Only controls reachable by Tab inside this navigator
// qualify; a rejected one is replaced by null, so that place() hides the ring instead of leaving
// it on the previous control.
void FocusRing::follow(QWidget *control)
{
    bool wanted = control && m_navigator->isAncestorOf(control) && (control->focusPolicy() & Qt::TabFocus)
                  && !qobject_cast<Route *>(control) && !isTextInput(control);
    // A page that holds the focus as a whole is no control.
    const Route *route = wanted ? Route::of(control) : nullptr;
    wanted = route && route->content() != control;
    if (!wanted)
        control = nullptr;
    if (control != m_control) {
        m_control = control;
        m_chain.clear();
        for (QWidget *widget = control; widget && widget != m_navigator; widget = widget->parentWidget())
            m_chain.append(widget);
    }
    place();
}

// Works everything out afresh from the members, so it can be called after any change and in any
// order.
void FocusRing::place()
{
    const auto hide = [this] {
        if (m_overlay)
            m_overlay->hide();
    };
    Route *route = m_control ? Route::of(m_control) : nullptr;
    if (!m_keyboard || !route || !route->isOpen()) {
        hide();
        return;
    }
    QWidget *surface = route->surface();
    // Asks only about the control and its parents below the surface, so a surface that is itself
    // not on screen yet does not count as hiding it.
    if (!m_control->isVisibleTo(surface)) {
        hide();
        return;
    }
    const FocusRingShape shape = shapeOf(m_control);
    // A control of 200 × 60 at (20, 100) with an inset of 4 all round gives a target of 192 × 52
    // at (24, 104); the reach of 4 then brings the ring back to the widget's full outline.
    const QRect control = m_control->rect().marginsRemoved(shape.inset);
    const QRect target(m_control->mapTo(surface, control.topLeft()), control.size());
    // A list's viewport cuts its rows off: the ring stays inside it, over the control's edge where
    // the control is cut.
    QRect clip = surface->rect();
    for (QWidget *widget = m_control->parentWidget(); widget && widget != surface; widget = widget->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
        if (area && area->viewport() == widget)
            clip &= QRect(widget->mapTo(surface, QPoint()), widget->size());
    }
    const QRect ring = target.adjusted(-s_reach, -s_reach, s_reach, s_reach) & clip;
    // Tests the control and not the ring: a row scrolled 2 pixels past the edge would still have
    // part of its ring in view, around nothing visible.
    if (!(target & clip).isValid()) {
        hide();
        return;
    }
    // setParent() hides a widget, so the show() below is needed after each change of surface as
    // well as after creation.
    if (!m_overlay)
        m_overlay = new FocusRingOverlay(surface);
    else if (m_overlay->parentWidget() != surface)
        m_overlay->setParent(surface);
    m_overlay->setRadius(shape.radius < 0 ? std::min(target.width(), target.height()) / 2.0 : shape.radius);
    m_overlay->setGeometry(ring);
    m_overlay->show();
    // Widgets added to the surface since the last placement would otherwise lie over the ring.
    m_overlay->raise();
}

} // namespace vellora
