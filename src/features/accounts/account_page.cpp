/*
 * Shows the state of an AccountSession as either a signed-in view with a deletion card or a guest
 * view, and starts the account actions. The constructor builds both views once; refresh() then
 * rewrites every text, icon and flag from the session. Buttons start detached coroutines that ask
 * for confirmation where needed, await the session and show a failure in a snack bar. Successful
 * changes are not applied here by hand: they come back through AccountSession::changed. Colours
 * set by style sheet live in restyle(), which runs at construction and on a palette change.
 */
#include "features/accounts/account_page.h"

#include "application/state/account_session.h"
#include "application/state/appearance_settings.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/list_icons.h"
#include "core/text.h"
#include "features/about/about_widgets.h"
#include "features/accounts/account_dialogs.h"
#include "features/accounts/account_mood_avatar.h"
#include "features/accounts/account_row_item.h"
#include "features/accounts/brand_auth_icon.h"
#include "features/accounts/busy_button.h"
#include "features/appearance/mood_avatar_picker.h"
#include "features/library/todo_library_rows.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/profile_avatar.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_badge{"badge", 0xea67};
constexpr MaterialIcon s_mail{"mail_outline", 0xe0e1};
constexpr MaterialIcon s_googleGlyph{"g_mobiledata", 0xf010};
constexpr MaterialIcon s_chatBubble{"chat_bubble_outline", 0xe0cb};
constexpr MaterialIcon s_checkCircle{"check_circle", 0xe86c};
constexpr MaterialIcon s_cloud{"cloud", 0xe2bd};
constexpr MaterialIcon s_login{"login", 0xea77};
constexpr MaterialIcon s_logout{"logout", 0xe9ba};
constexpr MaterialIcon s_deleteOutline{"delete_outline", 0xe92e};

// Carries no colour of its own. The accountDivider property is what the style sheet in restyle()
// selects on, so a line made without it would miss the palette.
QWidget *divider()
{
    auto *line = new QFrame;
    line->setProperty("accountDivider", true);
    line->setFixedHeight(1);
    return line;
}

// Writes #AARRGGBB, a form Qt style sheets accept, so translucent palette colours keep their
// alpha; the default form of name() would drop it.
QString colorName(QRgb color)
{
    return QColor::fromRgba(color).name(QColor::HexArgb);
}

// Plain text matters for labels that show account data: a name containing markup characters
// appears as typed instead of being formatted.
QLabel *plainLabel(const QString &key = {})
{
    auto *label = new QLabel;
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setButton(QPushButton *button, const QString &text, bool enabled)
{
    button->setText(text);
    button->setAccessibleName(text);
    button->setEnabled(enabled);
}

// Makes a missing text and a blank one the same to callers, which then need just one isEmpty()
// test before falling back.
QString trimmedOf(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

// The account, appearance, clock and timers are required; the localization may be null, and then
// language changes are not followed. Texts are left empty while the widgets are built, because the
// refresh() at the end fills them in.
AccountPage::AccountPage(SignInScreenArgs args, QWidget *parent)
    : Page(parent)
    , m_args(args)
    , m_account(args.account)
    , m_appearance(args.appearance)
    , m_appBar(new AppBar(QString(), this))
    , m_column(new QWidget)
    , m_accountCard(new SettingsSectionCard)
    , m_signedInView(new QWidget)
    , m_guestView(new QWidget)
    , m_deleteCard(new SettingsSectionCard)
{
    Q_ASSERT(args.account && args.appearance && args.clock && args.timers);
    setObjectName(QStringLiteral("account-page"));
    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(12);
    m_accountCard->setObjectName(QStringLiteral("account-card"));
    // Both views sit in the same card and share its place. refresh() shows one and hides the
    // other, so signing in or out needs no rebuilding.
    m_accountCard->content()->addWidget(m_signedInView);
    m_accountCard->content()->addWidget(m_guestView);
    column->addWidget(m_accountCard);

    // Signed in: the header.
    auto *signedIn = new QVBoxLayout(m_signedInView);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_signedInAvatar = new AccountMoodAvatar(*m_appearance, *args.clock, 48);
    header->addWidget(m_signedInAvatar);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_displayName = new ElidedLabel;
    m_displayName->setObjectName(QStringLiteral("account-display-name"));
    // As wide as the name when there is room, cut with "…" when there is not.
    m_displayName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Kept in a variable because the guest view's name label further down uses the same font.
    QFont nameFont = fontOfSize(m_displayName->font(), 16);
    nameFont.setWeight(QFont::DemiBold);
    m_displayName->setFont(nameFont);
    m_signedInBadge = plainLabel(QStringLiteral("account-signed-in-badge"));
    m_signedInBadge->setFont(fontOfSize(m_signedInBadge->font(), 11));
    m_accountId = plainLabel(QStringLiteral("account-id"));
    setSettingsHintStyle(m_accountId);
    // Lets the user select the ID with the mouse and copy it.
    m_accountId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameRow->addWidget(m_displayName);
    nameRow->addWidget(m_signedInBadge);
    nameRow->addStretch(1);
    identity->addStretch(1);
    identity->addLayout(nameRow);
    identity->addWidget(m_accountId);
    identity->addStretch(1);
    header->addLayout(identity, 1);
    signedIn->addLayout(header);

    // The nickname.
    signedIn->addWidget(divider());
    // A QChar holds a single UTF-16 unit, so the icon's code point has to fit in 16 bits, as
    // 0xea67 does.
    m_nicknameRow = new AccountRowItem(QStringLiteral("account-nickname-row"), QChar(s_badge.codepoint));
    m_changeNickname = new BusyButton;
    m_changeNickname->setObjectName(QStringLiteral("account-nickname-change"));
    setStyleRole(m_changeNickname, StyleRole::outlinedButton);
    m_changeNickname->setMinimumHeight(36);
    m_nicknameRow->addTrailing(m_changeNickname);
    signedIn->addWidget(m_nicknameRow);

    // The sign-in e-mail.
    signedIn->addWidget(divider());
    m_emailRow = new AccountRowItem(QStringLiteral("account-email-row"), QChar(s_mail.codepoint));
    m_emailLinked = new QWidget;
    m_emailLinked->setObjectName(QStringLiteral("account-email-linked"));
    auto *linked = new QHBoxLayout(m_emailLinked);
    linked->setContentsMargins(0, 0, 0, 0);
    linked->setSpacing(4);
    auto *check = plainLabel();
    // The glyph is an ordinary character of the icon font, so the label needs that font to draw a
    // tick instead of a missing character.
    check->setFont(materialIconFont(18));
    check->setText(s_checkCircle.glyph());
    setStyleRole(check, StyleRole::icon);
    m_emailLinkedText = plainLabel();
    setStyleRole(m_emailLinkedText, StyleRole::icon);
    linked->addWidget(check);
    linked->addWidget(m_emailLinkedText);
    m_bindEmail = new QPushButton;
    m_bindEmail->setObjectName(QStringLiteral("account-bind-email-button"));
    setStyleRole(m_bindEmail, StyleRole::outlinedButton);
    // Both trailing widgets are added to the row for good; refresh() shows the linked mark or the
    // bind button, not both.
    m_emailRow->addTrailing(m_emailLinked);
    m_emailRow->addTrailing(m_bindEmail);
    signedIn->addWidget(m_emailRow);

    // The providers.
    const struct
    {
        Provider provider;
        const char *key;
        QChar glyph;
    } providers[] = {{Provider::apple, "apple", QChar()},
                     {Provider::google, "google", QChar(s_googleGlyph.codepoint)},
                     {Provider::weChat, "wechat", QChar(s_chatBubble.codepoint)}};
    // The rows appear in the order of the table above. The key builds the object names: "wechat"
    // gives "account-wechat-row", "account-wechat-connect" and "account-wechat-disconnect".
    for (const auto &kind : providers) {
        const QString key = QStringLiteral("account-%1").arg(QLatin1String(kind.key));
        // Each provider gets its own divider, kept in the entry so refreshProvider() can hide it
        // with the row. Otherwise a hidden provider would leave two lines next to each other.
        ProviderRow entry{kind.provider, new AccountRowItem(key + QStringLiteral("-row"), kind.glyph), divider(),
                          new QPushButton, new QPushButton};
        entry.connect->setObjectName(key + QStringLiteral("-connect"));
        setStyleRole(entry.connect, StyleRole::outlinedButton);
        entry.disconnect->setObjectName(key + QStringLiteral("-disconnect"));
        entry.disconnect->setFlat(true);
        entry.disconnect->setProperty("accountMuted", true);
        entry.row->addTrailing(entry.connect);
        entry.row->addTrailing(entry.disconnect);
        signedIn->addWidget(entry.divider);
        signedIn->addWidget(entry.row);
        // Copied out of the loop's reference so that the handlers capture a value; the table is a
        // local of this constructor and is gone by the time a button is clicked.
        const Provider provider = kind.provider;
        connect(entry.connect, &QPushButton::clicked, this, [this, provider] {
            startDetached(runConnect(provider), QStringLiteral("Linking a sign-in provider"));
        });
        connect(entry.disconnect, &QPushButton::clicked, this, [this, provider] {
            startDetached(runDisconnect(provider), QStringLiteral("Unlinking a sign-in provider"));
        });
        m_providers.append(entry);
    }

    // Sign-out.
    signedIn->addWidget(divider());
    m_signOut = new QPushButton;
    m_signOut->setObjectName(QStringLiteral("account-sign-out"));
    setStyleRole(m_signOut, StyleRole::outlinedButton);
    m_signOut->setMinimumHeight(40);
    m_signOut->setProperty("accountMuted", true);
    signedIn->addSpacing(4);
    signedIn->addWidget(m_signOut);

    // The guest view.
    auto *guest = new QVBoxLayout(m_guestView);
    guest->setContentsMargins(0, 0, 0, 0);
    guest->setSpacing(12);
    auto *guestHeader = new QHBoxLayout;
    guestHeader->setSpacing(12);
    // A second avatar rather than the first one moved, since a widget can sit in only one of the
    // two views. refresh() updates both, including the hidden one.
    m_guestAvatar = new AccountMoodAvatar(*m_appearance, *args.clock, 46);
    guestHeader->addWidget(m_guestAvatar);
    auto *guestTexts = new QVBoxLayout;
    guestTexts->setSpacing(2);
    m_guestName = plainLabel(QStringLiteral("account-guest-name"));
    m_guestName->setFont(nameFont);
    m_guestSubtitle = plainLabel(QStringLiteral("account-guest-subtitle"));
    setSettingsHintStyle(m_guestSubtitle);
    m_guestSubtitle->setWordWrap(true);
    guestTexts->addStretch(1);
    guestTexts->addWidget(m_guestName);
    guestTexts->addWidget(m_guestSubtitle);
    guestTexts->addStretch(1);
    guestHeader->addLayout(guestTexts, 1);
    guest->addLayout(guestHeader);
    auto *pitchBox = new QFrame;
    // restyle() finds this box by its object name to tint it, so the name here and the selector
    // there must stay equal.
    pitchBox->setObjectName(QStringLiteral("account-guest-pitch-box"));
    auto *pitch = new QHBoxLayout(pitchBox);
    pitch->setContentsMargins(12, 10, 12, 10);
    pitch->setSpacing(10);
    auto *cloud = plainLabel();
    cloud->setFont(materialIconFont(22));
    cloud->setText(s_cloud.glyph());
    setStyleRole(cloud, StyleRole::icon);
    m_guestPitch = plainLabel(QStringLiteral("account-guest-pitch"));
    m_guestPitch->setWordWrap(true);
    pitch->addWidget(cloud, 0, Qt::AlignTop);
    pitch->addWidget(m_guestPitch, 1);
    guest->addWidget(pitchBox);
    m_signIn = new BusyButton;
    m_signIn->setObjectName(QStringLiteral("account-sign-in"));
    guest->addWidget(m_signIn);

    // The deletion card.
    m_deleteCard->setObjectName(QStringLiteral("account-delete-card"));
    m_deleteWarning = plainLabel(QStringLiteral("account-delete-warning"));
    m_deleteWarning->setWordWrap(true);
    setSettingsHintStyle(m_deleteWarning);
    m_deleteButton = new BusyButton;
    m_deleteButton->setObjectName(QStringLiteral("account-delete-button"));
    m_deleteButton->setMinimumHeight(40);
    // These colours are fixed and do not follow the palette, so the sheet is set once here and
    // restyle() leaves it alone. Being the button's own sheet, it wins over the column's rule for
    // disabled buttons. The border's alpha of 90 out of 255 is about 35 percent and the disabled
    // text's 140 about 55 percent; both need the HexArgb form to keep it.
    m_deleteButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(QColor::fromRgba(appErrorColor).name(), QColor(0xC4, 0x5C, 0x5C, 90).name(QColor::HexArgb),
                 QColor(0xC4, 0x5C, 0x5C, 140).name(QColor::HexArgb)));
    m_deleteCard->content()->addWidget(m_deleteWarning);
    m_deleteCard->content()->addSpacing(8);
    m_deleteCard->content()->addWidget(m_deleteButton);
    column->addWidget(m_deleteCard);
    column->addStretch(1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(aboutScrollArea(m_column, QStringLiteral("account-scroll")), 1);

    for (AccountMoodAvatar *avatar : {m_signedInAvatar, m_guestAvatar})
        connect(avatar, &QAbstractButton::clicked, this, &AccountPage::openMoodPicker);
    connect(m_changeNickname, &QPushButton::clicked, this,
            [this] { startDetached(showNicknameEditorDialog(this, m_args), QStringLiteral("Changing the nickname")); });
    connect(m_bindEmail, &QPushButton::clicked, this,
            [this] { startDetached(showBindEmailDialog(this, m_args), QStringLiteral("Binding an e-mail address")); });
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        // Its failures are not this page's to report.
        if (m_account)
            startDetached(m_account->signOutSync(), QStringLiteral("Signing out of sync"));
    });
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        startDetached(showSyncLoginDialog(this, m_args), QStringLiteral("Signing in from the account page"));
    });
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { startDetached(runDeletion(), QStringLiteral("Deleting the account")); });
    // The session is the page's source of truth: progress flags, linked providers and sign-out all
    // arrive through this signal, so the button handlers do not redraw the page themselves.
    connect(m_account, &AccountSession::changed, this, &AccountPage::refresh);
    // The avatar is the appearance's.
    connect(m_appearance, &AppearanceSettings::changed, this, &AccountPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &AccountPage::refresh);
    restyle();
    refresh();
}

AccountPage::~AccountPage() = default;

// The page's own touches of the palette: dividers, the muted buttons, the badge and the tinted box.
void AccountPage::restyle()
{
    const AppPalette &palette = currentAppPalette();
    // Disabled buttons use the normal text colour at 38 percent opacity, worked out here as the
    // palette entry itself is left unchanged.
    QColor disabledInk = QColor::fromRgba(palette.ink);
    disabledInk.setAlphaF(0.38f);
    // Set on the column, so the rules reach the cards inside it but not the app bar. The rule for
    // disabled buttons comes last on purpose: it and the accountMuted rule are equally specific,
    // and the later one wins, so a disabled sign-out button looks disabled. That last piece has
    // its own arg() call, which is why its numbering starts again at %1.
    m_column->setStyleSheet(
        QStringLiteral("QFrame[accountDivider=\"true\"] { background: %1; border: none; }"
                       "QPushButton[accountMuted=\"true\"] { color: %2; }"
                       "#account-signed-in-badge { color: %3; border: 1px solid %3; border-radius: 8px; "
                       "padding: 1px 6px; }"
                       "#account-guest-pitch-box { background: %4; border-radius: 12px; }")
            .arg(colorName(palette.outlineSoft), colorName(palette.mutedInk), colorName(palette.accent),
                 colorName(palette.highlightSoft))
        + QStringLiteral("QPushButton:disabled { color: %1; }").arg(disabledInk.name(QColor::HexArgb)));
}

void AccountPage::changeEvent(QEvent *event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The style sheet alone is not enough: the sign-out and sign-in icons are painted in
        // palette colours by refresh() and would keep the old ones.
        restyle();
        refresh();
    }
}

bool AccountPage::chinese() const
{
    return signInLocalizations(m_args, this).isChinese();
}

bool AccountPage::signedIn() const
{
    // Both conditions are needed: a user ID counts only while sync is configured. With the session
    // gone the page is treated as signed out.
    return m_account && m_account->syncConfigured() && m_account->syncUserId().has_value();
}

// Redraws everything from the session and the language and keeps no record of what changed. It
// runs on session, appearance, language and palette changes and on every resize, so it may only
// set what is shown and must not start any work. Texts of the hidden view are set as well, which
// keeps it ready for the switch.
void AccountPage::refresh()
{
    if (!m_account)
        return;
    const AccountSession &account = *m_account;
    const bool zh = chinese();
    const bool isSignedIn = signedIn();
    const bool authenticating = account.syncAuthenticating();
    m_appBar->setTitle(zhEn(zh, u"账号", u"Account"));
    m_accountCard->setTitle(zhEn(zh, u"账号", u"Account"));
    m_signedInView->setVisible(isSignedIn);
    m_guestView->setVisible(!isSignedIn);
    m_deleteCard->setVisible(isSignedIn);
    m_signedInAvatar->refresh(zh);
    m_guestAvatar->refresh(zh);

    // Signed in.
    QString name = trimmedOf(account.syncUserName());
    // The header's name falls back from nickname to e-mail to a generic text. A nickname of three
    // blanks is trimmed to nothing, so the e-mail is shown, and without that "Synced user".
    if (name.isEmpty())
        name = trimmedOf(account.syncUserEmail());
    if (name.isEmpty())
        name = zhEn(zh, u"同步用户", u"Synced user");
    m_displayName->setFullText(name);
    m_signedInBadge->setText(zhEn(zh, u"已登录", u"Signed in"));
    // In the guest state there may be no ID; the label then ends after its colon, which is not
    // seen because the whole view is hidden.
    const QString id = account.syncUserId().value_or(QString());
    m_accountId->setText(zhEn(zh, u"账户 ID：", u"Account ID: ") + id);

    // Read again instead of reusing the header's name, which may already be the e-mail by now.
    // This row has to say "Not set" when there is no nickname.
    const QString nickname = trimmedOf(account.syncUserName());
    m_nicknameRow->present(
        zhEn(zh, u"昵称", u"Nickname"), nickname.isEmpty() ? zhEn(zh, u"未设置", u"Not set") : nickname,
        zhEn(zh, u"用于首页问候；未设置时将显示邮箱。", u"Shown in home greetings. Email is used when not set."));
    m_changeNickname->present(zhEn(zh, u"更改", u"Change"), account.updatingSyncUserName());

    // The session decides what counts as an own address, and the page does not infer it from a
    // present e-mail: syncUserEmail() may be set while this is false, and the row then still
    // offers to bind one.
    const bool ownEmail = account.hasOwnEmail();
    if (ownEmail)
        m_emailRow->present(zhEn(zh, u"登录邮箱", u"Login Email"), account.syncUserEmail().value_or(QString()), {});
    else
        m_emailRow->present(zhEn(zh, u"登录邮箱", u"Login Email"),
                            zhEn(zh, u"登录邮箱：未绑定", u"Sign-in email: not bound"),
                            zhEn(zh, u"绑定自己的邮箱后，可在 Windows / Linux 用邮箱登录同一账户。",
                                 u"Bind your own email to sign in to the same account on Windows or Linux."));
    m_emailLinked->setVisible(ownEmail);
    m_emailLinkedText->setText(zhEn(zh, u"已绑定", u"Linked"));
    m_bindEmail->setVisible(!ownEmail);
    // Disabled while sign-in work runs, the same flag that makes BindEmailDialog busy, so the
    // dialog cannot be opened into a locked state from here.
    setButton(m_bindEmail, zhEn(zh, u"绑定邮箱", u"Bind Email"), !authenticating);
    for (const ProviderRow &entry : m_providers)
        refreshProvider(entry, zh);
    m_signOut->setIcon(glyphIcon(s_logout, 18, QColor::fromRgba(currentAppPalette().mutedInk)));
    // Sign-out waits on a different flag than the other buttons: it is held back while a full sync
    // runs, not while a sign-in does.
    setButton(m_signOut, zhEn(zh, u"退出同步账户", u"Sign Out"), !account.fullSyncing());

    // Guest.
    m_guestName->setText(zhEn(zh, u"青禾用户", u"Guest"));
    m_guestSubtitle->setText(zhEn(zh, u"当前以访客身份在本机使用", u"Currently using locally as a guest"));
    m_guestPitch->setText(zhEn(zh, u"登录后即可在各端看到同一份待办、分类与简报。",
                               u"Sign in to see the same todos, lists and reports on every device."));
    // Without a configured backend there is nothing to sign in to, so the guest view keeps its
    // texts and loses the button.
    m_signIn->setVisible(account.syncConfigured());
    // The icon is removed while the button is busy and comes back with the next refresh after the
    // flag falls.
    m_signIn->setIcon(authenticating ? QIcon()
                                     : glyphIcon(s_login, 18, QColor::fromRgba(currentAppPalette().onHighlight)));
    m_signIn->present(zhEn(zh, u"登录 / 注册", u"Sign in / Register"), authenticating);

    // Deletion.
    const QString warning =
        zhEn(zh, u"删除账号会永久删除该账号在云端的待办、分类和模板，且无法恢复。仅保存在本机的数据不会受影响。",
             u"Deleting the account permanently removes its to-dos, lists and templates in the "
             u"cloud and cannot be undone. Data saved only on this device stays untouched.");
    m_deleteCard->setTitle(zhEn(zh, u"删除账号", u"Delete Account"));
    // runDeletion() reads this label for its first question, so the card and the dialog show the
    // same warning.
    m_deleteWarning->setText(warning);
    const bool deleting = account.deletingAccount();
    m_deleteButton->setIcon(deleting ? QIcon() : glyphIcon(s_deleteOutline, 18, QColor::fromRgba(appErrorColor)));
    m_deleteButton->present(zhEn(zh, u"删除账号", u"Delete Account"), deleting);
}

// Expects a live session: it dereferences m_account without a test of its own, which refresh() has
// already made. The switch gathers what differs between providers, and the code after it applies
// the result in the same way to all three.
void AccountPage::refreshProvider(const ProviderRow &entry, bool zh)
{
    const AccountSession &account = *m_account;
    bool shown = true;
    bool linked = false;
    bool mayUnlink = false;
    QString label;
    QString value;
    QString connectText;
    switch (entry.provider) {
    case Provider::apple:
        linked = account.appleLinked();
        mayUnlink = account.canUnlinkApple();
        // There is no Apple sign-in here: the row only lets an existing link go.
        shown = linked;
        label = zhEn(zh, u"Apple 账号", u"Apple Account");
        value = linked ? zhEn(zh, u"Apple：已连接", u"Apple: connected")
                       : zhEn(zh, u"Apple：未连接", u"Apple: not connected");
        connectText = zhEn(zh, u"连接 Apple", u"Connect with Apple");
        break;
    case Provider::google:
        linked = account.googleLinked();
        mayUnlink = account.canUnlinkGoogle();
        // Whether the row appears is the session's answer and does not depend on the link, unlike
        // Apple above, whose row vanishes once it is unlinked.
        shown = account.showsGoogleSignIn();
        label = zhEn(zh, u"Google 账号", u"Google Account");
        value = linked ? zhEn(zh, u"Google：已连接", u"Google: connected")
                       : zhEn(zh, u"Google：未连接", u"Google: not connected");
        connectText = zhEn(zh, u"连接 Google", u"Connect with Google");
        break;
    case Provider::weChat:
        linked = account.weChatLinked();
        mayUnlink = account.canUnlinkWeChat();
        shown = account.showsWeChatSignIn();
        label = zhEn(zh, u"微信账号", u"WeChat Account");
        value = linked ? zhEn(zh, u"微信：已连接", u"WeChat: connected")
                       : zhEn(zh, u"微信：未连接", u"WeChat: not connected");
        connectText = zhEn(zh, u"连接微信", u"Connect with WeChat");
        break;
    }
    entry.row->setVisible(shown);
    entry.divider->setVisible(shown);
    entry.row->present(label, value, {});
    // One sign-in operation at a time: while the session is authenticating, both buttons of every
    // provider are disabled, not just those of the provider in progress.
    const bool idle = !account.syncAuthenticating();
    // Apple is never offered as a connection here.
    entry.connect->setVisible(!linked && entry.provider != Provider::apple);
    setButton(entry.connect, connectText, idle);
    // A link that may not be removed shows neither button. With linked true and mayUnlink false,
    // connect is hidden because the link exists and disconnect because the session does not allow
    // it, leaving just the status text.
    entry.disconnect->setVisible(linked && mayUnlink);
    setButton(entry.disconnect, zhEn(zh, u"断开", u"Disconnect"), idle);
}

// The picker gets the settings object itself and its outcome is not read here; a changed avatar
// reaches the page through AppearanceSettings::changed.
void AccountPage::openMoodPicker()
{
    if (m_appearance)
        startDetached(showMoodAvatarPickerSheet(this, *m_appearance, *m_args.clock),
                      QStringLiteral("Choosing a mood avatar"));
}

void AccountPage::showFailure(const std::exception_ptr &error)
{
    vellora::showSnackBar(this, signInErrorText(signInLocalizations(m_args, this), error));
}

// Linking uses the same session calls as signing in. Success shows no message, since the changed
// signal redraws the row as connected.
QCoro::Task<void> AccountPage::runConnect(Provider provider)
{
    QPointer<AccountPage> self(this);
    QPointer<AccountSession> account = m_account;
    // Checked again although the buttons are disabled while authenticating, because the session
    // may have become busy since the last redraw.
    if (!account || account->syncAuthenticating())
        co_return;
    std::exception_ptr failure;
    try {
        // Apple is what remains when the provider is neither Google nor WeChat. Its connect button
        // stays hidden, so in practice the first two branches are used.
        QCoro::Task<void> linking = provider == Provider::google   ? account->signInWithGoogle()
                                    : provider == Provider::weChat ? account->signInWithWeChat()
                                                                   : account->signInWithApple();
        co_await std::move(linking);
    } catch (const SignInCanceledException &) {
        // The user closed the provider's window.
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been closed while the provider's window was open; the failure then has
    // nowhere to appear and is dropped.
    if (self && failure)
        showFailure(failure);
}

// Asks before it unlinks, with a question worded for each provider, and reports a failure in a
// snack bar. Unlike runConnect(), it has no separate case for a cancelled operation: cancelling
// happens in the question, before the session is called.
QCoro::Task<void> AccountPage::runDisconnect(Provider provider)
{
    QPointer<AccountPage> self(this);
    // The language is taken once, so the title, message and button of one question match even if
    // it changes while the dialog is open.
    const bool zh = chinese();
    YesNoQuestion question;
    switch (provider) {
    case Provider::apple:
        question.title = zhEn(zh, u"断开 Apple", u"Disconnect Apple");
        question.message =
            zhEn(zh, u"断开后仍可用邮箱登录。确定断开当前账户的 Apple 连接？",
                 u"You can still sign in with email after disconnecting. Disconnect Apple from this account?");
        break;
    case Provider::google:
        question.title = zhEn(zh, u"断开 Google", u"Disconnect Google");
        question.message = zhEn(zh, u"断开后仍可用邮箱或 Apple 登录。确定断开当前账户的 Google 连接？",
                                u"You can still sign in with email or Apple after disconnecting. Disconnect Google "
                                u"from this account?");
        break;
    case Provider::weChat:
        question.title = zhEn(zh, u"断开微信", u"Disconnect WeChat");
        question.message = zhEn(zh, u"断开后仍可用邮箱或其他登录方式。确定断开当前账户的微信连接？",
                                u"You can still sign in with email or another method after disconnecting. Disconnect "
                                u"WeChat from this account?");
        break;
    }
    question.yesText = zhEn(zh, u"断开", u"Disconnect");
    question.filled = true;
    question.dialogKey = QStringLiteral("account-unlink-dialog");
    question.yesKey = QStringLiteral("account-unlink-confirm");
    question.noKey = QStringLiteral("account-unlink-cancel");
    QCoro::Task<bool> asking = askYesNo(this, question);
    const bool confirmed = co_await std::move(asking);
    // The dialog can stay open for any length of time, so the answer, the page and the session are
    // all tested again. The answer is a local and comes first; m_account is a member and may be
    // read only after self is known to be alive.
    if (!confirmed || !self || !m_account)
        co_return;
    QPointer<AccountSession> account = m_account;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> unlinking = provider == Provider::google   ? account->unlinkGoogle()
                                      : provider == Provider::weChat ? account->unlinkWeChat()
                                                                     : account->unlinkApple();
        co_await std::move(unlinking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure)
        showFailure(failure);
}

// Runs in the page's scope, not the deletion card's: success signs out, which hides that card, and
// the page (now the guest view) is what shows the outcome.
QCoro::Task<void> AccountPage::runDeletion()
{
    QPointer<AccountPage> self(this);
    // Stops a second deletion while one is running, before any question is asked.
    if (!m_account || m_account->deletingAccount())
        co_return;
    const bool zh = chinese();
    // The second question names the account by its e-mail, or by its user ID when there is no
    // e-mail or it is blank. It is read before the first dialog opens, so the name stays that of
    // the account the user started with.
    QString label = trimmedOf(m_account->syncUserEmail());
    if (label.isEmpty())
        label = m_account->syncUserId().value_or(QString());
    const QString warning = m_deleteWarning->text();
    // Designated initialisers have to follow the order in which the struct declares its members,
    // so a new one must be put in its declared place. The confirm text is not given here and stays
    // at the struct's default; the second question sets its own.
    QCoro::Task<bool> first = askYesNo(this, {.title = zhEn(zh, u"删除账号", u"Delete Account"),
                                              .message = warning,
                                              .yesKey = QStringLiteral("account-delete-dialog-1-ok"),
                                              .noKey = QStringLiteral("account-delete-dialog-1-cancel"),
                                              .dialogKey = QStringLiteral("account-delete-dialog-1")});
    // The && runs from left to right, so self and m_account are looked at after the answer has
    // arrived, not before the wait. Cancelling ends the whole deletion.
    if (!co_await std::move(first) || !self || !m_account)
        co_return;
    const QString sentence =
        zh ? QStringLiteral("将永久删除账号「%1」及其全部云端数据（待办、分类、模板），且无法恢复。").arg(label)
           : QStringLiteral("The account \"%1\" and all of its cloud data (to-dos, lists, templates) will be deleted "
                            "permanently. This cannot be undone.")
                 .arg(label);
    // A second, separate confirmation that names the account and is styled as destructive. Nothing
    // has been deleted up to this point, so cancelling here leaves the account as it was.
    QCoro::Task<bool> second = askYesNo(this, {.title = zhEn(zh, u"确认删除账号？", u"Delete this account?"),
                                               .message = sentence,
                                               .yesText = zhEn(zh, u"确认删除", u"Delete"),
                                               .destructive = true,
                                               .yesKey = QStringLiteral("account-delete-confirm"),
                                               .noKey = QStringLiteral("account-delete-dialog-2-cancel"),
                                               .filled = true,
                                               .dialogKey = QStringLiteral("account-delete-dialog-2")});
    if (!co_await std::move(second) || !self || !m_account)
        co_return;
    // From here the deletion no longer depends on the page: if the page closes during the wait,
    // the coroutine still awaits the session and then ends without showing the outcome.
    QPointer<AccountSession> account = m_account;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> deleting = account->deleteAccount();
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showFailure(failure);
        co_return;
    }
    // Asks for the language again instead of using zh, which was read before two dialogs and a
    // backend call and may be out of date.
    vellora::showSnackBar(this, zhEn(chinese(), u"账号已删除", u"Account deleted"),
                          {.objectName = QStringLiteral("account-deleted-snack-bar")});
}

void AccountPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The margins depend on the window's width, so they are worked out on every resize, starting
    // from 16. The base class handles the event first.
    m_column->layout()->setContentsMargins(widePageContentPadding(width(), 16));
    refresh();
}

} // namespace vellora
