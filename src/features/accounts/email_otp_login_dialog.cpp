/*
 * Signs in with an e-mailed code in two steps told apart by m_codeSent: first the address, then
 * the code. refresh() works out texts, visibility and enabling from that flag, the account's state
 * and the language. submit() starts runSubmit(), which sends the request for the step shown: a
 * sent code leads to the second step, a verified one dismisses the dialog, and a failure keeps the
 * step and shows an error. A request to close is refused while one of these runs.
 */
#include "features/accounts/email_otp_login_dialog.h"

#include "application/state/account_session.h"
#include "core/async.h"
#include "core/text.h"
#include "features/accounts/busy_button.h"
#include "l10n/localization_scope.h"
#include "ui/navigator.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_dialogWidth = 360;

} // namespace

EmailOtpLoginDialog::EmailOtpLoginDialog(SignInScreenArgs args, QWidget *parent)
    : DialogFrame(QString(), parent)
    , m_args(args)
    , m_account(args.account)
    , m_email(new TextField)
    , m_code(new TextField)
    , m_sentTo(new QLabel)
    , m_error(new QLabel)
    , m_submit(new BusyButton)
{
    Q_ASSERT(args.account);
    setObjectName(QStringLiteral("email-otp-dialog"));
    m_email->setObjectName(QStringLiteral("email-otp-email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_code->setObjectName(QStringLiteral("email-otp-code"));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    m_emailFrame = new FieldFrame(QString(), m_email);
    m_codeFrame = new FieldFrame(QString(), m_code);
    m_sentTo->setObjectName(QStringLiteral("email-otp-sent-to"));
    // The address is quoted as typed, so it must not be interpreted as markup.
    m_sentTo->setTextFormat(Qt::PlainText);
    m_sentTo->setWordWrap(true);
    setStyleRole(m_sentTo, StyleRole::muted);
    m_error->setObjectName(QStringLiteral("email-otp-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    setStyleRole(m_error, StyleRole::error);
    body()->addWidget(m_emailFrame);
    body()->addWidget(m_sentTo);
    body()->addWidget(m_codeFrame);
    body()->addWidget(m_error);

    m_cancel = addAction(QString(), QStringLiteral("email-otp-cancel"));
    // The filled action is the kit's button look with the busy ring of the sign-in screens.
    m_submit->setObjectName(QStringLiteral("email-otp-submit"));
    // addAction() makes its own button, so this one just reserves the slot. replaceWidget() also
    // searches nested layouts and puts m_submit in its place; the placeholder is deleted after its
    // size policy has been copied.
    QPushButton *placeholder = addAction(QString(), QStringLiteral("email-otp-submit-slot"), ActionStyle::filled);
    layout()->replaceWidget(placeholder, m_submit);
    m_submit->setSizePolicy(placeholder->sizePolicy());
    delete placeholder;

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!busy())
            dismiss();
    });
    connect(m_submit, &QPushButton::clicked, this, &EmailOtpLoginDialog::submit);
    connect(m_email, &QLineEdit::returnPressed, this, &EmailOtpLoginDialog::submit);
    connect(m_code, &QLineEdit::returnPressed, this, &EmailOtpLoginDialog::submit);
    connect(m_account, &AccountSession::changed, this, &EmailOtpLoginDialog::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &EmailOtpLoginDialog::refresh);
    refresh();
    m_email->setFocus();
}

EmailOtpLoginDialog::~EmailOtpLoginDialog() = default;

// m_submitting lasts until runSubmit() has its answer, whatever the account reports in between.
bool EmailOtpLoginDialog::onPopRequest()
{
    return !busy() && !m_submitting;
}

// The width is 360 whatever the texts ask for; the height comes from the frame, as the code step
// shows more rows.
QSize EmailOtpLoginDialog::sizeHint() const
{
    return {s_dialogWidth, DialogFrame::sizeHint().height()};
}

bool EmailOtpLoginDialog::chinese() const
{
    return signInLocalizations(m_args, this).isChinese();
}

bool EmailOtpLoginDialog::busy() const
{
    return m_account && m_account->syncAuthenticating();
}

void EmailOtpLoginDialog::refresh()
{
    const bool zh = chinese();
    const bool isBusy = busy();
    setTitle(zhEn(zh, u"登录同步账户", u"Sign in to Sync Account"));
    m_emailFrame->setLabel(zhEn(zh, u"邮箱地址", u"Email address"));
    // verifyEmailOtp() is given the code without an address, so the field is locked to keep
    // showing the one the code was requested for.
    m_email->setEnabled(!isBusy && !m_codeSent);
    m_sentTo->setVisible(m_codeSent);
    // The address as it was typed.
    m_sentTo->setText(zh ? QStringLiteral("验证码已发送至 ") + m_email->text()
                               + QStringLiteral("，请检查收件箱和垃圾邮件。")
                         : QStringLiteral("A code was sent to ") + m_email->text()
                               + QStringLiteral(". Check your inbox and spam folder."));
    m_codeFrame->setVisible(m_codeSent);
    m_codeFrame->setLabel(zhEn(zh, u"验证码", u"Verification code"));
    m_code->setEnabled(!isBusy);
    m_error->setVisible(!m_errorText.isEmpty());
    m_error->setText(m_errorText);
    const QString cancel = zhEn(zh, u"取消", u"Cancel");
    m_cancel->setText(cancel);
    m_cancel->setAccessibleName(cancel);
    m_cancel->setEnabled(!isBusy);
    if (isBusy)
        m_submit->present(m_codeSent ? zhEn(zh, u"正在验证…", u"Verifying…") : zhEn(zh, u"正在发送…", u"Sending…"),
                          true);
    else
        m_submit->present(m_codeSent ? zhEn(zh, u"验证并登录", u"Verify and Sign In")
                                     : zhEn(zh, u"发送邮箱验证码", u"Send Email Code"),
                          false);
}

void EmailOtpLoginDialog::submit()
{
    // Enter in either field leads here directly, so the button's disabled state is not enough to
    // stop a second request.
    if (busy() || m_submitting)
        return;
    startDetached(runSubmit(), QStringLiteral("Signing in with an e-mailed code"));
}

QCoro::Task<void> EmailOtpLoginDialog::runSubmit()
{
    QPointer<EmailOtpLoginDialog> self(this);
    QPointer<AccountSession> account = m_account;
    if (!account)
        co_return;
    m_submitting = true;
    // Read once before the await; it selects the call, the field that regains the focus and what
    // success leads to.
    const bool verifying = m_codeSent;
    QPointer<QWidget> field = verifying ? m_code : m_email;
    std::exception_ptr failure;
    try {
        if (verifying) {
            QCoro::Task<void> signingIn = account->verifyEmailOtp(m_code->text());
            co_await std::move(signingIn);
        } else {
            QCoro::Task<void> requesting = account->requestEmailOtp(m_email->text());
            co_await std::move(requesting);
        }
    } catch (...) {
        // Kept until `self` has been checked, since the dialog may have been destroyed during the
        // await.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_submitting = false;
    if (failure) {
        const AppLocalizations &l10n = signInLocalizations(m_args, this);
        m_errorText = signInErrorText(l10n, failure);
        // Enables the field again first, because setFocus() does nothing on a disabled widget.
        refresh();
        if (field)
            field->setFocus();
        showSignInError(m_error, m_errorText);
        co_return;
    }
    if (verifying) {
        dismiss();
        co_return;
    }
    // Set after the send has succeeded, so a failed one leaves the address step in place and the
    // address editable.
    m_codeSent = true;
    m_errorText.clear();
    refresh();
    m_code->setFocus();
}

} // namespace vellora
