#pragma once

#include "features/accounts/brand_auth_icon.h"
#include "features/accounts/sign_in_screens.h"
#include "ui/route.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

namespace vellora {

class AppBar;

// A sign-in method: a full-width outlined button, 48 high with a 12 corner radius and a faint
// outline (the ink at 18 %), the method's mark and label centred in it. Its label is its
// accessible name.
class AuthMethodButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit AuthMethodButton(BrandAuthIconKind kind, QWidget *parent = nullptr);

    BrandAuthIconKind kind() const { return m_kind; }
    void setLabel(const QString &label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    BrandAuthIconKind m_kind;
};

// The full-screen sign-in page ("sign-in-page"): the app icon and the product name of the account
// region, the methods the controller offers (Apple, Google, WeChat, e-mail), one red error line
// and the switch to the other region. It holds no account state: what shows, the region and the
// busy flag are the controller's, and the page is updated in place whenever it notifies. Closes
// itself (no value) after a sign-in; back closes it at any time.
class SyncLoginPage final : public Page
{
    Q_OBJECT

public:
    explicit SyncLoginPage(SignInScreenArgs args, QWidget *parent = nullptr);
    ~SyncLoginPage() override;

    // The error line's text (empty when none shows).
    const QString &errorText() const { return m_error; }

private:
    bool chinese() const;
    void refresh();
    // A provider sign-in: clears the line, waits, closes on success; a cancellation shows nothing.
    void run(std::function<QCoro::Task<void>(AccountSession &)> action, QString what);
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>(AccountSession &)> action);
    QCoro::Task<void> openEmail();
    // Finishes a WeChat sign-in whose callback came while nothing waited for it.
    QCoro::Task<void> consumeWeChatRedirect();
    void switchRegion();
    void showFailure(const std::exception_ptr &error);

    SignInScreenArgs m_args;
    QPointer<AccountSession> m_account;
    AppBar *m_appBar;
    QLabel *m_icon;
    QLabel *m_productName;
    AuthMethodButton *m_apple;
    AuthMethodButton *m_google;
    AuthMethodButton *m_weChat;
    AuthMethodButton *m_email;
    QLabel *m_errorLine;
    QPushButton *m_regionSwitch;
    QString m_error;
};

} // namespace vellora
