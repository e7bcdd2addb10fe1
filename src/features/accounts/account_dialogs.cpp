/*
 * Runs two modal forms around AccountSession calls: one renames the account, the other binds an
 * e-mail address and a password to it. Submitting starts a detached coroutine that awaits the
 * call, then dismisses the dialog or stores the failure in m_errorText and redraws. refresh()
 * turns the current state into texts, visibility and enabled flags; it runs on account and
 * language changes and after the dialogs change their own state. A dialog or session may be
 * destroyed during an await, so the coroutines hold QPointers and test them before they touch
 * members again.
 */
#include "features/accounts/account_dialogs.h"

#include "application/state/account_session.h"
#include "core/async.h"
#include "core/text.h"
#include "features/accounts/busy_button.h"
#include "features/accounts/otp_resend_button.h"
#include "l10n/localization_scope.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr int s_dialogWidth = 360;

// Plain text keeps markup characters in an error message literal. The line starts hidden and takes
// no room until refresh() finds an error text to show.
QLabel *errorLine(const QString &key)
{
    auto *line = new QLabel;
    line->setObjectName(key);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->hide();
    setStyleRole(line, StyleRole::error);
    return line;
}

// The kit's filled action slot, taken over by the busy button of the sign-in screens.
BusyButton *filledBusyAction(DialogFrame *frame, const QString &key)
{
    // addAction() can only make the frame's own kind of button, so a placeholder is added first to
    // get the right place in the layout and the right size policy. The busy button then takes over
    // both, and the policy has to be copied before the placeholder is deleted.
    auto *button = new BusyButton;
    button->setObjectName(key);
    QPushButton *placeholder =
        frame->addAction(QString(), key + QStringLiteral("-slot"), DialogFrame::ActionStyle::filled);
    frame->layout()->replaceWidget(placeholder, button);
    button->setSizePolicy(placeholder->sizePolicy());
    delete placeholder;
    return button;
}

void presentCancel(QPushButton *cancel, bool chinese, bool busy)
{
    const QString text = zhEn(chinese, u"取消", u"Cancel");
    cancel->setText(text);
    cancel->setAccessibleName(text);
    cancel->setEnabled(!busy);
}

} // namespace

AccountDialog::AccountDialog(SignInScreenArgs args, QWidget *parent)
    : DialogFrame(QString(), parent)
    , m_args(args)
    , m_account(args.account)
{
    Q_ASSERT(args.account);
}

bool AccountDialog::onPopRequest()
{
    // Refuses to close while a call runs, so its outcome still has a dialog to appear in.
    return !busy();
}

QSize AccountDialog::sizeHint() const
{
    // Fixes the width and leaves the height to the frame, which follows the content as error lines
    // and the fields of the second step come and go.
    return {s_dialogWidth, DialogFrame::sizeHint().height()};
}

bool AccountDialog::chinese() const
{
    return signInLocalizations(m_args, this).isChinese();
}

// Must be the last step that needs the widgets in place: it calls the virtual refresh(), which
// touches the fields and both action buttons. Called from the body of the final class's
// constructor, it reaches that class's own refresh(); from AccountDialog's constructor it could
// not.
void AccountDialog::follow(QPushButton *cancel)
{
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (!busy())
            dismiss();
    });
    connect(m_account, &AccountSession::changed, this, [this] { refresh(); });
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, [this] { refresh(); });
    refresh();
}

NicknameEditorDialog::NicknameEditorDialog(SignInScreenArgs args, QWidget *parent)
    : AccountDialog(args, parent)
    , m_nickname(new TextField)
    , m_error(errorLine(QStringLiteral("account-nickname-error")))
{
    setObjectName(QStringLiteral("account-nickname-dialog"));
    m_nickname->setObjectName(QStringLiteral("account-nickname-field"));
    // An account without a name starts with an empty field. Later refreshes leave the field's text
    // alone, so a language or account change does not overwrite what the user is typing.
    m_nickname->setText(m_account->syncUserName().value_or(QString()));
    m_frame = new FieldFrame(QString(), m_nickname);
    body()->addWidget(m_frame);
    body()->addWidget(m_error);
    m_cancel = addAction(QString(), QStringLiteral("account-nickname-cancel"));
    m_save = filledBusyAction(this, QStringLiteral("account-nickname-save"));
    connect(m_save, &QPushButton::clicked, this, &NicknameEditorDialog::submit);
    connect(m_nickname, &QLineEdit::returnPressed, this, &NicknameEditorDialog::submit);
    follow(m_cancel);
    m_nickname->setFocus();
}

bool NicknameEditorDialog::busy() const
{
    // The session holds the busy state, so a rename started elsewhere locks this dialog too. With
    // the session gone the dialog counts as idle and can still be closed.
    return m_account && m_account->updatingSyncUserName();
}

void NicknameEditorDialog::refresh()
{
    const bool zh = chinese();
    const bool saving = busy();
    setTitle(zhEn(zh, u"更改昵称", u"Change Nickname"));
    m_frame->setLabel(zhEn(zh, u"昵称", u"Nickname"));
    m_frame->setHelperText(zhEn(zh, u"留空则首页问候显示邮箱；最多 32 个字符",
                                u"Leave empty to show email in home greetings. Up to 32 characters."));
    m_nickname->setEnabled(!saving);
    m_error->setText(m_errorText);
    m_error->setVisible(!m_errorText.isEmpty());
    presentCancel(m_cancel, zh, saving);
    m_save->present(zhEn(zh, u"保存", u"Save"), saving);
}

void NicknameEditorDialog::submit()
{
    // Enter in the field comes here without passing through the Save button, so a disabled button
    // alone would not stop a second rename.
    if (busy())
        return;
    startDetached(runSubmit(), QStringLiteral("Renaming the account"));
}

QCoro::Task<void> NicknameEditorDialog::runSubmit()
{
    QPointer<NicknameEditorDialog> self(this);
    QPointer<AccountSession> account = m_account;
    if (!account)
        co_return;
    // The exception is only stored in the handler and dealt with after the check of self, because
    // a failed call can outlast the dialog just as a successful one can.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> saving = account->updateSyncUserName(m_nickname->text());
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        dismiss();
        co_return;
    }
    m_errorText = signInErrorText(signInLocalizations(m_args, this), failure);
    // Redrawing comes before the focus: refresh() enables the field again, and a disabled widget
    // does not accept focus.
    refresh();
    m_nickname->setFocus();
    showSignInError(m_error, m_errorText);
}

// The account, clock and timers must all be set: the resend button's initialiser dereferences the
// last two before the constructor's body runs. showBindEmailDialog() returns early when one of
// them is missing.
BindEmailDialog::BindEmailDialog(SignInScreenArgs args, QWidget *parent)
    : AccountDialog(args, parent)
    , m_explanation(new QLabel)
    , m_email(new TextField)
    , m_sentTo(new QLabel)
    , m_code(new TextField)
    , m_password(new TextField)
    , m_confirmation(new TextField)
    , m_resend(new OtpResendButton(*args.clock, *args.timers))
    , m_error(errorLine(QStringLiteral("account-bind-error")))
{
    Q_ASSERT(args.clock && args.timers);
    setObjectName(QStringLiteral("account-bind-email-dialog"));
    m_explanation->setObjectName(QStringLiteral("account-bind-explanation"));
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setWordWrap(true);
    setSettingsHintStyle(m_explanation);
    m_email->setObjectName(QStringLiteral("account-bind-email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_sentTo->setObjectName(QStringLiteral("account-bind-sent-to"));
    m_sentTo->setTextFormat(Qt::PlainText);
    m_sentTo->setWordWrap(true);
    setStyleRole(m_sentTo, StyleRole::muted);
    m_code->setObjectName(QStringLiteral("account-bind-code"));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->setLengthLimit(8);
    m_password->setObjectName(QStringLiteral("account-bind-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmation->setObjectName(QStringLiteral("account-bind-password-confirm"));
    m_confirmation->setEchoMode(QLineEdit::Password);
    m_resend->setObjectName(QStringLiteral("account-bind-resend"));
    setStyleRole(m_resend, StyleRole::textButton);
    m_emailFrame = new FieldFrame(QString(), m_email);
    m_codeFrame = new FieldFrame(QString(), m_code);
    m_passwordFrame = new FieldFrame(QString(), m_password);
    m_confirmationFrame = new FieldFrame(QString(), m_confirmation);
    body()->addWidget(m_explanation);
    body()->addWidget(m_emailFrame);
    body()->addWidget(m_sentTo);
    body()->addWidget(m_codeFrame);
    body()->addWidget(m_passwordFrame);
    body()->addWidget(m_confirmationFrame);
    body()->addWidget(m_resend, 0, Qt::AlignLeft);
    body()->addWidget(m_error);

    m_cancel = addAction(QString(), QStringLiteral("account-bind-cancel"));
    m_submit = filledBusyAction(this, QStringLiteral("account-bind-submit"));
    connect(m_submit, &QPushButton::clicked, this, &BindEmailDialog::submit);
    // Enter submits from whichever field has the focus; submit() picks the action from the current
    // step, not from the field.
    for (TextField *field : {m_email, m_code, m_password, m_confirmation})
        connect(field, &QLineEdit::returnPressed, this, &BindEmailDialog::submit);
    connect(m_resend, &QPushButton::clicked, this, &BindEmailDialog::resend);
    connect(m_resend, &OtpResendButton::ticked, this, &BindEmailDialog::refresh);
    follow(m_cancel);
    m_email->setFocus();
}

bool BindEmailDialog::busy() const
{
    // m_running covers this dialog's own call from before it starts until its result is in. The
    // session's flag adds sign-in work begun elsewhere, during which another call must not start.
    return m_running || (m_account && m_account->syncAuthenticating());
}

void BindEmailDialog::refresh()
{
    const bool zh = chinese();
    const bool isBusy = busy();
    setTitle(m_codeStep ? zhEn(zh, u"验证并设置密码", u"Verify and Set Password")
                        : zhEn(zh, u"绑定邮箱", u"Bind Email"));
    m_explanation->setText(
        zhEn(zh, u"请填写自己能使用的邮箱。不能使用 Apple「隐藏我的邮箱」。绑定后可在 Windows / Linux 用邮箱登录。",
             u"Use an email you can access. Apple's Hide My Email cannot be used. After binding, "
             u"you can sign in on Windows or Linux with email."));
    m_emailFrame->setLabel(zhEn(zh, u"邮箱地址", u"Email address"));
    // The address is locked once a code has been sent, because runConfirm() sends it again
    // together with the code and both have to belong together.
    m_email->setEnabled(!isBusy && !m_codeStep);
    // Trimmed for the sentence below only; the requests pass the field's text as typed.
    const QString address = m_email->text().trimmed();
    m_sentTo->setText(zh ? QStringLiteral("验证码已发送至 ") + address + QStringLiteral("，请检查收件箱和垃圾邮件。")
                         : QStringLiteral("A code was sent to ") + address
                               + QStringLiteral(". Check your inbox and spam folder."));
    m_codeFrame->setLabel(zhEn(zh, u"验证码", u"Verification code"));
    m_codeFrame->setHelperText(zhEn(zh, u"6 位数字，10 分钟内有效", u"6 digits, valid for 10 minutes"));
    m_passwordFrame->setLabel(zhEn(zh, u"新密码", u"New password"));
    m_passwordFrame->setHelperText(zhEn(zh, u"至少 8 位", u"At least 8 characters"));
    m_confirmationFrame->setLabel(zhEn(zh, u"确认新密码", u"Confirm new password"));
    for (QWidget *step : {static_cast<QWidget *>(m_sentTo), static_cast<QWidget *>(m_codeFrame),
                          static_cast<QWidget *>(m_passwordFrame), static_cast<QWidget *>(m_confirmationFrame),
                          static_cast<QWidget *>(m_resend)})
        step->setVisible(m_codeStep);
    for (TextField *field : {m_code, m_password, m_confirmation})
        field->setEnabled(!isBusy);
    m_resend->refresh(zh, isBusy);
    m_error->setText(m_errorText);
    m_error->setVisible(!m_errorText.isEmpty());
    presentCancel(m_cancel, zh, isBusy);
    m_submit->present(m_codeStep ? zhEn(zh, u"完成绑定", u"Complete Binding") : zhEn(zh, u"发送验证码", u"Send Code"),
                      isBusy);
}

void BindEmailDialog::submit()
{
    if (busy())
        return;
    if (m_codeStep)
        startDetached(runConfirm(), QStringLiteral("Binding an e-mail address"));
    else
        startDetached(runSendCode(), QStringLiteral("Requesting an e-mail binding code"));
}

void BindEmailDialog::resend()
{
    if (!busy())
        startDetached(runSendCode(), QStringLiteral("Requesting an e-mail binding code"));
}

// Sets m_running and redraws before the call, but on return it only clears the flag. Callers that
// stay open have to call refresh() or showError() themselves, or the fields remain disabled.
QCoro::Task<std::optional<std::exception_ptr>>
BindEmailDialog::runBusy(std::function<QCoro::Task<void>(AccountSession &)> call)
{
    QPointer<BindEmailDialog> self(this);
    QPointer<AccountSession> account = m_account;
    if (!account)
        co_return std::nullopt;
    m_running = true;
    refresh();
    std::exception_ptr failure;
    try {
        // The call is made inside the try block, so something thrown before the task even exists,
        // such as by a check ahead of the request, becomes a failure like one thrown while
        // awaiting.
        QCoro::Task<void> calling = call(*account);
        co_await std::move(calling);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before m_running is written, as the flag lives in the dialog.
    if (!self)
        co_return std::nullopt;
    m_running = false;
    // Spelled out: a bare exception_ptr would become the task's own failure.
    co_return std::optional<std::exception_ptr>(std::move(failure));
}

QCoro::Task<void> BindEmailDialog::runSendCode()
{
    QPointer<BindEmailDialog> self(this);
    QCoro::Task<std::optional<std::exception_ptr>> sending = runBusy([this](AccountSession &account) {
        // Runs as part of the guarded call, so if it throws, no request is made and the error is
        // shown like one from the session.
        m_resend->ensureCanSend(chinese());
        return account.requestBindEmail(m_email->text());
    });
    const std::optional<std::exception_ptr> outcome = co_await std::move(sending);
    if (!self || !outcome)
        co_return;
    // Two levels are tested in turn: the optional says whether there is still a dialog to update,
    // the pointer inside it whether the call failed. A failed first request leaves the dialog on
    // the address step; a failed resend leaves it on the code step.
    if (*outcome) {
        showError(*outcome);
        (m_codeStep ? m_code : m_email)->setFocus();
        co_return;
    }
    // The cooldown begins only after a successful request, so a failed one can be repeated at
    // once. It precedes refresh(), which redraws the resend button.
    m_resend->startCooldown();
    m_codeStep = true;
    // After a resend the code typed so far is dropped, while both password fields keep their text.
    m_code->clear();
    m_errorText.clear();
    refresh();
    m_code->setFocus();
}

QCoro::Task<void> BindEmailDialog::runConfirm()
{
    QPointer<BindEmailDialog> self(this);
    QCoro::Task<std::optional<std::exception_ptr>> confirming = runBusy([this](AccountSession &account) {
        return account.confirmBindEmail(m_code->text(), m_email->text(), m_password->text(), m_confirmation->text());
    });
    const std::optional<std::exception_ptr> outcome = co_await std::move(confirming);
    if (!self || !outcome)
        co_return;
    if (!*outcome) {
        dismiss();
        co_return;
    }
    // A failure keeps the dialog on the code step with its fields as typed, so a single wrong
    // entry can be corrected.
    showError(*outcome);
    m_code->setFocus();
}

void BindEmailDialog::showError(const std::exception_ptr &error)
{
    // The text is stored before refresh(), which copies m_errorText into the line and shows it.
    // Callers set the focus afterwards, once the fields are enabled again.
    m_errorText = signInErrorText(signInLocalizations(m_args, this), error);
    refresh();
    showSignInError(m_error, m_errorText);
}

QCoro::Task<void> showNicknameEditorDialog(QWidget *context, SignInScreenArgs args)
{
    if (!context || !args.account)
        co_return;
    // The monostate result carries nothing: dismissed after success or cancelled, the dialog looks
    // the same to the caller, and the changes arrive through AccountSession::changed.
    QCoro::Task<std::optional<std::monostate>> showing =
        showDialog<std::monostate>(context, new NicknameEditorDialog(args), DialogOptions{.barrierDismissible = true});
    co_await std::move(showing);
}

QCoro::Task<void> showBindEmailDialog(QWidget *context, SignInScreenArgs args)
{
    if (!context || !args.account || !args.clock || !args.timers)
        co_return;
    QCoro::Task<std::optional<std::monostate>> showing =
        showDialog<std::monostate>(context, new BindEmailDialog(args), DialogOptions{.barrierDismissible = true});
    co_await std::move(showing);
}

} // namespace vellora
