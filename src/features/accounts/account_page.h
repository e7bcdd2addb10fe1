#pragma once

#include "features/accounts/sign_in_screens.h"
#include "ui/route.h"

#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellora {

class AccountMoodAvatar;
class AccountRowItem;
class AppBar;
class BusyButton;
class ElidedLabel;
class SettingsSectionCard;

// "账号" / "Account" ("account-page"): who is signed in, with nickname, sign-in e-mail, linked
// providers, sign-out and account deletion; signed out (or with no backend) a guest view that
// leads into sign-in. It redraws in place whenever the account or avatar changes and never closes itself.
class AccountPage final : public Page
{
    Q_OBJECT

public:
    explicit AccountPage(SignInScreenArgs args, QWidget *parent = nullptr);
    ~AccountPage() override;

    bool signedIn() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Provider { apple, google, weChat };
    struct ProviderRow
    {
        Provider provider;
        AccountRowItem *row;
        QWidget *divider;
        QPushButton *connect;
        QPushButton *disconnect;
    };

    bool chinese() const;
    void restyle();
    void refresh();
    void refreshProvider(const ProviderRow &entry, bool zh);
    void openMoodPicker();
    QCoro::Task<void> runConnect(Provider provider);
    QCoro::Task<void> runDisconnect(Provider provider);
    QCoro::Task<void> runDeletion();
    void showFailure(const std::exception_ptr &error);

    SignInScreenArgs m_args;
    QPointer<AccountSession> m_account;
    QPointer<AppearanceSettings> m_appearance;
    AppBar *m_appBar;
    QWidget *m_column;
    SettingsSectionCard *m_accountCard;
    // Signed in.
    QWidget *m_signedInView;
    AccountMoodAvatar *m_signedInAvatar;
    ElidedLabel *m_displayName;
    QLabel *m_signedInBadge;
    QLabel *m_accountId;
    AccountRowItem *m_nicknameRow;
    BusyButton *m_changeNickname;
    AccountRowItem *m_emailRow;
    QWidget *m_emailLinked;
    QLabel *m_emailLinkedText;
    QPushButton *m_bindEmail;
    QList<ProviderRow> m_providers;
    QPushButton *m_signOut;
    // Guest.
    QWidget *m_guestView;
    AccountMoodAvatar *m_guestAvatar;
    QLabel *m_guestName;
    QLabel *m_guestSubtitle;
    QLabel *m_guestPitch;
    BusyButton *m_signIn;
    // Deletion.
    SettingsSectionCard *m_deleteCard;
    QLabel *m_deleteWarning;
    BusyButton *m_deleteButton;
};

} // namespace vellora
