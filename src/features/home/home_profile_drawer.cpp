/*
 * Builds the home page's side drawer: the account line with the mail button, the smart lists, and
 * the settings entries below them. The constructor creates the widgets once and gives each entry
 * an object name that serves as its key. refresh() then finds the entries by those keys and writes
 * their labels and counts, so it has to run again when the language, a name or a count changes.
 * Smart list clicks run their action directly, while the other entries, the account and the mail
 * button go through closeThen(), which closes the drawer first.
 */
#include "features/home/home_profile_drawer.h"

#include "application/state/account_session.h"
#include "application/state/app_preferences.h"
#include "application/state/nimbo_preferences.h"
#include "core/text.h"
#include "domain/todo/recently_updated_list_title.h"
#include "features/home/home_rules.h"
#include "features/mail/mailbox_entry_button.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/localization_scope.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/profile_avatar.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_chevronIcon{"chevron_right", 0xe5cc};
constexpr QChar s_autoAwesome(0xe65f);
constexpr QChar s_today(0xe8df);
constexpr QChar s_priorityHigh(0xe645);
constexpr QChar s_history(0xe889);
constexpr QChar s_search(0xe8b6);
constexpr QChar s_server(0xe875); // dns
constexpr QChar s_palette(0xe40a);
constexpr QChar s_book(0xe0e0); // import_contacts: an open book
constexpr QChar s_info(0xe88e);
constexpr QChar s_settings(0xe8b8);

// The account entry: avatar, name and "账号与数据同步" as one tap target.
class AccountButton final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;
    // The size follows the layout holding the avatar and names, so larger text makes the button
    // grow. An invalid size, given while there is no layout, means no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At rest nothing is painted. Focus gets the stronger tint and wins when the pointer is
        // over the button as well.
        if (!(isDown() || underMouse() || hasFocus()))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(currentAppPalette().accent, hasFocus() ? 0.14 : 0.07)));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

HomeDrawerEntry::HomeDrawerEntry(QChar glyph, bool chevron, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_chevron(chevron)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The label is painted by hand, so storing it is not enough: the accessible name and a repaint
// have to follow.
void HomeDrawerEntry::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    update();
}

void HomeDrawerEntry::setCount(qsizetype count)
{
    m_count = count;
    setAccessibleDescription(countText());
    update();
}

QString HomeDrawerEntry::label() const
{
    return m_label;
}

QString HomeDrawerEntry::countText() const
{
    // Zero gives an empty text, which leaves out both the painted number and the accessible
    // description.
    return m_count > 0 ? QString::number(m_count) : QString();
}

QSize HomeDrawerEntry::sizeHint() const
{
    return {200, 44};
}

void HomeDrawerEntry::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(palette.accent, hasFocus() ? 0.14 : 0.07)));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    painter.setFont(materialIconFont(22));
    painter.setPen(QColor::fromRgba(palette.accent));
    painter.drawText(QRect(8, 0, 26, height()), Qt::AlignCenter, QString(m_glyph));
    // Marks the free right edge and moves left as parts are drawn. At a width of 200 without a
    // chevron it starts at 192; a count 20 wide moves it to 162, which leaves the label 162 - 46 =
    // 116. With a chevron and no count it ends at 168 and the label gets 122.
    int right = width() - 8;
    if (m_chevron) {
        painter.setFont(materialIconFont(20));
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.drawText(QRect(right - 20, 0, 20, height()), Qt::AlignCenter, s_chevronIcon.glyph());
        right -= 24;
    }
    const QFont textFont = fontOfSize(font(), 15);
    if (const QString count = countText(); !count.isEmpty()) {
        painter.setFont(textFont);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        const int w = QFontMetrics(textFont).horizontalAdvance(count);
        painter.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= w + 10;
    }
    // Set again because the painter still has an icon font when no count was drawn.
    painter.setFont(textFont);
    painter.setPen(QColor::fromRgba(palette.ink));
    const QRect textBox(46, 0, std::max(0, right - 46), height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(textFont).elidedText(m_label, Qt::ElideRight, textBox.width()));
}

// The settings and the avatar keep references, so the objects behind them, the clock included,
// have to outlive the drawer.
HomeProfileDrawer::HomeProfileDrawer(HomeProfileSettings settings, const LocalizationScope &localization,
                                     const Clock &clock, HomeProfileDrawerActions actions, MailboxController *mailbox,
                                     QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_localization(localization)
    , m_actions(std::move(actions))
    , m_scroll(new QScrollArea(this))
    , m_avatar(settings.appearance, clock, 44, 24)
{
    setObjectName(QStringLiteral("home-profile-drawer"));
    // Tells Qt not to erase the background first. This relies on paintEvent() filling the whole
    // rectangle; an area it left out would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *frame = new QVBoxLayout(this);
    // The one-pixel right margin keeps the scroll area off the column where paintEvent() draws the
    // edge line, which it would otherwise cover.
    frame->setContentsMargins(0, 0, 1, 0);
    frame->addWidget(m_scroll);
    m_scroll->setObjectName(QStringLiteral("home-profile-drawer-scroll"));
    // The content follows the drawer's width and there is no horizontal bar, so texts have to fit
    // by being shortened or cut.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(2);

    // The account entry and the mail button.
    auto *accountLine = new QHBoxLayout;
    accountLine->setSpacing(4);
    m_account = new AccountButton(content);
    m_account->setObjectName(QStringLiteral("home-account-entry"));
    m_account->setCursor(Qt::PointingHandCursor);
    m_account->setFocusPolicy(Qt::StrongFocus);
    auto *accountRow = new QHBoxLayout(m_account);
    accountRow->setContentsMargins(6, 6, 6, 6);
    accountRow->setSpacing(12);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_accountName = new QLabel(m_account);
    m_accountNote = new QLabel(m_account);
    for (QLabel *label : {m_accountName, m_accountNote}) {
        label->setTextFormat(Qt::PlainText);
        // Lets a click on the text reach the button underneath, so the whole entry acts as one
        // target.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Ignoring the preferred width keeps a long user name from widening the drawer.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(label);
    }
    m_accountName->setFont(fontOfSize(font(), 16));
    setStyleRole(m_accountName, StyleRole::title);
    m_accountNote->setFont(fontOfSize(font(), 12));
    setStyleRole(m_accountNote, StyleRole::muted);
    // A layout just for the avatar, empty until refresh() fills it. It holds the place to the left
    // of the names, so a replacement avatar lands in the same spot.
    m_accountRow = new QVBoxLayout;
    accountRow->addLayout(m_accountRow);
    accountRow->addLayout(names, 1);
    accountLine->addWidget(m_account, 1);
    m_mail = new MailboxEntryButton(mailbox, m_localization, content);
    accountLine->addWidget(m_mail, 0, Qt::AlignVCenter);
    column->addLayout(accountLine);
    connect(m_account, &QAbstractButton::clicked, this, [this] { closeThen(m_actions.onOpenAccount); });
    connect(m_mail, &QAbstractButton::clicked, this, [this] { closeThen(m_actions.onOpenMailbox); });

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("home-drawer-divider"));
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);

    m_smartHeading = new QLabel(content);
    m_smartHeading->setTextFormat(Qt::PlainText);
    m_smartHeading->setFont(fontOfSize(font(), 13));
    setStyleRole(m_smartHeading, StyleRole::muted);
    m_smartHeading->setContentsMargins(8, 0, 0, 0);
    column->addWidget(m_smartHeading);
    column->addSpacing(4);

    // Smart lists act directly: the home page decides whether the drawer closes.
    addEntry(column, QStringLiteral("home-smart-nimbo"), s_autoAwesome, false, m_actions.onOpenNimboList);
    addEntry(column, QStringLiteral("home-smart-today"), s_today, false, m_actions.onOpenToday);
    addEntry(column, QStringLiteral("home-smart-important"), s_priorityHigh, false, m_actions.onOpenImportant);
    addEntry(column, QStringLiteral("home-smart-recently-updated"), s_history, false, m_actions.onOpenRecentlyUpdated);
    addEntry(column, QStringLiteral("home-smart-search-all"), s_search, false, m_actions.onOpenSearch);
    // Pushes the settings entries to the bottom of a tall drawer. When the content has to scroll
    // the stretch shrinks to nothing, and the fixed spacing after it still separates the groups.
    column->addStretch(1);
    column->addSpacing(16);
    // Wraps an action so that the drawer closes before it runs. The wrapper holds its own copy of
    // the action, as it is called long after the constructor has returned.
    auto closing = [this](std::function<void()> action) { return [this, action] { closeThen(action); }; };
    addEntry(column, QStringLiteral("home-nimbo-worker-settings"), s_server, true,
             closing(m_actions.onOpenNimboSettings));
    addEntry(column, QStringLiteral("home-appearance-entry"), s_palette, true, closing(m_actions.onOpenAppearance));
    addEntry(column, QStringLiteral("home-tutorial-entry"), s_book, true, closing(m_actions.onOpenTutorial));
    addEntry(column, QStringLiteral("home-about-entry"), s_info, true, closing(m_actions.onOpenAbout));
    addEntry(column, QStringLiteral("home-app-settings-entry"), s_settings, true, closing(m_actions.onOpenAppSettings));
    // Fills in the avatar and texts before any counts are known. It has to come after the entries
    // are added, because refresh() looks them up.
    refresh({});
}

// Creates one entry at the end of the column. Its action is stored in the click connection, and an
// empty one makes the click do nothing. The label stays blank until refresh() sets it under the
// same key.
HomeDrawerEntry *HomeProfileDrawer::addEntry(QVBoxLayout *column, const QString &key, QChar glyph, bool chevron,
                                             std::function<void()> action)
{
    auto *entry = new HomeDrawerEntry(glyph, chevron, column->parentWidget());
    entry->setObjectName(key);
    column->addWidget(entry);
    connect(entry, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    return entry;
}

HomeDrawerEntry *HomeProfileDrawer::entry(const QString &key) const
{
    // Searches the whole widget tree below the drawer by type and object name, and gives null for
    // an unknown key.
    return findChild<HomeDrawerEntry *>(key);
}

void HomeProfileDrawer::closeThen(const std::function<void()> &action)
{
    // Copied first: closing may rebuild what holds the action.
    const std::function<void()> run = action;
    // Closing comes first, and it happens even when there is no action to run.
    if (m_actions.onClose)
        m_actions.onClose();
    if (run)
        run();
}

// Updates the existing widgets in place, so the entries keep their focus and click connections
// however often this runs.
void HomeProfileDrawer::refresh(const HomeDrawerCounts &counts)
{
    const bool zh = m_localization.isChinese();
    // A result means a new avatar that is not in a layout yet. Null means the current one is still
    // in place, so nothing is added twice.
    if (ProfileAvatarCircle *made = m_avatar.rebuildIfChanged(m_account))
        m_accountRow->addWidget(made);
    const QString name = homeDisplayName(zh, m_settings.account);
    m_accountName->setText(name);
    m_accountNote->setText(zhEn(zh, u"账号与数据同步", u"Account & Data Sync"));
    // The button has no text of its own, only child labels, so screen readers get the name and
    // note from here.
    m_account->setAccessibleName(name);
    m_account->setAccessibleDescription(m_accountNote->text());
    m_smartHeading->setText(zhEn(zh, u"智能清单", u"Smart Lists"));

    const QString nimboName = nimboNameOf(zh, m_settings.nimboPreferences);
    struct Line
    {
        const char *key;
        QString label;
        qsizetype count;
    };
    // Each key has to match an object name given in the constructor. Lines with a count of 0 show
    // only their label, so a smart list without to-dos looks the same as an entry that never
    // counts.
    const Line lines[] = {
        {"home-smart-nimbo", nimboName + zhEn(zh, u"的待办", u" Todos"), counts.nimbo},
        {"home-smart-today", zhEn(zh, u"今日事项", u"Today"), counts.today},
        {"home-smart-important", zhEn(zh, u"重要事项", u"Important"), counts.important},
        {"home-smart-recently-updated",
         recentlyUpdatedListTitle(zh, m_settings.preferences.recentlyUpdatedWindowMinutes()), counts.recentlyUpdated},
        {"home-smart-search-all", zhEn(zh, u"搜索", u"Search"), 0},
        {"home-nimbo-worker-settings", nimboName + zhEn(zh, u"设置", u" settings"), 0},
        {"home-appearance-entry", zhEn(zh, u"外观", u"Appearance"), 0},
        {"home-tutorial-entry", zhEn(zh, u"新手指南", u"Getting Started"), 0},
        {"home-about-entry", zhEn(zh, u"关于", u"About"), 0},
        {"home-app-settings-entry", zhEn(zh, u"应用设置", u"App Settings"), 0},
    };
    for (const Line &line : lines) {
        // A key without an entry is skipped silently, so a mistyped one shows up only as a blank
        // label in the drawer.
        if (HomeDrawerEntry *found = entry(QString::fromLatin1(line.key))) {
            found->setLabel(line.label);
            found->setCount(line.count);
        }
    }
}

void HomeProfileDrawer::paintEvent(QPaintEvent *)
{
    // Read anew on each paint, so a theme change needs no more than a repaint here.
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(palette.sheetSurface));
    // Elevation 1: a hairline along the open edge.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgba(palette.outlineSoft));
}

void HomeProfileDrawer::changeEvent(QEvent *event)
{
    // The avatar was handed its palette when it was built, unlike the entries, which look it up
    // while painting, so it has to be given the new one.
    if (event->type() == QEvent::PaletteChange)
        m_avatar.followPalette();
    QWidget::changeEvent(event);
}

} // namespace vellora
