/*
 * Drives the window from an empty loading box to either the tutorial or the home page. The
 * constructor shows the box and starts resolveOnboarding(), which records the answer and hands
 * over to tryAdvancePastSplash(). Phase changes go through show(), which has build() make the new
 * child, emits phaseChanged and cross-fades away the old child. When the tutorial finishes,
 * finishOnboarding() stores the flag, shows home and arms a timer for the after-tutorial action.
 * The waits are coroutines tied to the gate, and callbacks hold QPointers because the gate or the
 * settings can go first.
 */
#include "features/startup/startup_gate.h"

#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/while_alive.h"
#include "data/local/onboarding_local_store.h"
#include "l10n/localization_scope.h"
#include "ui/motion.h"
#include "ui/screen_texts.h"

#include <QCoroFuture>

#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

// Pages are numbered from 1 and padded to two digits, so page 1 gives tutorial_01.svg, or
// tutorial_01_en.svg when english is true. The picture files must follow that pattern up to
// OnboardingPage::kPageCount.
QStringList onboardingImageAssets(bool english)
{
    QStringList assets;
    for (int i = 1; i <= OnboardingPage::kPageCount; ++i) {
        assets.append(QStringLiteral(":/assets/images/onboarding/tutorial_%1%2.svg")
                          .arg(i, 2, 10, QChar(u'0'))
                          .arg(english ? QStringLiteral("_en") : QString()));
    }
    return assets;
}

StartupGate::StartupGate(StartupGateOptions options, QWidget *parent)
    : Page(parent)
    , m_options(std::move(options))
    , m_settings(m_options.settings)
{
    setObjectName(QStringLiteral("startup-gate"));
    // Pages re-text themselves; once they have (queued), the log says what they show now.
    if (m_options.localization) {
        connect(
            m_options.localization, &LocalizationScope::localizationsChanged, this,
            [this] {
                // The loading box is skipped because it holds no texts.
                if (m_phase == Phase::onboarding || m_phase == Phase::home)
                    logVisibleTexts(m_child);
            },
            Qt::QueuedConnection);
    }
    // The desktop shows no launch splash: loading until the flag is read.
    show(Phase::loading);
    // On the next turn, so the loading box is what the window first shows.
    QTimer::singleShot(0, this,
                       [this] { startDetached(resolveOnboarding(), QStringLiteral("Reading the onboarding flag")); });
}

QCoro::Task<void> StartupGate::resolveOnboarding()
{
    // Stays false without a preferences store or when reading throws, and false leads to the home
    // page.
    bool showOnboarding = false;
    if (m_options.preferences) {
        try {
            OnboardingLocalStore store(*m_options.preferences);
            QCoro::Task<bool> asking = whileAlive(this, store.shouldShow());
            showOnboarding = co_await std::move(asking);
        } catch (const std::exception &error) {
            // A store that cannot answer sends the user home.
            qCWarning(lcApp).noquote() << "The onboarding flag could not be read:" << QString::fromUtf8(error.what());
        }
    }
    // The first page is built in the user's language, which is known once the settings have
    // loaded (a first start takes it from the system's languages).
    if (m_settings && !m_settings->isLoaded()) {
        // Settings load after the flag is read, and both must be done before m_onboardingResolved
        // is set. Without settings there is nothing to wait for.
        QCoro::Task<void> loading = whileAlive(this, m_settings->loaded());
        co_await std::move(loading);
    }
    m_showOnboarding = showOnboarding;
    m_onboardingResolved = true;
    tryAdvancePastSplash();
}

void StartupGate::tryAdvancePastSplash()
{
    // Once the tutorial or home is up, another call changes nothing, so a late answer cannot
    // replace a page the user is already on.
    if (!m_splashDone || !m_onboardingResolved || m_phase == Phase::home || m_phase == Phase::onboarding)
        return;
    show(m_showOnboarding ? Phase::onboarding : Phase::home);
}

QCoro::Task<void> StartupGate::finishOnboarding()
{
    if (m_options.preferences) {
        OnboardingLocalStore store(*m_options.preferences);
        // The flag is written before home is shown, so the switch waits for the store.
        QCoro::Task<void> marking = whileAlive(this, store.markCompleted());
        co_await std::move(marking);
    }
    // A second finish that arrives after home is up stops here; otherwise home would be built
    // again and the after-tutorial action armed twice.
    if (m_phase == Phase::home)
        co_return;
    show(Phase::home);
    // After the next frame, and the cross-fade, the after-tutorial action.
    QTimer::singleShot(0, this, [this] { armOnboardingCompleted(); });
}

void StartupGate::armOnboardingCompleted()
{
    // The gate owns the timer: once it is gone, the action never runs.
    m_afterTutorial =
        m_options.makeAfterTutorialTimer ? m_options.makeAfterTutorialTimer() : std::make_unique<QtAdvanceTimer>();
    QPointer<StartupGate> self(this);
    // The wait equals the cross-fade, 450 ms by default, and starts one event loop turn after
    // show() began the fade.
    m_afterTutorial->start(m_options.switchDuration, [self] {
        if (self && self->m_options.onOnboardingCompleted)
            startDetached(self->m_options.onOnboardingCompleted(), QStringLiteral("After the tutorial"));
    });
}

bool StartupGate::onPopRequest()
{
    if (m_phase == Phase::home && m_child) {
        // build() puts the home widget in a layout on main_content, which makes it a direct child
        // of m_child. If that widget is not a Page, the search finds nothing and the request is
        // answered with true.
        if (auto *home = m_child->findChild<Page *>(QString(), Qt::FindDirectChildrenOnly))
            return home->onPopRequest();
    }
    return true;
}

QWidget *StartupGate::build(Phase phase)
{
    switch (phase) {
    case Phase::loading:
    case Phase::splash: {
        auto *empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("startup_loading"));
        return empty;
    }
    case Phase::onboarding: {
        QPointer<StartupGate> self(this);
        // Captured as a QPointer by value, since an answer may come after the settings controller
        // has been destroyed; the answer is then dropped.
        const QPointer<SettingsController> settings = m_settings;
        OnboardingOptions options{
            .imageAssets = onboardingImageAssets(),
            .englishImageAssets = onboardingImageAssets(true),
            .autoAdvanceInterval = std::chrono::seconds(4),
            .reduceMotion = settings && settings->reduceMotion(),
            .localization = m_options.localization,
            .onUsagePreferenceSelected = [settings](std::optional<NimboUsagePreference> answer) -> QCoro::Task<void> {
                if (settings)
                    settings->setNimboUsagePreference(answer);
                co_return;
            },
            .onFinished =
                [self] {
                    if (self)
                        startDetached(self->finishOnboarding(), QStringLiteral("Finishing the tutorial"));
                },
            .timer = m_options.makeAdvanceTimer ? m_options.makeAdvanceTimer() : nullptr,
        };
        return new OnboardingPage(std::move(options), this);
    }
    case Phase::home: {
        auto *content = new QWidget(this);
        content->setObjectName(QStringLiteral("main_content"));
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        // Without a home factory the phase still gets an empty main_content, so child() has a
        // widget to return.
        if (m_options.home)
            layout->addWidget(m_options.home());
        return content;
    }
    }
    return new QWidget(this);
}

void StartupGate::show(Phase phase)
{
    // The phase is set before build() and before the signal, so a slot on phaseChanged reads the
    // new phase(). The first call comes from the constructor, where no outside listener is
    // connected yet.
    m_phase = phase;
    QPointer<QWidget> outgoing = m_child;
    QWidget *incoming = build(phase);
    incoming->setGeometry(rect());
    incoming->show();
    incoming->raise();
    m_child = incoming;
    if (phase == Phase::onboarding || phase == Phase::home)
        logVisibleTexts(incoming);
    Q_EMIT phaseChanged(phase);
    if (phase == Phase::onboarding || phase == Phase::home)
        incoming->setFocus(Qt::OtherFocusReason);
    // The first show() has nothing to fade from, so the loading box appears at full opacity.
    if (!outgoing)
        return;
    // Cross-fade: the new one eases in over the old one, which eases out and goes.
    auto *fadeIn = new QGraphicsOpacityEffect(incoming);
    auto *fadeOut = new QGraphicsOpacityEffect(outgoing);
    fadeIn->setOpacity(0);
    // Each widget takes ownership of its effect. Setting nullptr at the end deletes the incoming
    // one, so the page paints normally again.
    incoming->setGraphicsEffect(fadeIn);
    outgoing->setGraphicsEffect(fadeOut);
    const int ms = static_cast<int>(m_options.switchDuration.count());
    QPointer<QWidget> in(incoming);
    // The animation itself is linear and each side applies its own curve. Halfway, at t = 0.5, the
    // new page is at 1 - 0.5³ = 0.875 and the old one at 1 - 0.5³ = 0.875 too, so the middle of
    // the fade stays nearly opaque.
    motion::animate(
        incoming, ms, 0.0, 1.0, QEasingCurve::Linear,
        [in, outgoing](double t) {
            if (in)
                static_cast<QGraphicsOpacityEffect *>(in->graphicsEffect())
                    ->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
            if (outgoing && outgoing->graphicsEffect())
                static_cast<QGraphicsOpacityEffect *>(outgoing->graphicsEffect())
                    ->setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
        },
        [in, outgoing] {
            if (in)
                in->setGraphicsEffect(nullptr);
            if (outgoing)
                outgoing->deleteLater();
        });
}

void StartupGate::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // The children are not in a layout, so they are sized by hand. During a cross-fade this covers
    // both the old and the new page; child windows such as dialogs keep their own geometry.
    for (QObject *object : children()) {
        if (auto *widget = qobject_cast<QWidget *>(object); widget && !widget->isWindow())
            widget->setGeometry(rect());
    }
}

} // namespace vellora
