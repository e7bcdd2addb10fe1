#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_execution_run.h"
#include "domain/nimbo/nimbo_session_report_group.h"
#include "domain/todo/todo.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellora {

class MethodChannelRegistry;
class NimboPreferences;
class NimboWorkerRegistry;
class TextField;
class TodoController;

// What the run report works with. The to-do controller is optional: without it (or without a
// to-do) the sheet only reads.
struct NimboReportServices
{
    TodoController *todos = nullptr;
    // Nimbo's name in the texts.
    const NimboPreferences *nimbo = nullptr;
    // The Workers a session can be opened in.
    const NimboWorkerRegistry *workers = nullptr;
    // "Now" for the made-up run's time, the current year of the dates and the new rows' ids.
    const Clock *clock = nullptr;
    // The host's workspace channel: "Open Session" runs the terminal inside the Worker's workspace
    // access. None: every opening fails, and says so.
    MethodChannelRegistry *channels = nullptr;
};

// What the sheet shows.
struct NimboReportContent
{
    // Readable text (already through NimboExecutionSummary::fullText, or a summary).
    QString reportText{};
    QList<NimboExecutionRun> runs{};
    // The made-up run's time when there are no runs; now when none.
    std::optional<DateTime> endedAt{};
    std::optional<Todo> todo{};
};

// What Nimbo's agent did for a to-do ("nimbo-report-sheet"): its runs grouped by agent session,
// newest first, each run's readable text, "Open Session" to go on with a session in a terminal,
// and a follow-up area that turns conclusions of the report into subtasks of the to-do. Closes
// with the number of subtasks saved; "Done" and a dismissal give none.
//
// With a to-do and the to-do controller the sheet follows the stored to-do while it is open: a
// run that ends, a report or a summary that changes (a poll, a sync) shows at once, and the rows
// typed into the follow-up stay. Summaries the system wrote show in the sheet's language.
class NimboReportSheet final : public Page
{
    Q_OBJECT

public:
    // The longest step the follow-up takes, in UTF-16 code units (a to-do title's limit).
    static constexpr int kMaxStepLength = 60;

    NimboReportSheet(NimboReportServices services, NimboReportContent content, bool chinese, QWidget *parent = nullptr);
    ~NimboReportSheet() override;

    // The session groups shown: the runs by session when there are any; else, for a non-blank
    // report, one group without a session holding a made-up completed run ("_fallback") with the
    // trimmed report, finished at `endedAt` or now; else none.
    // The made-up run says what the to-do is doing: "queued" or "running" while it waits or runs
    // (its text then is the summary of that), else "completed".
    static QList<NimboSessionReportGroup> groupsForDisplay(const QList<NimboExecutionRun> &runs,
                                                           const QString &reportText,
                                                           const std::optional<DateTime> &endedAt, const Clock &clock,
                                                           const QString &madeUpStatus = QStringLiteral("completed"));
    // The made-up run's status for a to-do: its execution status while queued or running, else
    // "completed"; "completed" without a to-do.
    static QString madeUpRunStatus(const std::optional<Todo> &todo);
    // Local time: "3/5 09:07" in the clock's current year, "12/31/2024 23:59" in another;
    // "3月5日 09:07", "2024年12月31日 23:59" in Chinese.
    static QString formatDateTime(const DateTime &time, bool chinese, const Clock &clock);
    // "Agent session " and the id, cut to 12 code units and "…" when longer; "Independent session"
    // for the empty id.
    static QString sessionTitle(const QString &sessionId, bool chinese);

    bool canFollowUp() const;
    // The saved steps: the non-blank rows, trimmed, in order, then the trimmed draft when not blank.
    QStringList entryTitles() const;
    // The draft as a new row (an empty one only with `allowEmpty`), focus then on the new row or
    // the draft.
    void addEntryFromDraft(bool allowEmpty = false, bool focusNewRow = false);
    // Appends the steps to the stored to-do; closes the sheet when they are kept.
    void submit();
    // Reopens the group's agent session in a terminal; one opening at a time across all cards.
    QCoro::Task<void> openCliSession(NimboSessionReportGroup group);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Entry
    {
        QString id;
        QWidget *row;
        TextField *field;
    };

    // What of the stored to-do the sheet shows; a change of any of it rebuilds the cards.
    struct Followed
    {
        std::optional<QString> report;
        std::optional<QString> summary;
        QList<NimboExecutionRun> runs;
        std::optional<DateTime> endedAt;
        std::optional<DateTime> startedAt;
        std::optional<QString> status;

        static Followed of(const Todo &todo);
        friend bool operator==(const Followed &, const Followed &) = default;
    };

    void buildSessionCards();
    void followTodo();
    QWidget *buildFollowUp();
    QWidget *addEntryRow(const QString &id, const QString &text);
    void removeEntry(const QString &id);
    void focusLater(QWidget *field);
    void refreshSessionButtons();
    void refreshIcons();
    void showSnack(const QString &text);

    NimboReportServices m_services;
    NimboReportContent m_content;
    bool m_chinese;
    QList<NimboSessionReportGroup> m_groups;
    // The column of the session cards (the follow-up, when there is one, comes after them).
    QVBoxLayout *m_cards = nullptr;
    QList<QWidget *> m_sessionCards;
    std::optional<Followed> m_followed;
    // The session being opened, if any.
    std::optional<QString> m_openingSession;
    QList<Entry> m_entries;
    QVBoxLayout *m_entryRows = nullptr;
    TextField *m_draft = nullptr;
    QPushButton *m_save = nullptr;
    // The cards' "Open Session" buttons by session id, with the ring shown while it opens.
    QList<QPair<QString, QPushButton *>> m_sessionButtons;
    QList<QPair<QString, QWidget *>> m_sessionRings;
};

// Opens the sheet over `from`, a centred card on wide windows, and completes when it closes. A
// follow-up save is then announced on the page under the sheet ("Saved 2 subtasks"), and its
// count is the answer; none when nothing was saved.
QCoro::Task<std::optional<int>> showNimboReportSheet(QWidget *from, NimboReportServices services,
                                                     NimboReportContent content);

// What the sheet shows of a to-do: the readable form of its report, else its summary; its runs;
// its end time, else its start time.
NimboReportContent nimboReportContentOf(Todo todo);

// The same for a to-do (its content as nimboReportContentOf gives it).
QCoro::Task<std::optional<int>> showNimboReportForTodo(QWidget *from, Todo todo, NimboReportServices services);

} // namespace vellora
