// The pinned list in the system tray: the running root publishes it to the tray entry (a fake tray
// behind the interface), which follows the list, its rows and the app's language, opens the list
// through its link and goes when the list is unpinned; and the real QSystemTrayIcon entry.
#include "app/root_fixture.h"
#include "app/tray_pinned_list_bridge.h"
#include "application/state/settings_keys.h"
#include "platform/widgets/system_pinned_list_tray.h"
#include "support/test_main.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextDocument>

using namespace vellora;
using namespace vellora::test;

namespace {

// Keeps what the entry shows now; none while no entry is shown.
class FakeTray final : public PinnedListTray
{
public:
    bool isAvailable() const override { return available; }
    void show(const PinnedListTrayMenu &menu) override { shown = menu; }
    void remove() override { shown.reset(); }
    void open() { Q_EMIT openRequested(); }

    bool available = true;
    std::optional<PinnedListTrayMenu> shown;
};

// A tooltip as the user reads it: Qt takes it for markup when it looks like markup.
QString shownAs(const QString &toolTip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    return document.toPlainText();
}

QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

} // namespace

class PinnedListTrayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theEntryFollowsThePinnedList()
    {
        RootFixture f(RootFixture::Store::memory, {{QString(SettingsKeys::language), QStringLiteral("en")}});
        auto tray = std::make_unique<FakeTray>();
        FakeTray *entry = tray.get();
        f.pinnedListBridge = std::make_unique<TrayPinnedListBridge>(std::move(tray));
        f.create();
        f.startAndSettle();
        QCOMPARE(f.root->pinnedListPlace(), PinnedListPlace::systemTray);
        QVERIFY(f.settings().saveCategory(QStringLiteral("cart"), QStringLiteral("Groceries"), QString()));
        const QString listId = f.settings().categories().last().id;
        QList<Todo> todos;
        for (const char *title : {"Milk", "Eggs", "Bread", "Rice", "Tea", "Soap", "Jam"}) {
            todos.append(
                *f.todos().create({.title = QString::fromUtf8(title), .categoryId = listId, .categoryIds = {listId}}));
        }
        f.todos().toggleCompleted(todos.first());

        // Pinned: the title and progress, at most six rows, open ones first.
        QVERIFY(f.settings().setPinnedListId(listId));
        QTRY_VERIFY(entry->shown);
        const PinnedListTrayMenu expected{
            .toolTip = QStringLiteral("Plumo List\nGroceries · 1/7\n☐ Eggs\n☐ Bread\n☐ Rice\n☐ Tea\n☐ Soap\n☐ Jam"),
            .heading = QStringLiteral("Groceries · 1/7"),
            .rows = {QStringLiteral("☐ Eggs"), QStringLiteral("☐ Bread"), QStringLiteral("☐ Rice"),
                     QStringLiteral("☐ Tea"), QStringLiteral("☐ Soap"), QStringLiteral("☐ Jam")},
            .emptyText = QStringLiteral("No todos yet"),
            .openLabel = QStringLiteral("Open list"),
        };
        QCOMPARE(*entry->shown, expected);

        // A change of the list reaches it: the done row is marked and comes after the open ones.
        for (const Todo &todo : todos.mid(1, 5))
            f.todos().deleteTodo(todo);
        QTRY_COMPARE(entry->shown->rows, QStringList({QStringLiteral("☐ Jam"), QStringLiteral("☑ Milk")}));
        QCOMPARE(entry->shown->heading, QStringLiteral("Groceries · 1/2"));

        // The texts follow the app's language; a smart list without to-dos shows the empty text.
        f.settings().setLanguage(AppLanguage::simplifiedChinese);
        QTRY_COMPARE(entry->shown->openLabel, QStringLiteral("打开清单"));
        QVERIFY(entry->shown->toolTip.startsWith(QStringLiteral("青禾小簿\nGroceries · 1/2\n")));
        QVERIFY(f.settings().setPinnedListId(QStringLiteral("smart_list:today")));
        QTRY_COMPARE(entry->shown->heading, QStringLiteral("今日事项 · 0/0"));
        QVERIFY(entry->shown->rows.isEmpty());
        QCOMPARE(entry->shown->emptyText, QStringLiteral("暂无待办"));
        QCOMPARE(entry->shown->toolTip, QStringLiteral("青禾小簿\n今日事项 · 0/0\n暂无待办"));

        // Opening it from the tray opens the list as its link would, and the window comes forward.
        QSignalSpy activations(f.root.get(), &VelloraApp::activationRequested);
        entry->open();
        QTRY_COMPARE(f.root->pendingListLink().value(), std::optional<QString>(QStringLiteral("smart_list:today")));
        QCOMPARE(activations.size(), 1);

        // Unpinned: the entry goes.
        QVERIFY(f.settings().setPinnedListId(std::nullopt));
        QTRY_VERIFY(!entry->shown);
        entry->available = false;
        QCOMPARE(f.root->pinnedListPlace(), PinnedListPlace::none);
    }

    // The entry as a real QSystemTrayIcon: its tooltip and menu, user text shown as typed (no
    // markup, no shortcut letters), "Open list" and the rows open the list, and remove() takes it
    // away. Where the desktop has no tray, Qt keeps the icon until one appears.
    void theSystemTrayIcon()
    {
        SystemPinnedListTray tray;
        QSignalSpy opens(&tray, &PinnedListTray::openRequested);
        QVERIFY(!tray.icon());
        const QString tip = QStringLiteral("<b>Tom</b> & Jerry · 0/1\n☐ Fish & chips");
        tray.show({.toolTip = tip,
                   .heading = QStringLiteral("<b>Tom</b> & Jerry · 0/1"),
                   .rows = {QStringLiteral("☐ Fish & chips")},
                   .emptyText = QStringLiteral("No todos yet"),
                   .openLabel = QStringLiteral("Open list")});
        QSystemTrayIcon *icon = tray.icon();
        QVERIFY(icon);
        QVERIFY(icon->isVisible());
        QVERIFY(!icon->icon().isNull());
        QCOMPARE(shownAs(icon->toolTip()), tip);
        QMenu *menu = icon->contextMenu();
        QVERIFY(menu);
        QCOMPARE(actionTexts(*menu),
                 QStringList({QStringLiteral("<b>Tom</b> && Jerry · 0/1"), QStringLiteral("--"),
                              QStringLiteral("☐ Fish && chips"), QStringLiteral("--"), QStringLiteral("Open list")}));
        QVERIFY(!menu->actions().first()->isEnabled());
        menu->actions().constLast()->trigger();
        menu->actions().at(2)->trigger();
        QCOMPARE(opens.size(), 2);

        // Updated in place; no rows: the empty text, inert.
        tray.show({.toolTip = QStringLiteral("Plumo List\nToday · 0/0\nNo todos yet"),
                   .heading = QStringLiteral("Today · 0/0"),
                   .emptyText = QStringLiteral("No todos yet"),
                   .openLabel = QStringLiteral("Open list")});
        QCOMPARE(tray.icon(), icon);
        QCOMPARE(shownAs(icon->toolTip()), QStringLiteral("Plumo List\nToday · 0/0\nNo todos yet"));
        QCOMPARE(actionTexts(*menu),
                 QStringList({QStringLiteral("Today · 0/0"), QStringLiteral("--"), QStringLiteral("No todos yet"),
                              QStringLiteral("--"), QStringLiteral("Open list")}));
        QVERIFY(!menu->actions().at(2)->isEnabled());
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(opens.size(), 3);

        tray.remove();
        QVERIFY(!tray.icon());
        // This test runs on the offscreen platform, which has no tray.
        QCOMPARE(tray.isAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
    }
};

VELLORA_TEST_MAIN(PinnedListTrayTest)
#include "pinned_list_tray_test.moc"
