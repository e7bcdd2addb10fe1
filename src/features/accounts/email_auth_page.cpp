/*
 * Drives one page through five screens that follow from three flags: m_registerMode, m_resetMode
 * and m_otpStep. Link handlers and answered requests change the flags first and then call
 * refresh(), which writes the matching texts, visibility and enabling into the widgets. submit()
 * starts runSubmit(), a coroutine that makes the account call for the screen shown and checks that
 * the page still exists before it uses members after an await. Failures end in setError(), a
 * completed sign-in closes the page with true. m_submitting and the account's own authenticating
 * state together keep a second request from starting.
 */
#include "features/accounts/email_auth_page.h"

#include "application/state/account_session.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/text.h"
#include "data/account/pocketbase_auth_service.h"
#include "features/accounts/busy_button.h"
#include "features/accounts/otp_resend_button.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_columnWidth = 440;
// The code field takes a little more than the 6 digits the server sends.
constexpr int s_codeLimit = 8;

QPushButton *linkButton(const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(key);
    setStyleRole(button, StyleRole::textButton);
    // In line with the fields' left edge.
    button->setStyleSheet(QStringLiteral("padding-left: 0px; padding-right: 0px;"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

TextField *field(const QString &key)
{
    auto *made = new TextField;
    made->setObjectName(key);
    return made;
}

// The echo mode masks the characters in the field. The hints speak to the input method: hide the
// text, skip word prediction and do not capitalise by itself, which would alter a password.
void hideTyping(TextField *password)
{
    password->setEchoMode(QLineEdit::Password);
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
}

// Text and accessible name change together, so a screen reader gets the new wording after a switch
// of language or mode.
void setButtonText(QPushButton *button, const QString &text)
{
    button->setText(text);
    button->setAccessibleName(text);
}

} // namespace

// Members are initialised in the order the class declares them, so m_links has to stay declared
// ahead of the two links that take it as their parent.
EmailAuthPage::EmailAuthPage(SignInScreenArgs args, QWidget *parent)
    : Page(parent)
    , m_args(args)
    , m_account(args.account)
    , m_appBar(new AppBar(QString(), this))
    , m_email(field(QStringLiteral("email-auth-email")))
    , m_password(field(QStringLiteral("email-auth-password")))
    , m_passwordConfirm(field(QStringLiteral("email-auth-password-confirm")))
    , m_nickname(field(QStringLiteral("email-auth-nickname")))
    , m_otpCode(field(QStringLiteral("email-auth-code")))
    , m_sentTo(new QLabel)
    , m_resend(new OtpResendButton(*args.clock, *args.timers))
    , m_links(new QWidget)
    , m_registerLink(linkButton(QStringLiteral("email-auth-register"), m_links))
    , m_forgotLink(linkButton(QStringLiteral("email-auth-forgot"), m_links))
    , m_backToLogin(linkButton(QStringLiteral("email-auth-back-to-login"), nullptr))
    , m_error(new QLabel)
    , m_submit(new BusyButton)
{
    Q_ASSERT(args.account && args.clock && args.timers);
    setObjectName(QStringLiteral("email-auth-page"));
    m_appBar->setObjectName(QStringLiteral("email-auth-app-bar"));

    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    hideTyping(m_password);
    hideTyping(m_passwordConfirm);
    m_otpCode->setLengthLimit(s_codeLimit);
    m_otpCode->setInputMethodHints(Qt::ImhDigitsOnly);
    m_emailFrame = new FieldFrame(QString(), m_email);
    m_passwordFrame = new FieldFrame(QString(), m_password);
    m_passwordConfirmFrame = new FieldFrame(QString(), m_passwordConfirm);
    m_nicknameFrame = new FieldFrame(QString(), m_nickname);
    m_otpCodeFrame = new FieldFrame(QString(), m_otpCode);
    m_sentTo->setObjectName(QStringLiteral("email-auth-sent-to"));
    // The label quotes the address as typed; with the automatic format, text that looks like
    // markup would be rendered instead of shown.
    m_sentTo->setTextFormat(Qt::PlainText);
    m_sentTo->setWordWrap(true);
    setStyleRole(m_sentTo, StyleRole::muted);
    m_resend->setObjectName(QStringLiteral("email-auth-resend"));
    m_resend->setStyleSheet(QStringLiteral("padding-left: 0px; padding-right: 0px;"));
    m_error->setObjectName(QStringLiteral("email-auth-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    setStyleRole(m_error, StyleRole::error);
    m_submit->setObjectName(QStringLiteral("email-auth-submit"));

    auto *linkRow = new QHBoxLayout(m_links);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->addWidget(m_registerLink);
    linkRow->addStretch(1);
    linkRow->addWidget(m_forgotLink);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("email-auth-column"));
    column->setMaximumWidth(s_columnWidth);
    // Kept as a member because placePasswordField() moves the password row within this layout
    // later on.
    auto *rows = m_rows = new QVBoxLayout(column);
    rows->setContentsMargins(20, 16, 20, 24);
    rows->setSpacing(12);
    // The rows of the five screens share this column. A hidden widget takes no room in a box
    // layout, so refresh() composes a screen by visibility, and the password row alone changes its
    // place.
    rows->addWidget(m_emailFrame);
    rows->addWidget(m_passwordFrame);
    rows->addWidget(m_nicknameFrame);
    rows->addWidget(m_sentTo);
    rows->addWidget(m_otpCodeFrame);
    rows->addWidget(m_passwordConfirmFrame);
    rows->addWidget(m_resend, 0, Qt::AlignLeft);
    rows->addWidget(m_links);
    rows->addWidget(m_backToLogin, 0, Qt::AlignLeft);
    rows->addWidget(m_error);
    rows->addSpacing(4);
    rows->addWidget(m_submit);
    rows->addStretch(1);

    auto *centred = new QWidget;
    auto *centring = new QHBoxLayout(centred);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    // Stretch 100 against 1 on either side gives the column nearly the full width until it reaches
    // its maximum of 440; the rest is then split evenly. A view 640 wide leaves 100 on the left
    // and 100 on the right.
    centring->addWidget(column, 100);
    centring->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("email-auth-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The three selectors reach the scroll area, its viewport and the widget inside it, so the
    // page's own background shows through the whole stack.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(centred);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(scroll, 1);

    // Enter in any field is the primary button.
    for (TextField *each : {m_email, m_password, m_passwordConfirm, m_nickname, m_otpCode})
        connect(each, &QLineEdit::returnPressed, this, &EmailAuthPage::submit);
    connect(m_submit, &QPushButton::clicked, this, &EmailAuthPage::submit);
    connect(m_resend, &QPushButton::clicked, this, &EmailAuthPage::resendOtp);
    // A tick goes through the page's refresh(), which hands the current language and busy state
    // back to the resend button.
    connect(m_resend, &OtpResendButton::ticked, this, &EmailAuthPage::refresh);
    connect(m_registerLink, &QPushButton::clicked, this, &EmailAuthPage::toggleRegister);
    connect(m_forgotLink, &QPushButton::clicked, this, &EmailAuthPage::forgotPassword);
    connect(m_backToLogin, &QPushButton::clicked, this, &EmailAuthPage::goLogin);
    // busy() reads the account, so the controls follow the start and end of a request through this
    // signal.
    connect(m_account, &AccountSession::changed, this, &EmailAuthPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &EmailAuthPage::refresh);
    // Comes after the layouts, since a tab order can be set just between widgets of the same
    // window. The rows were built with the password under the e-mail, so nothing moves here.
    placePasswordField(false);
    refresh();
    setFocusProxy(m_email);
}

EmailAuthPage::~EmailAuthPage() = default;

// Both conditions count: m_submitting holds from the start of a request until its result is
// handled, whatever the account reports in between.
bool EmailAuthPage::onPopRequest()
{
    // No way out while a request runs: its answer decides where the user is.
    return !busy() && !m_submitting;
}

// Runs on every refresh(), so the layout is left alone unless the position really changes, while
// the tab order is set again each time.
void EmailAuthPage::placePasswordField(bool belowCode)
{
    if (belowCode != m_passwordBelowCode) {
        m_passwordBelowCode = belowCode;
        m_rows->removeWidget(m_passwordFrame);
        // The index is looked up after the removal, which shifts the rows below. Built as e-mail
        // 0, password 1, nickname 2, sent-to 3, code 4, the column has the code at 3 once the
        // password is out, so the frame goes in at 4, right under it. On the way back the e-mail
        // is at 0 and the frame returns to 1.
        m_rows->insertWidget(m_rows->indexOf(belowCode ? m_otpCodeFrame : m_emailFrame) + 1, m_passwordFrame);
    }
    // Tab follows the screen from top to bottom (hidden and disabled controls are skipped).
    QList<QWidget *> order{m_email};
    if (belowCode)
        order << m_otpCode << m_password;
    else
        order << m_password << m_nickname << m_otpCode;
    order << m_passwordConfirm << m_resend << m_registerLink << m_forgotLink << m_backToLogin << m_submit;
    // Each call puts a widget right behind its predecessor, so the list has to be walked from the
    // front to end up as one chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Derived from the flags at each call and not stored, so it cannot disagree with them. Reset mode
// is tested first: in the code step it yields resetCode, and without it the result is verify,
// whether the user came from registering or from a sign-in with an unverified address.
EmailAuthPage::Screen EmailAuthPage::screen() const
{
    if (m_resetMode)
        return m_otpStep ? Screen::resetCode : Screen::resetAddress;
    if (m_otpStep)
        return Screen::verify;
    return m_registerMode ? Screen::registering : Screen::signIn;
}

bool EmailAuthPage::chinese() const
{
    return signInLocalizations(m_args, this).isChinese();
}

// m_account turns null when the session is destroyed; the page then counts as not busy.
bool EmailAuthPage::busy() const
{
    return m_account && m_account->syncAuthenticating();
}

// Writes flags, account state and language into the existing widgets and leaves what the user
// typed untouched, so it can run at any moment, also in the middle of typing. Callers change the
// flags before they call it, as the screen is worked out from them here.
void EmailAuthPage::refresh()
{
    const bool zh = chinese();
    const bool isBusy = busy();
    const Screen shown = screen();

    QString title;
    QString primary;
    QString working;
    switch (shown) {
    case Screen::signIn:
        title = zhEn(zh, u"登录同步账户", u"Sign in to Sync Account");
        primary = zhEn(zh, u"登录", u"Sign in");
        working = zhEn(zh, u"正在登录…", u"Signing in…");
        break;
    case Screen::registering:
        title = zhEn(zh, u"注册同步账户", u"Register Sync Account");
        primary = zhEn(zh, u"发送验证码", u"Send Code");
        working = zhEn(zh, u"正在发送…", u"Sending…");
        break;
    case Screen::resetAddress:
        title = zhEn(zh, u"重置密码", u"Reset Password");
        primary = zhEn(zh, u"发送验证码", u"Send Code");
        working = zhEn(zh, u"正在发送…", u"Sending…");
        break;
    case Screen::verify:
        title = zhEn(zh, u"验证邮箱", u"Verify Email");
        primary = zhEn(zh, u"验证并登录", u"Verify and Sign In");
        working = zhEn(zh, u"正在验证…", u"Verifying…");
        break;
    case Screen::resetCode:
        title = zhEn(zh, u"重置密码", u"Reset Password");
        primary = zhEn(zh, u"重置并登录", u"Reset and Sign In");
        working = zhEn(zh, u"正在重置…", u"Resetting…");
        break;
    }
    m_appBar->setTitle(title);

    placePasswordField(shown == Screen::resetCode);
    const bool passwordShown = shown == Screen::signIn || shown == Screen::registering || shown == Screen::resetCode;
    m_emailFrame->setLabel(zhEn(zh, u"邮箱地址", u"Email address"));
    // Locked during the code step, because the code was requested for this address and both a
    // resend and the password reset read the field again. goLogin() ends the step and so unlocks
    // it.
    m_email->setEnabled(!isBusy && !m_otpStep);
    m_passwordFrame->setVisible(passwordShown);
    m_passwordFrame->setLabel(shown == Screen::resetCode ? zhEn(zh, u"新密码", u"New password")
                                                         : zhEn(zh, u"密码", u"Password"));
    m_password->setPlaceholderText(shown == Screen::signIn ? QString()
                                                           : zhEn(zh, u"至少 8 位", u"At least 8 characters"));
    m_password->setEnabled(!isBusy);
    m_nicknameFrame->setVisible(shown == Screen::registering);
    m_nicknameFrame->setLabel(zhEn(zh, u"昵称（可选）", u"Nickname (optional)"));
    m_nickname->setPlaceholderText(
        zhEn(zh, u"最多 32 个字符，用于首页问候", u"Up to 32 characters, shown in home greetings"));
    m_nickname->setEnabled(!isBusy);

    m_sentTo->setVisible(m_otpStep);
    // Trimmed for this sentence alone; the account calls receive the field's text as typed.
    const QString address = trimText(m_email->text());
    m_sentTo->setText(zh ? QStringLiteral("验证码已发送至 ") + address + QStringLiteral("，请检查收件箱和垃圾邮件。")
                         : QStringLiteral("A code was sent to ") + address
                               + QStringLiteral(". Check your inbox and spam folder."));
    m_otpCodeFrame->setVisible(m_otpStep);
    m_otpCodeFrame->setLabel(zhEn(zh, u"验证码", u"Verification code"));
    m_otpCode->setPlaceholderText(zhEn(zh, u"6 位数字，10 分钟内有效", u"6 digits, valid for 10 minutes"));
    m_otpCode->setEnabled(!isBusy);
    m_passwordConfirmFrame->setVisible(shown == Screen::resetCode);
    m_passwordConfirmFrame->setLabel(zhEn(zh, u"确认新密码", u"Confirm new password"));
    m_passwordConfirm->setEnabled(!isBusy);
    m_resend->setVisible(m_otpStep);
    m_resend->refresh(zh, isBusy);

    m_links->setVisible(!m_otpStep);
    m_registerLink->setVisible(shown == Screen::signIn || shown == Screen::registering);
    setButtonText(m_registerLink, shown == Screen::registering
                                      ? zhEn(zh, u"已有账户？去登录", u"Already have an account? Sign in")
                                      : zhEn(zh, u"没有账户？去注册", u"No account? Register"));
    m_registerLink->setEnabled(!isBusy);
    m_forgotLink->setVisible(shown == Screen::signIn);
    setButtonText(m_forgotLink, zhEn(zh, u"忘记密码？", u"Forgot password?"));
    m_forgotLink->setEnabled(!isBusy);
    // The register screen has its way back in m_registerLink, so this link is for the two reset
    // screens.
    m_backToLogin->setVisible(shown == Screen::resetAddress || shown == Screen::resetCode);
    setButtonText(m_backToLogin, zhEn(zh, u"返回登录", u"Back to sign in"));
    m_backToLogin->setEnabled(!isBusy);

    m_error->setVisible(!m_errorText.isEmpty());
    m_error->setText(m_errorText);
    m_submit->present(isBusy ? working : primary, isBusy);
}

// The order of the candidates decides: on the reset-code screen the e-mail is shown but disabled,
// so the code field wins. While the account is busy the three fields are disabled and the submit
// button is returned, so the result is not null. isVisibleTo() asks whether a field would show
// once the page does, which also works before the page is on screen.
QWidget *EmailAuthPage::firstField() const
{
    for (QWidget *each : std::initializer_list<QWidget *>{m_email, m_otpCode, m_password})
        if (each->isVisibleTo(this) && each->isEnabled())
            return each;
    return m_submit;
}

void EmailAuthPage::submit()
{
    // Enter in a field arrives here without passing the button, so a disabled button alone would
    // not stop a second request.
    if (busy() || m_submitting)
        return;
    // Read before the request starts, because a field loses the focus when refresh() disables it.
    // If a button had the focus, nothing is remembered and setError() falls back to firstField().
    QWidget *focused = focusWidget();
    m_focusBeforeSubmit = qobject_cast<TextField *>(focused) ? focused : nullptr;
    startDetached(runSubmit(), QStringLiteral("Signing in with e-mail"));
}

// Makes the account call that belongs to the screen shown. The page or the session may be
// destroyed while this is suspended, so both are watched through QPointers. Exceptions are stored
// and dealt with after the switch, in one place for the five screens.
QCoro::Task<void> EmailAuthPage::runSubmit()
{
    QPointer<EmailAuthPage> self(this);
    QPointer<AccountSession> account = m_account;
    if (!account)
        co_return;
    // Set before the first await, so that a second Enter or a back request that comes in meanwhile
    // is turned away.
    m_submitting = true;
    std::exception_ptr failure;
    // Stays false where a screen merely moves on to the code step; the page then remains open for
    // the code.
    bool signedIn = false;
    try {
        switch (screen()) {
        case Screen::resetAddress: {
            QCoro::Task<void> entering = enterOtpStep();
            co_await std::move(entering);
            break;
        }
        case Screen::resetCode: {
            // The controller takes the e-mail first and the code third.
            QCoro::Task<void> resetting = account->resetPocketBasePassword(
                m_email->text(), m_otpId, m_otpCode->text(), m_password->text(), m_passwordConfirm->text());
            co_await std::move(resetting);
            signedIn = true;
            break;
        }
        // Reached after registering and after a sign-in with an unverified address. m_otpId is
        // what the latest send returned, so a resend replaces it.
        case Screen::verify: {
            QCoro::Task<void> confirming = account->confirmPocketBaseEmailOtp(m_otpCode->text(), m_otpId);
            co_await std::move(confirming);
            signedIn = true;
            break;
        }
        case Screen::registering: {
            // Placed ahead of the account call and inside the try, so an exception from it
            // prevents the sending and is shown like a failed request.
            m_resend->ensureCanSend(chinese());
            QCoro::Task<QString> registering =
                account->registerWithPassword(m_email->text(), m_nickname->text(), m_password->text());
            const QString otpId = co_await std::move(registering);
            if (!self)
                co_return;
            // registerWithPassword() has already returned the id for the code, so the step is
            // entered here and not through enterOtpStep(), which would request another code. A
            // failed call does not get this far and starts no cooldown.
            m_resend->startCooldown();
            m_otpId = otpId;
            m_otpStep = true;
            m_otpCode->clear();
            m_errorText.clear();
            refresh();
            // Has to follow refresh(), which enables the code field: setFocus() does nothing on a
            // disabled widget.
            m_otpCode->setFocus();
            break;
        }
        case Screen::signIn: {
            bool unverified = false;
            try {
                QCoro::Task<void> signingIn = account->signInWithPassword(m_email->text(), m_password->text());
                co_await std::move(signingIn);
                signedIn = true;
            } catch (const PocketBaseEmailNotVerifiedException &) {
                // C++ allows no co_await inside a catch handler, so the case is noted here and the
                // code is requested below. Other exceptions pass on to the outer catch.
                unverified = true;
            }
            // enterOtpStep() is a member, so the page must still exist. When it succeeds, signedIn
            // remains false and the verify screen waits for the code.
            if (unverified && self) {
                QCoro::Task<void> entering = enterOtpStep();
                co_await std::move(entering);
            }
            break;
        }
        }
    } catch (...) {
        // Held until the check of `self` below, because showing an error uses widgets that are
        // gone if the page was destroyed during the await.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before the result is handled, so the page takes a new submit or a back request again
    // once the error is shown.
    m_submitting = false;
    if (failure) {
        showError(failure);
        co_return;
    }
    if (signedIn)
        closeWith(true);
}

// Shared by the reset-address screen, a sign-in with an unverified address and the resend button.
// The flags change after the answer has come, so a failed request leaves the user on the same
// screen with the earlier m_otpId. The mode flags are not touched: m_resetMode decides whether
// resetCode or verify follows. Exceptions go to the caller, which also looks after m_submitting.
QCoro::Task<void> EmailAuthPage::enterOtpStep()
{
    QPointer<EmailAuthPage> self(this);
    m_resend->ensureCanSend(chinese());
    QCoro::Task<QString> requesting = m_account->requestPocketBaseEmailOtp(m_email->text());
    const QString otpId = co_await std::move(requesting);
    if (!self)
        co_return;
    m_resend->startCooldown();
    m_otpId = otpId;
    m_otpStep = true;
    m_otpCode->clear();
    m_errorText.clear();
    refresh();
    m_otpCode->setFocus();
}

void EmailAuthPage::resendOtp()
{
    if (busy() || m_submitting)
        return;
    // The focus may be on the resend button at this point; after a failure it goes to the code
    // field instead.
    m_focusBeforeSubmit = m_otpCode;
    m_submitting = true;
    // The lambda captures nothing and takes the page as a parameter. A coroutine copies its
    // parameters into its frame, while captures live in the lambda object, a temporary that is
    // destroyed at the end of this statement, possibly before the coroutine finishes.
    startDetached(
        [](QPointer<EmailAuthPage> self) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                QCoro::Task<void> entering = self->enterOtpStep();
                co_await std::move(entering);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            self->m_submitting = false;
            if (failure)
                self->showError(failure);
        }(this),
        QStringLiteral("Resending the e-mail code"));
}

// Sign-in and register use the same e-mail and password fields, so their text carries over.
// m_otpStep needs no reset, since this link is hidden during the code step.
void EmailAuthPage::toggleRegister()
{
    m_registerMode = !m_registerMode;
    m_resetMode = false;
    m_errorText.clear();
    refresh();
    firstField()->setFocus();
}

void EmailAuthPage::forgotPassword()
{
    m_resetMode = true;
    m_registerMode = false;
    m_errorText.clear();
    // The same field takes the new password on the reset-code screen, so the one typed for signing
    // in must not be left in it.
    m_password->clear();
    refresh();
    firstField()->setFocus();
}

void EmailAuthPage::goLogin()
{
    // The e-mail and password stay; the resend window keeps running.
    m_registerMode = false;
    m_resetMode = false;
    // The id and the typed code belong to the step being left; the next successful send brings a
    // new id.
    m_otpStep = false;
    m_otpId.clear();
    m_errorText.clear();
    m_otpCode->clear();
    m_passwordConfirm->clear();
    refresh();
    firstField()->setFocus();
}

// Builds the text once, in the language current now; refresh() then repeats m_errorText as it
// stands.
void EmailAuthPage::showError(const std::exception_ptr &error)
{
    const AppLocalizations &l10n = signInLocalizations(m_args, this);
    setError(signInErrorText(l10n, error));
}

void EmailAuthPage::setError(const QString &text)
{
    m_errorText = text;
    // Runs before the focus is chosen, because the tests below and setFocus() depend on the
    // fields' new visible and enabled state.
    refresh();
    // The remembered field is taken if it still exists and is shown and enabled.
    QWidget *back = m_focusBeforeSubmit && m_focusBeforeSubmit->isVisibleTo(this) && m_focusBeforeSubmit->isEnabled()
                        ? m_focusBeforeSubmit.data()
                        : firstField();
    back->setFocus();
    showSignInError(m_error, m_errorText);
}

} // namespace vellora
