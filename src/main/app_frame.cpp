/*
 * Builds the content of the main window and turns each state the root hands over into theme, title
 * and overlay changes. applyFrame compares the new state with the one applied before it, so
 * restyling runs only for what differs. While the overlay is up for a first sync, an event filter
 * on the whole application also drops input aimed at the pages under it. ask opens a yes/no dialog
 * over the current route and resumes when that dialog has closed.
 */
#include "main/app_frame.h"

#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/route.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vellora {

namespace {

// Shared by the overlay's own handler and the frame's event filter, so that both stop the same
// kinds of event.
bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// Stands in the navigator from construction until setRootPage is called with another page. The
// equal stretches above and below keep the two labels in the middle at any height.
QWidget *placeholderPage()
{
    auto *page = new Page;
    page->setObjectName(QStringLiteral("placeholder-page"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *title = new QLabel(QStringLiteral("青禾小簿"), page);
    title->setObjectName(QStringLiteral("placeholder-title-zh"));
    auto *subtitle = new QLabel(QStringLiteral("Plumo List"), page);
    subtitle->setObjectName(QStringLiteral("placeholder-title-en"));
    setStyleRole(title, StyleRole::display);
    setStyleRole(subtitle, StyleRole::muted);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(28);
    title->setFont(font);
    // setFont has copied the font, so this change leaves the title at 28 and gives only the
    // subtitle 16.
    font.setPointSize(16);
    subtitle->setFont(font);
    for (QLabel *label : {title, subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return page;
}

} // namespace

// The progress ring of the overlay.
class InitialSyncOverlay::Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
        , m_turn(new QVariantAnimation(this))
    {
        setFixedSize(40, 40);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1100);
        // -1 repeats the 1.1 second turn without end, so it runs until setRunning or
        // setReduceMotion stops it.
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_angle = value.toDouble();
            update();
        });
    }

    void setColor(QRgb color)
    {
        m_color = QColor::fromRgba(color);
        update();
    }

    // Reduced motion wins over a request to run: the ring is still painted, but rests at the last
    // angle reached.
    void setRunning(bool running)
    {
        if (running && !m_reduceMotion)
            m_turn->start();
        else
            m_turn->stop();
    }

    // Only ever stops the animation. Turning reduced motion off does not restart it, which is why
    // the overlay calls setRunning afterwards.
    void setReduceMotion(bool reduceMotion)
    {
        m_reduceMotion = reduceMotion;
        if (reduceMotion)
            m_turn->stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color, 4.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The stroke is centred on the ring and 4 wide, so it reaches 2 beyond it. With the inset
        // of 4 it stays inside the widget: in 40 by 40 the ring runs from 4 to 36 and the paint
        // from 2 to 38.
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        // QPainter takes sixteenths of a degree, counter-clockwise from three o'clock, so the
        // minus sign makes the ring turn clockwise. At an angle of 90 the arc starts at -1440,
        // which is six o'clock, and spans 270 degrees.
        painter.drawArc(ring, static_cast<int>(-m_angle * 16), 270 * 16);
    }

private:
    QVariantAnimation *m_turn;
    QColor m_color = Qt::white;
    double m_angle = 0;
    bool m_reduceMotion = false;
};

InitialSyncOverlay::InitialSyncOverlay(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new Spinner(this))
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("initial-sync-overlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    // Without a focus policy the overlay could not hold the keyboard focus that applyFrame gives
    // it, and the page below would keep it.
    setFocusPolicy(Qt::StrongFocus);
    m_label->setObjectName(QStringLiteral("initial-sync-text"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_label);
    column->addStretch(1);
    // Gives the label, the accessible name and the font a first value, before any state is
    // applied.
    setLanguage(AppLanguage::simplifiedChinese);
}

void InitialSyncOverlay::setAccent(QRgb accent)
{
    m_spinner->setColor(accent);
}

void InitialSyncOverlay::setReduceMotion(bool reduceMotion)
{
    m_spinner->setReduceMotion(reduceMotion);
    // Needed because the spinner does not restart by itself. A hidden overlay stays still here and
    // starts its ring in showEvent.
    m_spinner->setRunning(isVisible());
}

void InitialSyncOverlay::setLanguage(AppLanguage language)
{
    const QString text =
        language == AppLanguage::english ? QStringLiteral("Syncing your data…") : QStringLiteral("数据正在同步中");
    m_label->setText(text);
    setAccessibleName(text);
    // The medium title style: a little larger than body text, medium weight.
    QFont font = QApplication::font();
    // The point size is -1 when the application font is sized in pixels, and 12 is used then. A 10
    // point font gives 11.5.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 1.15 : 12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
}

QString InitialSyncOverlay::text() const
{
    return m_label->text();
}

void InitialSyncOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // 255 * 0.35 is 89.25, which rounds to an alpha of 89.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.35)));
}

bool InitialSyncOverlay::event(QEvent *event)
{
    // Nothing below is reached: every pointer and key event ends here.
    if (isInputEvent(event->type())) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Showing and hiding drive the ring, so no animation ticks behind a hidden overlay.
void InitialSyncOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spinner->setRunning(true);
}

void InitialSyncOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spinner->setRunning(false);
}

AppFrame::AppFrame(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_navigator(new Navigator(this))
    , m_overlay(new InitialSyncOverlay(this))
{
    setObjectName(QStringLiteral("app-frame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_navigator->setRootPage(placeholderPage());
    // The overlay is in no layout: it lies over the navigator and takes its size from applyFrame
    // and resizeEvent. It has to be hidden explicitly, or it would appear together with the frame.
    m_overlay->hide();
}

AppFrame::~AppFrame()
{
    // The frame may go while a sync still blocks input, so the filter leaves the application
    // before the child widgets are destroyed.
    setInputBlocked(false);
}

void AppFrame::applyFrame(const FrameState &state)
{
    // Stores the new state and hands back the old one. The first call finds none, so every part
    // below is applied once.
    const std::optional<FrameState> previous = std::exchange(m_applied, state);
    if (!previous || previous->reduceMotion != state.reduceMotion) {
        m_theme.setReduceMotion(state.reduceMotion);
        m_overlay->setReduceMotion(state.reduceMotion);
    }
    // The whole application restyles on these, so only on a change.
    if (!previous || previous->font != state.font || previous->textScale != state.textScale
        || previous->language != state.language) {
        m_theme.setTypography(state.font, state.textScale.value_or(1.0),
                              state.language == AppLanguage::simplifiedChinese);
    }
    // The second argument is false for the first palette and true for each later one, which tells
    // the theme a start from a change.
    if (!previous || previous->palette != state.palette)
        m_theme.setPalette(state.palette, previous.has_value());
    m_overlay->setAccent(state.palette.accent);
    if (!previous || previous->language != state.language)
        m_overlay->setLanguage(state.language);
    window()->setWindowTitle(state.title);
    setWindowTitle(state.title);

    // Further states of the same sync find the overlay visible and change nothing here, so they do
    // not take the focus again.
    if (state.initialSyncing && !m_overlay->isVisible()) {
        // Sized before it is shown, because it may have missed no resize but has no layout to
        // place it; then raised above the navigator and given the focus.
        m_overlay->setGeometry(rect());
        m_overlay->show();
        m_overlay->raise();
        m_overlay->setFocus(Qt::OtherFocusReason);
        setInputBlocked(true);
    } else if (!state.initialSyncing && m_overlay->isVisible()) {
        m_overlay->hide();
        setInputBlocked(false);
    }
}

void AppFrame::showMessage(const QString &text)
{
    // Stays until the user closes it: it names data the user may want to look after.
    m_navigator->showSnackBar(text, SnackBarOptions{.persistent = true, .objectName = QStringLiteral("app-message")});
}

// Gives no answer when the frame is not visible or is destroyed during the wait; otherwise the
// dialog's result is passed on as it is, empty included.
QCoro::Task<std::optional<bool>> AppFrame::ask(RootQuestion question)
{
    QPointer<AppFrame> self(this);
    if (!isVisible())
        co_return std::nullopt;
    auto *frame = new DialogFrame(question.title);
    frame->setObjectName(QStringLiteral("root-question"));
    auto *message = new QLabel(question.message, frame);
    message->setObjectName(QStringLiteral("dialog-message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    frame->body()->addWidget(message);
    QPushButton *no = frame->addAction(question.noText, question.noKey);
    QPushButton *yes = frame->addAction(question.yesText, question.yesKey, DialogFrame::ActionStyle::filled);
    // The dialog is the context object of both connections, so they end with it and closeWith is
    // not called on a destroyed dialog.
    connect(no, &QPushButton::clicked, frame, [frame] { frame->closeWith(false); });
    connect(yes, &QPushButton::clicked, frame, [frame] { frame->closeWith(true); });
    // Opens from the route on top when there is one, else from the navigator. A click beside the
    // dialog does not close it, so the question cannot be dismissed that way by accident.
    QWidget *from = m_navigator->currentRoute() ? static_cast<QWidget *>(m_navigator->currentRoute()) : m_navigator;
    auto showing = showDialog<bool>(from, frame, DialogOptions{.barrierDismissible = false});
    const std::optional<bool> answer = co_await std::move(showing);
    if (!self)
        co_return std::nullopt;
    co_return answer;
}

void AppFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout resizes only the navigator, so the overlay follows by hand, also while it is
    // hidden.
    m_overlay->setGeometry(rect());
}

void AppFrame::setInputBlocked(bool blocked)
{
    // Keeps installing and removing paired: a repeated call leaves the filter as it is.
    if (blocked == m_inputBlocked)
        return;
    m_inputBlocked = blocked;
    // Input sent straight to a page's widget (keyboard focus, shortcuts, accessibility tools)
    // must not get past the overlay either.
    if (blocked)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// While installed, this sees the events of the application's other objects too, so it tests the
// event type first and then the target. Only the navigator and the widgets inside it lose their
// input; the overlay and separate windows still get theirs.
bool AppFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (m_inputBlocked && isInputEvent(event->type())) {
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && (widget == m_navigator || m_navigator->isAncestorOf(widget)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vellora
