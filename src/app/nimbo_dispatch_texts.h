#pragma once

#include <QString>

namespace vellora {

class AppLocalizations;

// What a Nimbo dispatch and a Worker's deletion answer, in the app's language. Names go in as
// they are: a "%1" in a Worker's name stays in the text.

// Queued for a Worker on another computer, which claims it.
QString nimboQueuedForWorkerText(const AppLocalizations &l10n, const QString &workerLabel);
// Written into the mailbox of a Worker on this computer.
QString nimboQueuedLocallyText(const AppLocalizations &l10n, const QString &workerLabel);
// Queued for a Worker on this computer whose mailbox could not be written; a claim takes it later.
QString nimboLocalQueueFailedText(const AppLocalizations &l10n);
// The refusal to delete a Worker that still runs `running` tasks.
QString nimboWorkerStillRunningText(const AppLocalizations &l10n, const QString &workerName, int running);

} // namespace vellora
