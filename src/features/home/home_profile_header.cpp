/*
 * Builds the bar at the top of the home page: a wide button holding the avatar, name line and
 * greeting, and beside it a date button that paints itself. refresh() reads the language, clock,
 * account and preferences again and pushes them into the child widgets, which keep the last values
 * until the next call. The name line is also cut again on each resize, and a palette change
 * recolours without a refresh. Presses on the greeting pass through an event filter, where a hold
 * timer and one flag decide between the long-press action and an ordinary click of the button
 * around it.
 */
#include "features/home/home_profile_header.h"

#include "application/state/account_session.h"
#include "application/state/nimbo_preferences.h"
#include "core/greetings.h"
#include "core/text.h"
#include "features/home/home_rules.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/localization_scope.h"
#include "ui/clamped_label.h"
#include "ui/icons.h"
#include "ui/profile_avatar.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_calendarIcon{"calendar_today", 0xe935};
constexpr MaterialIcon s_expandMoreIcon{"expand_more", 0xe5cf};

// The avatar and the name block as one tap target.
class ProfileButton final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

    // The size comes from the layout inside the button. Until that layout is installed the result
    // is an invalid QSize, which sets no wish.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The child widgets draw the content, so the button itself paints only a focus ring.
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(currentAppPalette().accent), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
};

// Plain text shows an account name holding markup characters literally. Mouse transparency lets a
// click on the label reach the profile button underneath.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

HomeDateButton::HomeDateButton(const Clock &clock, QWidget *parent)
    : QAbstractButton(parent)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("home-calendar-button"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Fills the tool tip and accessible texts at once, so the button has them before a header
    // refresh sets the real language.
    setChinese(true);
}

// Worth calling even when the language is unchanged: the accessible description, the width and the
// painted text all depend on the current date, which is read again here.
void HomeDateButton::setChinese(bool chinese)
{
    m_chinese = chinese;
    const QString tip = zhEn(chinese, u"日历", u"Calendar");
    setPlainToolTip(this, tip);
    setAccessibleName(tip);
    setAccessibleDescription(dateText() + u' ' + weekdayText());
    updateGeometry();
    update();
}

QString HomeDateButton::dateText() const
{
    return homeDateLabel(m_clock.now().toLocal());
}

QString HomeDateButton::weekdayText() const
{
    return homeWeekdayLabel(m_chinese, m_clock.now().toLocal().date().dayOfWeek());
}

QSize HomeDateButton::sizeHint() const
{
    const QFontMetrics metrics(fontOfSize(font(), 11));
    const int textWidth = std::max(metrics.horizontalAdvance(dateText()), metrics.horizontalAdvance(weekdayText()));
    // Left margin, glyph, gap, the wider of the two text lines, right margin. A text 30 wide gives
    // 8 + 20 + 6 + 30 + 8 = 72.
    return {8 + 20 + 6 + textWidth + 8, 44};
}

void HomeDateButton::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        // Focus takes precedence over hover and press and gets the stronger tint.
        painter.setBrush(QColor::fromRgba(colors::withAlpha(palette.accent, hasFocus() ? 0.16 : 0.08)));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
    painter.setFont(materialIconFont(20));
    painter.setPen(QColor::fromRgba(palette.accent));
    const QRect iconBox(8, (height() - 20) / 2, 20, 20);
    painter.drawText(iconBox, Qt::AlignCenter, s_calendarIcon.glyph());
    painter.setFont(fontOfSize(font(), 11));
    painter.setPen(QColor::fromRgba(palette.ink));
    // QRect::right() is the last pixel inside the box, here 8 + 20 - 1 = 27, so the text starts at
    // 34, matching the 8 + 20 + 6 of sizeHint().
    const int textLeft = iconBox.right() + 7;
    const QRect textBox(textLeft, 0, width() - textLeft - 6, height());
    // The date sits at the bottom of the upper half and the weekday at the top of the lower half,
    // so the two lines meet at mid height whatever the font's metrics.
    painter.drawText(textBox.adjusted(0, 0, 0, -height() / 2), Qt::AlignLeft | Qt::AlignBottom, dateText());
    painter.setPen(QColor::fromRgba(palette.mutedInk));
    painter.drawText(textBox.adjusted(0, height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, weekdayText());
}

HomeProfileHeader::HomeProfileHeader(HomeProfileSettings settings, const LocalizationScope &localization,
                                     const Clock &clock, HomeProfileHeaderActions actions, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_localization(localization)
    , m_clock(clock)
    , m_actions(std::move(actions))
    , m_profile(new ProfileButton(this))
    , m_avatar(settings.appearance, clock, 40, 22)
    , m_salutation(plainLabel(m_profile))
    , m_name(plainLabel(m_profile))
    , m_chevron(plainLabel(m_profile))
    , m_greeting(new ClampedLabel(QString(), 1, m_profile))
    , m_date(new HomeDateButton(clock, this))
{
    setObjectName(QStringLiteral("home-profile-header"));
    m_profile->setObjectName(QStringLiteral("home-profile-button"));
    m_profile->setCursor(Qt::PointingHandCursor);
    m_profile->setFocusPolicy(Qt::StrongFocus);
    m_greeting->setObjectName(QStringLiteral("home-greeting"));
    m_name->setObjectName(QStringLiteral("home-profile-name"));
    // Lets the layout shrink the label below its text width. Otherwise a long name would force the
    // whole header wider instead of being cut by fitNameLine().
    m_name->setMinimumWidth(1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(m_profile, 1);
    row->addWidget(m_date, 0, Qt::AlignVCenter);

    m_profileRow = new QHBoxLayout(m_profile);
    m_profileRow->setContentsMargins(4, 4, 4, 4);
    m_profileRow->setSpacing(10);
    auto *block = new QVBoxLayout;
    block->setSpacing(1);
    auto *firstLine = new QHBoxLayout;
    firstLine->setSpacing(0);
    // The salutation label is never put in a layout. It only stores the text that refresh() and
    // fitNameLine() join in front of the name.
    m_salutation->hide();
    firstLine->addWidget(m_name);
    firstLine->addSpacing(2);
    firstLine->addWidget(m_chevron);
    firstLine->addStretch(1);
    block->addStretch(1);
    block->addLayout(firstLine);
    block->addWidget(m_greeting);
    block->addStretch(1);
    m_profileRow->addLayout(block, 1);

    QFont nameFont = fontOfSize(font(), 15);
    nameFont.setWeight(QFont::DemiBold);
    m_salutation->setFont(nameFont);
    m_name->setFont(nameFont);
    m_chevron->setText(s_expandMoreIcon.glyph());
    m_chevron->setFont(materialIconFont(18));
    setStyleRole(m_chevron, StyleRole::icon);
    m_greeting->setFont(fontOfSize(font(), 13));
    applyTextColors();
    m_hold.setSingleShot(true);
    m_hold.setInterval(500);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        // Set even when no action runs, so that the release ending a long hold is swallowed in
        // either case.
        m_longPressed = true;
        if (!m_compact && m_actions.onGreetingLongPress)
            m_actions.onGreetingLongPress();
    });

    // Each action may be left unset, and calling an empty std::function throws, hence the checks.
    connect(m_profile, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onOpenProfileMenu)
            m_actions.onOpenProfileMenu();
    });
    connect(m_date, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onOpenCalendar)
            m_actions.onOpenCalendar();
    });
    // Both filters are needed: the press is seen on the greeting, the matching release on the
    // button.
    m_greeting->installEventFilter(this);
    m_profile->installEventFilter(this);
    // Comes last because it uses the row layout, fonts and labels set up above. It gives the bar
    // content before the home page's first refresh.
    refresh(0, false);
}

void HomeProfileHeader::refresh(int greetingNonce, bool compact)
{
    const bool zh = m_localization.isChinese();
    const DateTime now = m_clock.now().toLocal();
    m_compact = compact;
    setFixedHeight(compact ? 52 : 56);
    // Done before the name is fitted, since the avatar's width is taken off the room for the name.
    rebuildAvatar();
    m_salutation->setText(greetingSalutation(zh, now));
    const QString name = homeDisplayName(zh, m_settings.account);
    m_nameText = name;
    fitNameLine();
    m_chevron->setVisible(!compact);
    const QString nimboName = nimboNameOf(zh, m_settings.nimboPreferences);
    m_greeting->setText(greetingMessage(zh, nimboName, greetingNonce, now));
    m_greeting->setVisible(!compact);
    // The accessible name is built from the full texts, not from the label, which may hold a cut
    // version.
    m_profile->setAccessibleName(m_salutation->text() + name);
    fitNameLine();
    m_profile->setAccessibleDescription(compact ? QString() : m_greeting->text());
    m_date->setChinese(zh);
}

QString HomeProfileHeader::nameText() const
{
    return m_nameText;
}

void HomeProfileHeader::fitNameLine()
{
    // The salutation and the name on one line, cut with "…" to the room left beside the chevron.
    const QString full = m_salutation->text() + m_nameText;
    // 18 is the chevron's font size and 2 the spacing before it; a compact header hides the
    // chevron and gives that room to the name. With a button 300 wide and an avatar hint of 40,
    // the room is 300 - 4 - 4 - (40 + 10) - 20 = 222, or 242 when compact.
    const int chevron = m_compact ? 0 : 18 + 2;
    const int avatar = m_avatar.widget() ? m_avatar.widget()->sizeHint().width() + m_profileRow->spacing() : 0;
    const QMargins margins = m_profileRow->contentsMargins();
    const int room = m_profile->width() - margins.left() - margins.right() - avatar - chevron;
    // A button narrower than its fixed parts would give a negative room, so it is held at 0.
    m_name->setText(m_name->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, room)));
    m_name->setToolTip(QString());
    m_name->setAccessibleName(full);
}

void HomeProfileHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitNameLine();
}

QString HomeProfileHeader::greetingText() const
{
    // The label keeps its text while hidden, so compactness is checked here rather than the label.
    return m_compact ? QString() : m_greeting->text();
}

void HomeProfileHeader::rebuildAvatar()
{
    // A null result means the present avatar stays. A new one goes to index 0, in front of the
    // text block.
    if (ProfileAvatarCircle *made = m_avatar.rebuildIfChanged(m_profile))
        m_profileRow->insertWidget(0, made, 0, Qt::AlignVCenter);
}

void HomeProfileHeader::applyTextColors()
{
    const AppPalette &palette = currentAppPalette();
    QPalette greeting = m_greeting->palette();
    greeting.setColor(QPalette::WindowText, QColor::fromRgba(palette.mutedInk));
    // The palette is set on the child label only, so this does not send the header another
    // PaletteChange and changeEvent() does not loop.
    m_greeting->setPalette(greeting);
}

void HomeProfileHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        m_avatar.followPalette();
        applyTextColors();
    }
    QWidget::changeEvent(event);
}

bool HomeProfileHeader::eventFilter(QObject *watched, QEvent *event)
{
    // The greeting sits inside the profile button: a long press there shuffles and must not also
    // open the drawer on release.
    if (watched == m_greeting && event->type() == QEvent::MouseButtonPress) {
        // Clears what an earlier hold may have left, then starts the 500 ms timer. The event is
        // not consumed, so the button still goes down as for a normal click.
        m_longPressed = false;
        m_hold.start();
    } else if (watched == m_profile && event->type() == QEvent::MouseButtonRelease) {
        // The press went on to the button, so the release comes to the button.
        m_hold.stop();
        // Held for 700 ms, the timer has fired and the release is consumed, so clicked is not
        // emitted. Held for 200 ms, the timer is stopped in time and the release makes a normal
        // click.
        if (m_longPressed) {
            m_longPressed = false;
            // The button does not see the consumed release and would otherwise stay drawn and
            // treated as pressed.
            m_profile->setDown(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vellora
