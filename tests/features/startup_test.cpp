// The start-up gate and the tutorial: phases with and without the flag, the prompt after the
// tutorial, the auto-advance on a fake timer, the usage question; screenshots of every page.
#include "app/pending_link.h"
#include "application/state/settings_controller.h"
#include "data/local/onboarding_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "features/onboarding/onboarding_page.h"
#include "features/startup/startup_gate.h"
#include "l10n/localization_scope.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/focus_pictures.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/motion.h"
#include "ui/route.h"
#include "ui/screen_texts.h"
#include "ui/theme_manager.h"

#include <QCoroFuture>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>
#include <QVariantAnimation>
#include <QXmlStreamReader>

using namespace vellora;
using namespace vellora::test;

namespace {

// Fired by the test; remembers every start.
class FakeAdvanceTimer final : public AdvanceTimer
{
public:
    // Kept apart from the timer because the page takes the timer over as a unique_ptr. The test
    // holds the same state through a shared_ptr, so it can still read and fire it after the
    // hand-over.
    struct State
    {
        std::function<void()> fire;
        bool active = false;
        // Only ever goes up. Comparing it before and after a step tells a fresh start from a timer
        // that was simply still active, which the active flag alone cannot show.
        int starts = 0;
        std::chrono::milliseconds interval{};
    };
    explicit FakeAdvanceTimer(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {}
    // No time passes here: the callback is stored and runs only when the test calls fire(). A
    // second start replaces the callback and the interval of the first and is counted as well.
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override
    {
        m_state->fire = std::move(fire);
        m_state->active = true;
        m_state->interval = interval;
        ++m_state->starts;
    }
    // Leaves the callback, the interval and the count alone, so a test can still see that a
    // cancelled timer had been started.
    void cancel() override { m_state->active = false; }
    bool isActive() const override { return m_state->active; }

private:
    std::shared_ptr<State> m_state;
};

// Acts as the timeout. The check for an active timer makes every call a test of the arming too:
// firing a timer that was never started, or was cancelled, fails the test.
void fire(FakeAdvanceTimer::State &timer)
{
    QVERIFY(timer.active);
    // Cleared before the callback, as with a single-shot timer. The callback may start the timer
    // again at once, and clearing the flag afterwards would wipe out that new start.
    timer.active = false;
    timer.fire();
}

// What a tutorial page needs around it, plus a record of what it reports. The page's options hold
// the address of the scope and lambdas that capture this object, so it must not be copied or moved
// once make() has run.
struct Tutorial
{
    LocalizationScope localization;
    std::shared_ptr<FakeAdvanceTimer::State> timer = std::make_shared<FakeAdvanceTimer::State>();
    int finished = 0;
    int asked = 0;
    // A skipped question is recorded as an entry holding nullopt, so an empty list means that no
    // answer came at all, and one nullopt means that the user skipped.
    QList<std::optional<NimboUsagePreference>> answers;

    // Builds the page as a child of the given parent, which owns it. With withQuestion false the
    // answer callback stays empty, and that is what makes the tutorial end without asking, as in a
    // replay.
    OnboardingPage *make(QWidget *parent, bool reduceMotion, bool withQuestion, bool chinese = true)
    {
        // Set before the page is built, so that its first texts are already in the wanted language
        // and no later switch is involved.
        localization.setLocalizations(chinese ? AppLocalizations::chinese() : AppLocalizations::english());
        OnboardingOptions options{
            .imageAssets = onboardingImageAssets(),
            .englishImageAssets = onboardingImageAssets(true),
            .reduceMotion = reduceMotion,
            .localization = &localization,
            .onFinished = [this] { ++finished; },
            .timer = std::make_unique<FakeAdvanceTimer>(timer),
        };
        if (withQuestion) {
            // The body awaits nothing, so the answer is in the list by the time the call returns
            // to the page.
            options.onUsagePreferenceSelected =
                [this](std::optional<NimboUsagePreference> answer) -> QCoro::Task<void> {
                answers.append(answer);
                co_return;
            };
        }
        auto *page = new OnboardingPage(std::move(options), parent);
        // The page is in no layout, so it is sized by hand to fill its parent; a child added to a
        // parent that is already visible also stays hidden until it is shown.
        page->resize(parent->size());
        page->show();
        return page;
    }
};

// Finds the button by object name, not by its text, because the text changes with the page and the
// language. The result is null when there is no such button, and the callers use it unchecked.
QPushButton *primary(QWidget *page)
{
    return page->findChild<QPushButton *>(QStringLiteral("onboarding-primary"));
}

// A text in Chinese script: what an English screen must not show.
bool hasHan(const QString &text)
{
    // One Han character is enough: "继续" gives true, "Page 1 of 4" gives false. An empty text gives
    // false too, so callers that need a text to be there check that separately.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

// The gate over the test's stores, with a stand-in home page; `afterTutorial`, when given, is the
// timer of the wait before the after-tutorial action.
StartupGate *gateOver(PreferencesStore &prefs, SettingsController &settings, LocalizationScope &localization,
                      std::function<QCoro::Task<void>()> onCompleted = {},
                      std::shared_ptr<FakeAdvanceTimer::State> afterTutorial = nullptr)
{
    StartupGateOptions options{
        .preferences = &prefs,
        .settings = &settings,
        .localization = &localization,
        .home = [] { return new QLabel(QStringLiteral("home")); },
        .onOnboardingCompleted = std::move(onCompleted),
    };
    // Every timer made by this factory shares the one state, so its start count covers all of
    // them. Without a state the option keeps its default and the test has no hold on that wait.
    if (afterTutorial)
        options.makeAfterTutorialTimer = [afterTutorial] { return std::make_unique<FakeAdvanceTimer>(afterTutorial); };
    return new StartupGate(std::move(options));
}

QString screenshotFolder()
{
    // Saving a picture does not create missing folders, so the path is made here; making it again
    // when it exists does no harm.
    const QString folder = test::buildPath(u"/screenshots/startup");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// The tutorial tests build an onboarding page directly through Tutorial, while the gate tests run
// a StartupGate over an in-memory store. Automatic steps happen only when a test calls fire();
// animations and coroutines still need the event loop, which is why their results are awaited with
// the QTRY macros and not compared at once.
class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    // Reduced motion is a global switch that screenshots() turns on. Left on, it would carry over
    // into tests that need real slides, and this runs even after a failed test.
    void cleanup() { motion::setReduced(false); }

    void leftAloneTheTutorialStopsOnTheLastPage()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, false, true);
        QCOMPARE(tutorial.timer->interval, std::chrono::milliseconds(4000));
        // Pages count from 0, so three timeouts lead from page 0 to page 3, the last of four. The
        // wait in the loop is also needed by the next fire(), which insists on an active timer.
        for (int expected = 1; expected <= 3; ++expected) {
            fire(*tutorial.timer);
            QCOMPARE(page->currentPage(), expected);
            // Re-armed once the slide settled, except on the last page.
            if (expected < 3)
                QTRY_VERIFY(tutorial.timer->active);
        }
        // The last slide settles (its animation goes once it has ended) without re-arming the timer.
        auto *pictures = page->findChild<QWidget *>(QStringLiteral("onboarding-pictures"));
        QVERIFY(pictures);
        QTRY_VERIFY(pictures->findChildren<QVariantAnimation *>().isEmpty());
        // Only worth checking after the slide has settled: right after the timeout the flag is
        // false in any case, because fire() has just cleared it.
        QVERIFY(!tutorial.timer->active);
        QCOMPARE(primary(page)->text(), QStringLiteral("开始使用"));
        // Reaching the last page by itself must not count as finishing; that takes a press of the
        // button.
        QCOMPARE(tutorial.finished, 0);
    }

    void aSwipeBackReArmsTheTimer()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, false, true);
        fire(*tutorial.timer);
        QTRY_VERIFY(tutorial.timer->active);
        fire(*tutorial.timer);
        QTRY_VERIFY(tutorial.timer->active);
        QCOMPARE(page->currentPage(), 2);
        // The timer is already active here, so the active flag alone could not show that going
        // back starts it afresh. The count can: it must rise by exactly one.
        const int starts = tutorial.timer->starts;
        // Stands in for the swipe by reporting the new page directly. The checks below do not
        // wait, so the restart has to happen within this call.
        page->onPageChanged(1);
        QCOMPARE(page->currentPage(), 1);
        QVERIFY(tutorial.timer->active);
        QCOMPARE(tutorial.timer->starts, starts + 1);
        QCOMPARE(primary(page)->text(), QStringLiteral("继续"));
    }

    void withReduceMotionNothingAdvancesAndTheButtonJumps()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, true);
        // Not even the first page arms the timer: the count is still zero right after the page was
        // built.
        QCOMPARE(tutorial.timer->starts, 0);
        QTest::mouseClick(primary(page), Qt::LeftButton);
        // A jump: the page is there at once, and still no timer.
        QCOMPARE(page->currentPage(), 1);
        QCOMPARE(tutorial.timer->starts, 0);
    }

    void aDoublePressOnTheLastPageAsksOnce()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, true, false);
        // Three presses go from page 0 to page 3; the two presses that follow are the double press
        // under test.
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(primary(page), Qt::LeftButton);
        QCOMPARE(primary(page)->text(), QStringLiteral("Get Started"));
        QTest::mouseClick(primary(page), Qt::LeftButton);
        QTest::mouseClick(primary(page), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("onboarding-usage-sheet")));
        // Counts the sheets, since finding one would also succeed with two of them stacked.
        QCOMPARE(window.findChildren<QWidget *>(QStringLiteral("onboarding-usage-sheet")).size(), 1);
        auto *skip = window.findChild<QPushButton *>(QStringLiteral("onboarding-usage-skip"));
        QCOMPARE(skip->text(), QStringLiteral("Skip"));
        QTest::mouseClick(skip, Qt::LeftButton);
        QTRY_COMPARE(tutorial.finished, 1);
        // Skipping is an answer as well: the receiver gets exactly one entry, holding nullopt.
        QCOMPARE(tutorial.answers, (QList<std::optional<NimboUsagePreference>>{std::nullopt}));
        // One-way: nothing moves any more.
        QTest::mouseClick(primary(page), Qt::LeftButton);
        QCOMPARE(tutorial.finished, 1);
    }

    // An answer chosen by mouse or by keyboard (focused, then Enter or Space) reaches the receiver.
    void aChosenAnswerReachesTheReceiver_data()
    {
        // The end of the option's object name: "delegate" leads to the button
        // "onboarding-usage-delegate".
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("key"); // 0: a click
        QTest::addColumn<NimboUsagePreference>("chosen");
        QTest::newRow("click") << QStringLiteral("delegate") << 0 << NimboUsagePreference::delegate;
        QTest::newRow("enter") << QStringLiteral("record") << int(Qt::Key_Return) << NimboUsagePreference::record;
        QTest::newRow("keypad enter") << QStringLiteral("delegate") << int(Qt::Key_Enter)
                                      << NimboUsagePreference::delegate;
        QTest::newRow("space") << QStringLiteral("record") << int(Qt::Key_Space) << NimboUsagePreference::record;
    }

    void aChosenAnswerReachesTheReceiver()
    {
        QFETCH(QString, answer);
        QFETCH(int, key);
        QFETCH(NimboUsagePreference, chosen);
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, true);
        // Three presses reach the last page and the fourth opens the question.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(primary(page), Qt::LeftButton);
        QPushButton *option = nullptr;
        // The assignment sits inside the macro on purpose: the expression is evaluated again on
        // each try, so the search repeats until the button exists and the pointer is then set.
        QTRY_VERIFY((option = window.findChild<QPushButton *>(QStringLiteral("onboarding-usage-") + answer)));
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("onboarding-usage-skip"))->text()
                == QStringLiteral("跳过"));
        if (key == 0) {
            QTest::mouseClick(option, Qt::LeftButton);
        } else {
            // A widget has keyboard focus only while its window is active, so the window comes
            // first and the focus is awaited before the key is sent.
            window.activateWindow();
            option->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(option->hasFocus());
            QTest::keyClick(option, static_cast<Qt::Key>(key));
        }
        QTRY_COMPARE(tutorial.finished, 1);
        // value(0) gives nullopt for an empty list, so a missing answer shows up as a failed
        // comparison and not as an access out of range.
        QCOMPARE(tutorial.answers.value(0), std::optional<NimboUsagePreference>(chosen));
    }

    // By keyboard alone: Enter on the page goes on, and on the last page asks the question.
    void enterGoesThroughTheTutorial()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, true);
        window.activateWindow();
        // The focus goes to the page and not to its button, so it is the page that has to handle
        // Enter.
        page->setFocus();
        QTRY_VERIFY(page->hasFocus());
        for (int next = 1; next < 4; ++next) {
            QTest::keyClick(page, Qt::Key_Return);
            QTRY_COMPARE(page->currentPage(), next);
        }
        QCOMPARE(primary(page)->text(), QStringLiteral("开始使用"));
        // The last step uses the keypad's Enter, a different key code from the Return used above,
        // so both keys are covered.
        QTest::keyClick(page, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("onboarding-usage-sheet")));
    }

    void aReplayEndsWithoutTheQuestion()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, false);
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(primary(page), Qt::LeftButton);
        // Same four presses as with the question, but here the fourth one finishes directly.
        // Looking for the sheet only after that makes its absence meaningful.
        QTRY_COMPARE(tutorial.finished, 1);
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("onboarding-usage-sheet")));
    }

    // Built in Chinese, the tutorial and its question follow a switch of the language, both ways.
    void aTutorialBuiltInChineseFollowsTheLanguage()
    {
        NavigatorWindow window;
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, true);
        QCOMPARE(primary(page)->text(), QStringLiteral("继续"));
        QCOMPARE(page->pictureAssets(), onboardingImageAssets());
        // The page is neither rebuilt nor told directly; it has to notice the change through the
        // scope it was given.
        tutorial.localization.setLocalizations(AppLocalizations::english());
        QCOMPARE(primary(page)->text(), QStringLiteral("Continue"));
        // The pictures carry words too.
        QCOMPARE(page->pictureAssets(), onboardingImageAssets(true));
        // The name read out by assistive technology is a property of its own and could stay
        // Chinese while the visible text changes.
        QCOMPARE(primary(page)->accessibleName(), QStringLiteral("Continue"));
        QVERIFY(visibleTexts(page).contains(QStringLiteral("Page 1 of 4")));
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(primary(page), Qt::LeftButton);
        QCOMPARE(primary(page)->text(), QStringLiteral("Get Started"));
        for (const QString &text : visibleTexts(page))
            QVERIFY2(!hasHan(text), qPrintable(text));

        QTest::mouseClick(primary(page), Qt::LeftButton);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = window.findChild<QWidget *>(QStringLiteral("onboarding-usage-sheet"))));
        // Kept for the comparison after the switch back. The two texts looked for below also show
        // that the list is not empty, which would let the loop pass without checking anything.
        const QStringList english = visibleTexts(sheet);
        QVERIFY(english.contains(QStringLiteral("What will you mainly use it for?")));
        QVERIFY(english.contains(QStringLiteral("Skip")));
        for (const QString &text : english)
            QVERIFY2(!hasHan(text), qPrintable(text));
        // The open question follows too.
        tutorial.localization.setLocalizations(AppLocalizations::chinese());
        const QStringList chinese = visibleTexts(sheet);
        // The same sheet must show as many texts in either language, so none may vanish or appear
        // twice when it is translated in place.
        QCOMPARE(chinese.size(), english.size());
        QVERIFY(chinese.contains(QStringLiteral("你主要想用它做什么？")));
        QVERIFY(chinese.contains(QStringLiteral("跳过")));
        QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("onboarding-usage-record"))->accessibleName(),
                 QStringLiteral("先用它记事"));
        // The page beneath the open sheet has to follow the language too.
        QCOMPARE(primary(page)->text(), QStringLiteral("开始使用"));
        QCOMPARE(page->pictureAssets(), onboardingImageAssets());
    }

    // Each picture exists in both languages, drawable, and the English ones say nothing in Chinese.
    void thePicturesOfEachLanguage()
    {
        for (const bool english : {false, true}) {
            const QStringList assets = onboardingImageAssets(english);
            QCOMPARE(assets.size(), OnboardingPage::kPageCount);
            for (const QString &asset : assets) {
                QVERIFY2(QSvgRenderer(asset).isValid(), qPrintable(asset));
                QFile file(asset);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QStringList words;
                QXmlStreamReader reader(&file);
                while (!reader.atEnd()) {
                    // Indentation between elements also arrives as character data, so blank runs
                    // are left out; otherwise a picture without words would seem to have some.
                    if (reader.readNext() == QXmlStreamReader::Characters && !reader.isWhitespace())
                        words.append(reader.text().toString());
                }
                // The reader is at its end after an error too, so leaving the loop does not prove
                // that the whole file was read.
                QVERIFY2(!reader.hasError(), qPrintable(asset));
                // Without any words the English check below would pass with nothing examined.
                QVERIFY2(!words.isEmpty(), qPrintable(asset));
                if (english) {
                    for (const QString &word : std::as_const(words))
                        QVERIFY2(!hasHan(word), qPrintable(asset + QStringLiteral(": ") + word));
                } else {
                    // One word with Han characters is enough here, because a Chinese picture may
                    // also contain numbers or Latin text. An English picture has to pass for every
                    // word.
                    QVERIFY2(std::any_of(words.cbegin(), words.cend(), hasHan), qPrintable(asset));
                }
            }
        }
    }

    // A first start: the flag is read at once, but the language comes with the settings, from the
    // system's languages. The tutorial waits for them and is English from its first frame.
    void theTutorialWaitsForTheLanguage()
    {
        FakeClock clock;
        MemoryPreferencesStore prefs;
        SettingsController settings(&prefs, clock);
        // Lets the test decide when the system's languages arrive: until finish() is called, the
        // settings cannot complete their load.
        auto systemAnswers = std::make_shared<QPromise<void>>();
        systemAnswers->start();
        SettingsAccountServices services;
        services.preferredLanguages = [answered = systemAnswers->future()]() -> QCoro::Task<QStringList> {
            // Captures live in the lambda object, not in the coroutine's frame. The local copy
            // keeps the future available while the coroutine is suspended.
            QFuture<void> waiting = answered;
            co_await waiting;
            co_return QStringList{QStringLiteral("en-US")};
        };
        settings.setAccountServices(std::move(services));
        // As the root does: the scope starts Chinese and follows the language setting.
        LocalizationScope localization;
        connect(&settings, &SettingsController::changed, &localization, [&] {
            localization.setLocalizations(settings.language() == AppLanguage::english ? AppLocalizations::english()
                                                                                      : AppLocalizations::chinese());
        });
        NavigatorWindow window;
        auto *gate = gateOver(prefs, settings, localization);
        QStringList firstTexts;
        // Collects the texts at the very moment the phase changes. Read later, they could have
        // been translated in the meantime, and a Chinese first frame would go unnoticed.
        connect(gate, &StartupGate::phaseChanged, gate, [&](StartupGate::Phase phase) {
            if (phase == StartupGate::Phase::onboarding)
                firstTexts = visibleTexts(gate->child());
        });
        window.navigator->setRootPage(gate);
        // The flag has been read (a read issued later has its answer), the settings have not.
        QVERIFY(test::await(OnboardingLocalStore(prefs).shouldShow()));
        // Gives continuations that are already queued a chance to run, so a gate that went by the
        // flag alone would have left the loading phase by now.
        QCoreApplication::processEvents();
        QVERIFY(!settings.isLoaded());
        QCOMPARE(gate->phase(), StartupGate::Phase::loading);

        // Releases the waiting coroutine: "en-US" makes the language English, the scope follows,
        // and only then may the tutorial appear.
        systemAnswers->finish();
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::onboarding);
        QCOMPARE(settings.language(), AppLanguage::english);
        QVERIFY(firstTexts.contains(QStringLiteral("Continue")));
        for (const QString &text : firstTexts)
            QVERIFY2(!hasHan(text), qPrintable(text));
        auto *tutorial = qobject_cast<OnboardingPage *>(gate->child());
        QVERIFY(tutorial);
        QCOMPARE(tutorial->pictureAssets(), onboardingImageAssets(true));
    }

    void theGateGoesHomeWhenTheTutorialWasSeen()
    {
        FakeClock clock;
        // The stored flag marks the tutorial as seen, which makes this a later start.
        MemoryPreferencesStore prefs({{QString(kOnboardingCompletedKey), PrefValue(true)}});
        SettingsController settings(&prefs, clock);
        LocalizationScope localization;
        int prompts = 0;
        auto afterTutorial = std::make_shared<FakeAdvanceTimer::State>();
        NavigatorWindow window;
        auto *gate = gateOver(
            prefs, settings, localization,
            [&prompts]() -> QCoro::Task<void> {
                ++prompts;
                co_return;
            },
            afterTutorial);
        QCOMPARE(gate->phase(), StartupGate::Phase::loading);
        // A QPointer turns null when its widget is deleted, which is how the test sees further
        // down that the loading box has gone.
        QPointer<QWidget> loading = gate->child();
        QCOMPARE(loading->objectName(), QStringLiteral("startup_loading"));
        window.navigator->setRootPage(gate);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::home);
        QCOMPARE(gate->child()->objectName(), QStringLiteral("main_content"));
        // The cross-fade ends (the loading box goes) long after a prompt would have been armed.
        QTRY_VERIFY(!loading);
        // The after-tutorial action belongs to a tutorial just completed, so going straight home
        // must not even start its timer.
        QCOMPARE(afterTutorial->starts, 0);
        QCOMPARE(prompts, 0);
    }

    void aFirstStartShowsTheTutorialThenHomeThenThePrompt()
    {
        FakeClock clock;
        MemoryPreferencesStore prefs;
        SettingsController settings(&prefs, clock);
        settings.setReduceMotion(true);
        LocalizationScope localization;
        int prompts = 0;
        auto afterTutorial = std::make_shared<FakeAdvanceTimer::State>();
        NavigatorWindow window;
        auto *gate = gateOver(
            prefs, settings, localization,
            [&prompts]() -> QCoro::Task<void> {
                ++prompts;
                co_return;
            },
            afterTutorial);
        window.navigator->setRootPage(gate);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::onboarding);
        auto *page = qobject_cast<OnboardingPage *>(gate->child());
        QVERIFY(page);
        // Three presses to the last page, then one that asks the question.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(primary(page), Qt::LeftButton);
        QPushButton *record = nullptr;
        QTRY_VERIFY((record = window.findChild<QPushButton *>(QStringLiteral("onboarding-usage-record"))));
        QTest::mouseClick(record, Qt::LeftButton);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::home);
        // Neither this value nor the flag below is waited for, so the gate has to store both
        // before it reports the home phase.
        QCOMPARE(settings.nimboUsagePreference(), std::optional<NimboUsagePreference>(NimboUsagePreference::record));
        QCOMPARE(prefs.value(QString(kOnboardingCompletedKey)), std::optional<PrefValue>(PrefValue(true)));
        // The prompt waits for the cross-fade: a wait of the switch time, armed once the home shows.
        QTRY_VERIFY(afterTutorial->active);
        QCOMPARE(afterTutorial->interval, std::chrono::milliseconds(450));
        QCOMPARE(afterTutorial->starts, 1);
        // The armed timer alone must not prompt. The action runs only once the wait is over, which
        // fire() brings about next.
        QCOMPARE(prompts, 0);
        fire(*afterTutorial);
        QTRY_COMPARE(prompts, 1);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<AppColorSchemeId>("scheme");
        // The row name ends up in the file names, as in "onboarding-1-zh-light.png", so it has to
        // be unique or pictures overwrite each other.
        QTest::newRow("zh-light") << true << AppColorSchemeId::douban;
        QTest::newRow("en-light") << false << AppColorSchemeId::douban;
        QTest::newRow("zh-night") << true << AppColorSchemeId::night;
        QTest::newRow("en-night") << false << AppColorSchemeId::night;
    }

    void screenshots()
    {
        QFETCH(bool, chinese);
        QFETCH(AppColorSchemeId, scheme);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        // Lets pages switch without a slide, so no picture catches one halfway; cleanup() turns it
        // off again.
        motion::setReduced(true);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        NavigatorWindow window({720, 820});
        Tutorial tutorial;
        OnboardingPage *page = tutorial.make(window.firstPage, true, true, chinese);
        // Each round pictures page i and then presses on, so files 1 to 4 show pages 0 to 3 and
        // the press of the last round opens the question.
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(0);
            QVERIFY(
                window.grab().save(screenshotFolder() + QStringLiteral("/onboarding-%1-%2.png").arg(i + 1).arg(tag)));
            VELLORA_VERIFY_NOTHING_CUT(window, QStringLiteral("onboarding-%1-%2").arg(i + 1).arg(tag));
            QTest::mouseClick(primary(page), Qt::LeftButton);
        }
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("onboarding-usage-sheet")));
        QTest::qWait(50);
        QVERIFY(window.grab().save(screenshotFolder() + QStringLiteral("/usage-sheet-%1.png").arg(tag)));
        VELLORA_VERIFY_NOTHING_CUT(window, QStringLiteral("usage-sheet-") + tag);
        test::saveFocusTour(window, QStringLiteral("startup"), QStringLiteral("usage-sheet-") + tag);

        // The gate: the loading box, then the home (a stand-in here; the home page has its own pictures).
        FakeClock clock;
        MemoryPreferencesStore prefs({{QString(kOnboardingCompletedKey), PrefValue(true)}});
        SettingsController settings(&prefs, clock);
        // Created in the row's language because nothing here links the scope to the settings.
        LocalizationScope localization(chinese ? AppLocalizations::chinese() : AppLocalizations::english());
        NavigatorWindow gateWindow({720, 820});
        auto *gate = gateOver(prefs, settings, localization);
        gateWindow.navigator->setRootPage(gate);
        // Taken before the event loop gets to run again, as the gate leaves the loading phase once
        // its reads have been answered.
        QVERIFY(gateWindow.grab().save(screenshotFolder() + QStringLiteral("/gate-loading-%1.png").arg(tag)));
        VELLORA_VERIFY_NOTHING_CUT(gateWindow, QStringLiteral("gate-loading-") + tag);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::home);
        QTest::qWait(0);
        QVERIFY(gateWindow.grab().save(screenshotFolder() + QStringLiteral("/gate-home-%1.png").arg(tag)));
        VELLORA_VERIFY_NOTHING_CUT(gateWindow, QStringLiteral("gate-home-") + tag);
    }
};

VELLORA_TEST_MAIN(StartupTest)
#include "startup_test.moc"
