#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_agent_provider.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QString>

#include <exception>

namespace vellora {

class AppLocalizations;
class NimboPreferences;

// The AI supervisor's display name in the current language: the stored custom name, trimmed,
// when it is not blank, else the language's default ("DOdiz" / "Vode RO Rerevadira").
QString nimboNameOf(const AppLocalizations &l10n, const NimboPreferences &settings);
QString nimboNameOf(bool chinese, const NimboPreferences &settings);
// The same over a custom name the caller already holds (a card's content).
QString nimboNameOf(bool chinese, const QString &customName);

// The hour and minute of a time in local time, each two digits: "21:05", "00:00".
QString nimboClockTime(const DateTime &time);

// The one line that says how a Worker (or, for the summary kinds, all of them) is doing. A
// heartbeat time is shown in local time; a kind that names one without having it shows `clock`'s now.
QString nimboWorkerStatusText(bool chinese, const NimboWorkerStatusDescription &status, const Clock &clock);

// "Codex" or "Cursor Agent".
QString nimboAgentLabel(NimboAgentProvider provider);

// What a failed Nimbo operation says: a state error's message (the engine's own sentence, stored
// in Chinese, shown in the screen's language: engineTextForScreen), any other error's own text.
QString nimboFailureText(bool chinese, const std::exception_ptr &error);

// "检查失败：" / "Check failed: " and what the user reads for the failure: the catalogue text of an
// AppError, else a state error's message in the screen's language or any other error's own text.
QString nimboCheckFailedText(const AppLocalizations &l10n, const std::exception_ptr &error);

} // namespace vellora
