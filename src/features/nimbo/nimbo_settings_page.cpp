/*
 * Builds the supervisor's settings page: a tips card, the list of Workers with a button to add
 * one, and a card with the name and the mutterings toggle. The constructor only creates widgets
 * and wires signals; the titles, texts and Worker tiles are filled in by refresh(). Changes in the
 * registry, the preferences, the account or the language all lead back to refresh(), which reads
 * their state again. User actions run as detached coroutines or write to the preferences, and do
 * not touch the labels themselves.
 */
#include "features/nimbo/nimbo_settings_page.h"

#include "application/state/account_session.h"
#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/nimbo/nimbo_intro_card.h"
#include "features/nimbo/nimbo_name_dialog.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "features/nimbo/worker_setup_guide.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/progress_ring.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"
#include "ui/snack_bar.h"
#include "ui/switch_button.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_refresh{"refresh", 0xe5d5};
constexpr MaterialIcon s_edit{"edit", 0xe3c9};
constexpr MaterialIcon s_add{"add", 0xe145};

// Plain text format matters because Qt labels otherwise detect markup and would render it. The
// label wraps, so a long hint grows in height rather than widening the column.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Logs and launching need a workspace on this machine, while a status check also works for a
// signed-in account. With a check callback, a signed-in user and no local workspace, refreshStatus
// is true but viewLogs and launch are false. Without the callback refreshStatus is false whatever
// the other facts say.
NimboWorkerRowOffers nimboWorkerRowOffers(const NimboWorkerRowFacts &facts)
{
    return {.refreshStatus = facts.hasCheckStatus && (facts.signedIn || facts.hasLocalWorkspace),
            .viewLogs = facts.hasLocalWorkspace,
            .launch = facts.hasLocalWorkspace,
            .releaseTasks = facts.hasReleaseTasks};
}

// Members are initialised in declaration order, not in the order listed here. m_args must stay
// declared before the pointers read from it, and m_workersCard before the two labels that take it
// as parent.
NimboSettingsPage::NimboSettingsPage(NimboSettingsPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_settings(m_args.workers)
    , m_nimbo(m_args.nimbo)
    , m_account(m_args.account)
    , m_appBar(new AppBar(QString(), this))
    , m_scroll(new QScrollArea)
    , m_column(new QWidget)
    , m_intro(nullptr)
    , m_workersCard(new SettingsSectionCard)
    , m_workersHint(plainLabel(m_workersCard))
    , m_noWorkers(plainLabel(m_workersCard))
    , m_workerRows(new QVBoxLayout)
    , m_addWorker(new QPushButton)
    , m_nameTile(new SettingsTile)
    , m_mutterTile(new SettingsTile)
{
    Q_ASSERT(m_args.workers && m_args.nimbo && m_args.account && m_args.clock && m_args.deleteWorker);
    setObjectName(QStringLiteral("nimbo-settings-page"));

    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(12);
    m_intro = new NimboIntroTipsCard(*m_args.nimbo, m_column);
    column->addWidget(m_intro);

    m_workersCard->setObjectName(QStringLiteral("nimbo-workers-card"));
    m_workersHint->setObjectName(QStringLiteral("nimbo-workers-hint"));
    setSettingsHintStyle(m_workersHint);
    m_noWorkers->setObjectName(QStringLiteral("nimbo-workers-empty"));
    setSettingsRowTitleStyle(m_noWorkers);
    m_workersCard->content()->addWidget(m_workersHint);
    m_workersCard->content()->addWidget(m_noWorkers);
    m_workerRows->setSpacing(8);
    m_workersCard->content()->addLayout(m_workerRows);
    m_addWorker->setObjectName(QStringLiteral("nimbo-add-worker"));
    m_addWorker->setIcon(glyphIcon(s_add, 18, QColor::fromRgba(currentAppPalette().onHighlight)));
    m_addWorker->setCursor(Qt::PointingHandCursor);
    // No Worker is passed, so the editor opens for a new one.
    connect(m_addWorker, &QPushButton::clicked, this,
            [this] { startDetached(openWorkerEditor(std::nullopt), QStringLiteral("Adding a Worker")); });
    m_workersCard->content()->addWidget(m_addWorker, 0, Qt::AlignLeft);
    column->addWidget(m_workersCard);

    auto *nameCard = new SettingsSectionCard;
    nameCard->setObjectName(QStringLiteral("nimbo-name-card"));
    nameCard->setRowsOnly();
    nameCard->content()->setSpacing(2);
    m_nameTile->setObjectName(QStringLiteral("nimbo-name-tile"));
    m_nameTile->setTrailing(new GlyphMark(s_edit, 20));
    connect(m_nameTile, &QAbstractButton::clicked, this,
            [this] { startDetached(openNameEditor(), QStringLiteral("Renaming the supervisor")); });
    nameCard->content()->addWidget(m_nameTile);
    m_mutterTile->setObjectName(QStringLiteral("nimbo-mutterings-toggle"));
    m_mutterTile->setCheckable(true);
    m_mutterTile->setTrailing(new Switch);
    // clicked comes from the user's press and not from setChecked(), so refresh() showing the
    // stored value never writes it back through here.
    connect(m_mutterTile, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_nimbo)
            m_nimbo->setNimboMutteringsEnabled(on);
    });
    nameCard->content()->addWidget(m_mutterTile);
    column->addWidget(nameCard);
    // Takes the spare height, so the cards keep their own size at the top of a tall window.
    column->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("nimbo-settings-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, which lets the labels wrap; with the horizontal bar
    // off, nothing could scroll sideways to reach wider content.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The nested selectors reach the viewport and the column inside it, so the page's background
    // shows through both.
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(m_column);
    // The guide wraps the scroll area, so the page layout holds the guide instead of m_scroll. It
    // has to exist before refresh() and the first resizeEvent(), since both use m_guide without a
    // check.
    m_guide = new WorkerSetupGuideHost(*m_args.nimbo, *m_args.workers, true, m_scroll, this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(m_guide, 1);

    connect(m_args.workers, &NimboWorkerRegistry::changed, this, &NimboSettingsPage::refresh);
    connect(m_args.nimbo, &NimboPreferences::changed, this, &NimboSettingsPage::refresh);
    connect(m_args.account, &AccountSession::changed, this, &NimboSettingsPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &NimboSettingsPage::refresh);
    // The first fill, as no titles or tiles exist until this call.
    refresh();
}

NimboSettingsPage::~NimboSettingsPage() = default;

bool NimboSettingsPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

// Gathers the facts for one tile. An unset callback counts as a missing ability, and a missing
// account as signed out.
NimboWorkerRowOffers NimboSettingsPage::rowOffers(const NimboWorker &worker) const
{
    return nimboWorkerRowOffers({.hasCheckStatus = static_cast<bool>(m_args.checkStatus),
                                 .hasReleaseTasks = static_cast<bool>(m_args.releaseWorkerTasks),
                                 .signedIn = m_account && m_account->syncUserId().has_value(),
                                 .hasLocalWorkspace = worker.hasLocalWorkspace()});
}

// Can run any number of times: it sets every text anew and reuses the tiles, so each signal can
// simply call it.
void NimboSettingsPage::refresh()
{
    if (!m_settings || !m_nimbo)
        return;
    const bool zh = chinese();
    const QString name = nimboNameOf(zh, *m_nimbo);
    m_appBar->setTitle(zh ? name + QStringLiteral("设置") : name + QStringLiteral(" Settings"));
    m_guide->refresh(zh);
    m_intro->refresh(zh, name);

    m_workersCard->setTitle(zhEn(zh, u"Worker", u"Workers"));
    m_workersHint->setText(
        zhEn(zh, u"每台 Worker：名称 / 提示词 / 执行器 / 工作区。卡片上可启动、看日志。",
             u"Each Worker: name / prompt / agent / workspace. Start it or read logs from the card."));
    m_noWorkers->setText(zhEn(zh, u"尚未配置 Worker。", u"No Worker configured yet."));
    m_addWorker->setText(zhEn(zh, u"新增 Worker", u"Add Worker"));
    m_addWorker->setAccessibleName(m_addWorker->text());
    refreshWorkers(zh, name);

    m_nameTile->setTitle(name);
    m_nameTile->setSubtitle(
        zhEn(zh, u"首页卡片和智能清单会用这个名字。", u"The home card and smart list use this name."));
    m_mutterTile->setTitle(zhEn(zh, u"没活干时碎碎念", u"Mutter when idle"));
    m_mutterTile->setSubtitle(zh ? QStringLiteral("开启后，首页") + name
                                       + QStringLiteral("卡片会念几句吐槽，而不是只显示睡觉。")
                                 : QStringLiteral("When there's no job running, the home card shows ") + name
                                       + QStringLiteral("'s gripes instead of a nap line."));
    // The blocker lives to the end of the function, so keep it next to the last step: signals the
    // tile emits after this point are dropped.
    const QSignalBlocker quiet(m_mutterTile);
    m_mutterTile->setChecked(m_nimbo->nimboMutteringsEnabled());
}

// Matches the tiles to the registry's list by Worker id: existing tiles are updated in place,
// missing ones are made, and those whose id is gone are deleted.
void NimboSettingsPage::refreshWorkers(bool zh, const QString &)
{
    const QList<NimboWorker> &workers = m_settings->nimboWorkers();
    m_noWorkers->setVisible(workers.isEmpty());
    // Empty when no check is running. An empty optional never equals an id, so then no tile shows
    // as checking.
    const std::optional<QString> checkingId =
        m_settings->checkingNimboStatus() ? m_settings->checkingNimboWorkerId() : std::nullopt;

    QStringList order;
    for (const NimboWorker &worker : workers) {
        // m_rows holds one tile per id, so when an id is repeated the first Worker is shown and
        // later ones are skipped.
        if (order.contains(worker.id))
            continue;
        order.append(worker.id);
        NimboWorkerTile *row = m_rows.value(worker.id);
        if (!row) {
            row = makeTile(worker.id);
            m_rows.insert(worker.id, row);
        }
        const NimboWorkerStatusDescription status = m_settings->statusForWorker(worker);
        const NimboWorkerRowOffers offers = rowOffers(worker);
        row->display({.chinese = zh,
                      .worker = worker,
                      .status = status,
                      .statusText = nimboWorkerStatusText(zh, status, *m_args.clock),
                      .checking = checkingId == worker.id,
                      .refreshStatus = offers.refreshStatus,
                      .viewLogs = offers.viewLogs,
                      .launch = offers.launch,
                      .releaseTasks = offers.releaseTasks});
    }
    // erase() already returns the next position, so the iterator is advanced by hand only for
    // tiles that stay. Deleting a widget also takes it out of its layout, so the comparison below
    // sees only the remaining rows.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_rows.erase(it);
    }
    // Rows move only when the order changed, so focus and the widgets themselves stay.
    QStringList shown;
    for (int i = 0; i < m_workerRows->count(); ++i) {
        if (QWidget *widget = m_workerRows->itemAt(i)->widget())
            shown.append(widget->objectName());
    }
    QStringList wanted;
    for (const QString &id : order)
        wanted.append(m_rows.value(id)->objectName());
    if (shown == wanted)
        return;
    // removeWidget() neither deletes nor hides a tile, it only frees its place. If the layout
    // shows A, B and the list is now B, A, both are taken out and added again as B, A.
    for (const QString &id : order)
        m_workerRows->removeWidget(m_rows.value(id));
    for (const QString &id : order)
        m_workerRows->addWidget(m_rows.value(id));
}

// The Worker is taken by value because the coroutine still needs it after the wait, when the
// caller's object may be gone.
QCoro::Task<void> NimboSettingsPage::runStatusCheck(NimboWorker worker)
{
    if (!m_args.checkStatus)
        co_return;
    // A copy in the coroutine's frame keeps the callable and its captures alive while the task it
    // started is running, independently of m_args.
    const auto check = m_args.checkStatus;
    // One that ends after the page closed shows nothing.
    QCoro::Task<TaskOutcome<bool>> checking = whileAlive(this, outcomeOf(check(worker.id)));
    const TaskOutcome<bool> checked = co_await std::move(checking);
    // The registry may have gone during the wait, so it is tested again before its status is read.
    if (!m_settings)
        co_return;
    // Read after the wait, so the message uses the language current when the check ends.
    const bool zh = chinese();
    if (checked.failed()) {
        const AppLocalizations &l10n = zh ? AppLocalizations::chinese() : AppLocalizations::english();
        showSnackBar(nimboCheckFailedText(l10n, checked.error));
        co_return;
    }
    // A refused check shows nothing.
    if (checked.value.value_or(false))
        showSnackBar(nimboWorkerStatusText(zh, m_settings->statusForWorker(worker), *m_args.clock));
}

// The dialog's answer is not used: the name on this page is redrawn by refresh() when the
// preferences report a change.
QCoro::Task<void> NimboSettingsPage::openNameEditor()
{
    if (!m_nimbo)
        co_return;
    QCoro::Task<bool> renaming = showNimboNameDialog(this, *m_nimbo);
    co_await std::move(renaming);
}

// Does nothing when no help callback was given.
void NimboSettingsPage::openDesktopGuide()
{
    if (m_args.openHelp)
        m_args.openHelp(this);
}

void NimboSettingsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The padding depends on the page's width, so it is worked out on every resize. It goes on the
    // column inside the scroll area, which leaves the scroll bar at the edge, and the guide's
    // banner gets the same left and right insets to line up with the cards.
    const QMargins padding = widePageContentPadding(width(), 12);
    m_column->layout()->setContentsMargins(padding);
    m_guide->setBannerInsets(padding.left(), padding.right());
}

} // namespace vellora
