#pragma once

#include "features/accounts/sign_in_screens.h"
#include "ui/route.h"

#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellora {

class AppBar;
class BusyButton;
class FieldFrame;
class OtpResendButton;
class TextField;

// The e-mail page behind "Sign in with email" ("email-auth-page"): password sign-in, sign-up
// confirmed with an e-mailed code, password reset with a code, and the code step the server asks
// for when an address is not verified yet. Five screens (sign-in, register, reset address, verify,
// reset code) share one set of widgets updated in place, so text, caret and focus survive the
// controller's notifications. Closes with true once the user is signed in; back (Esc, the app
// bar) closes it without a value, refused while a request runs.
class EmailAuthPage final : public Page
{
    Q_OBJECT

public:
    explicit EmailAuthPage(SignInScreenArgs args, QWidget *parent = nullptr);
    ~EmailAuthPage() override;

    bool onPopRequest() override;

private:
    enum class Screen { signIn, registering, resetAddress, verify, resetCode };

    Screen screen() const;
    bool chinese() const;
    bool busy() const;
    void refresh();
    void submit();
    QCoro::Task<void> runSubmit();
    // Asks for a code for the address (after the resend window) and moves into the code step.
    QCoro::Task<void> enterOtpStep();
    void resendOtp();
    void toggleRegister();
    void forgotPassword();
    void goLogin();
    void showError(const std::exception_ptr &error);
    void setError(const QString &text);
    // Moves the password field to where the screen shows it and orders the keyboard focus.
    void placePasswordField(bool belowCode);
    // The field that takes the focus on the screen shown (the first one that is enabled).
    QWidget *firstField() const;

    SignInScreenArgs m_args;
    QPointer<AccountSession> m_account;
    AppBar *m_appBar;
    TextField *m_email;
    TextField *m_password;
    TextField *m_passwordConfirm;
    TextField *m_nickname;
    TextField *m_otpCode;
    FieldFrame *m_emailFrame;
    FieldFrame *m_passwordFrame;
    FieldFrame *m_passwordConfirmFrame;
    FieldFrame *m_nicknameFrame;
    FieldFrame *m_otpCodeFrame;
    QLabel *m_sentTo;
    OtpResendButton *m_resend;
    QWidget *m_links;
    QPushButton *m_registerLink;
    QPushButton *m_forgotLink;
    QPushButton *m_backToLogin;
    QLabel *m_error;
    BusyButton *m_submit;
    QVBoxLayout *m_rows = nullptr;
    // The password field sits below the code on the reset-code screen.
    bool m_passwordBelowCode = false;

    bool m_registerMode = false;
    bool m_resetMode = false;
    bool m_otpStep = false;
    QString m_otpId;
    QString m_errorText;
    bool m_submitting = false;
    // The field the user was in when a request started: it takes the focus back after a failure.
    QPointer<QWidget> m_focusBeforeSubmit;
};

} // namespace vellora
