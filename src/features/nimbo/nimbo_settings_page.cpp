#include "features/nimbo/nimbo_settings_page.h"

#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "features/nimbo/nimbo_intro_card.h"
#include "features/nimbo/nimbo_name_dialog.h"
#include "features/nimbo/nimbo_texts.h"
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
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_refresh{"refresh", 0xe5d5};
constexpr MaterialIcon s_edit{"edit", 0xe3c9};

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// One Worker on the page: its name and status, and the status check when the page may run it
// (a spinner while a check of this Worker runs). Keyed by the Worker's id and updated in place.
class NimboWorkerRow final : public QWidget
{
public:
    explicit NimboWorkerRow(const QString &workerId, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_name(plainLabel(this))
        , m_status(plainLabel(this))
        , m_refresh(new IconButton(s_refresh, QString(), this))
        , m_spinner(new ProgressRing(this))
    {
        setObjectName(QStringLiteral("nimbo-worker-row-") + workerId);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_name->setObjectName(QStringLiteral("nimbo-worker-name"));
        m_status->setObjectName(QStringLiteral("nimbo-worker-status"));
        setSettingsRowTitleStyle(m_name);
        setSettingsHintStyle(m_status);
        texts->addWidget(m_name);
        texts->addWidget(m_status);
        row->addLayout(texts, 1);
        m_refresh->setObjectName(QStringLiteral("nimbo-worker-refresh"));
        m_spinner->setObjectName(QStringLiteral("nimbo-worker-checking"));
        m_spinner->setSizes(16, 2);
        row->addWidget(m_refresh, 0, Qt::AlignVCenter);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
        m_spinner->hide();
    }

    IconButton *refreshButton() const { return m_refresh; }

    void display(bool chinese, const NimboWorker &worker, const QString &status, bool mayRefresh, bool checking)
    {
        m_name->setText(worker.name);
        m_status->setText(status);
        setAccessibleName(worker.name);
        m_refresh->setToolTipText(zhEn(chinese, u"检查执行状态", u"Check execution status"));
        m_spinner->setAccessibleName(m_refresh->toolTip());
        // While this Worker's check runs the spinner stands in the button's place.
        m_refresh->setVisible(mayRefresh && !checking);
        m_spinner->setVisible(checking);
    }

private:
    QLabel *m_name;
    QLabel *m_status;
    IconButton *m_refresh;
    ProgressRing *m_spinner;
};

NimboWorkerRowOffers nimboWorkerRowOffers(const NimboWorkerRowFacts &facts)
{
    return {.refreshStatus = facts.hasCheckStatus && (facts.signedIn || facts.hasLocalWorkspace),
            .viewLogs = facts.hasLocalWorkspace,
            .launch = facts.hasLocalWorkspace,
            .releaseTasks = facts.hasReleaseTasks};
}

NimboSettingsPage::NimboSettingsPage(NimboSettingsPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_settings(m_args.settings)
    , m_appBar(new AppBar(QString(), this))
    , m_scroll(new QScrollArea)
    , m_column(new QWidget)
    , m_intro(nullptr)
    , m_workersCard(new SettingsSectionCard)
    , m_workersHint(plainLabel(m_workersCard))
    , m_noWorkers(plainLabel(m_workersCard))
    , m_workerRows(new QVBoxLayout)
    , m_nameTile(new SettingsTile)
    , m_mutterTile(new SettingsTile)
{
    Q_ASSERT(m_args.settings && m_args.clock);
    setObjectName(QStringLiteral("nimbo-settings-page"));
    SettingsController &settings = *m_args.settings;

    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(12);
    m_intro = new NimboIntroTipsCard(settings, m_column);
    column->addWidget(m_intro);

    m_workersCard->setObjectName(QStringLiteral("nimbo-workers-card"));
    m_workersHint->setObjectName(QStringLiteral("nimbo-workers-hint"));
    setSettingsHintStyle(m_workersHint);
    m_noWorkers->setObjectName(QStringLiteral("nimbo-workers-empty"));
    setSettingsRowTitleStyle(m_noWorkers);
    m_workersCard->content()->addWidget(m_workersHint);
    m_workersCard->content()->addWidget(m_noWorkers);
    m_workerRows->setSpacing(0);
    m_workersCard->content()->addLayout(m_workerRows);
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
    connect(m_mutterTile, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_settings)
            m_settings->setNimboMutteringsEnabled(on);
    });
    nameCard->content()->addWidget(m_mutterTile);
    column->addWidget(nameCard);
    column->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("nimbo-settings-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(m_column);
    m_guide = new WorkerSetupGuideHost(settings, true, m_scroll, this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(m_guide, 1);

    connect(&settings, &SettingsController::changed, this, &NimboSettingsPage::refresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &NimboSettingsPage::refresh);
    refresh();
}

NimboSettingsPage::~NimboSettingsPage() = default;

bool NimboSettingsPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

NimboWorkerRowOffers NimboSettingsPage::rowOffers(const NimboWorker &worker) const
{
    return nimboWorkerRowOffers({.hasCheckStatus = static_cast<bool>(m_args.checkStatus),
                                 .hasReleaseTasks = static_cast<bool>(m_args.releaseWorkerTasks),
                                 .signedIn = m_settings && m_settings->syncUserId().has_value(),
                                 .hasLocalWorkspace = worker.hasLocalWorkspace()});
}

void NimboSettingsPage::refresh()
{
    if (!m_settings)
        return;
    const bool zh = chinese();
    const QString name = nimboNameOf(zh, *m_settings);
    m_appBar->setTitle(zh ? name + QStringLiteral("设置") : name + QStringLiteral(" Settings"));
    m_guide->refresh(zh);
    m_intro->refresh(zh, name);

    m_workersCard->setTitle(zhEn(zh, u"Worker", u"Workers"));
    m_workersHint->setText(
        zhEn(zh, u"每台 Worker：名称 / 提示词 / 执行器 / 工作区。卡片上可启动、看日志。",
             u"Each Worker: name / prompt / agent / workspace. Start it or read logs from the card."));
    m_noWorkers->setText(zhEn(zh, u"尚未配置 Worker。", u"No Worker configured yet."));
    refreshWorkers(zh, name);

    m_nameTile->setTitle(name);
    m_nameTile->setSubtitle(
        zhEn(zh, u"首页卡片和智能清单会用这个名字。", u"The home card and smart list use this name."));
    m_mutterTile->setTitle(zhEn(zh, u"没活干时碎碎念", u"Mutter when idle"));
    m_mutterTile->setSubtitle(zh ? QStringLiteral("开启后，首页") + name
                                       + QStringLiteral("卡片会念几句吐槽，而不是只显示睡觉。")
                                 : QStringLiteral("When there's no job running, the home card shows ") + name
                                       + QStringLiteral("'s gripes instead of a nap line."));
    const QSignalBlocker quiet(m_mutterTile);
    m_mutterTile->setChecked(m_settings->nimboMutteringsEnabled());
}

void NimboSettingsPage::refreshWorkers(bool zh, const QString &)
{
    const QList<NimboWorker> &workers = m_settings->nimboWorkers();
    m_noWorkers->setVisible(workers.isEmpty());
    const std::optional<QString> checkingId =
        m_settings->checkingNimboStatus() ? m_settings->checkingNimboWorkerId() : std::nullopt;

    QStringList order;
    for (const NimboWorker &worker : workers) {
        if (order.contains(worker.id))
            continue;
        order.append(worker.id);
        NimboWorkerRow *row = m_rows.value(worker.id);
        if (!row) {
            row = new NimboWorkerRow(worker.id, m_workersCard);
            const QString id = worker.id;
            connect(row->refreshButton(), &QAbstractButton::clicked, this, [this, id] {
                if (!m_settings)
                    return;
                if (const std::optional<NimboWorker> current = m_settings->nimboWorkerById(id))
                    startDetached(runStatusCheck(*current), QStringLiteral("A Worker's status check"));
            });
            m_rows.insert(worker.id, row);
        }
        row->display(zh, worker, nimboWorkerStatusText(zh, m_settings->statusForWorker(worker), *m_args.clock),
                     rowOffers(worker).refreshStatus, checkingId == worker.id);
    }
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
    for (const QString &id : order)
        m_workerRows->removeWidget(m_rows.value(id));
    for (const QString &id : order)
        m_workerRows->addWidget(m_rows.value(id));
}

QCoro::Task<void> NimboSettingsPage::runStatusCheck(NimboWorker worker)
{
    if (!m_args.checkStatus)
        co_return;
    const QPointer<NimboSettingsPage> self(this);
    const auto check = m_args.checkStatus;
    std::exception_ptr failure;
    bool ran = false;
    try {
        QCoro::Task<bool> checking = check(worker.id);
        ran = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    // A refused check, or one that ends after the page closed, shows nothing.
    if (!self || !m_settings)
        co_return;
    const bool zh = chinese();
    if (failure) {
        const AppLocalizations &l10n = zh ? AppLocalizations::chinese() : AppLocalizations::english();
        showSnackBar(nimboCheckFailedText(l10n, failure));
        co_return;
    }
    if (ran)
        showSnackBar(nimboWorkerStatusText(zh, m_settings->statusForWorker(worker), *m_args.clock));
}

QCoro::Task<void> NimboSettingsPage::openNameEditor()
{
    if (!m_settings)
        co_return;
    QCoro::Task<bool> renaming = showNimboNameDialog(this, *m_settings);
    co_await std::move(renaming);
}

void NimboSettingsPage::openDesktopGuide()
{
    if (m_args.openHelp)
        m_args.openHelp(this);
}

void NimboSettingsPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    const QMargins padding = widePageContentPadding(width(), 12);
    m_column->layout()->setContentsMargins(padding);
    m_guide->setBannerInsets(padding.left(), padding.right());
}

} // namespace vellora
