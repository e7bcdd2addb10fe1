/*
 * Shows a dismissible tinted card with a message and two buttons, in a one-row or a stacked form.
 * The constructor leaves the card empty; setContent() builds the form on its first call and
 * rebuilds it when the compact flag changes, then fills in the texts. Clicks go out as signals, so
 * what follows an action or a dismissal is up to whoever listens. The background is painted by the
 * banner itself, and the child widgets sit in a body that can be swapped whole.
 */
#include "features/nimbo/nimbo_worker_setup_banner.h"

#include "core/text.h"
#include "features/nimbo/home_nimbo_digest.h"
#include "ui/clamped_label.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_sparkle{"auto_awesome", 0xe65f};

} // namespace

NimboWorkerSetupBanner::NimboWorkerSetupBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("home-nimbo-worker-hint"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QString NimboWorkerSetupBanner::message() const
{
    // Empty until the first setContent(), since the label does not exist before a form is built.
    return m_message ? m_message->text() : QString();
}

void NimboWorkerSetupBanner::build(bool compact)
{
    if (m_body) {
        // Keyboard focus on the old form moves to the new one's action.
        const bool hadFocus = m_body->isAncestorOf(focusWidget());
        // Hiding takes the old body out of the layout at once, while deleteLater() leaves its
        // widgets alive until control is back in the event loop, so a rebuild set off by one of
        // its own buttons does not delete the sender mid-signal.
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
        // Queued because m_action still points at the old button here; by the time the call runs,
        // the code below has replaced it.
        if (hadFocus)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_action)
                        m_action->setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
    }
    m_compact = compact;
    m_built = true;
    m_body = new QWidget(this);
    // The second argument is the line limit: one line keeps the compact row low, the full form may
    // wrap up to six.
    m_message = new ClampedLabel(QString(), compact ? 1 : 6, m_body);
    m_message->setObjectName(QStringLiteral("home-nimbo-worker-hint-message"));
    m_message->setFont(fontOfSize(font(), 14));
    auto *icon = new GlyphMark(s_sparkle, 20, m_body);
    m_action = new QPushButton(m_body);
    m_action->setObjectName(QStringLiteral("home-nimbo-worker-hint-try"));
    m_action->setCursor(Qt::PointingHandCursor);
    connect(m_action, &QPushButton::clicked, this, &NimboWorkerSetupBanner::actionRequested);

    if (compact) {
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(12, 6, 6, 6);
        row->setSpacing(8);
        row->addWidget(icon);
        row->addWidget(m_message, 1, Qt::AlignVCenter);
        setStyleRole(m_action, StyleRole::textButton);
        row->addWidget(m_action);
        auto *close = new IconButton(icons::close, QString(), m_body);
        close->setSizes(32, 18);
        close->setColorRole(&AppPalette::mutedInk);
        // Held as QAbstractButton so that both forms share the object name and the connection made
        // after the branches.
        m_dismiss = close;
        row->addWidget(close);
    } else {
        auto *column = new QVBoxLayout(m_body);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(10);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(icon, 0, Qt::AlignTop);
        top->addWidget(m_message, 1);
        column->addLayout(top);
        auto *actions = new QHBoxLayout;
        auto *later = new QPushButton(m_body);
        setStyleRole(later, StyleRole::textButton);
        later->setCursor(Qt::PointingHandCursor);
        m_dismiss = later;
        actions->addWidget(later);
        actions->addStretch(1);
        actions->addWidget(m_action);
        column->addLayout(actions);
    }
    m_dismiss->setObjectName(QStringLiteral("home-nimbo-worker-hint-dismiss"));
    connect(m_dismiss, &QAbstractButton::clicked, this, &NimboWorkerSetupBanner::dismissRequested);
    layout()->addWidget(m_body);
}

void NimboWorkerSetupBanner::setContent(bool chinese, const QString &name, bool anyConfigured, bool compact)
{
    // m_built is needed beside the comparison: m_compact starts as false, so a first call with
    // compact false would otherwise find no change and use null widgets below.
    if (!m_built || compact != m_compact)
        build(compact);
    m_message->setText(nimboSetupBannerMessage(chinese, name, anyConfigured));
    m_action->setText(nimboSetupBannerAction(chinese, anyConfigured));
    const QString dismiss = zhEn(chinese, u"不再提示", u"Don't show again");
    // The compact form has an icon button, which carries the words as a tooltip. Otherwise build()
    // made a QPushButton, so the static cast holds.
    if (auto *close = qobject_cast<IconButton *>(m_dismiss))
        close->setToolTipText(dismiss);
    else
        static_cast<QPushButton *>(m_dismiss)->setText(dismiss);
}

void NimboWorkerSetupBanner::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = QColor::fromRgba(palette.highlightSoft);
    // Replaces whatever alpha the palette colour had, so the page behind shows through the card.
    tint.setAlphaF(palette.isDark() ? 0.55 : 0.7);
    painter.setPen(QPen(QColor::fromRgba(colors::lerp(palette.highlightSoft, palette.highlight, 0.35)), 1));
    painter.setBrush(tint);
    // The half-pixel inset centres the 1 px outline on pixels: a contents rect 200 wide is
    // outlined from 0.5 to 199.5, which keeps the line sharp and unclipped.
    painter.drawRoundedRect(QRectF(contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void NimboWorkerSetupBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are read anew in each paint, so a repaint is enough to follow a theme change.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace vellora
