#include "application/state/todo_user_template_controller.h"
#include "core/typography.h"
#include "data/preferences/memory_preferences_store.h"
#include "features/library/todo_library_page.h"
#include "features/library/todo_library_rows.h"
#include "l10n/localization_scope.h"
#include "support/build_paths.h"
#include "support/content_site.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/navigator_window.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/completion.h"
#include "ui/icon_button.h"
#include "ui/theme_manager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QTemporaryDir>

using namespace vellora;
using namespace std::chrono_literals;
using test::ContentSite;

namespace {

// Taken from the store's own key, so the tests read exactly the entry that the page's store
// writes.
const QString kLastProfessionKey = TodoLibraryPreferenceStore::kKey.toString();

// Addresses fetched so far, from the content client's log: a load's outcome is handled in the same
// turn of the event loop as the fetch that ends it.
QStringList &fetched()
{
    // Function-local, so the list is built on first use, even when that first use comes from the
    // message handler.
    static QStringList addresses;
    return addresses;
}

// Filled once in initTestCase with the handler that was installed before; messages are passed on
// to it so that test output is not lost.
QtMessageHandler previousHandler = nullptr;

// Sees each Qt message of the process and keeps only the fetch lines. The prefix is eight
// characters long, so mid(8) leaves the rest of the line, and removing the quotes turns "Fetched
// "X"" into X. What remains is compared as a whole string, so a change to the wording of that log
// line breaks languageSwitchDropsTheStaleResult.
void recordFetches(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Fetched ")))
        fetched().append(message.mid(8).remove(u'"'));
    if (previousHandler)
        previousHandler(type, context, message);
}

// The creation time is fixed so that runs do not differ. A count of 3 gives "step 1" to "step 3";
// the default of 0 leaves the list empty, which the cards show as no subtitle.
TodoUserTemplate templateOf(const QString &id, const QString &title, int subtasks = 0)
{
    TodoUserTemplate tpl{.id = id, .title = title, .createdAt = DateTime::utc(2026, 3, 1, 8, 0)};
    for (int i = 0; i < subtasks; ++i)
        tpl.subtaskTitles.append(QStringLiteral("step %1").arg(i + 1));
    return tpl;
}

// Ids run from "tpl_0" to "tpl_<count-1>" and are therefore unique; a count of 0 gives an empty
// list.
QList<TodoUserTemplate> templatesOf(int count)
{
    QList<TodoUserTemplate> templates;
    for (int i = 0; i < count; ++i)
        templates.append(templateOf(QStringLiteral("tpl_%1").arg(i), QStringLiteral("Template %1").arg(i)));
    return templates;
}

// Professions "p0".."p<n-1>" named "P0".., each with two items "<id> item 0/1".
QByteArray libraryOf(int professions, const QByteArray &prefix = "P")
{
    Json list = Json::array();
    for (int i = 0; i < professions; ++i) {
        const std::string id = "p" + std::to_string(i);
        // Braces holding only string-keyed pairs become an object, others an array. Item 0 carries
        // a note and three subtasks while item 1 has only a title, so both the full and the
        // minimal shape are parsed. For i = 2 the titles are "p2 item 0" and "p2 item 1".
        list.push_back({{"id", id},
                        {"name", prefix.toStdString() + std::to_string(i)},
                        {"items",
                         {{{"title", id + " item 0"}, {"note", "Work, Home"}, {"subtaskTitles", {"a", "b", "c"}}},
                          {{"title", id + " item 1"}}}}});
    }
    return QByteArray::fromStdString(Json{{"professions", list}}.dump());
}

// The same string serves, holds, releases and counts a document; with the site's root in front it
// is also the address found in the fetch log.
QByteArray path(const char *name)
{
    return ContentSite::documents() + name;
}

// What the add action was asked, and what it answers.
struct AddRecorder
{
    QStringList asked;
    bool answer = true;

    // The lambda keeps a pointer to this recorder, so the recorder must stay in place as long as a
    // page can call it. The answer is read at the time of the call, which lets a test change it
    // between two taps. Each call is noted as "profession id/item title", for example "p2/p2 item
    // 0".
    AddLibraryItemAction action()
    {
        return [this](TodoLibraryProfession profession, TodoLibraryItem item) -> QCoro::Task<bool> {
            asked.append(profession.id + u'/' + item.title);
            co_return answer;
        };
    }
};

// A page over a loopback content site and a folder of bundled copies, pushed onto a navigator.
struct PageFixture
{
    explicit PageFixture(const AppLocalizations &language = AppLocalizations::chinese(), QSize size = {420, 640})
        : localization(language)
        , window(size)
    {
        // The folder starts out empty, so without further setup a load has no bundled copy to fall
        // back on.
        bundled = assets.path();
    }

    // Writes a bundled copy into the fixture's folder (missing copies make the load fail).
    void bundle(const char *name, const QByteArray &content)
    {
        QFile file(QDir(assets.path()).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // May be called again once the earlier page has been popped and deleted: the new page shares
    // the preferences, controller and site with the old one, which is how a test checks what
    // survives between visits. Anything the first load depends on has to be set before this call.
    TodoLibraryPage *open()
    {
        page = new TodoLibraryPage(controller, adds.action(), [this](TodoUserTemplate tpl) { used.append(tpl.id); },
                                   preferences, localization,
                                   {.contentServer = site.root(), .assetFolder = bundled, .timeout = 5s});
        // Replaces the task of an earlier push, so the fixture tracks only the latest page.
        pushed.emplace(window.navigator->push(page, Transition::instant));
        return page;
    }

    QTabBar *tabs() const { return page->findChild<QTabBar *>(QStringLiteral("todo-library-tabs")); }
    // Reads the buttons by index and stops at the first one missing, so the indices must run
    // without gaps from 0. A checked button gets a "*", as in {"P0*", "P1"}, which lets one
    // comparison cover order and selection.
    QStringList rail() const
    {
        QStringList names;
        for (int i = 0;; ++i) {
            auto *button = page->findChild<QAbstractButton *>(QStringLiteral("todo-library-profession-%1").arg(i));
            if (!button)
                return names;
            names.append(button->text() + (button->isChecked() ? QStringLiteral("*") : QString()));
        }
    }
    // The titles come in the order of the object tree, so the expected lists rely on cards being
    // created in display order. Callers compare straight after a click, so the previous
    // profession's cards must have left this container by then.
    QStringList items() const
    {
        QStringList titles;
        for (TemplateRowCard *card :
             page->findChild<QWidget *>(QStringLiteral("todo-library-items"))->findChildren<TemplateRowCard *>()) {
            titles.append(card->title());
        }
        return titles;
    }
    // Which state of the library tab is showing: loading, error, empty or content.
    QString libraryState() const
    {
        auto *states = qobject_cast<QStackedLayout *>(
            page->findChild<QWidget *>(QStringLiteral("todo-library-library"))->layout());
        // The names must follow the order in which the page adds its states to the stacked layout.
        // An index outside the list, such as -1 for an empty layout, gives an empty string and
        // fails the comparison.
        static const QStringList names{"loading", "error", "empty", "content"};
        return names.value(states->currentIndex());
    }
    QString templatesState() const
    {
        auto *states = qobject_cast<QStackedLayout *>(
            page->findChild<QWidget *>(QStringLiteral("todo-library-templates"))->layout());
        // The saved templates have no error state, so these indices differ from those of the
        // library: 1 means empty here.
        static const QStringList names{"loading", "empty", "list"};
        return names.value(states->currentIndex());
    }
    // A failed check returns from this helper before the mouse event is sent, so a missing widget
    // is never dereferenced; the test is marked as failed, but its function carries on after the
    // call. Widgets on a tab that is not showing are not visible and fail here too.
    void click(const QString &name) const
    {
        auto *widget = page->findChild<QWidget *>(name);
        QVERIFY2(widget && widget->isEnabled(), qPrintable(name));
        // Widgets added to a shown layout appear on the next turn of the event loop.
        QTRY_VERIFY2(widget->isVisible(), qPrintable(name));
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Tells "nothing was ever stored" (nullopt) from a stored id. A value of another type makes
    // std::get throw.
    std::optional<QString> storedProfession() const
    {
        const std::optional<PrefValue> value = preferences.value(kLastProfessionKey);
        if (!value)
            return std::nullopt;
        return std::get<QString>(*value);
    }

    // The order of the members matters. They are destroyed from the bottom up, so the window goes
    // before the recorder, site, localization, controller and preferences that a page in it refers
    // to. The controller is built from the preferences and the clock, so those two come first.
    MemoryPreferencesStore preferences;
    test::FakeClock clock;
    TodoUserTemplateController controller{preferences, clock};
    LocalizationScope localization;
    ContentSite site;
    QTemporaryDir assets;
    // Read when the page is opened; a test that wants another folder must set it before open().
    QString bundled;
    AddRecorder adds;
    QStringList used;
    test::NavigatorWindow window;
    // Turns null when the page is deleted, which is what the tests wait for after a pop.
    QPointer<TodoLibraryPage> page;
    std::optional<QCoro::Task<std::optional<std::monostate>>> pushed;
};

} // namespace

// Qt Test runs initTestCase once and init before each test function, and again for each data row.
class TodoLibraryPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previousHandler = qInstallMessageHandler(recordFetches); }
    void init() { fetched().clear(); }

    // The two rows sit on either side of the limit: with 3 templates the library opens, with 4 the
    // saved templates do.
    void opensOnTheLibraryWithFewTemplates_data()
    {
        QTest::addColumn<int>("templates");
        QTest::addColumn<int>("tab");
        QTest::newRow("3 templates") << 3 << int(TodoLibraryPage::libraryTab);
        QTest::newRow("4 templates") << 4 << int(TodoLibraryPage::myTemplatesTab);
    }

    void opensOnTheLibraryWithFewTemplates()
    {
        QFETCH(int, templates);
        QFETCH(int, tab);
        PageFixture f;
        // The controller has its templates before the page exists, so the tab can be checked right
        // after opening without waiting.
        test::await(f.controller.replaceTemplates(templatesOf(templates)));
        f.open();
        QCOMPARE(f.page->currentTab(), tab);
        QCOMPARE(f.tabs()->tabText(0), "我的常用模板");
        QCOMPARE(f.tabs()->tabText(1), "公共待办库");
    }

    void loadsTheTemplatesWhenTheControllerHasNot()
    {
        PageFixture f;
        // Writes the stored JSON directly and leaves the controller untouched, so the list can
        // only appear if opening the page makes the controller load.
        test::await(f.preferences.set(TodoUserTemplateLocalStore::kKey.toString(),
                                      QStringLiteral(R"([{"id":"tpl_1","title":"Weekly review"}])")));
        f.open();
        QCOMPARE(f.page->currentTab(), int(TodoLibraryPage::libraryTab));
        QTRY_COMPARE(f.templatesState(), "list");
        QCOMPARE(f.page->findChild<TemplateRowCard *>("template-row-tpl_1")->title(), "Weekly review");
    }

    void templateRows()
    {
        PageFixture f;
        // Four templates make the page open on this tab, which the clicks below need because they
        // wait for a visible card.
        test::await(f.controller.replaceTemplates({templateOf("tpl_a", "Plain"), templateOf("tpl_b", "Three steps", 3),
                                                   templateOf("tpl_c", "One", 1), templateOf("tpl_d", "Four")}));
        f.open();
        QCOMPARE(f.page->currentTab(), int(TodoLibraryPage::myTemplatesTab));
        const auto card = [&f](const char *id) {
            return f.page->findChild<TemplateRowCard *>(QStringLiteral("template-row-") + id);
        };
        QCOMPARE(card("tpl_a")->subtitle(), "");
        QCOMPARE(card("tpl_b")->subtitle(), "子项 0/3");
        QCOMPARE(card("tpl_c")->subtitle(), "子项 0/1");
        QCOMPARE(card("tpl_b")->trailingButton()->accessibleName(), "删除模板");

        // The cards are checked in the same turn, so the texts must change as soon as the language
        // does, with no reload.
        f.localization.setLocalizations(AppLocalizations::english());
        QCOMPARE(card("tpl_b")->subtitle(), "Subtasks 0/3");
        QCOMPARE(card("tpl_b")->trailingButton()->accessibleName(), "Delete template");

        f.click("template-row-tpl_b");
        QCOMPARE(f.used, QStringList{"tpl_b"});

        // Deleting asks nothing and keeps the other cards (and the page) as they were.
        QPointer<TemplateRowCard> kept = card("tpl_c");
        f.click("template-delete-tpl_b");
        QTRY_VERIFY(!card("tpl_b"));
        QCOMPARE(f.controller.templates().size(), 3);
        QCOMPARE(card("tpl_c"), kept.data());
        QCOMPARE(f.window.navigator->currentRoute()->findChild<TodoLibraryPage *>(), f.page.data());
    }

    void noTemplatesShowsTheHint()
    {
        PageFixture f(AppLocalizations::english());
        // An explicitly set empty list counts as loaded: the state is compared at once and must be
        // "empty", not "loading".
        test::await(f.controller.replaceTemplates({}));
        f.open();
        QCOMPARE(f.templatesState(), "empty");
        QCOMPARE(f.page->findChild<QLabel *>("todo-library-templates-empty")->text(),
                 "No saved templates yet. Use “Add to Templates” in a todo’s menu.");
    }

    // Professions without a name or items and items without a title are not shown; the rest keep
    // the document's order, and the first one is selected.
    void showsOnlyUsableProfessionsAndItems()
    {
        PageFixture f(AppLocalizations::english());
        // Five professions go in and two come out. A name or title of blanks counts as missing,
        // and a missing "items" is treated like an empty one. The note's "、" separates tags, which
        // the card joins with " · ".
        f.site.serve(path("todo_library.en.json"), 200, R"({"professions":[
            {"id":"nameless","name":" ","items":[{"title":"x"}]},
            {"id":"empty","name":"Empty","items":[]},
            {"id":"dev","name":"Developer","items":[{"title":"Ship it","note":"Work、Release"},{"title":"  "},
                                                     {"title":"Review","subtaskTitles":["a","b"]}]},
            {"id":"noitems","name":"No items"},
            {"id":"student","name":"Student","items":[{"title":"Study"}]}]})");
        f.open();
        QTRY_COMPARE(f.libraryState(), "content");
        QCOMPARE(f.rail(), (QStringList{"Developer*", "Student"}));
        QCOMPARE(f.items(), (QStringList{"Ship it", "Review"}));
        // These pointers are good only until another profession is chosen, since its cards replace
        // them.
        const auto subtitles = f.page->findChild<QWidget *>("todo-library-items")->findChildren<TemplateRowCard *>();
        QCOMPARE(subtitles[0]->subtitle(), "Work · Release");
        QCOMPARE(subtitles[1]->subtitle(), "Subtasks 0/2");
        QCOMPARE(subtitles[1]->trailingButton()->accessibleName(), "Add to My Todos");

        // The index counts the professions shown, not those in the document: Student is the fifth
        // entry there but the second button here.
        f.click("todo-library-profession-1");
        QCOMPARE(f.rail(), (QStringList{"Developer", "Student*"}));
        QCOMPARE(f.items(), QStringList{"Study"});
    }

    void nothingUsableShowsTheEmptyText()
    {
        PageFixture f;
        // The document loads and parses, and its item is usable, but the blank name drops the only
        // profession. That has to end in the empty state, not in the error state with its retry.
        f.site.serve(path("todo_library.zh.json"), 200,
                     R"({"professions":[{"id":"a","name":"","items":[{"title":"x"}]}]})");
        f.open();
        QTRY_COMPARE(f.libraryState(), "empty");
        QCOMPARE(f.page->findChild<QLabel *>("todo-library-empty")->text(), "暂无可用待办模板。");
    }

    // The profession of the last item really added comes first, and selected, on the next load.
    void lastProfessionComesFirstOnlyAfterAnAdd()
    {
        PageFixture f(AppLocalizations::english());
        f.site.serve(path("todo_library.en.json"), 200, libraryOf(4));
        f.open();
        QTRY_COMPARE(f.libraryState(), "content");
        QCOMPARE(f.rail(), (QStringList{"P0*", "P1", "P2", "P3"}));

        f.click("todo-library-profession-2");
        f.click("todo-library-item-add-0");
        // The id is written after the add action has answered, so it is polled.
        QTRY_COMPARE(f.storedProfession(), "p2");
        // The order stays as it is until the next load.
        QCOMPARE(f.rail(), (QStringList{"P0", "P1", "P2*", "P3"}));

        // A cancelled editor stores nothing; a tap on the card runs the same action as the button.
        f.adds.answer = false;
        // Choosing p3 must not store anything by itself either: the stored value is still p2 after
        // both the choice and the refused add.
        f.click("todo-library-profession-3");
        f.click("todo-library-item-1");
        // Waits until the second request has reached the action; only then does the unchanged
        // preference mean anything.
        QTRY_COMPARE(f.adds.asked.size(), 2);
        QCOMPARE(f.adds.asked, (QStringList{"p2/p2 item 0", "p3/p3 item 1"}));
        QCOMPARE(f.storedProfession(), "p2");

        f.window.navigator->pop(std::any{}, Transition::instant);
        // The old page has to be gone first, because open() points the same member at the new one.
        QTRY_VERIFY(!f.page);
        f.open();
        QTRY_COMPARE(f.libraryState(), "content");
        // Only p2 moves to the front; P0, P1 and P3 keep their order among themselves.
        QCOMPARE(f.rail(), (QStringList{"P2*", "P0", "P1", "P3"}));
        QCOMPARE(f.items(), (QStringList{"p2 item 0", "p2 item 1"}));
    }

    void languageSwitchDropsTheStaleResult()
    {
        PageFixture f(AppLocalizations::english());
        f.site.serve(path("todo_library.en.json"), 200, libraryOf(2, "English "));
        // The English answer is ready but held back, so the first load stays open for as long as
        // the test needs.
        f.site.hold(path("todo_library.en.json"));
        f.site.serve(path("todo_library.zh.json"), 200, libraryOf(3, "中文 "));
        f.open();
        // Makes sure the English request is really under way before the language changes;
        // otherwise there would be no stale result to drop.
        QTRY_COMPARE(f.site.waitingCount(path("todo_library.en.json")), 1);
        QCOMPARE(f.libraryState(), "loading");

        f.localization.setLocalizations(AppLocalizations::chinese());
        QTRY_COMPARE(f.libraryState(), "content");
        // The two libraries differ in size and prefix, 2 "English" against 3 "中文" professions, so
        // a mix-up shows in the rail.
        QCOMPARE(f.rail(), (QStringList{"中文 0*", "中文 1", "中文 2"}));
        QCOMPARE(f.page->languageCode(), "zh");

        f.site.release(path("todo_library.en.json"));
        // Waits until the client has logged the late answer. Without this the next comparison
        // could pass merely because the English document had not arrived yet.
        QTRY_VERIFY(fetched().contains(f.site.root() + path("todo_library.en.json")));
        QCOMPARE(f.rail(), (QStringList{"中文 0*", "中文 1", "中文 2"}));
        QCOMPARE(f.page->findChild<QTabBar *>("todo-library-tabs")->tabText(1), "公共待办库");
    }

    void failureOffersRetry()
    {
        PageFixture f(AppLocalizations::english());
        // Neither the server nor the bundled copies give a library.
        f.open();
        QTRY_COMPARE(f.libraryState(), "error");
        QCOMPARE(f.page->findChild<QLabel *>("todo-library-error")->text(),
                 "Failed to load the todo library. Please try again.");
        auto *retry = f.page->findChild<QPushButton *>("todo-library-retry");
        QCOMPARE(retry->text(), "Retry");

        f.site.serve(path("todo_library.en.json"), 200, libraryOf(1));
        f.click("todo-library-retry");
        QTRY_COMPARE(f.libraryState(), "content");
        QCOMPARE(f.rail(), QStringList{"P0*"});
        // One request for the failed load and one for the retry, so the page does not ask the
        // server again on its own.
        QCOMPARE(f.site.requests().size(), 2);
    }

    // Closing the page mid-load or mid-add leaves nothing running against it.
    void closingWhileBusy()
    {
        PageFixture f(AppLocalizations::english());
        f.site.hold(path("todo_library.en.json"));
        f.open();
        QTRY_COMPARE(f.site.waitingCount(path("todo_library.en.json")), 1);
        f.window.navigator->pop(std::any{}, Transition::instant);
        QTRY_VERIFY(!f.page);
        QVERIFY(f.pushed.has_value());

        // An add whose editor is still open when the page goes: nothing is stored.
        PageFixture g(AppLocalizations::english());
        g.site.serve(path("todo_library.en.json"), 200, libraryOf(1));
        // Stands for the open editor: the action below stays suspended on it until the test
        // completes it. It is shared between the test and the action's lambda.
        auto pending = std::make_shared<detail::Completion<bool>>();
        int calls = 0;
        bool answered = false;
        // Built by hand instead of through open(), because this page needs an action that waits
        // rather than the recorder, which answers immediately.
        g.page = new TodoLibraryPage(
            g.controller,
            [pending, &calls, &answered](TodoLibraryProfession, TodoLibraryItem) -> QCoro::Task<bool> {
                ++calls;
                auto wait = pending->awaiter();
                const std::optional<bool> added = co_await wait;
                answered = true;
                // An editor that ends without a result counts as not added.
                co_return added.value_or(false);
            },
            {}, g.preferences, g.localization, {.contentServer = g.site.root(), .assetFolder = g.bundled});
        g.pushed.emplace(g.window.navigator->push(g.page, Transition::instant));
        QTRY_COMPARE(g.libraryState(), "content");
        g.click("todo-library-item-0");
        // click() insists on an enabled widget, so the button stays enabled during an add and the
        // page itself has to ignore the second tap. Card and button share that guard: the first
        // tap was on the card.
        g.click("todo-library-item-add-0");
        QCOMPARE(calls, 1); // a second tap while the first add runs does nothing
        g.window.navigator->pop(std::any{}, Transition::instant);
        QTRY_VERIFY(!g.page);
        // The answer is a real yes, which would normally store "p0". Waiting for the flag proves
        // the action has resumed, so the empty preference shows that the closed page's add was
        // dropped.
        pending->complete(true);
        QTRY_VERIFY(answered);
        QCOMPARE(g.storedProfession(), std::nullopt);
    }

    // Both tabs and the library's states, in both languages, light and night.
    void screenshots_data() { test::addScreenshotLookRows(); }

    void screenshots()
    {
        // Both columns come from the shared look rows and are fetched by name, so the names here
        // must match those in the helper.
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        const QString folder = test::buildPath(u"/screenshots/library");
        QVERIFY(QDir().mkpath(folder));
        // A picture is named after its state, language and scheme, beginning like
        // "library-error-en-", so the rows do not overwrite each other.
        const QString suffix = QStringLiteral("-%1-%2.png").arg(chinese ? "zh" : "en", appColorSchemeIdName(scheme));
        // A row's title is one line cut with "…" by design: the long template and the library's
        // longer items show it.
        const test::LayoutCheckOptions titlesElide{
            .mayElide = {QStringLiteral("template-row-tpl_3"), QStringLiteral("todo-library-items")}};
        const auto save = [&](PageFixture &f, const QString &name) {
            // The cards of a profession are made afresh: their layouts settle over a few turns.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // The picture is saved before the check for cut text, so a failing layout can still be
            // looked at.
            QVERIFY(f.window.grab().save(folder + u'/' + name + suffix));
            VELLORA_VERIFY_NOTHING_CUT(f.window, name + suffix, titlesElide);
        };
        const AppLocalizations &language = chinese ? AppLocalizations::chinese() : AppLocalizations::english();

        {
            // The shipped library (the server answers 404), with the saved templates behind it.
            PageFixture f(language, {460, 720});
            // Must come before open(), which hands the folder to the page.
            f.bundled = QStringLiteral(":/assets/data");
            // Four templates again, so that this tab opens first; the third has a title too long
            // for its row.
            test::await(f.controller.replaceTemplates(
                {templateOf("tpl_1", chinese ? "周报" : "Weekly report", 3),
                 templateOf("tpl_2", chinese ? "出差前准备" : "Before a business trip", 5),
                 templateOf("tpl_3", chinese ? "每月账单核对，包括信用卡、水电和房租的所有明细"
                                             : "Check every monthly bill: credit card, utilities, rent and the rest"),
                 templateOf("tpl_4", chinese ? "打扫房间" : "Tidy the flat")}));
            f.open();
            QCOMPARE(f.page->currentTab(), int(TodoLibraryPage::myTemplatesTab));
            save(f, "templates");
            f.tabs()->setCurrentIndex(TodoLibraryPage::libraryTab);
            QTRY_COMPARE(f.libraryState(), "content");
            save(f, "library");
            // Needs at least seven usable professions in the shipped library; with fewer the
            // button is missing and the click fails.
            f.click("todo-library-profession-6");
            save(f, "library-profession");
        }
        {
            PageFixture f(language, {460, 720});
            test::await(f.controller.replaceTemplates({}));
            // The request is never released, which keeps the page in its loading state while the
            // pictures are taken.
            f.site.hold(path(chinese ? "todo_library.zh.json" : "todo_library.en.json"));
            f.open();
            // The request has arrived but cannot be answered, so the state can no longer change
            // under the picture.
            QTRY_COMPARE(f.site.requests().size(), 1);
            save(f, "library-loading");
            f.tabs()->setCurrentIndex(TodoLibraryPage::myTemplatesTab);
            save(f, "templates-empty");
        }
        {
            PageFixture f(language, {460, 720});
            f.open();
            QTRY_COMPARE(f.libraryState(), "error");
            save(f, "library-error");
        }
        // Clears the application font so that a row does not start with the one left by the row
        // before.
        QApplication::setFont(QFont());
    }
};

// The test class with its Q_OBJECT is declared in a .cpp file, so the moc output has to be
// included after it, as the last line does.
VELLORA_TEST_MAIN(TodoLibraryPageTest)
#include "todo_library_page_test.moc"
