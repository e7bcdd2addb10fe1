/*
 * Shows tool tips as typed text, either at once or after a hover or tap. Tip texts pass through
 * toolTipMarkup() on their way to Qt. TapToolTip watches its target through an event filter:
 * hovering starts a timer, a left click shows the tip directly, and Qt's own tool tip event is
 * swallowed. InfoTip is a button that owns such a watcher and passes its clicks on to it.
 */
#include "ui/tool_tips.h"

#include "ui/icons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace vellora {

namespace {

// What the tool tip machinery is handed: the text itself unless it could pass for rich text, which
// is then escaped inside a paragraph so that it shows as typed.
QString toolTipMarkup(const QString &text)
{
    // Escaping turns angle brackets and ampersands into entities, and pre-wrap keeps the line
    // breaks and runs of spaces that a rich text paragraph would collapse.
    if (text.isEmpty() || !Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(toolTipMarkup(text));
}

QString plainToolTipText(const QString &text)
{
    return toolTipMarkup(text);
}

void showPlainToolTip(QPoint globalPosition, const QString &text, QWidget *widget, const QRect &rect)
{
    QToolTip::showText(globalPosition, toolTipMarkup(text), widget, rect);
}

TapToolTip::TapToolTip(QWidget *target, const QString &text)
    : QObject(target)
    , m_target(target)
    , m_text(text)
    , m_hoverTimer(new QTimer(this))
{
    m_hoverTimer->setSingleShot(true);
    m_hoverTimer->setInterval(hoverDelayMilliseconds);
    connect(m_hoverTimer, &QTimer::timeout, this, [this] {
        // The pointer can leave and the text can change during the delay, so both are read when
        // the timer fires.
        if (m_target->underMouse())
            QToolTip::showText(QCursor::pos(), toolTipMarkup(m_text), m_target);
    });
    target->installEventFilter(this);
    target->setAttribute(Qt::WA_Hover);
}

void TapToolTip::setText(const QString &text)
{
    m_text = text;
}

void TapToolTip::showNow()
{
    const QPoint at = m_target->mapToGlobal(QPoint(m_target->width() / 2, m_target->height()));
    QToolTip::showText(at, toolTipMarkup(m_text), m_target, QRect(), tapDisplayMilliseconds);
}

bool TapToolTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
            && m_target->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            // A pending hover would otherwise replace the 8 second tip with an ordinary one at the
            // pointer.
            m_hoverTimer->stop();
            showNow();
        }
        break;
    case QEvent::HoverEnter:
        m_hoverTimer->start();
        break;
    case QEvent::HoverLeave:
        m_hoverTimer->stop();
        break;
    case QEvent::ToolTip:
        // Shown by the hover timer and taps instead of the slower default.
        return true;
    default:
        break;
    }
    // The target still handles the event itself, so a watched button keeps its click.
    return false;
}

InfoTip::InfoTip(const QString &message, QWidget *parent)
    : IconButton(icons::helpOutline, message, parent)
    , m_tip(new TapToolTip(this, message))
{
    setColorRole(&AppPalette::mutedInk);
    setSizes(24, 18);
    // The tap tip replaces the button's ordinary tool tip.
    setToolTip(QString());
    // Keyboard activation emits clicked too, which the event filter does not watch for.
    connect(this, &QAbstractButton::clicked, m_tip, &TapToolTip::showNow);
}

void InfoTip::setMessage(const QString &message)
{
    m_tip->setText(message);
    setAccessibleName(message);
}

} // namespace vellora
