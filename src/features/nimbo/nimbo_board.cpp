/*
 * Gives the to-do list page its Nimbo board: grouped rows with collapsible headers, Worker tags on
 * the cards, and the actions behind them. boardRows sorts the to-dos and records what each header
 * shows; createBoardRow and updateBoardRow then look that record up by row key. Most card actions
 * start a coroutine that waits for a dialog or an operation on behalf of the page and ends with a
 * short note. The Worker button follows the registry on its own, and nimboBoardHooks wraps it all
 * in a factory for pages.
 */
#include "features/nimbo/nimbo_board.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/enum_names.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/nimbo/nimbo_agent_provider.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "domain/todo/nimbo_execution_status.h"
#include "features/nimbo/nimbo_note_dialog.h"
#include "features/nimbo/nimbo_reassign_sheet.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "l10n/localization_scope.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QPainter>
#include <QSet>

namespace vellora {

namespace {

constexpr MaterialIcon s_devicesIcon{"devices_other", 0xe337};
constexpr qsizetype s_tagUnits = 8;
constexpr int s_headerRow = 1;
// Keeps header keys apart from card keys, which are bare to-do ids, and doubles as the start of
// the header's object name.
const QString s_headerKey = QStringLiteral("nimbo-group-header-");

// The ids of the Workers online now; an enabled Worker is available exactly while it is online.
QSet<QString> onlineWorkerIds(const NimboWorkerRegistry &settings)
{
    QSet<QString> ids;
    for (const NimboWorker &worker : settings.availableNimboWorkers())
        ids.insert(worker.id);
    return ids;
}

// The label comes from the to-do itself, so it survives the removal of the Worker; the dot and its
// tool tip depend on the registry. The online set is passed in so that a whole list needs one
// query.
TodoCardWorkerTag workerTag(const Todo &todo, const NimboWorkerRegistry &settings, const QSet<QString> &online,
                            bool chinese)
{
    TodoCardWorkerTag tag;
    const QString id = trimText(todo.nimboTargetWorkerId.value_or(QString()));
    if (id.isEmpty()) {
        tag.label = zhEn(chinese, u"未指派", u"Unassigned");
        tag.toolTip = zhEn(chinese, u"目标 Worker", u"Target Worker");
        return tag;
    }
    const QString name = trimText(todo.nimboTargetWorkerName.value_or(QString()));
    const QString label = name.isEmpty() ? id : nimboWorkerNameForScreen(name, chinese);
    // Counted in UTF-16 units: a label of 8 stays whole, while "workshop-mac" with 12 becomes
    // "workshop…".
    tag.label = label.size() > s_tagUnits ? cutUtf16(label, s_tagUnits) + QStringLiteral("…") : label;
    const std::optional<NimboWorker> worker = settings.nimboWorkerById(id);
    if (!worker || !worker->enabled) {
        tag.dot = TodoCardWorkerTag::Dot::unavailable;
        tag.toolTip = zhEn(chinese, u"Worker 不可用，点按改派", u"Worker unavailable — tap to reassign");
    } else {
        tag.dot = online.contains(id) ? TodoCardWorkerTag::Dot::online : TodoCardWorkerTag::Dot::offline;
        tag.toolTip = zhEn(chinese, u"目标 Worker", u"Target Worker");
    }
    // Both parts are needed: a request time left on a to-do that no longer runs must not show as
    // pending.
    tag.interruptPending = todo.nimboExecutionStatus == u"running" && todo.nimboInterruptRequestedAt.has_value();
    return tag;
}

QString quoted(bool chinese, const QString &name)
{
    return chinese ? QStringLiteral("「") + name + QStringLiteral("」") : u'"' + name + u'"';
}

// "已移到「待派发」" / "Moved to "To dispatch"".
QString movedTo(bool chinese, const QString &place)
{
    return zhEn(chinese, u"已移到", u"Moved to ") + quoted(chinese, place);
}

// The root's yes or no; a failure counts as no (the handlers say "please retry" either way).
QCoro::Task<bool> answerOf(QCoro::Task<bool> task)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        co_return false;
    }
}

// A group's header row: the title, the count and the collapse button.
class NimboGroupHeader final : public QWidget
{
public:
    NimboGroupHeader(NimboQueueGroup group, int height, std::function<void()> onToggle)
        : m_title(new QLabel(this))
        , m_count(new QLabel(this))
        , m_collapse(new IconButton(icons::expandLess, QString(), this))
    {
        setObjectName(s_headerKey + nimboQueueGroupName(group));
        setFixedHeight(height);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(8);
        m_title->setObjectName(QStringLiteral("nimbo-group-title"));
        m_title->setTextFormat(Qt::PlainText);
        QFont titleFont = fontOfSize(font(), 14);
        titleFont.setWeight(QFont::DemiBold);
        m_title->setFont(titleFont);
        m_count->setObjectName(QStringLiteral("nimbo-group-count"));
        m_count->setTextFormat(Qt::PlainText);
        m_count->setFont(fontOfSize(font(), 12));
        setStyleRole(m_count, StyleRole::muted);
        m_collapse->setObjectName(QStringLiteral("nimbo-group-collapse-") + nimboQueueGroupName(group));
        m_collapse->setSizes(36, 22);
        QObject::connect(m_collapse, &QAbstractButton::clicked, this, std::move(onToggle));
        row->addWidget(m_title, 0);
        row->addWidget(m_count, 0);
        row->addStretch(1);
        row->addWidget(m_collapse);
    }

    // Hides QWidget::show() and doesn't make the row visible: it fills in what the header says.
    // The count is set before elide(), which measures it.
    void show(const QString &title, qsizetype count, bool collapsed, bool chinese)
    {
        m_fullTitle = title;
        m_count->setText(QString::number(count));
        m_collapse->setGlyph(collapsed ? icons::expandMore : icons::expandLess);
        m_collapse->setToolTipText(collapsed ? zhEn(chinese, u"展开分组", u"Expand group")
                                             : zhEn(chinese, u"折叠分组", u"Collapse group"));
        setAccessibleName(title);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // A header 300 wide with a count label of 10 leaves the title 226; at 100 wide the sum is
        // 26, and the floor of 40 applies.
        const int room = std::max(40, width() - m_count->sizeHint().width() - 64);
        // Cut from m_fullTitle, not from the label's own text, so a title shortened in a narrow
        // page comes back when the page widens.
        m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, room));
        m_title->setMaximumWidth(room);
    }

    QLabel *m_title;
    QLabel *m_count;
    IconButton *m_collapse;
    QString m_fullTitle;
};

class NimboBoardHooks final : public TodoListNimboHooks
{
public:
    NimboBoardHooks(TodoListPageHost &page, NimboBoardServices services)
        : m_page(page)
        , m_services(std::move(services))
    {
        Q_ASSERT(m_services.clock);
    }

    // Sorts the to-dos into groups, then lays them out as one flat list: a header, its cards, the
    // next header. Two to-dos in an open group and one in a collapsed group give four rows: a
    // header with two cards, and a header alone. It also refills m_headers, so it has to run
    // before createBoardRow or updateBoardRow can find a header.
    QList<TodoListBoardRow> boardRows(const TodoSnapshot &active, const TodoSnapshot &completed) override
    {
        // Indexed by the enum's value, so each group a to-do can get must have a value below the
        // size of kNimboBoardGroups. The order on screen comes from that list instead.
        std::array<QList<TodoSnapshot::Item>, kNimboBoardGroups.size()> groups;
        // Active ones go first, so in a group fed from both lists the completed ones come last;
        // otherwise the given order stands.
        for (const TodoSnapshot *part : {&active, &completed}) {
            for (const TodoSnapshot::Item &todo : part->items())
                groups[static_cast<size_t>(nimboBoardGroupOf(*todo))].append(todo);
        }
        const bool zh = chinese();
        const SettingsController &settings = m_page.settingsController();
        const QSet<QString> online = onlineWorkerIds(settings.workers());
        m_headers.clear();
        QList<TodoListBoardRow> rows;
        rows.reserve(active.size() + completed.size() + qsizetype(kNimboBoardGroups.size()));
        for (const NimboQueueGroup group : kNimboBoardGroups) {
            const QList<TodoSnapshot::Item> &todos = groups[static_cast<size_t>(group)];
            // An empty group has no header, but a collapsed one keeps its name in m_collapsed, so
            // it returns collapsed when a to-do enters it again.
            if (todos.isEmpty())
                continue;
            const QString name = nimboQueueGroupName(group);
            const bool collapsed = m_collapsed.contains(name);
            const Header header{.group = group, .count = todos.size(), .collapsed = collapsed};
            m_headers.insert(s_headerKey + name, header);
            TodoListBoardRow headerRow;
            // The revision is hashed from the count, the collapsed flag and the language, which
            // are what can change in a header. Anything new that updateBoardRow shows belongs in
            // the hash too. The first header has no gap above it, later ones 12.
            headerRow.item = {.key = s_headerKey + name,
                              .type = s_headerRow,
                              .revision = qHashMulti(0, header.count, collapsed, zh),
                              .gapBefore = rows.isEmpty() ? 0 : 12};
            rows.append(std::move(headerRow));
            if (collapsed)
                continue;
            for (const TodoSnapshot::Item &todo : todos) {
                TodoListBoardRow card;
                card.item.key = todo->id;
                card.todo = todo;
                card.card.dimmed = todo->status == TodoStatus::completed;
                card.card.workerTag = workerTag(*todo, settings.workers(), online, zh);
                rows.append(std::move(card));
            }
        }
        return rows;
    }

    // An unknown key gets a blank widget, so the caller receives a widget in either case. The
    // header's height is chosen here and isn't changed by updateBoardRow.
    QWidget *createBoardRow(const KeyedItem &item, QWidget *parent) override
    {
        const auto found = m_headers.constFind(item.key);
        if (found == m_headers.cend())
            return new QWidget(parent);
        const QString name = nimboQueueGroupName(found->group);
        QPointer<QWidget> page(m_page.context());
        // The lambda keeps its own copy of the name, since found points into m_headers, which the
        // next boardRows clears. The page owns the hooks, so while the page lives, this is valid
        // too.
        auto *header = new NimboGroupHeader(found->group, m_page.isEmbedded() ? 36 : 48, [this, page, name] {
            if (!page)
                return;
            // remove() is true when the name was there, which expands the group; otherwise the
            // name goes in and the group collapses. The set changes first, so the refresh works
            // from the new state.
            if (!m_collapsed.remove(name))
                m_collapsed.insert(name);
            m_page.refresh();
        });
        header->setParent(parent);
        updateBoardRow(header, item);
        return header;
    }

    void updateBoardRow(QWidget *widget, const KeyedItem &item) override
    {
        const auto found = m_headers.constFind(item.key);
        // The cast gives null for the blank widget made for an unknown key. It is a dynamic_cast
        // because the header has no Q_OBJECT, which qobject_cast needs.
        auto *header = dynamic_cast<NimboGroupHeader *>(widget);
        if (found == m_headers.cend() || !header)
            return;
        const bool zh = chinese();
        header->show(nimboQueueGroupTitle(found->group, zh), found->count, found->collapsed, zh);
    }

    QWidget *createWorkerButton(QWidget *parent) override
    {
        auto *button =
            new NimboWorkerEntryButton(m_page.settingsController().workers(), m_services.localization, parent);
        const auto open = m_services.openSettings;
        QObject::connect(button, &QAbstractButton::clicked, button, [open, button] {
            if (open)
                open(ActionContext(button));
        });
        return button;
    }

    // The coroutine takes the to-do by value, because the caller's reference may be gone after the
    // first wait. The same holds for the other handlers that start one.
    void queueExecution(const Todo &todo) override
    {
        startDetached(queue(todo), QStringLiteral("Queueing a Nimbo to-do from its card"));
    }

    // Runs at once, without a wait. If the controller declines, no note appears; on success the
    // note names the way it resumes, such as Moved to "Continue".
    void resumeAfterInterrupt(const Todo &todo, bool continueSession) override
    {
        const Todo stored = storedOr(todo);
        if (!m_page.todoController().requeueNimboTodo(stored, continueSession))
            return;
        const bool zh = chinese();
        showSnack(
            movedTo(zh, continueSession ? zhEn(zh, u"继续执行", u"Continue") : zhEn(zh, u"重新排队", u"Requeue")));
    }

    void promptSteer(const Todo &todo) override
    {
        startDetached(steer(todo), QStringLiteral("Adding a note to a running Nimbo to-do"));
    }

    void requestInterrupt(const Todo &todo) override
    {
        startDetached(interrupt(todo), QStringLiteral("Interrupting a Nimbo run"));
    }

    void stopQueue(const Todo &todo) override
    {
        startDetached(stop(todo), QStringLiteral("Stopping a queued Nimbo to-do"));
    }

    void showReport(const Todo &todo) override
    {
        if (m_services.openReport)
            m_services.openReport(ActionContext(m_page.context()), todo, {});
    }

    void openWorkerReassign(const Todo &todo) override
    {
        startDetached(reassign(todo), QStringLiteral("Reassigning a Nimbo to-do"));
    }

private:
    // What a header row shows. The KeyedItem handed to createBoardRow and updateBoardRow doesn't
    // carry these values, so they are kept here under its key.
    struct Header
    {
        NimboQueueGroup group = NimboQueueGroup::pending;
        qsizetype count = 0;
        bool collapsed = false;
    };

    // The coroutines ask again after their waits, since the language can change while a dialog is
    // open.
    bool chinese() const
    {
        return m_services.localization ? m_services.localization->isChinese() : kitChinese(m_page.context());
    }

    // The card's copy may be older than the controller's, so the stored one is preferred; a to-do
    // the controller no longer has is used as passed.
    Todo storedOr(const Todo &todo) const { return m_page.todoController().todoById(todo.id).value_or(todo); }

    // A passing note on the page; nothing once the page is gone.
    void showSnack(const QString &text)
    {
        if (QWidget *page = m_page.context())
            showSnackBar(page, text);
    }

    // Each coroutine below keeps what it needs before it waits and waits on behalf of the page
    // (which owns the hooks): once the page is gone, nothing after the wait runs.

    QCoro::Task<void> queue(Todo todo)
    {
        // First the chooser, then the queue operation, then at most one note. outcomeOf hands
        // success or failure back as a value, so trouble in either step ends in the same branch
        // below.
        QWidget *page = m_page.context();
        const auto queueTask = m_page.nimboOperations().queueTask;
        SettingsController &settings = m_page.settingsController();
        QCoro::Task<TaskOutcome<QueueWorkerChoice>> choosing =
            whileAlive(page, outcomeOf(chooseNimboWorkerForQueue(page, settings.workers(), *m_services.clock)));
        const TaskOutcome<QueueWorkerChoice> choice = co_await std::move(choosing);
        // Cancelling is a decision, not a failure, so it ends without a note. failed() is tested
        // first, because a failed choice may have no value to read.
        if (!choice.failed() && choice.value->kind == QueueWorkerChoice::Kind::cancelled)
            co_return;
        bool failed = choice.failed() || !queueTask;
        std::optional<QString> answer;
        if (!failed) {
            QCoro::Task<TaskOutcome<QString>> queuing =
                whileAlive(page, outcomeOf(queueTask(todo, choice.value->worker)));
            const TaskOutcome<QString> queued = co_await std::move(queuing);
            failed = queued.failed();
            answer = queued.value;
        }
        // An empty answer to a successful call shows nothing; a filled one is worded by
        // nimboQueueResultText.
        const bool zh = chinese();
        if (failed)
            showSnack(zhEn(zh, u"加入队列失败，请稍后重试。", u"Failed to add to the queue. Please try again."));
        else if (answer && !answer->isEmpty())
            showSnack(nimboQueueResultText(zh, *answer, nimboNameOf(zh, settings.nimboPreferences())));
    }

    QCoro::Task<void> stop(Todo todo)
    {
        QWidget *page = m_page.context();
        const Todo stored = storedOr(todo);
        const auto stopQueued = m_page.nimboOperations().stopQueuedTask;
        bool stopped = false;
        // The page's own operation has priority; the controller is called directly when there is
        // none. interrupt and reassign choose the same way.
        if (stopQueued) {
            QCoro::Task<bool> stopping = whileAlive(page, answerOf(stopQueued(stored)));
            stopped = co_await std::move(stopping);
        } else {
            stopped = m_page.todoController().stopNimboQueue(stored);
        }
        const bool zh = chinese();
        showSnack(stopped ? movedTo(zh, nimboQueueGroupTitle(NimboQueueGroup::pending, zh))
                          : zhEn(zh, u"停止排队失败，请稍后重试", u"Could not stop queueing. Please retry."));
    }

    QCoro::Task<void> interrupt(Todo todo)
    {
        QWidget *page = m_page.context();
        const auto requestInterrupt = m_page.nimboOperations().requestInterrupt;
        bool requested = false;
        if (requestInterrupt) {
            QCoro::Task<bool> requesting = whileAlive(page, answerOf(requestInterrupt(todo)));
            requested = co_await std::move(requesting);
        } else {
            requested = m_page.todoController().requestNimboInterrupt(todo);
        }
        // A yes means that the request is out, not that the run has ended; workerTag marks the
        // card as pending while the to-do is still running and has a request time.
        const bool zh = chinese();
        showSnack(requested ? zhEn(zh, u"已请求中断本次执行，等待 Worker 响应",
                                   u"Interrupt requested; waiting for the Worker to respond")
                            : zhEn(zh, u"中断请求发送失败，请稍后重试",
                                   u"Could not send the interrupt request. Please retry."));
    }

    QCoro::Task<void> steer(Todo todo)
    {
        QWidget *page = m_page.context();
        const auto steerTask = m_page.nimboOperations().steerTask;
        // Unlike stop and interrupt, this has no path through the controller, so without the
        // operation the dialog isn't even opened.
        if (!steerTask || !page)
            co_return;
        QCoro::Task<std::optional<QString>> asking = whileAlive(
            page,
            showNimboNoteDialog(page, zhEn(chinese(), u"给正在执行的任务补一句", u"Add a note to the running task")));
        const std::optional<QString> typed = co_await std::move(asking);
        // A closed dialog and a note of blanks both become empty here and send nothing; other
        // notes go out without their outer spaces.
        const QString note = trimText(typed.value_or(QString()));
        if (note.isEmpty())
            co_return;
        QCoro::Task<bool> sending = whileAlive(page, answerOf(steerTask(todo, note)));
        const bool sent = co_await std::move(sending);
        const bool zh = chinese();
        showSnack(sent ? zhEn(zh, u"已发送补充说明", u"Note sent")
                       : zhEn(zh, u"补充说明发送失败，请稍后重试", u"Could not send the note. Please retry."));
    }

    QCoro::Task<void> reassign(Todo todo)
    {
        QWidget *page = m_page.context();
        if (!page)
            co_return;
        const Todo stored = storedOr(todo);
        SettingsController &settings = m_page.settingsController();
        bool zh = chinese();
        const QList<NimboWorker> enabled = settings.enabledNimboWorkers();
        if (enabled.isEmpty()) {
            showSnack(zhEn(zh, u"还没有可用的 Worker，先添加一台", u"No Worker available yet — add one first"));
            co_return;
        }
        // The state from before the sheet opens. candidates holds copies, so the choice can be
        // matched even if the registry changes meanwhile. Offline Workers are offered too, marked
        // as such.
        const QSet<QString> online = onlineWorkerIds(settings.workers());
        QList<NimboReassignCandidate> candidates;
        for (const NimboWorker &worker : enabled)
            candidates.append({.worker = worker, .online = online.contains(worker.id)});
        const QString current = trimText(stored.nimboTargetWorkerId.value_or(QString()));
        QCoro::Task<std::optional<QString>> choosing =
            whileAlive(page, showNimboReassignSheet(page, candidates, current, zh));
        const std::optional<QString> chosenId = co_await std::move(choosing);
        if (!chosenId)
            co_return;
        const auto chosen = std::find_if(candidates.cbegin(), candidates.cend(),
                                         [&](const NimboReassignCandidate &c) { return c.worker.id == *chosenId; });
        if (chosen == candidates.cend())
            co_return;
        const NimboWorker worker = chosen->worker;
        const auto reassignWorker = m_page.nimboOperations().reassignWorker;
        bool reassigned = false;
        if (reassignWorker) {
            QCoro::Task<bool> reassigning = whileAlive(page, answerOf(reassignWorker(stored, worker)));
            reassigned = co_await std::move(reassigning);
        } else {
            reassigned =
                m_page.todoController().reassignNimboWorker(stored, {.workerId = worker.id,
                                                                     .workerName = worker.name,
                                                                     .deviceId = worker.homeDeviceId,
                                                                     .agentProvider = enumName(worker.agentProvider)});
        }
        // Say what happened: another Worker starts the to-do afresh from "To dispatch".
        zh = chinese();
        if (!reassigned) {
            showSnack(zhEn(zh, u"改派失败，请稍后重试", u"Could not reassign. Please retry."));
            co_return;
        }
        QString text = zhEn(zh, u"已改派到", u"Reassigned to ") + quoted(zh, nimboWorkerNameForScreen(worker.name, zh));
        // Compared with the id from before the change. Picking the Worker it already had ends the
        // note at the name; going from w1 to w2, shown as Studio, gives: Reassigned to "Studio";
        // moved to "To dispatch".
        if (worker.id != current) {
            text +=
                zhEn(zh, u"，已移到", u"; moved to ") + quoted(zh, nimboQueueGroupTitle(NimboQueueGroup::pending, zh));
        }
        showSnack(text);
    }

    TodoListPageHost &m_page;
    NimboBoardServices m_services;
    // Collapsed groups by name, for the life of the page.
    QSet<QString> m_collapsed;
    QHash<QString, Header> m_headers;
};

} // namespace

// Identifiers, not display texts: they key m_collapsed and the header rows, so they have to be
// distinct and independent of the language. The last return covers a value outside the enum.
QString nimboQueueGroupName(NimboQueueGroup group)
{
    switch (group) {
    case NimboQueueGroup::pending:
        return QStringLiteral("pending");
    case NimboQueueGroup::queued:
        return QStringLiteral("queued");
    case NimboQueueGroup::running:
        return QStringLiteral("running");
    case NimboQueueGroup::needsAttention:
        return QStringLiteral("needsAttention");
    case NimboQueueGroup::review:
        return QStringLiteral("review");
    case NimboQueueGroup::completed:
        return QStringLiteral("completed");
    }
    return QStringLiteral("pending");
}

QString nimboQueueGroupTitle(NimboQueueGroup group, bool chinese)
{
    switch (group) {
    case NimboQueueGroup::pending:
        return zhEn(chinese, u"待派发", u"To dispatch");
    case NimboQueueGroup::queued:
        return zhEn(chinese, u"排队中", u"Queued");
    case NimboQueueGroup::running:
        return zhEn(chinese, u"执行中", u"Running");
    case NimboQueueGroup::needsAttention:
        return zhEn(chinese, u"待处理", u"Needs attention");
    case NimboQueueGroup::review:
        return zhEn(chinese, u"待验收", u"Awaiting review");
    case NimboQueueGroup::completed:
        return zhEn(chinese, u"已完成", u"Done");
    }
    return {};
}

// Two separate facts decide: how far the agent got, and whether the to-do itself is completed. An
// agent can be done with a to-do that is still open.
NimboQueueGroup nimboBoardGroupOf(const Todo &todo)
{
    return nimboQueueGroupFor(nimboExecutionStatusFromRaw(todo.nimboExecutionStatus),
                              todo.status == TodoStatus::completed);
}

TodoCardWorkerTag nimboWorkerTagFor(const Todo &todo, const NimboWorkerRegistry &settings, bool chinese)
{
    return workerTag(todo, settings, onlineWorkerIds(settings), chinese);
}

// Online Workers come before the configured count: 2 of 3 online gives "2 Worker(s) online · tap
// to view", 0 of 3 says not running, and 0 of 0 offers to connect one.
QString nimboWorkerEntryToolTip(qsizetype online, qsizetype configured, bool chinese)
{
    if (online > 0) {
        return chinese ? QStringLiteral("%1 台 Worker 在线 · 点这里查看").arg(online)
                       : QStringLiteral("%1 Worker(s) online · tap to view").arg(online);
    }
    if (configured == 0)
        return zhEn(chinese, u"还没有 Worker · 点这里接通", u"No Worker yet · tap to connect");
    return zhEn(chinese, u"Worker 没在跑 · 点这里启动", u"Worker not running · tap to start");
}

NimboWorkerEntryButton::NimboWorkerEntryButton(const NimboWorkerRegistry &workers,
                                               const LocalizationScope *localization, QWidget *parent)
    : IconButton(s_devicesIcon, QString(), parent)
    , m_settings(&workers)
    , m_localization(localization)
{
    setObjectName(QStringLiteral("nimbo-worker-entry"));
    // sync() runs on a registry change and, given a scope, on a language change; the direct call
    // at the end sets the first state.
    connect(&workers, &NimboWorkerRegistry::changed, this, &NimboWorkerEntryButton::sync);
    if (localization)
        connect(localization, &LocalizationScope::localizationsChanged, this, &NimboWorkerEntryButton::sync);
    sync();
}

void NimboWorkerEntryButton::sync()
{
    if (!m_settings)
        return;
    const qsizetype online = m_settings->availableNimboWorkers().size();
    const bool chinese = m_localization ? m_localization->isChinese() : kitChinese(this);
    setToolTipText(nimboWorkerEntryToolTip(online, m_settings->nimboWorkers().size(), chinese));
    // The dot has two states, so going from 1 to 2 online alters the tool tip and needs no repaint
    // for the dot.
    if (m_lit != (online > 0)) {
        m_lit = online > 0;
        update();
    }
}

void NimboWorkerEntryButton::paintEvent(QPaintEvent *event)
{
    IconButton::paintEvent(event);
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Over the glyph's top right corner, with a ring of the page's colour so it reads on the glyph.
    const QRectF glyph = QRectF(0, 0, 24, 24).translated(QPointF(width() - 24, height() - 24) / 2);
    // In a button 40 wide and high, the 24 glyph runs from 8 to 32, so the dot's centre is at 29,
    // 11.
    const QPointF centre = glyph.topRight() + QPointF(-3, 3);
    painter.setPen(QPen(QColor::fromRgba(palette.pageBackground), 1.5));
    painter.setBrush(QColor::fromRgba(m_lit ? palette.accent : colors::withAlpha(palette.mutedInk, 0.7)));
    painter.drawEllipse(centre, 4, 4);
}

TodoListNimboHooksFactory nimboBoardHooks(NimboBoardServices services)
{
    // The factory keeps the services and gives each page's hooks a copy, so one factory can serve
    // several pages, each with its own collapsed groups.
    return [services = std::move(services)](TodoListPageHost &page) -> std::unique_ptr<TodoListNimboHooks> {
        return std::make_unique<NimboBoardHooks>(page, services);
    };
}

} // namespace vellora
