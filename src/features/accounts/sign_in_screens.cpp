/*
 * Picks the sign-in screen by the account's kind of authentication and holds what the screens
 * share for language and failures. A page is pushed on the navigator, while the dialog is shown
 * over the context widget. A caught exception passes through signInErrorText to become a string,
 * which showSignInError then puts on the label.
 */
#include "features/accounts/sign_in_screens.h"

#include "application/state/account_session.h"
#include "features/accounts/email_otp_login_dialog.h"
#include "features/accounts/sync_login_page.h"
#include "l10n/engine_texts.h"
#include "l10n/localization_scope.h"
#include "ui/navigator.h"
#include "ui/sheets.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>

namespace vellora {

QCoro::Task<void> showSyncLoginDialog(QWidget *context, SignInScreenArgs args)
{
    QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
    if (!navigator || !args.account)
        co_return;
    if (args.account->usesPasswordAuth()) {
        QCoro::Task<std::optional<std::monostate>> pushing = navigator->push(new SyncLoginPage(args));
        co_await std::move(pushing);
        co_return;
    }
    QCoro::Task<std::optional<std::monostate>> showing =
        showDialog<std::monostate>(context, new EmailOtpLoginDialog(args), DialogOptions{.barrierDismissible = true});
    co_await std::move(showing);
}

const AppLocalizations &signInLocalizations(const SignInScreenArgs &args, const QWidget *screen)
{
    if (args.localization)
        return args.localization->localizations();
    return kitChinese(screen) ? AppLocalizations::chinese() : AppLocalizations::english();
}

QString signInErrorText(const AppLocalizations &l10n, const std::exception_ptr &error)
{
    // No error gives an empty text, which showSignInError turns into a hidden line.
    if (!error)
        return {};
    // A state error's message in the screen's language; the text form of anything else.
    return failureTextForScreen(l10n.isChinese(), error, l10n.pick("未知错误", "Unknown error"));
}

void showSignInError(QLabel *line, const QString &text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    // The alert goes out last, when the label already has its text and is no longer set hidden, so
    // assistive tools that query it find the new message.
    line->setAccessibleName(text);
    QAccessibleEvent announcement(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

} // namespace vellora
