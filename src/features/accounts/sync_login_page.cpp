/*
 * Draws the sign-in method buttons and runs the page that offers them. A click on a provider goes
 * through run, which refuses it while the session is busy, to runAction, which waits for the
 * session and then either closes the page or shows the failure. E-mail sign-in opens a further
 * page and a waiting WeChat callback is picked up once after construction; both can close this
 * page as well. Visible state is written by refresh, which the session's and the language's change
 * signals call. The coroutines watch the page through a QPointer, because it may be gone when they
 * resume.
 */
#include "features/accounts/sync_login_page.h"

#include "application/state/account_session.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/palette.h"
#include "core/text.h"
#include "features/accounts/email_auth_page.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_buttonHeight = 48;
constexpr int s_buttonRadius = 12;
constexpr int s_iconSide = 108;
constexpr int s_iconRadius = 22;
constexpr int s_columnWidth = 360;

QString productName(AccountRegion region)
{
    return region == AccountRegion::china ? QStringLiteral("青禾小簿") : QStringLiteral("Plumo List");
}

// The app icon, cropped to cover a rounded square.
QPixmap appIcon(qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 216 x 216 pixels, while the drawing below still works in 108 x 108 units.
    QPixmap pixmap(QSize(s_iconSide, s_iconSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, s_iconSide, s_iconSide), s_iconRadius, s_iconRadius);
    painter.setClipPath(clip);
    QSvgRenderer icon(QStringLiteral(":/assets/images/app_icon.svg"));
    // An SVG that did not load or gives no size has an empty default size; the square stands in
    // for it, so the division below never gets a zero side.
    const QSizeF size = icon.defaultSize().isEmpty() ? QSizeF(s_iconSide, s_iconSide) : QSizeF(icon.defaultSize());
    // Scaling by the shorter side fills the square and lets the longer side overhang. A 200 x 100
    // drawing gets the scale 1.08, becomes 216 x 108 and starts at x = -54, so the clip cuts 54
    // off each end.
    const double scale = s_iconSide / std::min(size.width(), size.height());
    const QSizeF drawn = size * scale;
    icon.render(&painter, QRectF(QPointF((s_iconSide - drawn.width()) / 2, (s_iconSide - drawn.height()) / 2), drawn));
    return pixmap;
}

} // namespace

// --- AuthMethodButton ---------------------------------------------------------------------------

AuthMethodButton::AuthMethodButton(BrandAuthIconKind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent reads underMouse
    // for its fill.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AuthMethodButton::setLabel(const QString &label)
{
    setText(label);
    setAccessibleName(label);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
}

QSize AuthMethodButton::sizeHint() const
{
    // Must be the same size and weight as in paintEvent, or the measured width would not match the
    // drawn label.
    QFont labelFont = fontOfSize(font(), 16);
    labelFont.setWeight(QFont::Medium);
    const int textWidth = QFontMetrics(labelFont).horizontalAdvance(text());
    // The extra 48 is 24 on each side. At this width paintEvent has the text width plus 24
    // available, so the label is not elided.
    return {BrandAuthIcon::side + 10 + textWidth + 48, s_buttonHeight};
}

QSize AuthMethodButton::minimumSizeHint() const
{
    // Leaves the label out of account, so a narrow column can squeeze the button below its text;
    // paintEvent then elides it.
    return {BrandAuthIcon::side + 48, s_buttonHeight};
}

void AuthMethodButton::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.38);
    // Half of the pen lies outside the path. With the inset of 1, the 2-wide focus outline covers
    // 0 to 2 from the edge and is not cut off by the widget.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = Qt::transparent;
    if (isDown())
        fill = QColor::fromRgba(colors::withAlpha(palette.ink, 0.10));
    else if (underMouse() && isEnabled())
        fill = QColor::fromRgba(colors::withAlpha(palette.ink, 0.05));
    // The keyboard focus shows as an accent outline.
    const bool focused = hasFocus();
    QPen outline(QColor::fromRgba(focused ? palette.accent : colors::withAlpha(palette.ink, 0.18)));
    outline.setWidthF(focused ? 2.0 : 1.0);
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, s_buttonRadius, s_buttonRadius);

    QFont labelFont = fontOfSize(font(), 16);
    labelFont.setWeight(QFont::Medium);
    const QFontMetrics metrics(labelFont);
    const int gap = 10;
    const int available = width() - BrandAuthIcon::side - gap - 24;
    // The mark, the gap and the text are centred as one group. A label wider than the space is
    // capped at available, which makes left come out as 24 / 2 = 12, the smallest side margin.
    const int textWidth = std::min(metrics.horizontalAdvance(text()), available);
    const int left = (width() - BrandAuthIcon::side - gap - textWidth) / 2;
    paintBrandAuthMark(painter, m_kind,
                       QRectF(left, (height() - BrandAuthIcon::side) / 2.0, BrandAuthIcon::side, BrandAuthIcon::side),
                       QColor::fromRgba(palette.ink));
    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgba(palette.ink));
    // Elided only where the button is too narrow for the whole label.
    const QRect textBox(left + BrandAuthIcon::side + gap, 0, available, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text(), Qt::ElideRight, available));
}

void AuthMethodButton::changeEvent(QEvent *event)
{
    // The colours are read from the app palette while painting, so a new palette shows only after
    // a repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(event);
}

// --- SyncLoginPage ------------------------------------------------------------------------------

SyncLoginPage::SyncLoginPage(SignInScreenArgs args, QWidget *parent)
    : Page(parent)
    , m_args(args)
    , m_account(args.account)
    , m_appBar(new AppBar(QString(), this))
    , m_icon(new QLabel)
    , m_productName(new QLabel)
    , m_apple(new AuthMethodButton(BrandAuthIconKind::apple))
    , m_google(new AuthMethodButton(BrandAuthIconKind::google))
    , m_weChat(new AuthMethodButton(BrandAuthIconKind::wechat))
    , m_email(new AuthMethodButton(BrandAuthIconKind::email))
    , m_errorLine(new QLabel)
    , m_regionSwitch(new QPushButton)
{
    Q_ASSERT(args.account);
    setObjectName(QStringLiteral("sign-in-page"));
    m_appBar->setObjectName(QStringLiteral("sign-in-app-bar"));
    m_icon->setObjectName(QStringLiteral("sign-in-app-icon"));
    m_icon->setPixmap(appIcon(devicePixelRatioF()));
    m_icon->setFixedSize(s_iconSide, s_iconSide);
    m_productName->setObjectName(QStringLiteral("sign-in-product-name"));
    m_productName->setTextFormat(Qt::PlainText);
    m_productName->setAlignment(Qt::AlignCenter);
    QFont nameFont = fontOfSize(m_productName->font(), 24);
    nameFont.setWeight(QFont::DemiBold);
    m_productName->setFont(nameFont);
    m_apple->setObjectName(QStringLiteral("sign-in-apple"));
    m_google->setObjectName(QStringLiteral("sign-in-google"));
    m_weChat->setObjectName(QStringLiteral("sign-in-wechat"));
    m_email->setObjectName(QStringLiteral("sign-in-email"));
    m_errorLine->setObjectName(QStringLiteral("sign-in-error"));
    // The text can come from an error; as plain text, any markup characters in it are shown and
    // not interpreted.
    m_errorLine->setTextFormat(Qt::PlainText);
    m_errorLine->setWordWrap(true);
    m_errorLine->setAlignment(Qt::AlignCenter);
    setStyleRole(m_errorLine, StyleRole::error);
    m_regionSwitch->setObjectName(QStringLiteral("sign-in-region-switch"));
    setStyleRole(m_regionSwitch, StyleRole::textButton);
    m_regionSwitch->setCursor(Qt::PointingHandCursor);

    auto *methods = new QWidget;
    methods->setMaximumWidth(s_columnWidth);
    auto *methodRows = new QVBoxLayout(methods);
    methodRows->setContentsMargins(0, 0, 0, 0);
    methodRows->setSpacing(12);
    // Top to bottom this is the same order in which refresh looks for the method that gets the
    // keyboard focus.
    for (AuthMethodButton *button : {m_apple, m_google, m_weChat, m_email})
        methodRows->addWidget(button);
    methodRows->addWidget(m_errorLine);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 0, 24, 24);
    body->setSpacing(0);
    // The stretches share the spare height 2 : 2 : 3. Of 70 spare pixels, 20 go above the icon, 20
    // between name and methods, and 30 above the region switch.
    body->addStretch(2);
    body->addWidget(m_icon, 0, Qt::AlignHCenter);
    body->addSpacing(16);
    body->addWidget(m_productName);
    body->addStretch(2);
    body->addWidget(methods, 0, Qt::AlignHCenter);
    body->addStretch(3);
    body->addWidget(m_regionSwitch, 0, Qt::AlignHCenter);
    // Because it is centred, the column gets the width of its size hint and not the whole row; the
    // minimum of 280 and the maximum of 360 bound that width.
    methods->setMinimumWidth(std::min(s_columnWidth, 280));
    methods->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addLayout(body, 1);

    connect(m_apple, &QAbstractButton::clicked, this, [this] {
        run([](AccountSession &account) { return account.signInWithApple(); }, QStringLiteral("Signing in with Apple"));
    });
    connect(m_google, &QAbstractButton::clicked, this, [this] {
        run([](AccountSession &account) { return account.signInWithGoogle(); },
            QStringLiteral("Signing in with Google"));
    });
    connect(m_weChat, &QAbstractButton::clicked, this, [this] {
        run([](AccountSession &account) { return account.signInWithWeChat(); },
            QStringLiteral("Signing in with WeChat"));
    });
    // Does not go through run: the click only opens another page, so there is no session call to
    // wait for here and an error already shown stays.
    connect(m_email, &QAbstractButton::clicked, this,
            [this] { startDetached(openEmail(), QStringLiteral("Opening the e-mail sign-in")); });
    connect(m_regionSwitch, &QPushButton::clicked, this, &SyncLoginPage::switchRegion);
    connect(m_account, &AccountSession::changed, this, &SyncLoginPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &SyncLoginPage::refresh);
    // Has to follow the layout code: the buttons are created without a parent, and showing one
    // before it has a parent would open it as a window of its own. It also sets the focus proxy
    // read next.
    refresh();
    if (QWidget *first = focusProxy())
        first->setFocus();

    // After the first frame: a WeChat callback that reached the app before this page.
    QTimer::singleShot(
        0, this, [this] { startDetached(consumeWeChatRedirect(), QStringLiteral("Completing a WeChat sign-in")); });
}

SyncLoginPage::~SyncLoginPage() = default;

bool SyncLoginPage::chinese() const
{
    return signInLocalizations(m_args, this).isChinese();
}

void SyncLoginPage::refresh()
{
    if (!m_account)
        return;
    const AccountSession &account = *m_account;
    const bool zh = chinese();
    // One flag disables the methods and the region switch together, so neither a second sign-in
    // nor a change of region starts from the page during a sign-in.
    const bool enabled = !account.syncAuthenticating();
    const AccountRegion region = account.accountRegion();
    m_productName->setText(productName(region));
    m_icon->setAccessibleName(productName(region));
    m_apple->setVisible(account.showsAppleSignIn());
    m_apple->setLabel(zhEn(zh, u"通过 Apple 登录", u"Sign in with Apple"));
    m_google->setVisible(account.showsGoogleSignIn());
    m_google->setLabel(zhEn(zh, u"通过 Google 登录", u"Sign in with Google"));
    m_weChat->setVisible(account.showsWeChatSignIn());
    m_weChat->setLabel(zhEn(zh, u"通过微信登录", u"Sign in with WeChat"));
    m_email->setLabel(zhEn(zh, u"通过邮箱登录", u"Sign in with email"));
    for (AuthMethodButton *button : {m_apple, m_google, m_weChat, m_email})
        button->setEnabled(enabled);
    // Redraws the stored text without announcing it, so repeated notifications do not make a
    // screen reader repeat the error; showFailure does the announcing.
    m_errorLine->setVisible(!m_error.isEmpty());
    m_errorLine->setText(m_error);
    const QString switchText = zhEn(zh, u"切换到 ", u"Switch to ") + productName(toggled(region));
    m_regionSwitch->setText(switchText);
    m_regionSwitch->setAccessibleName(switchText);
    m_regionSwitch->setEnabled(enabled);
    // The keyboard starts on the first method offered.
    for (AuthMethodButton *button : {m_apple, m_google, m_weChat, m_email}) {
        // Tests isHidden and not isVisible, because before the page is on screen isVisible is
        // false for every button. The e-mail button is never hidden here, so the loop always finds
        // one.
        if (!button->isHidden()) {
            setFocusProxy(button);
            break;
        }
    }
}

void SyncLoginPage::run(std::function<QCoro::Task<void>(AccountSession &)> action, QString what)
{
    // runAction dereferences the session without a test of its own, so the null check has to
    // happen here. The busy check also covers a click that arrives before the buttons have been
    // disabled.
    if (!m_account || m_account->syncAuthenticating())
        return;
    startDetached(runAction(std::move(action)), std::move(what));
}

// The action is taken by value so that the coroutine owns it for as long as the sign-in runs. The
// old error is cleared and redrawn first, so it does not stand there during the new attempt.
QCoro::Task<void> SyncLoginPage::runAction(std::function<QCoro::Task<void>(AccountSession &)> action)
{
    QPointer<SyncLoginPage> self(this);
    QPointer<AccountSession> account = m_account;
    m_error.clear();
    refresh();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> signingIn = action(*account);
        co_await std::move(signingIn);
    } catch (const SignInCanceledException &) {
        // The user closed the provider's window, or a newer attempt replaced this one.
        co_return;
    } catch (...) {
        // Kept for after the handler, so that the one check of self below covers success and
        // failure alike. The cancellation branch touches no member and needs no such check.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the page open for another attempt or another method.
    if (failure) {
        showFailure(failure);
        co_return;
    }
    dismiss();
}

QCoro::Task<void> SyncLoginPage::openEmail()
{
    QPointer<SyncLoginPage> self(this);
    Navigator *navigator = this->navigator();
    if (!navigator || !m_account)
        co_return;
    QCoro::Task<std::optional<bool>> pushing = navigator->push<bool>(new EmailAuthPage(m_args));
    // Closing the e-mail page without a result gives an empty optional. It counts as not signed
    // in, and this page stays open.
    const std::optional<bool> signedIn = co_await std::move(pushing);
    if (self && signedIn.value_or(false))
        dismiss();
}

QCoro::Task<void> SyncLoginPage::consumeWeChatRedirect()
{
    QPointer<SyncLoginPage> self(this);
    QPointer<AccountSession> account = m_account;
    if (!account)
        co_return;
    std::exception_ptr failure;
    bool completed = false;
    try {
        QCoro::Task<bool> completing = account->completeWeChatWebRedirectIfPresent();
        // False means that no sign-in was completed, which leaves the page as it is.
        completed = co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showFailure(failure);
    else if (completed)
        dismiss();
}

void SyncLoginPage::switchRegion()
{
    // Checked again here although refresh disables the switch, so the region stays put while a
    // sign-in runs. The page itself is redrawn through the session's changed signal.
    if (m_account && !m_account->syncAuthenticating())
        m_account->setAccountRegion(toggled(m_account->accountRegion()));
}

void SyncLoginPage::showFailure(const std::exception_ptr &error)
{
    const AppLocalizations &l10n = signInLocalizations(m_args, this);
    // Stored before refresh, which copies m_error into the line; with the old value it would hide
    // the line or show the previous text. The last call then announces the new one.
    m_error = signInErrorText(l10n, error);
    refresh();
    showSignInError(m_errorLine, m_error);
}

} // namespace vellora
