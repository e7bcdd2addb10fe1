#pragma once

#include <QString>

#include <optional>

namespace vellora {

// The summaries this system writes into a Nimbo to-do (the dispatch, the claim, the mailbox pass,
// the to-do controller's stop, steer, interrupt and requeue, and the Worker's own result texts) are
// stored in Chinese on every device, and synced devices compare against them. Screens show a known
// one in their own language; any other text, such as an agent's answer, is shown as written.

// The English form of a known stored summary, with the name inside 「」 (a Worker's, an agent's or
// an interrupt stage) carried over as it is, except a default name the system gave (the
// supervisor's "DOdiz", a Worker's "默认 Worker" or "未命名 Worker"), which is given as English
// screens name it; none for any other text. Blanks around it are ignored.
std::optional<QString> englishNimboSummary(const QString &stored);

// What a screen shows for a stored summary: in Chinese the stored text, in English its English
// form when it is a known summary, else the stored text.
QString nimboSummaryForScreen(const QString &stored, bool chinese);

// What a screen shows for a Worker's stored name: a default name the system gave ("默认 Worker",
// "未命名 Worker") in the screen's language, any other name as it is stored. The stored name itself
// never changes: it syncs, and summaries and other devices quote it.
QString nimboWorkerNameForScreen(const QString &stored, bool chinese);

} // namespace vellora
