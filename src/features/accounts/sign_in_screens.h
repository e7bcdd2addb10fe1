#pragma once

#include <QCoroTask>

#include <exception>

class QLabel;
class QWidget;

namespace vellora {

class AccountSession;
class AppLocalizations;
class AppearanceSettings;
class Clock;
class LocalizationScope;
class Timers;

// What the sign-in screens are handed: the account whose operations they run, the appearance
// whose avatar the account page shows, the language in force (the region switch may change it
// while a screen is open), and the clock and timers of the code's resend window. All must
// outlive the screens.
struct SignInScreenArgs
{
    AccountSession *account = nullptr;
    AppearanceSettings *appearance = nullptr;
    const LocalizationScope *localization = nullptr;
    const Clock *clock = nullptr;
    Timers *timers = nullptr;
};

// The entry to signing in, over the navigator of `context`: the full-screen sign-in page where
// accounts have passwords, else the e-mail code dialog. Completes when the screen has closed.
QCoro::Task<void> showSyncLoginDialog(QWidget *context, SignInScreenArgs args);

// The texts a sign-in screen shows: the handed-in language, else the navigator's where `screen` is.
const AppLocalizations &signInLocalizations(const SignInScreenArgs &args, const QWidget *screen);

// The line a sign-in screen shows for a failure: the catalogue text of an AppError, else the
// error's own text (a state error's message).
QString signInErrorText(const AppLocalizations &l10n, const std::exception_ptr &error);

// Shows `text` in a screen's red error line (hidden when empty) and, when there is one, has
// screen readers announce it.
void showSignInError(QLabel *line, const QString &text);

} // namespace vellora
