#pragma once

#include "features/accounts/sign_in_screens.h"
#include "ui/dialogs.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

class QLabel;

namespace vellora {

class BusyButton;
class FieldFrame;
class OtpResendButton;
class TextField;

// What the account dialogs share: 360 wide, redrawn on every account or language change, and
// Cancel and back refused while the dialog's backend call runs.
class AccountDialog : public DialogFrame
{
    Q_OBJECT

public:
    bool onPopRequest() override;
    QSize sizeHint() const override;

protected:
    explicit AccountDialog(SignInScreenArgs args, QWidget *parent = nullptr);

    // The end of a dialog's construction: Cancel closes it when not busy, the dialog follows the
    // account and the language, and draws itself for the first time.
    void follow(QPushButton *cancel);
    bool chinese() const;
    virtual bool busy() const = 0;
    virtual void refresh() = 0;

    SignInScreenArgs m_args;
    QPointer<AccountSession> m_account;
};

// Renames the signed-in account ("account-nickname-dialog"). Closes itself once the name is saved;
// a failure stays in its red line.
class NicknameEditorDialog final : public AccountDialog
{
    Q_OBJECT

public:
    explicit NicknameEditorDialog(SignInScreenArgs args, QWidget *parent = nullptr);

private:
    bool busy() const override;
    void refresh() override;
    void submit();
    QCoro::Task<void> runSubmit();

    TextField *m_nickname;
    FieldFrame *m_frame;
    QLabel *m_error;
    QPushButton *m_cancel;
    BusyButton *m_save;
    QString m_errorText;
};

// Gives an account made through a provider its own sign-in e-mail and password
// ("account-bind-email-dialog"): the address, then the e-mailed code with the new password. There
// is no way back to the address step; opening the dialog again starts over.
class BindEmailDialog final : public AccountDialog
{
    Q_OBJECT

public:
    explicit BindEmailDialog(SignInScreenArgs args, QWidget *parent = nullptr);

private:
    bool busy() const override;
    void refresh() override;
    void submit();
    void resend();
    // Runs one backend call with the dialog busy. Gives the call's failure (null when it
    // succeeded), or nothing when the dialog or the account is gone.
    QCoro::Task<std::optional<std::exception_ptr>> runBusy(std::function<QCoro::Task<void>(AccountSession &)> call);
    QCoro::Task<void> runSendCode();
    QCoro::Task<void> runConfirm();
    void showError(const std::exception_ptr &error);

    QLabel *m_explanation;
    TextField *m_email;
    FieldFrame *m_emailFrame;
    QLabel *m_sentTo;
    TextField *m_code;
    FieldFrame *m_codeFrame;
    TextField *m_password;
    FieldFrame *m_passwordFrame;
    TextField *m_confirmation;
    FieldFrame *m_confirmationFrame;
    OtpResendButton *m_resend;
    QLabel *m_error;
    QPushButton *m_cancel;
    BusyButton *m_submit;
    bool m_codeStep = false;
    bool m_running = false;
    QString m_errorText;
};

// Open the dialogs over the navigator of `context`; each completes when its dialog has closed.
QCoro::Task<void> showNicknameEditorDialog(QWidget *context, SignInScreenArgs args);
QCoro::Task<void> showBindEmailDialog(QWidget *context, SignInScreenArgs args);

} // namespace vellora
