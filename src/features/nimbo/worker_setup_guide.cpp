/*
 * Walks the user through connecting a Worker, from a banner above a wrapped child widget. The
 * host's first show schedules the question; a yes sets the guide flag and calls refresh(), which
 * shows the banner with the current step. refresh() works the step out anew from the registry at
 * each call and nothing here watches the Workers, so the owner has to call it after a change. The
 * exit button clears the same flag and goes through refresh() as well.
 */
#include "features/nimbo/worker_setup_guide.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "core/async.h"
#include "core/text.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/route.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_playCircle{"play_circle_outline", 0xe039};

// The banner's surface: the soft highlight at 60 %, following the theme's blends.
class GuideBanner final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(currentAppPalette().highlightSoft, 0.6)));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // paintEvent() reads the palette anew, so a repaint is all that a theme change needs.
        if (event->type() == QEvent::PaletteChange)
            update();
    }
};

} // namespace

// The order of the tests decides: one available Worker ends the guide, even if another still lacks
// a folder. With two unavailable Workers, both enabled and one without a folder, the result is
// addWorker. A disabled Worker without a folder does not count, so a list holding just that one
// gives startWorker.
WorkerSetupGuideStep workerSetupGuideStep(const QList<NimboWorker> &workers, bool anyAvailable)
{
    if (anyAvailable)
        return WorkerSetupGuideStep::connected;
    const bool enabledWithoutFolder = std::any_of(workers.cbegin(), workers.cend(), [](const NimboWorker &worker) {
        return worker.enabled && !worker.hasLocalWorkspace();
    });
    if (workers.isEmpty() || enabledWithoutFolder)
        return WorkerSetupGuideStep::addWorker;
    return WorkerSetupGuideStep::startWorker;
}

WorkerSetupGuideHost::WorkerSetupGuideHost(NimboPreferences &nimbo, const NimboWorkerRegistry &workers, bool ask,
                                           QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_settings(&nimbo)
    , m_workers(&workers)
    , m_ask(ask)
    , m_slot(new QWidget(this))
    , m_banner(new GuideBanner(m_slot))
    , m_stepTitle(new QLabel(m_banner))
    , m_stepText(new QLabel(m_banner))
    , m_exit(new QPushButton(m_banner))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner->setObjectName(QStringLiteral("worker-setup-guide"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(14, 10, 8, 10);
    bannerRow->setSpacing(12);
    bannerRow->addWidget(new GlyphMark(s_playCircle, 24, m_banner), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    for (QLabel *label : {m_stepTitle, m_stepText}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    m_stepTitle->setObjectName(QStringLiteral("worker-setup-guide-title"));
    m_stepText->setObjectName(QStringLiteral("worker-setup-guide-text"));
    setSettingsRowTitleStyle(m_stepTitle);
    setSettingsHintStyle(m_stepText);
    bannerRow->addLayout(texts, 1);
    m_exit->setObjectName(QStringLiteral("worker-setup-guide-exit"));
    m_exit->setCursor(Qt::PointingHandCursor);
    setStyleRole(m_exit, StyleRole::textButton);
    connect(m_exit, &QPushButton::clicked, this, [this] {
        m_showGuide = false;
        refresh(m_chinese);
    });
    bannerRow->addWidget(m_exit, 0, Qt::AlignVCenter);

    // The banner's margins go with it: without the guide the list starts right under the app bar.
    auto *slot = new QVBoxLayout(m_slot);
    slot->setContentsMargins(16, 8, 16, 4);
    slot->addWidget(m_banner);
    column->addWidget(m_slot);
    // The host becomes the Qt parent and so deletes the child, which must not be null. The stretch
    // of 1 gives it the height the banner leaves over.
    child->setParent(this);
    column->addWidget(child, 1);
    // Stays hidden until a refresh() finds m_showGuide set, which happens after a yes in
    // maybeAsk().
    m_slot->hide();
}

void WorkerSetupGuideHost::refresh(bool chinese)
{
    // Kept because the exit button and maybeAsk() refresh without being told the language.
    m_chinese = chinese;
    m_exit->setText(zhEn(chinese, u"退出引导", u"Exit guide"));
    m_exit->setAccessibleName(m_exit->text());
    // The QPointer turns null when the registry is destroyed; the guide then hides instead of
    // reading it.
    if (!m_showGuide || !m_workers) {
        m_slot->hide();
        return;
    }
    switch (workerSetupGuideStep(m_workers->nimboWorkers(), !m_workers->availableNimboWorkers().isEmpty())) {
    case WorkerSetupGuideStep::connected:
        m_stepTitle->setText(zhEn(chinese, u"✓ 已接通", u"✓ Connected"));
        m_stepText->setText(zhEn(chinese, u"现在就能派活了。", u"You can dispatch work now."));
        break;
    case WorkerSetupGuideStep::addWorker:
        m_stepTitle->setText(zhEn(chinese, u"① 添加 Worker", u"① Add a Worker"));
        m_stepText->setText(zhEn(chinese, u"点「添加 Worker」：选执行器 + 绑工作区。",
                                 u"Tap “Add Worker”: pick an agent + bind a workspace."));
        break;
    case WorkerSetupGuideStep::startWorker:
        m_stepTitle->setText(zhEn(chinese, u"② 启动它", u"② Start it"));
        m_stepText->setText(zhEn(chinese, u"点卡片上的「启动」。终端窗口要保持开着。",
                                 u"Tap “Start” on the card. Keep the terminal window open."));
        break;
    }
    m_banner->setAccessibleName(m_stepTitle->text());
    m_slot->show();
}

void WorkerSetupGuideHost::setBannerInsets(int left, int right)
{
    // Keeps the top and bottom margins from the constructor and replaces the sides.
    const QMargins margins = m_slot->layout()->contentsMargins();
    m_slot->layout()->setContentsMargins(left, margins.top(), right, margins.bottom());
}

void WorkerSetupGuideHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times; the flag lets the first show alone schedule the question.
    // The host is the timer's context object, so destroying it before the timer fires drops the
    // call.
    if (m_askScheduled)
        return;
    m_askScheduled = true;
    // After the page's first frame.
    QTimer::singleShot(0, this, [this] { startDetached(maybeAsk(), QStringLiteral("The Worker set-up question")); });
}

QCoro::Task<void> WorkerSetupGuideHost::maybeAsk()
{
    // Checked when the timer fires, so a Worker that became available since the show suppresses
    // the question.
    if (m_asked || !m_ask || !m_settings || !m_workers || m_settings->workerSetupPromptAnswered()
        || !m_workers->availableNimboWorkers().isEmpty())
        co_return;
    // Set before the co_await, so a second call while the question is open returns at the test
    // above.
    m_asked = true;
    const QPointer<WorkerSetupGuideHost> self(this);
    const bool chinese = kitChinese(this);
    YesNoQuestion question{
        .title = zhEn(chinese, u"要不要带你接通一台 Worker？", u"Want a walkthrough to connect a Worker?"),
        .message = zhEn(chinese, u"约 2 分钟：添加 Worker → 选工作区 → 启动。随时可退出。",
                        u"About 2 min: add a Worker → pick a workspace → start it. Quit anytime."),
        .yesText = zhEn(chinese, u"好，带我走一遍", u"Yes, walk me through it"),
        .noText = zhEn(chinese, u"稍后再说", u"Later"),
        .yesKey = QStringLiteral("worker-setup-tips-yes"),
        .noKey = QStringLiteral("worker-setup-tips-no"),
        .filled = true,
    };
    QCoro::Task<bool> asking = askYesNo(this, std::move(question));
    const bool yes = co_await std::move(asking);
    // The question goes with the page: closed with it, it was not answered.
    const Route *route = self ? Route::of(self) : nullptr;
    // A destroyed host gives a null route, and the short circuit returns before m_settings, a
    // member of that host, is read.
    if (!route || !route->isOpen() || !m_settings)
        co_return;
    // Answered whatever the answer, a dismissal included.
    m_settings->setWorkerSetupPromptAnswered();
    if (yes) {
        // The flag comes first, because refresh() hides the banner while it is false.
        m_showGuide = true;
        refresh(m_chinese);
    }
}

} // namespace vellora
