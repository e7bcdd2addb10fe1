#pragma once

#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_log.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QHash>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellora {

class Clock;
class IconButton;
class MethodChannelRegistry;
class NimboWorkerService;
class ProgressRing;

struct NimboLogViewerArgs
{
    NimboWorker worker{};
    // The host's workspace channel: every read runs inside the Worker's workspace access.
    MethodChannelRegistry *channels = nullptr;
    const Clock *clock = nullptr;
    // The screen's language; showNimboLogViewer takes the opener's.
    bool chinese = true;
};

// What a Worker's agent did ("nimbo-log-viewer"): its sessions on the left, newest first, the
// rounds of the chosen one on the right, a splitter between them, and "Open Session" to go on
// with the session in the agent's own program in a terminal. Reads run on the thread pool; each
// load is numbered and only the latest of its kind applies, so a slow read of an earlier choice
// never fills the pane after a later one.
class NimboLogViewer final : public Page
{
    Q_OBJECT

public:
    static constexpr int kMinLeftWidth = 180;
    static constexpr int kMinDetailWidth = 320;
    static constexpr int kSplitterWidth = 8;

    explicit NimboLogViewer(NimboLogViewerArgs args, QWidget *parent = nullptr);
    ~NimboLogViewer() override;

    // The width the session list starts at in every viewer of this run (280 at first).
    static int savedLeftWidth();
    static void setSavedLeftWidth(int width);

    // The list width shown now, within 180 and the body's width less 328.
    int shownLeftWidth() const;
    // A horizontal drag of the splitter by dx.
    void dragSplitter(int dx);

    QCoro::Task<void> reload();
    QCoro::Task<void> openSession(NimboWorkerLogSession session);
    QCoro::Task<void> openAgentCli(NimboWorkerLogSession session);

    const QList<NimboWorkerLogSession> &sessions() const { return m_sessions; }
    const std::optional<NimboWorkerLogSession> &selectedSession() const { return m_selected; }
    const QList<NimboWorkerLogRound> &rounds() const { return m_rounds; }

    // The texts of the panes.
    static QString titleFor(const NimboWorkerLogSession &session, bool chinese);
    static QString subtitleFor(const NimboWorkerLogSession &session, bool chinese);
    static QString metaCaption(const NimboWorkerLogSession &session, qsizetype roundCount, bool chinese);
    // Month-day hour:minute in local time: "03-07 09:05".
    static QString formatTime(const DateTime &time);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool chinese() const;
    void render();
    void renderSessions();
    void renderDetail();
    void layoutPanes();
    MethodChannelRegistry &channels() const;

    NimboLogViewerArgs m_args;
    std::shared_ptr<NimboWorkerService> m_service;
    bool m_loadingSessions = true;
    bool m_loadingRounds = false;
    bool m_openingSession = false;
    // Why the sessions or the rounds could not be read; none while they load or were read.
    std::exception_ptr m_failure;
    QList<NimboWorkerLogSession> m_sessions;
    std::optional<NimboWorkerLogSession> m_selected;
    QList<NimboWorkerLogRound> m_rounds;
    int m_leftWidth;
    // Only the latest load of each kind applies its result.
    quint64 m_sessionsLoad = 0;
    quint64 m_roundsLoad = 0;

    QLabel *m_title;
    IconButton *m_back;
    IconButton *m_refresh;
    QWidget *m_body;
    QWidget *m_left;
    ProgressRing *m_sessionsLoading;
    QLabel *m_noLogs;
    QListWidget *m_list;
    QWidget *m_splitter;
    QWidget *m_right;
    ProgressRing *m_roundsLoading;
    QLabel *m_errorLabel;
    QLabel *m_startHint;
    QLabel *m_pickHint;
    QScrollArea *m_roundsScroll;
    QWidget *m_roundsBar;
    QLabel *m_caption;
    QPushButton *m_openSession;
    ProgressRing *m_opening;
    QVBoxLayout *m_roundCards;
    // The round cards by key (list id, number, time), so a card keeps whether it is open.
    QHash<QString, QWidget *> m_cards;
};

// Opens the viewer over the whole window; completes when it closes.
QCoro::Task<void> showNimboLogViewer(QWidget *from, NimboLogViewerArgs args);

} // namespace vellora
