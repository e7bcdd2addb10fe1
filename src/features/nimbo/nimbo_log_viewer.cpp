/*
 * Lists a Worker's log sessions on the left and the rounds of the chosen one on the right. Two
 * coroutines feed it: reload() reads the list, picks a session and hands over to openSession(),
 * which reads its rounds. Both write their results to members and call render(), which derives the
 * whole screen from those members, so a change of state has to be followed by a render. Each load
 * takes a number from its own counter, and a result whose number is no longer the latest is
 * dropped. Pane widths run separately, through shownLeftWidth() and layoutPanes().
 */
#include "features/nimbo/nimbo_log_viewer.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/method_channel.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_log_labels.h"
#include "features/nimbo/nimbo_log_pane_splitter.h"
#include "features/nimbo/nimbo_log_round_card.h"
#include "features/nimbo/nimbo_texts.h"
#include "ui/button_text.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/progress_ring.h"
#include "ui/readable_markdown.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

using nimbo_log::plainLabel;

namespace {

// Shared by the viewers of this process: a drag writes it, and a new viewer starts from it.
int s_savedLeftWidth = 280;

constexpr MaterialIcon s_refreshIcon{"refresh", 0xe5d5};
constexpr MaterialIcon s_terminalIcon{"terminal", 0xeb8e};
// The subtitle role is what the delegate paints as the second line; the id role ties a row back to
// its session in m_sessions.
constexpr int s_subtitleRole = Qt::UserRole + 1;
constexpr int s_listIdRole = Qt::UserRole + 2;

// Two lines per session: the title (one line, cut, bolder when chosen) over the subtitle.
class SessionDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QFontMetrics title(fontOfSize(option.font, 13));
        const QFontMetrics subtitle(fontOfSize(option.font, 11));
        // The 14 is the 7 pixels of padding above and below that paint() takes off the row. The
        // fonts must match those in paint(), or the lines would not fit.
        return {option.rect.width(), title.height() + subtitle.height() + 14};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const AppPalette &palette = currentAppPalette();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // Paired with restore() at the end, so the fonts and pens set here do not leak into the
        // next row.
        painter->save();
        if (selected)
            painter->fillRect(option.rect, QColor::fromRgba(palette.highlightSoft));
        else if (option.state.testFlag(QStyle::State_MouseOver))
            painter->fillRect(option.rect, QColor::fromRgba(colors::withAlpha(palette.highlightSoft, 0.4)));
        // The weight is set before the metrics are taken, because a bolder title is wider and has
        // to be cut earlier.
        QFont titleFont = fontOfSize(option.font, 13);
        titleFont.setWeight(selected ? QFont::DemiBold : QFont::Medium);
        const QFont subtitleFont = fontOfSize(option.font, 11);
        const QRect area = option.rect.adjusted(12, 7, -10, -7);
        const QFontMetrics titleMetrics(titleFont);
        painter->setFont(titleFont);
        painter->setPen(QColor::fromRgba(palette.ink));
        painter->drawText(
            QRect(area.left(), area.top(), area.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        painter->setFont(subtitleFont);
        painter->setPen(QColor::fromRgba(palette.mutedInk));
        // The rectangle starts right under the title and is taller than what is left of the row;
        // with top alignment only its upper edge matters.
        painter->drawText(QRect(area.left(), area.top() + titleMetrics.height(), area.width(), area.height()),
                          Qt::AlignLeft | Qt::AlignTop, index.data(s_subtitleRole).toString());
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            painter->setPen(QPen(QColor::fromRgba(palette.accent), 1));
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }
};

} // namespace

NimboLogViewer::NimboLogViewer(NimboLogViewerArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_leftWidth(s_savedLeftWidth)
    , m_title(plainLabel(QStringLiteral("nimbo-logs-title"), 16, false))
    , m_back(new IconButton(icons::arrowBack, QString()))
    , m_refresh(new IconButton(s_refreshIcon, QString()))
    , m_body(new QWidget)
    , m_left(new QWidget)
    , m_sessionsLoading(new ProgressRing)
    , m_noLogs(plainLabel(QStringLiteral("nimbo-logs-none"), 13, true))
    , m_list(new QListWidget)
    , m_right(new QWidget)
    , m_roundsLoading(new ProgressRing)
    , m_errorLabel(plainLabel(QStringLiteral("nimbo-logs-error"), 14, false))
    , m_startHint(plainLabel(QStringLiteral("nimbo-logs-start-hint"), 14, true))
    , m_pickHint(plainLabel(QStringLiteral("nimbo-logs-pick-hint"), 14, true))
    , m_roundsScroll(new QScrollArea)
    , m_caption(plainLabel(QStringLiteral("nimbo-logs-caption"), 12, true))
    , m_openSession(new QPushButton)
    , m_opening(new ProgressRing)
    , m_roundCards(new QVBoxLayout)
{
    // The clock is dereferenced two lines below, so the opener has to supply one.
    Q_ASSERT(m_args.clock);
    setObjectName(QStringLiteral("nimbo-log-viewer"));
    // Shared ownership lets a read that is still under way hold the service by its own copy of the
    // pointer.
    m_service = std::make_shared<NimboWorkerService>(*m_args.clock);
    const bool zh = chinese();
    setAutoFillBackground(true);
    const AppPalette &palette = currentAppPalette();
    // The page tone tinted slightly toward the ink.
    const QColor tone = QColor::fromRgba(palette.pageBackground);
    const QColor ink = QColor::fromRgba(palette.ink);
    // Integer blend of 24 parts page tone to 1 part ink: a channel of 250 against an ink of 25
    // gives (6000 + 25) / 25 = 241.
    const auto mix = [](int a, int b) { return (a * 24 + b) / 25; };
    setStyleSheet(
        QStringLiteral("#nimbo-log-viewer { background: %1; }")
            .arg(QColor(mix(tone.red(), ink.red()), mix(tone.green(), ink.green()), mix(tone.blue(), ink.blue()))
                     .name()));

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    m_back->setObjectName(QStringLiteral("nimbo-logs-back"));
    m_back->setToolTipText(zhEn(zh, u"返回", u"Back"));
    m_refresh->setObjectName(QStringLiteral("nimbo-logs-refresh"));
    m_refresh->setToolTipText(zhEn(zh, u"刷新", u"Refresh"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // plainLabel() turns wrapping on; the header stays on one line.
    m_title->setWordWrap(false);
    const QString name = nimboWorkerNameForScreen(m_args.worker.name, zh);
    m_title->setText(zh ? QStringLiteral("「") + name + QStringLiteral("」执行日志")
                        : name + QStringLiteral(" Execution Log"));
    header->addWidget(m_back);
    header->addWidget(m_title, 1);
    header->addWidget(m_refresh);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("nimbo-logs-divider"));

    // Left pane.
    m_left->setObjectName(QStringLiteral("nimbo-logs-list-pane"));
    auto *left = new QVBoxLayout(m_left);
    left->setContentsMargins(0, 0, 0, 0);
    m_sessionsLoading->setObjectName(QStringLiteral("nimbo-logs-sessions-loading"));
    m_sessionsLoading->setSizes(28, 2);
    m_noLogs->setText(zhEn(zh, u"还没有执行日志。", u"No execution logs yet."));
    m_noLogs->setAlignment(Qt::AlignCenter);
    m_list->setObjectName(QStringLiteral("nimbo-logs-sessions"));
    m_list->setAccessibleName(zhEn(zh, u"会话", u"Sessions"));
    m_list->setItemDelegate(new SessionDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the list measure one row and reuse its height, which holds since sizeHint() depends on
    // the font and not on the row's text.
    m_list->setUniformItemSizes(true);
    // Without tracking, the view gets no mouse moves while no button is down, and the delegate's
    // hover fill relies on them.
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    left->addWidget(m_sessionsLoading, 0, Qt::AlignCenter);
    left->addWidget(m_noLogs, 1);
    left->addWidget(m_list, 1);
    // A row carries only the id, so the session is looked up in the current m_sessions.
    // openSession() takes it by value, so its copy stays good when a later reload replaces the
    // list.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const QString id = item->data(s_listIdRole).toString();
        for (const NimboWorkerLogSession &session : std::as_const(m_sessions)) {
            if (session.listId() == id) {
                startDetached(openSession(session), QStringLiteral("Opening a log session"));
                return;
            }
        }
    });
    // What counts as activation depends on the platform and is often a double click or Enter; this
    // makes a single click enough.
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);

    // The splitter only reports distances; dragSplitter() limits and applies them.
    m_splitter =
        new NimboLogPaneSplitter([this](int dx) { dragSplitter(dx); }, zhEn(zh, u"调整列表宽度", u"Resize the list"));

    // Right pane.
    auto *right = new QVBoxLayout(m_right);
    right->setContentsMargins(12, 8, 12, 8);
    m_roundsLoading->setObjectName(QStringLiteral("nimbo-logs-rounds-loading"));
    m_roundsLoading->setSizes(28, 2);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(palette.warning).name()));
    m_startHint->setText(zhEn(zh, u"启动 Worker 并完成任务后，这里会按会话列出日志并解析 JSON 中的 content。",
                              u"Start a Worker and complete a task; logs will be listed here by session with parsed "
                              u"JSON content."));
    m_pickHint->setText(zhEn(zh, u"请选择左侧一个会话。", u"Select a session on the left."));
    for (QLabel *label : {m_errorLabel, m_startHint, m_pickHint})
        label->setAlignment(Qt::AlignCenter);

    auto *rounds = new QWidget;
    rounds->setObjectName(QStringLiteral("nimbo-logs-rounds"));
    auto *roundsColumn = new QVBoxLayout(rounds);
    roundsColumn->setContentsMargins(0, 0, 4, 12);
    roundsColumn->setSpacing(8);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("nimbo-logs-rounds-progress"));
    // An empty range turns the bar into a busy indicator, as the read reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    m_roundsBar = bar;
    roundsColumn->addWidget(bar);
    auto *meta = new QHBoxLayout;
    m_caption->setWordWrap(false);
    m_openSession->setObjectName(QStringLiteral("nimbo-logs-open-session"));
    m_openSession->setText(zhEn(zh, u"打开会话", u"Open Session"));
    m_openSession->setAccessibleName(m_openSession->text());
    m_openSession->setIcon(glyphIcon(s_terminalIcon, 16, QColor::fromRgba(palette.accent)));
    setStyleRole(m_openSession, StyleRole::textButton);
    m_opening->setObjectName(QStringLiteral("nimbo-logs-opening"));
    m_opening->setSizes(14, 2);
    meta->addWidget(m_caption, 1);
    meta->addWidget(m_opening);
    meta->addWidget(m_openSession);
    roundsColumn->addLayout(meta);
    m_roundCards->setSpacing(12);
    roundsColumn->addLayout(m_roundCards);
    roundsColumn->addStretch(1);
    m_roundsScroll->setObjectName(QStringLiteral("nimbo-logs-rounds-scroll"));
    m_roundsScroll->setFrameShape(QFrame::NoFrame);
    m_roundsScroll->setWidgetResizable(true);
    m_roundsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_roundsScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area gets the widget only after its layout is in place, as Qt asks; a layout
    // added later would leave the widget without a proper size.
    m_roundsScroll->setWidget(rounds);
    right->addWidget(m_roundsLoading, 1, Qt::AlignCenter);
    right->addWidget(m_errorLabel, 1);
    right->addWidget(m_startHint, 1);
    right->addWidget(m_pickHint, 1);
    right->addWidget(m_roundsScroll, 1);

    auto *body = new QHBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(m_left);
    body->addWidget(m_splitter);
    // Only the right pane has a stretch, so it takes up whatever the fixed left pane and splitter
    // leave.
    body->addWidget(m_right, 1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(header);
    page->addWidget(divider);
    page->addWidget(m_body, 1);

    connect(m_back, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { startDetached(reload(), QStringLiteral("Reloading the execution logs")); });
    connect(m_openSession, &QPushButton::clicked, this, [this] {
        // m_selected is empty until a session has been chosen, and reload() resets it when the
        // list comes back empty.
        if (m_selected)
            startDetached(openAgentCli(*m_selected), QStringLiteral("Opening an agent session"));
    });
    // These come last because they work on finished widgets: render() uses m_roundsBar, which is
    // set only in the body above. reload() then puts the page into its loading state by itself.
    layoutPanes();
    render();
    startDetached(reload(), QStringLiteral("Loading the execution logs"));
}

NimboLogViewer::~NimboLogViewer() = default;

int NimboLogViewer::savedLeftWidth()
{
    return s_savedLeftWidth;
}

void NimboLogViewer::setSavedLeftWidth(int width)
{
    // Stored as given; the limits are applied in shownLeftWidth() when a viewer uses it.
    s_savedLeftWidth = width;
}

bool NimboLogViewer::chinese() const
{
    return m_args.chinese;
}

MethodChannelRegistry &NimboLogViewer::channels() const
{
    // Without a registry in the args, callers still get a valid reference, to a
    // default-constructed one shared by the viewers.
    static MethodChannelRegistry s_noHost;
    return m_args.channels ? *m_args.channels : s_noHost;
}

// Limits the wished width so that the detail pane keeps kMinDetailWidth where there is room. In a
// narrow body the list's own minimum wins. With minimums of, say, 200 and 300 and a splitter of 8,
// a body of 1000 allows up to 692, while one of 400 leaves 92, which is raised to 200. The inner
// max keeps the bounds in order for a body narrower than the list's minimum, since std::clamp is
// undefined when the lower bound exceeds the upper.
int NimboLogViewer::shownLeftWidth() const
{
    const int available = m_body->width();
    const int largest =
        std::clamp(available - kMinDetailWidth - kSplitterWidth, kMinLeftWidth, std::max(kMinLeftWidth, available));
    return std::clamp(m_leftWidth, kMinLeftWidth, largest);
}

void NimboLogViewer::dragSplitter(int dx)
{
    // Starts from the width on screen and not from m_leftWidth, which may be larger when the
    // window is narrow; otherwise the first steps of a drag would seem to do nothing.
    m_leftWidth = shownLeftWidth() + dx;
    // Reads the new wish back through the limits, so a distance past a limit is dropped and does
    // not pile up.
    m_leftWidth = shownLeftWidth();
    s_savedLeftWidth = m_leftWidth;
    layoutPanes();
}

void NimboLogViewer::layoutPanes()
{
    m_left->setFixedWidth(shownLeftWidth());
}

void NimboLogViewer::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // m_leftWidth is left as it is, so a narrow window squeezes the list only for as long as it is
    // narrow, and widening it brings the chosen width back.
    layoutPanes();
}

// --- Loads ----------------------------------------------------------------------------------

QCoro::Task<void> NimboLogViewer::reload()
{
    // The number marks this load as the latest one. The check after the await compares it with the
    // counter, which a newer reload() will have raised.
    const quint64 load = ++m_sessionsLoad;
    m_loadingSessions = true;
    m_failure = nullptr;
    render();
    // The worker and the service are copied into locals and captured by value, so the reading
    // lambda does not reach through this page.
    const NimboWorker worker = m_args.worker;
    const std::shared_ptr<NimboWorkerService> service = m_service;
    const NimboWorkspaceAccess access(channels(), worker.id);
    QCoro::Task<TaskOutcome<QList<NimboWorkerLogSession>>> listing =
        whileAlive(this, outcomeOf(access.run<QList<NimboWorkerLogSession>>(
                             [service, worker](QString path) -> QCoro::Task<QList<NimboWorkerLogSession>> {
                                 QCoro::Task<QList<NimboWorkerLogSession>> reading =
                                     service->listWorkerLogSessions(path, worker.agentProvider, worker.systemPrompt);
                                 co_return co_await std::move(reading);
                             })));
    const TaskOutcome<QList<NimboWorkerLogSession>> listed = co_await std::move(listing);
    // A newer reload() owns the loading flag and the list now, so this one leaves without touching
    // either.
    if (load != m_sessionsLoad)
        co_return;
    m_loadingSessions = false;
    if (listed.failed()) {
        // The list and the shown session stay as they were.
        m_failure = listed.error;
        render();
        co_return;
    }
    m_sessions = *listed.value;
    // With no sessions there is nothing to select; clearing the rounds as well lets renderDetail()
    // fall through to the start hint.
    if (m_sessions.isEmpty()) {
        m_selected.reset();
        m_rounds.clear();
        render();
        co_return;
    }
    // The first session is the default. A selection from before is found again by id and replaced
    // by its fresh copy: with "b" selected, a new list of a, b, c opens the new b, and a list of
    // a, c opens a.
    NimboWorkerLogSession chosen = m_sessions.constFirst();
    if (m_selected) {
        const QString previous = m_selected->listId();
        for (const NimboWorkerLogSession &session : std::as_const(m_sessions)) {
            if (session.listId() == previous) {
                chosen = session;
                break;
            }
        }
    }
    // No render() is needed in between, since openSession() renders before its first await and so
    // shows the new list too.
    QCoro::Task<void> opening = openSession(chosen);
    co_await std::move(opening);
}

QCoro::Task<void> NimboLogViewer::openSession(NimboWorkerLogSession session)
{
    // Counted apart from the session list, so a click on another session overtakes a running read
    // without cancelling a reload.
    const quint64 load = ++m_roundsLoad;
    m_selected = session;
    m_loadingRounds = true;
    // m_rounds is not cleared here: rounds already held stay on view under the thin progress bar
    // until the read ends, instead of giving way to the ring.
    m_failure = nullptr;
    render();
    // The workspace path passed to the lambda is not used, as readSessionRounds() works from the
    // session alone; the read still goes through the Worker's workspace access.
    const std::shared_ptr<NimboWorkerService> service = m_service;
    const NimboWorkspaceAccess access(channels(), m_args.worker.id);
    QCoro::Task<TaskOutcome<QList<NimboWorkerLogRound>>> reading =
        whileAlive(this, outcomeOf(access.run<QList<NimboWorkerLogRound>>(
                             [service, session](QString) -> QCoro::Task<QList<NimboWorkerLogRound>> {
                                 QCoro::Task<QList<NimboWorkerLogRound>> inner = service->readSessionRounds(session);
                                 co_return co_await std::move(inner);
                             })));
    const TaskOutcome<QList<NimboWorkerLogRound>> read = co_await std::move(reading);
    // A later choice (or a later load of the same one) has taken the pane over.
    if (load != m_roundsLoad)
        co_return;
    m_loadingRounds = false;
    if (read.failed()) {
        // Cleared because renderDetail() shows an error only when no rounds are held.
        m_rounds.clear();
        m_failure = read.error;
    } else {
        m_rounds = *read.value;
    }
    render();
}

QCoro::Task<void> NimboLogViewer::openAgentCli(NimboWorkerLogSession session)
{
    // One opening at a time. The flag also disables the button and shows the small ring, which is
    // why both changes of it are followed by a render().
    if (m_openingSession)
        co_return;
    m_openingSession = true;
    render();
    // The session's own provider comes first, since it may differ from the one the Worker is set
    // to now.
    const NimboAgentProvider provider = session.provider.value_or(m_args.worker.agentProvider);
    QCoro::Task<TaskOutcome<void>> opening = whileAlive(
        this,
        outcomeOf(openAgentSessionInWorkspace(channels(), m_args.worker.id, provider, session.sessionId, chinese())));
    const TaskOutcome<void> opened = co_await std::move(opening);
    m_openingSession = false;
    // Reported in a snack bar and not through m_failure, which belongs to the loads; the rounds
    // stay as they are.
    if (opened.failed())
        showSnackBar(nimboFailureText(chinese(), opened.error), {.persistent = false});
    render();
}

// --- Texts ----------------------------------------------------------------------------------

QString NimboLogViewer::titleFor(const NimboWorkerLogSession &session, bool chinese)
{
    // Takes the first text that is not blank: the title, the first file's task id, the shortened
    // session id, and at last the file name. A session with neither id nor files gets an empty
    // title.
    const QString title = trimText(session.title().value_or(QString()));
    if (!title.isEmpty())
        return title;
    const NimboWorkerLogFile *oldest = session.files.isEmpty() ? nullptr : &session.files.constFirst();
    const QString taskId = oldest ? trimText(oldest->taskId.value_or(QString())) : QString();
    if (!taskId.isEmpty())
        return taskId;
    if (!session.sessionId.isEmpty()) {
        // Ids over 14 characters are cut there: "0123456789abcdefgh" becomes "Session
        // 0123456789abcd…".
        const QString id = session.sessionId.size() > 14 ? session.sessionId.first(14) + u'…' : session.sessionId;
        return zhEn(chinese, u"会话 ", u"Session ") + id;
    }
    return oldest ? oldest->fileName : QString();
}

QString NimboLogViewer::subtitleFor(const NimboWorkerLogSession &session, bool chinese)
{
    const QString time = formatTime(session.modifiedAt());
    // The count is that of the session's files. Three files give "3 rounds · " and the time; with
    // one or none the time stands alone.
    if (session.files.size() < 2)
        return time;
    return QString::number(session.files.size()) + zhEn(chinese, u" 轮 · ", u" rounds · ") + time;
}

// Joins the parts that are present, for example "Fix login · b.log · s1 · 3 rounds". Missing ones
// are skipped, so no stray separators appear.
QString NimboLogViewer::metaCaption(const NimboWorkerLogSession &session, qsizetype roundCount, bool chinese)
{
    QStringList parts;
    const QString title = trimText(session.title().value_or(QString()));
    if (!title.isEmpty())
        parts.append(title);
    QStringList names;
    for (const NimboWorkerLogFile &file : session.files) {
        // A repeated name keeps its first place, and the last distinct one is shown: a.log, b.log,
        // a.log gives b.log.
        if (!trimText(file.fileName).isEmpty() && !names.contains(file.fileName))
            names.append(file.fileName);
    }
    if (!names.isEmpty())
        parts.append(names.constLast());
    const QString id = trimText(session.sessionId);
    if (!id.isEmpty())
        parts.append(id);
    // A single round is not worth a count, and zero is left out the same way.
    if (roundCount > 1)
        parts.append(QString::number(roundCount) + zhEn(chinese, u" 轮", u" rounds"));
    return parts.join(QStringLiteral(" · "));
}

QString NimboLogViewer::formatTime(const DateTime &time)
{
    // Converted to local time and shown without a year; the round cards use the same format.
    return time.toQDateTime().toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

// --- Rendering ------------------------------------------------------------------------------

void NimboLogViewer::render()
{
    // Bars a second reload by the button while one is running; the end of the latest load turns it
    // on again.
    m_refresh->setEnabled(!m_loadingSessions);
    renderSessions();
    renderDetail();
}

void NimboLogViewer::renderSessions()
{
    const bool zh = chinese();
    // The three conditions exclude each other, so exactly one of ring, empty note and list is
    // visible.
    m_sessionsLoading->setVisible(m_loadingSessions);
    m_noLogs->setVisible(!m_loadingSessions && m_sessions.isEmpty());
    m_list->setVisible(!m_loadingSessions && !m_sessions.isEmpty());
    // Rows are made again only when the list changed; the choice is marked in place.
    QStringList shown;
    // The ids are read back from the rows themselves, so no second record of what is shown has to
    // be kept in step.
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->data(s_listIdRole).toString());
    QStringList wanted;
    for (const NimboWorkerLogSession &session : std::as_const(m_sessions))
        wanted.append(session.listId());
    if (shown != wanted) {
        m_list->clear();
        for (const NimboWorkerLogSession &session : std::as_const(m_sessions)) {
            auto *item = new QListWidgetItem(titleFor(session, zh));
            const QString subtitle = subtitleFor(session, zh);
            item->setData(s_subtitleRole, subtitle);
            item->setData(s_listIdRole, session.listId());
            // The subtitle is drawn by the delegate from its own role, so a screen reader would
            // miss it without this text.
            item->setData(Qt::AccessibleTextRole, titleFor(session, zh) + QStringLiteral(", ") + subtitle);
            item->setToolTip(plainToolTipText(titleFor(session, zh)));
            m_list->addItem(item);
        }
    }
    const QString selected = m_selected ? m_selected->listId() : QString();
    // The index is -1 when the selected session is not in the list, and the current row is then
    // left alone.
    const int row = static_cast<int>(wanted.indexOf(selected));
    if (row >= 0 && m_list->currentRow() != row) {
        // The mark follows the state here, so the list's signals are held back and it does not
        // pass for a choice by the user.
        const QSignalBlocker quiet(m_list);
        m_list->setCurrentRow(row);
    }
}

void NimboLogViewer::renderDetail()
{
    const bool zh = chinese();
    const bool held = !m_rounds.isEmpty();
    // The order decides. Held rounds keep both the ring and an error away, so a failed refresh
    // leaves them readable. The start hint needs a finished, empty listing; while the very first
    // listing runs, nothing is selected and the pick hint shows.
    enum class Shown { loading, error, startHint, rounds, pickHint } shown = Shown::pickHint;
    if (m_loadingRounds && !held)
        shown = Shown::loading;
    else if (m_failure && !held)
        shown = Shown::error;
    else if (!m_loadingSessions && m_sessions.isEmpty())
        shown = Shown::startHint;
    else if (m_selected && held)
        shown = Shown::rounds;
    m_roundsLoading->setVisible(shown == Shown::loading);
    m_errorLabel->setVisible(shown == Shown::error);
    m_errorLabel->setText(m_failure ? nimboFailureText(zh, m_failure) : QString());
    m_startHint->setVisible(shown == Shown::startHint);
    m_pickHint->setVisible(shown == Shown::pickHint);
    m_roundsScroll->setVisible(shown == Shown::rounds);
    // The cards are left untouched while hidden, so they can be taken up again when rounds are
    // next shown. Below this point m_selected is set and m_rounds is not empty.
    if (shown != Shown::rounds)
        return;

    m_roundsBar->setVisible(m_loadingRounds);
    m_caption->setText(metaCaption(*m_selected, m_rounds.size(), zh));
    setPlainToolTip(m_caption, m_caption->text());
    // The agent's session can only be opened by its id, so a session without one has the button
    // disabled.
    m_openSession->setEnabled(!m_openingSession && !trimText(m_selected->sessionId).isEmpty());
    m_opening->setVisible(m_openingSession);

    // Cards are kept by key, so one the user opened stays open across a refresh.
    const QString listId = m_selected->listId();
    QHash<QString, QWidget *> kept;
    for (qsizetype i = 0; i < m_rounds.size(); ++i) {
        const NimboWorkerLogRound &round = m_rounds.at(i);
        // Session, round number and time in milliseconds make the key: round 2 at 5000 ms in
        // session "s1" is "s1-2-5000". A round with another time therefore gets a new card.
        const QString key = listId + u'-' + QString::number(round.number) + u'-'
                            + QString::number(round.time.toQDateTime().toMSecsSinceEpoch());
        // take() removes the card from m_cards, so what remains after the loop are the cards no
        // longer wanted. The cast holds because only NimboLogRoundCard objects are put into this
        // map.
        auto *card = static_cast<NimboLogRoundCard *>(m_cards.take(key));
        // A new card starts open only for the last round. A kept card is not asked, so the user's
        // choice stands.
        if (!card)
            card = new NimboLogRoundCard(key, i == m_rounds.size() - 1);
        card->display(round, zh);
        kept.insert(key, card);
        // Inserting a widget the layout already holds moves it, so kept cards end up in the order
        // of m_rounds. The layout also gives a new card its parent.
        m_roundCards->insertWidget(static_cast<int>(i), card);
    }
    // Deleting a card also takes it out of the layout. This must come before the assignment, which
    // would lose the pointers to these leftovers.
    qDeleteAll(m_cards);
    m_cards = kept;
}

QCoro::Task<void> showNimboLogViewer(QWidget *from, NimboLogViewerArgs args)
{
    // The language comes from the opening widget and replaces whatever the caller put into the
    // args.
    args.chinese = kitChinese(from);
    // The viewer returns no value, hence the monostate; the task finishes when the sheet's own
    // task does.
    QCoro::Task<std::optional<std::monostate>> showing =
        showFullscreenBottomSheet<std::monostate>(from, new NimboLogViewer(std::move(args)));
    co_await std::move(showing);
}

} // namespace vellora
