#pragma once

#include "features/accounts/sign_in_screens.h"
#include "ui/dialogs.h"

#include <QPointer>

class QLabel;

namespace vellora {

class BusyButton;
class FieldFrame;
class TextField;

// The whole sign-in of the backend flavour whose accounts have no password ("email-otp-dialog"):
// the e-mail address, then the e-mailed code. A sent code locks the address until the dialog is
// opened again; there is no resend. Closes itself (no value) once signed in; Cancel and back close
// it, refused while a request runs.
class EmailOtpLoginDialog final : public DialogFrame
{
    Q_OBJECT

public:
    explicit EmailOtpLoginDialog(SignInScreenArgs args, QWidget *parent = nullptr);
    ~EmailOtpLoginDialog() override;

    bool onPopRequest() override;
    QSize sizeHint() const override;

private:
    bool chinese() const;
    bool busy() const;
    void refresh();
    void submit();
    QCoro::Task<void> runSubmit();

    SignInScreenArgs m_args;
    QPointer<AccountSession> m_account;
    TextField *m_email;
    TextField *m_code;
    FieldFrame *m_emailFrame;
    FieldFrame *m_codeFrame;
    QLabel *m_sentTo;
    QLabel *m_error;
    QPushButton *m_cancel;
    BusyButton *m_submit;
    bool m_codeSent = false;
    bool m_submitting = false;
    QString m_errorText;
};

} // namespace vellora
