/*
 * Exercises the list catalogue of SettingsController: creating, editing, reordering and deleting
 * lists and their groups, pinning a list, taking in pulled or imported lists, and reading stored
 * text that cannot be parsed. A test usually builds a Catalogue, which puts JSON text into a test
 * store, loads a controller from it, then watches the changed signal and counts upload requests.
 * The test calls the controller and compares four things: its in-memory lists, what the store
 * holds, which keys were written, and how many signals and uploads followed. Expected values
 * therefore depend on the calls made earlier in the same slot. Tests about restarts or unreadable
 * values build a second controller over the same store.
 */
#include "application/state/settings_keys.h"
#include "domain/todo/todo_categories_document.h"
#include "state/settings_test_support.h"
#include "support/test_main.h"

using namespace vellora;
using test::SettingsTestStore;
using test::StoreKind;

// Lets these two types travel through QTest::addColumn and QFETCH, which carry values in a
// QVariant. The macro has to stand outside any namespace and before the first use as a column
// type, hence the full names here.
Q_DECLARE_METATYPE(vellora::test::StoreKind)
Q_DECLARE_METATYPE(vellora::PrefValue)

namespace {

// SettingsKeys holds Latin-1 views, while the store and the hash of starting values work with
// QString, so keys are converted here.
QString key(QLatin1StringView name)
{
    return QString(name);
}

// A list with its name as id (prefixed), optionally collapsed or private.
TodoCategory list(const QString &name, bool collapsed = false, std::optional<QString> hash = std::nullopt)
{
    // Groups, note, icon and colour keep their defaults. The built-in groups are not added here,
    // so a test that sees them in a loaded list sees the controller's work.
    TodoCategory category;
    category.id = QStringLiteral("id_") + name;
    category.name = name;
    category.isCollapsed = collapsed;
    category.passwordHash = std::move(hash);
    return category;
}

// Builds the same compact JSON array text that the catalogue key holds, so a fixture can start
// from lists as if an earlier run had saved them.
QString storedForm(const QList<TodoCategory> &lists)
{
    Json array = Json::array();
    for (const TodoCategory &category : lists)
        array.push_back(category.toJson());
    return json::toCompactText(array);
}

// Keeps the order of the lists, so comparing the result checks the order as well as the names.
QStringList namesOf(const QList<TodoCategory> &lists)
{
    QStringList names;
    for (const TodoCategory &category : lists)
        names.append(category.name);
    return names;
}

// "id:sortOrder" of a list's stored groups.
QStringList groupLayout(const TodoCategory &category)
{
    // Entries follow the position in the groups list and are not sorted by number. "group_b:1" in
    // second place thus checks both where the group stands and the sortOrder it was given.
    QStringList layout;
    for (const TodoListGroup &group : category.groups)
        layout.append(QStringLiteral("%1:%2").arg(group.id).arg(group.sortOrder));
    return layout;
}

// A loaded controller over the given lists, counting the upload requests it makes.
struct Catalogue
{
    // The signal spy and the upload callback are attached to a controller that has already loaded.
    // Anything it does during loading is in neither count, so a test starts from zero signals and
    // zero uploads.
    explicit Catalogue(const QList<TodoCategory> &lists = {}, const QHash<QString, PrefValue> &extra = {},
                       StoreKind kind = StoreKind::memory)
        : store(kind, withLists(lists, extra))
        , settings(test::loadedController(store.store(), clock))
        , changed(settings.get(), &SettingsController::changed)
    {
        // The callback holds a pointer to this fixture, so the fixture has to stay where it was
        // built for as long as the controller may call it.
        settings->setOnCategoriesChanged([this] { ++uploads; });
    }

    static QHash<QString, PrefValue> withLists(const QList<TodoCategory> &lists, QHash<QString, PrefValue> values)
    {
        // With no lists the key is left out instead of being stored as "[]", so the controller
        // starts as it would with no saved catalogue. With lists, the insert replaces a catalogue
        // value given in the extra values.
        if (!lists.isEmpty())
            values.insert(key(SettingsKeys::todoCategories), storedForm(lists));
        return values;
    }

    // The catalogue as the store holds it.
    QList<TodoCategory> stored()
    {
        QList<TodoCategory> lists;
        // Expects the key to exist and to hold text: a missing value or one of another kind throws
        // here instead of giving an empty list. Use it only after something has been saved or
        // seeded.
        const auto value = store.value(key(SettingsKeys::todoCategories));
        for (const Json &element : json::parse(std::get<QString>(value.value())))
            lists.append(TodoCategory::fromJson(element));
        return lists;
    }

    // The order of these members matters. They are initialised from top to bottom and destroyed
    // from bottom to top, so the controller is made after the clock and store it is given and is
    // gone before them.
    test::FakeClock clock;
    SettingsTestStore store;
    std::unique_ptr<SettingsController> settings;
    QSignalSpy changed;
    // Raised by the callback set in the constructor. Tests compare it with the signal count,
    // because a change can be announced without asking for an upload, as pulled lists are.
    int uploads = 0;
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row with a fresh fixture.
class SettingsCatalogueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newListIsTrimmedAndNamedAfterItsName()
    {
        Catalogue c;
        // The name ends in an ordinary space and U+3000, the ideographic space, so trimming has to
        // cover Unicode blanks and not just ASCII ones.
        QVERIFY(c.settings->saveCategory(QStringLiteral("work"), QStringLiteral("  Work \u3000"),
                                         QStringLiteral(" note "), {.backgroundColorId = QStringLiteral("sage")}));
        // "Sage" differs from the accepted "sage" only in its capital letter. It ends up as "none"
        // below, which shows that colour ids are matched with regard to case.
        QVERIFY(c.settings->saveCategory(QStringLiteral("no-such-icon"), QStringLiteral("Home"), QString(),
                                         {.backgroundColorId = QStringLiteral("Sage")}));

        const QList<TodoCategory> &lists = c.settings->categories();
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists[0].id, QStringLiteral("legacy_Work"));
        QCOMPARE(lists[0].name, QStringLiteral("Work"));
        QCOMPARE(lists[0].note, QStringLiteral("note"));
        QCOMPARE(lists[0].iconId, QStringLiteral("work"));
        QCOMPARE(lists[0].backgroundColorId, std::optional(QStringLiteral("sage")));
        QVERIFY(!lists[0].isCollapsed && !lists[0].isPrivate());
        // A list created without groups gets the two built-in ones, the default group first and
        // the completed group last, numbered from 0.
        QCOMPARE(groupLayout(lists[0]), QStringList({"group_default:0", "group_completed:1"}));
        QCOMPARE(lists[0].groups[0].name, QStringLiteral("默认分组"));
        QCOMPARE(lists[0].groups[1].name, QStringLiteral("已完成"));
        // Unknown icons and colours are stored in their normal forms.
        QCOMPARE(lists[1].iconId, QStringLiteral("list_alt"));
        QCOMPARE(lists[1].backgroundColorId, std::optional(QStringLiteral("none")));

        // Two successful saves give one upload request and one signal each.
        QCOMPARE(c.uploads, 2);
        QCOMPARE(c.changed.count(), 2);
        QCOMPARE(c.settings->lastError(), std::nullopt);
        // Decodes the store's text again and compares it with memory, so a field lost while
        // writing or reading the JSON would show up here.
        QVERIFY(categoriesEqual(c.stored(), lists));
    }

    // Each row names the error code expected from one save, over a catalogue holding the lists A
    // and B. An empty code means that the save goes through.
    void saveCategoryRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");
        QTest::addColumn<std::optional<QString>>("previousId");
        QTest::addColumn<QString>("error"); // empty: accepted

        // One character to the reader but two UTF-16 units in a QString. It pins down that the
        // limits count units: 18 letters plus the emoji make 20 and pass, 19 plus the emoji make
        // 21 and are refused.
        const QString emoji = QStringLiteral("\U0001F600");
        // An empty previousId asks for a new list; a filled one edits the list with that id.
        const std::optional<QString> create;
        const std::optional<QString> editA(QStringLiteral("id_A"));
        QTest::newRow("empty name") << QString() << QString() << create << "categoryNameInvalid";
        QTest::newRow("blank name") << QStringLiteral(" \t ") << QString() << create << "categoryNameInvalid";
        QTest::newRow("20 units") << QString(18, u'x') + emoji << QString() << create << "";
        QTest::newRow("21 units") << QString(19, u'x') + emoji << QString() << create << "categoryNameInvalid";
        // The length is measured after trimming: 24 units come in, 20 remain, and 20 is still
        // allowed.
        QTest::newRow("20 units inside blanks")
            << QStringLiteral("  ") + QString(20, u'x') + QStringLiteral("  ") << QString() << create << "";
        // The note may have 500 units, here 498 letters plus the two units of the emoji. One more
        // is refused with the same code as a bad name, so the code alone does not tell which field
        // was wrong.
        QTest::newRow("500-unit note") << QStringLiteral("New") << QString(498, u'n') + emoji << create << "";
        QTest::newRow("501-unit note") << QStringLiteral("New") << QString(499, u'n') + emoji << create
                                       << "categoryNameInvalid";
        // Names are compared after trimming, so " B " collides with the list B.
        QTest::newRow("another list's name") << QStringLiteral(" B ") << QString() << create << "categoryNameInvalid";
        QTest::newRow("name of another list when editing")
            << QStringLiteral("B") << QString() << editA << "categoryNameInvalid";
        // The edited list is left out of the duplicate check. Otherwise a change to the note alone
        // would be refused because of the list's own name.
        QTest::newRow("own name when editing") << QStringLiteral("A") << QStringLiteral("new note") << editA << "";
        QTest::newRow("names differ in case") << QStringLiteral("b") << QString() << create << "";
        // "Z" is a free and valid name, so the missing id is the only reason left for the refusal.
        QTest::newRow("edited list is gone")
            << QStringLiteral("Z") << QString() << std::optional(QStringLiteral("id_deleted")) << "categoryNotFound";
    }

    void saveCategoryRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, note);
        QFETCH(std::optional<QString>, previousId);
        QFETCH(QString, error);
        Catalogue c({list(QStringLiteral("A")), list(QStringLiteral("B"))});
        // Keeps a copy of the lists from before the call, which the refusal branch compares with
        // the state afterwards.
        const QList<TodoCategory> before = c.settings->categories();

        const bool saved = c.settings->saveCategory(QStringLiteral("work"), name, note, {.previousId = previousId});
        QCOMPARE(saved, error.isEmpty());
        // Holds for both outcomes. A refusal also emits the signal once, although the lists stay
        // the same and only the last error differs.
        QCOMPARE(c.changed.count(), 1);
        if (saved) {
            QCOMPARE(c.settings->lastError(), std::nullopt);
            QCOMPARE(c.uploads, 1);
            return;
        }
        // Refused: nothing changes, nothing is written or queued for upload.
        QCOMPARE(c.settings->lastError(), std::optional(error));
        QVERIFY(c.settings->categories() == before);
        QCOMPARE(c.store.writes(), QStringList());
        QCOMPARE(c.uploads, 0);
    }

    void nameBasedIdTakenByARenamedList()
    {
        // The list is called "Errands" but keeps the id "legacy_Work", as after a rename. The name
        // "Work" is then free while the id built from it is not.
        TodoCategory renamed = list(QStringLiteral("Errands"));
        renamed.id = QStringLiteral("legacy_Work");
        Catalogue c({renamed});
        QVERIFY(c.settings->saveCategory(QString(), QStringLiteral("Work"), QString()));
        // The new list goes to the end here, so last() is the one just saved.
        const QString id = c.settings->categories().last().id;
        bool decimal = false;
        // When the name-based id is taken, the new id is a decimal number no smaller than the
        // clock's time in microseconds. A text that is not a number would parse as 0 and leave the
        // flag false.
        QVERIFY(id.toLongLong(&decimal) >= c.clock.now().microsecondsSinceEpoch());
        QVERIFY(decimal);
    }

    void listLimitWhileSignedIn()
    {
        QList<TodoCategory> lists;
        // Starts one below the limit, so that the first save reaches 100 and the second would go
        // beyond it.
        for (int i = 0; i < 99; ++i)
            lists.append(list(QStringLiteral("L%1").arg(i)));
        Catalogue c(lists);
        bool signedIn = true;
        // The callback reads the local variable by reference, so changing that variable later is
        // enough to sign out without setting a new callback.
        c.settings->setIsSyncSignedIn([&signedIn] { return signedIn; });

        QVERIFY(c.settings->saveCategory(QString(), QStringLiteral("100th"), QString()));
        // The catalogue already holds 100 lists at this point. The refusal has its own error code,
        // separate from the one for bad names.
        QVERIFY(!c.settings->saveCategory(QString(), QStringLiteral("101st"), QString()));
        QCOMPARE(c.settings->lastError(), std::optional(QStringLiteral("syncQuotaListExceeded")));
        QCOMPARE(c.settings->categories().size(), 100);
        // Editing stays allowed at the limit.
        QVERIFY(c.settings->saveCategory(QString(), QStringLiteral("L0 renamed"), QString(),
                                         {.previousId = QStringLiteral("id_L0")}));
        // Signed out there is no limit.
        signedIn = false;
        // The same name that was refused above now goes through, so only the sign-in state made
        // the difference.
        QVERIFY(c.settings->saveCategory(QString(), QStringLiteral("101st"), QString()));
        QCOMPARE(c.settings->categories().size(), 101);
    }

    void passcodeOnEdit()
    {
        // The three edits below build on each other: each one starts from the hash the previous
        // one left, so their order matters.
        Catalogue c({list(QStringLiteral("A"), false, QStringLiteral("old"))});
        const QString a = QStringLiteral("id_A");
        // Neither flag nor hash: the old hash stays.
        QVERIFY(c.settings->saveCategory(QString(), QStringLiteral("A"), QString(), {.previousId = a}));
        QCOMPARE(c.settings->categories()[0].passwordHash, std::optional(QStringLiteral("old")));
        QVERIFY(c.settings->saveCategory(QString(), QStringLiteral("A"), QString(),
                                         {.passwordHash = QStringLiteral("new"), .previousId = a}));
        QCOMPARE(c.settings->categories()[0].passwordHash, std::optional(QStringLiteral("new")));
        // Clearing wins over a passed hash.
        QVERIFY(c.settings->saveCategory(
            QString(), QStringLiteral("A"), QString(),
            {.clearPasswordHash = true, .passwordHash = QStringLiteral("x"), .previousId = a}));
        QCOMPARE(c.settings->categories()[0].passwordHash, std::nullopt);
    }

    void listMadePrivateIsUnpinned()
    {
        Catalogue c({list(QStringLiteral("A"))}, {{key(SettingsKeys::pinnedListId), QStringLiteral("id_A")}});
        // Confirms that the stored pin was taken over on loading. Without this, the later check
        // for an empty pin could pass on a pin that was never set.
        QCOMPARE(c.settings->pinnedListId(), std::optional(QStringLiteral("id_A")));
        // Giving the list a password hash makes it private, and a private list cannot be pinned,
        // so the save has to drop the pin as well.
        QVERIFY(c.settings->saveCategory(
            QString(), QStringLiteral("A"), QString(),
            {.passwordHash = hashCategoryPassword(QStringLiteral("1234")), .previousId = QStringLiteral("id_A")}));
        QCOMPARE(c.settings->pinnedListId(), std::nullopt);
        // The key is removed from the store, not left behind with an empty text.
        QCOMPARE(c.store.value(key(SettingsKeys::pinnedListId)), std::nullopt);
        // The lists are written first and the pin second; the comparison fixes that order.
        QCOMPARE(c.store.writes(), QStringList({key(SettingsKeys::todoCategories), key(SettingsKeys::pinnedListId)}));
        // The save and the dropped pin each ask for an upload here, unlike deleting a pinned list,
        // which asks once.
        QCOMPARE(c.uploads, 2);
    }

    void deleteCategoryDropsThePin()
    {
        // A second list under the same id. Deleting by id has to remove both, which leaves only B;
        // stopping at the first match would leave A2 behind.
        TodoCategory twin = list(QStringLiteral("A2"));
        twin.id = QStringLiteral("id_A");
        Catalogue c({list(QStringLiteral("A")), list(QStringLiteral("B")), twin},
                    {{key(SettingsKeys::pinnedListId), QStringLiteral("id_A")}});
        QVERIFY(c.settings->deleteCategory(QStringLiteral("id_A")));
        QCOMPARE(namesOf(c.settings->categories()), QStringList{QStringLiteral("B")});
        QCOMPARE(c.settings->pinnedListId(), std::nullopt);
        QCOMPARE(c.store.value(key(SettingsKeys::pinnedListId)), std::nullopt);
        // The lists document carries the pin, so one upload covers both.
        QCOMPARE(c.uploads, 1);
        QCOMPARE(namesOf(c.stored()), QStringList{QStringLiteral("B")});

        // Deleting an unknown id is still a success.
        QVERIFY(c.settings->deleteCategory(QStringLiteral("nothing")));
    }

    // The columns give the pin asked for, whether the call succeeds, the pin that holds
    // afterwards, and whether anything is written. A call can succeed without writing, so the last
    // two are kept apart.
    void pinRules_data()
    {
        QTest::addColumn<std::optional<QString>>("pin");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<QString>>("pinned");
        QTest::addColumn<bool>("written");

        const std::optional<QString> current(QStringLiteral("id_A"));
        // This smart id is accepted although no list carries it, so it does not go through the
        // lookup among the lists.
        QTest::newRow("smart list without any list") << std::optional(QStringLiteral("smart_list:today")) << true
                                                     << std::optional(QStringLiteral("smart_list:today")) << true;
        QTest::newRow("another list, trimmed")
            << std::optional(QStringLiteral(" id_B ")) << true << std::optional(QStringLiteral("id_B")) << true;
        QTest::newRow("private list") << std::optional(QStringLiteral("id_P")) << false << current << false;
        QTest::newRow("no such list") << std::optional(QStringLiteral("id_X")) << false << current << false;
        // The "smart_list:" prefix alone is not enough. An id that is not recognised is looked up
        // like a list id, is not found, and leaves the current pin in place.
        QTest::newRow("other smart ids are lists")
            << std::optional(QStringLiteral("smart_list:recent")) << false << current << false;
        // Blank text counts as no pin after trimming. Clearing is a real change, so it is written
        // and announced.
        QTest::newRow("blank clears") << std::optional(QStringLiteral("  ")) << true << std::optional<QString>()
                                      << true;
        QTest::newRow("none clears") << std::optional<QString>() << true << std::optional<QString>() << true;
        // Asking for the pin that is already set succeeds but causes no write, signal or upload.
        QTest::newRow("current pin") << current << true << current << false;
    }

    void pinRules()
    {
        QFETCH(std::optional<QString>, pin);
        QFETCH(bool, accepted);
        QFETCH(bool, written);
        Catalogue c({list(QStringLiteral("A")), list(QStringLiteral("B")), list(QStringLiteral("P"), false, "hash")},
                    {{key(SettingsKeys::pinnedListId), QStringLiteral("id_A")}});
        QCOMPARE(c.settings->setPinnedListId(pin), accepted);
        // QTEST compares with the column of that name in the current row, so the expected pin
        // needs no QFETCH before this point.
        QTEST(c.settings->pinnedListId(), "pinned");
        // Refused pins set no error code and emit no signal, unlike refused saves of a list. The
        // return value is the only sign of the refusal.
        QCOMPARE(c.settings->lastError(), std::nullopt);
        QCOMPARE(c.store.writes(), written ? QStringList{key(SettingsKeys::pinnedListId)} : QStringList());
        QCOMPARE(c.uploads, written ? 1 : 0);
        QCOMPARE(c.changed.count(), written ? 1 : 0);
        // Checks the stored value too: the key must be absent when there is no pin and hold the
        // plain id otherwise. For a refused row it still holds "id_A".
        const auto stored = c.store.value(key(SettingsKeys::pinnedListId));
        QFETCH(std::optional<QString>, pinned);
        QCOMPARE(stored, pinned ? std::optional(PrefValue(*pinned)) : std::nullopt);
    }

    void pulledPin()
    {
        Catalogue c({list(QStringLiteral("A")), list(QStringLiteral("P"), false, "hash")},
                    {{key(SettingsKeys::pinnedListId), QStringLiteral("id_A")}});
        // A document without the key leaves the local pin alone.
        c.settings->applySyncedPinnedListId(std::nullopt, false);
        // The second argument says whether the pulled document had the key at all. While it is
        // false, even a usable value is ignored.
        c.settings->applySyncedPinnedListId(QStringLiteral("smart_list:nimbo"), false);
        QCOMPARE(c.settings->pinnedListId(), std::optional(QStringLiteral("id_A")));
        c.settings->applySyncedPinnedListId(QStringLiteral("smart_list:nimbo"), true);
        QCOMPARE(c.settings->pinnedListId(), std::optional(QStringLiteral("smart_list:nimbo")));
        // A pulled pin on a private list clears the present pin. setPinnedListId, given the same
        // id, would refuse and keep the old one.
        c.settings->applySyncedPinnedListId(QStringLiteral("id_P"), true);
        QCOMPARE(c.settings->pinnedListId(), std::nullopt);
        c.settings->applySyncedPinnedListId(QStringLiteral("id_A"), true);
        QCOMPARE(c.settings->pinnedListId(), std::optional(QStringLiteral("id_A")));
        // An empty text clears it.
        c.settings->applySyncedPinnedListId(QString(), true);
        QCOMPARE(c.settings->pinnedListId(), std::nullopt);
        QCOMPARE(c.store.value(key(SettingsKeys::pinnedListId)), std::nullopt);
        // Pulled pins are never uploaded again.
        QCOMPARE(c.uploads, 0);
    }

    void pulledListsAreNormalised()
    {
        Catalogue c({list(QStringLiteral("A"))}, {{key(SettingsKeys::pinnedListId), QStringLiteral("id_A")}});
        // Has a blank id, an unknown icon and blanks around name and note, so each of these needs
        // mending. The list after it is already in normal form and has to come through unchanged.
        TodoCategory blankId = list(QStringLiteral(" Pulled "));
        blankId.id = QStringLiteral("  ");
        blankId.iconId = QStringLiteral("unknown");
        blankId.note = QStringLiteral(" n ");
        TodoCategory keeps = list(QStringLiteral("B"), true, QStringLiteral("h"));
        keeps.iconId = QStringLiteral("work");
        keeps.backgroundColorId = QStringLiteral("sky");
        // Three lists go in and two come out: the first has only a blank as its name and is
        // dropped.
        c.settings->applySyncedCategories({list(QStringLiteral(" ")), blankId, keeps});

        const QList<TodoCategory> &lists = c.settings->categories();
        QCOMPARE(lists.size(), 2);
        // A blank id is replaced by the one built from the trimmed name, the same rule as for a
        // list created locally.
        QCOMPARE(lists[0].id, QStringLiteral("legacy_Pulled"));
        QCOMPARE(lists[0].name, QStringLiteral("Pulled"));
        QCOMPARE(lists[0].note, QStringLiteral("n"));
        QCOMPARE(lists[0].iconId, QStringLiteral("list_alt"));
        QCOMPARE(groupLayout(lists[0]), QStringList({"group_default:0", "group_completed:1"}));
        QCOMPARE(lists[1].iconId, QStringLiteral("work"));
        QCOMPARE(lists[1].backgroundColorId, std::optional(QStringLiteral("sky")));
        QCOMPARE(lists[1].passwordHash, std::optional(QStringLiteral("h")));
        QVERIFY(lists[1].isCollapsed);
        // The pinned list is gone from the pulled catalogue.
        QCOMPARE(c.settings->pinnedListId(), std::nullopt);
        // Lists that came from the other side are stored and announced but must not be sent back,
        // so no upload is requested.
        QCOMPARE(c.uploads, 0);
        QVERIFY(categoriesEqual(c.stored(), lists));

        // The same lists again, or nothing usable, change nothing.
        c.store.clearWrites();
        c.changed.clear();
        c.settings->applySyncedCategories(lists);
        // An empty pull does not empty the local catalogue. The next call comes to the same thing,
        // because its only list has no name and is dropped.
        c.settings->applySyncedCategories({});
        c.settings->applySyncedCategories({list(QString())});
        QCOMPARE(c.store.writes(), QStringList());
        QCOMPARE(c.changed.count(), 0);
    }

    void importedAndSwitchedLists()
    {
        Catalogue c({list(QStringLiteral("A"))});
        // An import replaces without comparing and queues as asked.
        c.settings->applyImportedCategories({list(QStringLiteral("A"))}, true);
        QCOMPARE(c.store.writes(), QStringList{key(SettingsKeys::todoCategories)});
        QCOMPARE(c.uploads, 1);
        c.settings->applyImportedCategories({list(QStringLiteral("B"))}, false);
        QCOMPARE(c.uploads, 1);
        QCOMPARE(namesOf(c.settings->categories()), QStringList{QStringLiteral("B")});

        // An account switch takes the lists as they are, blank id included.
        TodoCategory raw = list(QStringLiteral(" C "));
        raw.id.clear();
        c.store.clearWrites();
        // Neither the blank id nor the spaces in the name are touched here, in contrast to a pull.
        // No upload is requested either.
        c.settings->replaceCategoriesForAccountSwitch({raw});
        QCOMPARE(c.settings->categories().first().id, QString());
        QCOMPARE(c.settings->categories().first().name, QStringLiteral(" C "));
        QCOMPARE(c.uploads, 1);
        // Repeating the switch with equal lists writes nothing, so the count stays at 1. Unlike an
        // import, this path does compare.
        c.settings->replaceCategoriesForAccountSwitch({raw});
        QCOMPARE(c.store.writes().size(), 1);

        // Blank ids are mended, written, but not announced.
        c.changed.clear();
        // Only the id changes: it becomes "legacy_C" from the trimmed name. This is the second
        // write since the writes were cleared. Because no signal is sent, anything that needs the
        // new ids has to read them after this call.
        c.settings->ensureCategoryIds();
        QCOMPARE(c.settings->categories().first().id, QStringLiteral("legacy_C"));
        QCOMPARE(c.store.writes().size(), 2);
        QCOMPARE(c.changed.count(), 0);
        QCOMPARE(c.uploads, 1);
    }

    void widgetGuideIsMarkedOnce()
    {
        Catalogue c;
        c.settings->markPinnedListWidgetGuideSeen();
        // The second call finds the mark already set, so one write and one signal remain in total.
        c.settings->markPinnedListWidgetGuideSeen();
        QVERIFY(c.settings->pinnedListWidgetGuideSeen());
        QCOMPARE(c.store.writes(), QStringList{key(SettingsKeys::pinnedListWidgetGuideSeen)});
        QCOMPARE(c.changed.count(), 1);
    }

    // Runs the same scenario over both kinds of store, so what is read back does not depend on how
    // one of them keeps its data.
    void storedListsSurviveARestart_data()
    {
        QTest::addColumn<StoreKind>("kind");
        QTest::newRow("memory") << StoreKind::memory;
        QTest::newRow("sqlite") << StoreKind::sqlite;
    }

    void storedListsSurviveARestart()
    {
        QFETCH(StoreKind, kind);
        Catalogue c({}, {}, kind);
        // Covers the parts of a list that have to survive: colour, password hash and note here,
        // then an added group, the collapsed state and the pin. The ids used in the later calls
        // follow from the names.
        QVERIFY(c.settings->saveCategory(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("note"),
                                         {.backgroundColorId = QStringLiteral("mint"),
                                          .passwordHash = hashCategoryPassword(QStringLiteral("0000"))}));
        QVERIFY(c.settings->saveCategory(QStringLiteral("home"), QStringLiteral("Home"), QString()));
        QVERIFY(c.settings->addTodoGroup(QStringLiteral("legacy_Home"), QStringLiteral("Later")));
        QVERIFY(c.settings->setCategoryCollapsed(QStringLiteral("legacy_Work"), true));
        QVERIFY(c.settings->setPinnedListId(QStringLiteral("legacy_Home")));
        // The store is reopened before a second controller loads from it. The first controller
        // stays alive, and its lists serve as the expected result.
        c.store.reopen();
        const auto reloaded = test::loadedController(c.store.store(), c.clock);
        QVERIFY(categoriesEqual(reloaded->categories(), c.settings->categories()));
        QCOMPARE(reloaded->pinnedListId(), std::optional(QStringLiteral("legacy_Home")));
    }

    void unreadableCatalogueIsKeptAside_data()
    {
        QTest::addColumn<StoreKind>("kind");
        QTest::addColumn<PrefValue>("stored");
        QTest::addColumn<QStringList>("readable");

        // The array is cut off after its first element, so the whole text fails to parse and
        // nothing can be recovered, not even "Work".
        const PrefValue notJson(QStringLiteral(R"([{"name":"Work"},)"));
        const PrefValue notAnArray(QStringLiteral(R"({"name":"Work"})"));
        // The value itself is a list of strings instead of one text, so it is unusable before any
        // JSON is read.
        const PrefValue wrongKind(QStringList{QStringLiteral("Work")});
        // Elements are judged one by one. The second has no name, the third is a number and the
        // fourth has a number as its note, so only "Work" and "Play" are read and the rest does
        // not spoil them.
        const PrefValue badElements(
            QStringLiteral(R"([{"name":"Work"},{"id":"no name"},3,{"name":"Home","note":7},{"name":"Play"}])"));
        for (const StoreKind kind : {StoreKind::memory, StoreKind::sqlite}) {
            // The store's name goes into the row tag, so the same four cases can be told apart for
            // each kind of store.
            const char *store = test::storeKindName(kind);
            QTest::addRow("%s: not JSON", store) << kind << notJson << QStringList();
            QTest::addRow("%s: not an array", store) << kind << notAnArray << QStringList();
            QTest::addRow("%s: list of texts", store) << kind << wrongKind << QStringList();
            QTest::addRow("%s: bad elements", store) << kind << badElements << QStringList({"Work", "Play"});
        }
    }

    void unreadableCatalogueIsKeptAside()
    {
        QFETCH(StoreKind, kind);
        QFETCH(PrefValue, stored);
        QFETCH(QStringList, readable);
        const QString listsKey = key(SettingsKeys::todoCategories);
        const QString backupPrefix = key(SettingsKeys::todoCategoriesUnreadablePrefix);
        // Seeds the raw value directly. The Catalogue fixture can only write well-formed lists
        // under this key by way of its list argument.
        SettingsTestStore store(kind, {{listsKey, stored}});
        test::FakeClock clock;
        {
            // Lives in its own block so that this controller is gone before the second one loads
            // from the same store.
            const auto settings = test::loadedController(store.store(), clock);
            QCOMPARE(namesOf(settings->categories()), readable);
            // Waits for the copy instead of checking at once, since it need not be in the store by
            // the time loading returns. It is found by prefix, because the full key is not fixed
            // here.
            QTRY_COMPARE(store.values(backupPrefix).size(), 1);
            QCOMPARE(store.values(backupPrefix).first(), stored);
            // The original stays until the catalogue is saved again.
            QCOMPARE(store.value(listsKey), std::optional(stored));
            QVERIFY(settings->saveCategory(QString(), QStringLiteral("New"), QString()));
        }
        // The save replaced the original; the copy aside is still there, and only once.
        const auto settings = test::loadedController(store.store(), clock);
        // Only the readable lists and the new one remain in the catalogue. Elements that could not
        // be read now exist only in the copy, which is why it must still equal the original value.
        QCOMPARE(namesOf(settings->categories()), readable + QStringList{QStringLiteral("New")});
        QCOMPARE(store.values(backupPrefix).size(), 1);
        QCOMPARE(store.values(backupPrefix).first(), stored);
    }

    void unreadableCatalogueIsKeptOncePerValue()
    {
        SettingsTestStore store(StoreKind::memory, {{key(SettingsKeys::todoCategories), QStringLiteral("oops")}});
        test::FakeClock clock;
        test::loadedController(store.store(), clock);
        // The controller from the line above is destroyed at the end of its statement, so this
        // load starts afresh and meets the same unreadable value. It must not add a second copy.
        test::loadedController(store.store(), clock);
        QTRY_COMPARE(store.values(key(SettingsKeys::todoCategoriesUnreadablePrefix)).size(), 1);
    }

    void reorder_data()
    {
        QTest::addColumn<qsizetype>("oldIndex");
        QTest::addColumn<qsizetype>("newIndex");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("order");
        // The new index names a gap in the order before the move, not the final position. Moving 0
        // to 2 puts A in the gap before C and gives B A C D. The casts are needed because a value
        // must match its column type exactly.
        QTest::newRow("first after the second") << qsizetype(0) << qsizetype(2) << true << "B A C D";
        // With four lists, 4 is the gap after the last one and the highest index allowed; 5 is
        // refused further down.
        QTest::newRow("first to the end") << qsizetype(0) << qsizetype(4) << true << "B C D A";
        QTest::newRow("last to the top") << qsizetype(3) << qsizetype(0) << true << "D A B C";
        QTest::newRow("third up one") << qsizetype(2) << qsizetype(1) << true << "A C B D";
        QTest::newRow("onto itself") << qsizetype(1) << qsizetype(1) << true << "A B C D";
        // The gaps directly above and below a list both leave it where it is, so 1 to 1 and 1 to 2
        // succeed without a change.
        QTest::newRow("just below itself") << qsizetype(1) << qsizetype(2) << true << "A B C D";
        QTest::newRow("past the end") << qsizetype(0) << qsizetype(5) << false << "A B C D";
        QTest::newRow("no such list") << qsizetype(4) << qsizetype(0) << false << "A B C D";
        QTest::newRow("negative from") << qsizetype(-1) << qsizetype(0) << false << "A B C D";
        QTest::newRow("negative to") << qsizetype(1) << qsizetype(-1) << false << "A B C D";
    }

    void reorder()
    {
        QFETCH(qsizetype, oldIndex);
        QFETCH(qsizetype, newIndex);
        QFETCH(bool, accepted);
        QFETCH(QString, order);
        Catalogue c({list("A"), list("B"), list("C"), list("D")});
        QCOMPARE(c.settings->reorderCategories(oldIndex, newIndex), accepted);
        QCOMPARE(namesOf(c.settings->categories()).join(u' '), order);
        // Tells real moves from the other rows. An accepted move that changes nothing and a
        // refused one look alike from here on: no upload and no signal.
        const bool moved = order != QStringLiteral("A B C D");
        QCOMPARE(c.uploads, moved ? 1 : 0);
        QCOMPARE(c.changed.count(), moved ? 1 : 0);
        if (moved)
            QCOMPARE(namesOf(c.stored()).join(u' '), order);
    }

    void reorderSettlesCollapsedAndUnnamedLists()
    {
        TodoCategory unnamed = list(QStringLiteral("  "));
        // Without a name its id would be just "id_", so it gets a telling one. The other unnamed
        // list keeps "id_" followed by its two blanks, which is how it appears in the result.
        TodoCategory unnamedCollapsed = list(QString(), true);
        unnamedCollapsed.id = QStringLiteral("id_unnamed_collapsed");
        // Only A and C can be dragged: C before A.
        Catalogue c({unnamedCollapsed, list("A"), unnamed, list("B", true), list("C")});
        // The indexes count only lists that are named and not collapsed: A is 0 and C is 1,
        // although they stand at 1 and 4 in the full catalogue.
        QVERIFY(c.settings->reorderCategories(1, 0));
        QStringList ids;
        for (const TodoCategory &category : c.settings->categories())
            ids.append(category.id);
        // The move also settles the rest: draggable lists first, then the collapsed B, then the
        // unnamed ones in their earlier order, whether collapsed or not. Ids are compared because
        // the names are blank.
        QCOMPARE(ids, QStringList({"id_C", "id_A", "id_B", "id_unnamed_collapsed", "id_  "}));
    }

    void collapseMovesBetweenBands()
    {
        Catalogue c({list("A"), list("B"), list("C"), list("Z", true)});
        // Expanded lists come before collapsed ones. A list that changes sides goes to the end of
        // its new band, so A lands after Z.
        QVERIFY(c.settings->setCategoryCollapsed(QStringLiteral("id_A"), true));
        QCOMPARE(namesOf(c.settings->categories()).join(u' '), QStringLiteral("B C Z A"));
        QVERIFY(c.settings->setCategoryCollapsed(QStringLiteral("id_A"), false));
        // Expanding does not bring A back to its old first place; it becomes the last of the
        // expanded lists, just before Z.
        QCOMPARE(namesOf(c.settings->categories()).join(u' '), QStringLiteral("B C A Z"));
        QCOMPARE(c.uploads, 2);
        QVERIFY(!c.settings->categories()[2].isCollapsed);

        // The current value changes nothing; an unknown id is refused.
        c.store.clearWrites();
        QVERIFY(c.settings->setCategoryCollapsed(QStringLiteral("id_Z"), true));
        QVERIFY(!c.settings->setCategoryCollapsed(QStringLiteral("id_X"), true));
        QCOMPARE(c.store.writes(), QStringList());
    }

    void addGroup()
    {
        Catalogue c({list("A")});
        const QString a = QStringLiteral("id_A");
        // Returns the new group's id, or nothing when refused. The id is generated, so only its
        // prefix can be checked, and the later comparisons use the returned value.
        const auto id = c.settings->addTodoGroup(a, QStringLiteral("  Later "));
        QVERIFY(id && id->startsWith(QStringLiteral("group_")));
        const TodoCategory stored = c.settings->categories().first();
        // Before the completed group, which moves down one.
        QCOMPARE(groupLayout(stored), QStringList({"group_default:0", *id + ":1", "group_completed:2"}));
        QCOMPARE(groupById(stored.groups, *id)->name, QStringLiteral("Later"));
        QCOMPARE(c.uploads, 1);
        QCOMPARE(c.stored().first().groups, stored.groups);

        // Exactly 40 units, the longest group name allowed; the refusal table below starts at 41.
        const QString forty(40, u'g');
        QVERIFY(c.settings->addTodoGroup(a, forty));
        QCOMPARE(c.settings->lastError(), std::nullopt);
    }

    void addGroupRefusals_data()
    {
        QTest::addColumn<QString>("listId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("41 units") << "id_A" << QString(41, u'g') << "groupNameEmptyOrTooLong";
        QTest::newRow("blank") << "id_A" << QStringLiteral(" ") << "groupNameEmptyOrTooLong";
        QTest::newRow("no such list") << "id_X" << QStringLiteral("Later") << "categoryNotFound";
        QTest::newRow("built-in completed name") << "id_A" << QStringLiteral("已完成") << "groupNameDuplicate";
        // Blanks are trimmed before comparing, so they do not get around the duplicate check.
        QTest::newRow("built-in default name") << "id_A" << QStringLiteral(" 默认分组 ") << "groupNameDuplicate";
        QTest::newRow("custom group's name") << "id_A" << QStringLiteral("Soon") << "groupNameDuplicate";
    }

    void addGroupRefusals()
    {
        QFETCH(QString, listId);
        QFETCH(QString, name);
        QFETCH(QString, error);
        TodoCategory a = list("A");
        // Only the custom group is stored. The built-in names still have to count as taken,
        // although the seeded list does not mention them.
        a.groups = {TodoListGroup{.id = QStringLiteral("group_soon"), .name = QStringLiteral("Soon")}};
        Catalogue c({a});
        const TodoCategory before = c.settings->categories().first();
        QCOMPARE(c.settings->addTodoGroup(listId, name), std::nullopt);
        QCOMPARE(c.settings->lastError(), std::optional(error));
        // As with a refused list save, the signal comes once for the error alone, while the store
        // is not written.
        QCOMPARE(c.changed.count(), 1);
        QCOMPARE(c.store.writes(), QStringList());
        QVERIFY(c.settings->categories().first() == before);
    }

    void renameGroup()
    {
        TodoCategory a = list("A");
        a.groups = {TodoListGroup{.id = QStringLiteral("group_soon"), .name = QStringLiteral("Soon"), .sortOrder = 1}};
        Catalogue c({a});
        const QString id = QStringLiteral("id_A");
        // Renaming a group to the name it already has succeeds, because the group is not compared
        // with itself.
        QVERIFY(c.settings->renameTodoGroup(id, QStringLiteral("group_soon"), QStringLiteral("Soon")));
        // A built-in group may be renamed, even though the seeded list did not contain it. The new
        // name is trimmed like that of a custom group.
        QVERIFY(c.settings->renameTodoGroup(id, QStringLiteral("group_completed"), QStringLiteral(" Done ")));
        QCOMPARE(groupById(c.settings->categories().first().groups, u"group_completed")->name, QStringLiteral("Done"));

        // "Done" is taken only because of the rename above, so duplicates are checked against
        // current names and not just the original built-in ones.
        QVERIFY(!c.settings->renameTodoGroup(id, QStringLiteral("group_soon"), QStringLiteral("Done")));
        QCOMPARE(c.settings->lastError(), std::optional(QStringLiteral("groupNameDuplicate")));
        QVERIFY(!c.settings->renameTodoGroup(id, QStringLiteral("group_gone"), QStringLiteral("X")));
        QCOMPARE(c.settings->lastError(), std::optional(QStringLiteral("groupNotFound")));
        QVERIFY(
            !c.settings->renameTodoGroup(QStringLiteral("id_X"), QStringLiteral("group_soon"), QStringLiteral("X")));
        QCOMPARE(c.settings->lastError(), std::optional(QStringLiteral("categoryNotFound")));
        QVERIFY(!c.settings->renameTodoGroup(id, QStringLiteral("group_soon"), QString(41, u'x')));
        QCOMPARE(c.settings->lastError(), std::optional(QStringLiteral("groupNameEmptyOrTooLong")));
        QVERIFY(c.settings->renameTodoGroup(id, QStringLiteral("group_soon"), QString(40, u'x')));
        // A successful call clears the code left by the refusals before it.
        QCOMPARE(c.settings->lastError(), std::nullopt);
    }

    // The starting order is default, a, b, completed. The rows give the whole layout after the
    // move, with numbers running from 0 without gaps.
    void moveGroup_data()
    {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QStringList>("layout"); // empty: refused
        QTest::newRow("middle up") << "group_b" << true
                                   << QStringList({"group_default:0", "group_b:1", "group_a:2", "group_completed:3"});
        QTest::newRow("middle down") << "group_a" << false
                                     << QStringList({"group_default:0", "group_b:1", "group_a:2", "group_completed:3"});
        // The default group is not tied to the first place: it can change places with its
        // neighbour and takes that neighbour's number.
        QTest::newRow("default down") << "group_default" << false
                                      << QStringList(
                                             {"group_a:0", "group_default:1", "group_b:2", "group_completed:3"});
        QTest::newRow("first up") << "group_default" << true << QStringList();
        // Only the completed group follows b, and nothing may move past it, so b counts as the
        // last one.
        QTest::newRow("last active down") << "group_b" << false << QStringList();
        QTest::newRow("completed group") << "group_completed" << true << QStringList();
        QTest::newRow("no such group") << "group_x" << true << QStringList();
    }

    void moveGroup()
    {
        QFETCH(QString, groupId);
        QFETCH(bool, up);
        QFETCH(QStringList, layout);
        TodoCategory a = list("A");
        // Stored with a gap and without the built-in groups.
        a.groups = {TodoListGroup{.id = QStringLiteral("group_a"), .name = QStringLiteral("a"), .sortOrder = 4},
                    TodoListGroup{.id = QStringLiteral("group_b"), .name = QStringLiteral("b"), .sortOrder = 9}};
        Catalogue c({a}, {});
        QCOMPARE(c.settings->moveTodoGroup(QStringLiteral("id_A"), groupId, up), !layout.isEmpty());
        if (layout.isEmpty()) {
            // The gaps in the seeded numbers do not cause a write by themselves; a refused move
            // leaves the stored text as it was.
            QCOMPARE(c.store.writes(), QStringList());
            return;
        }
        // The seeded numbers 4 and 9 are gone: the groups are numbered by position, in memory and
        // in the store alike.
        QCOMPARE(groupLayout(c.settings->categories().first()), layout);
        QCOMPARE(groupLayout(c.stored().first()), layout);
    }

    void deleteGroup()
    {
        TodoCategory a = list("A");
        a.groups = {TodoListGroup{.id = QStringLiteral("group_a"), .name = QStringLiteral("a"), .sortOrder = 1},
                    TodoListGroup{.id = QStringLiteral("group_b"), .name = QStringLiteral("b"), .sortOrder = 2}};
        Catalogue c({a});
        const QString id = QStringLiteral("id_A");
        // Neither built-in group can be deleted, and the refusal carries a code so that it can be
        // told from a missing group.
        QVERIFY(!c.settings->deleteTodoGroup(id, QStringLiteral("group_default")));
        QCOMPARE(c.settings->lastError(), std::optional(QStringLiteral("builtInGroupNotDeletable")));
        QVERIFY(!c.settings->deleteTodoGroup(id, QStringLiteral("group_completed")));

        // A missing list or group is refused without an error code.
        QVERIFY(c.settings->deleteTodoGroup(id, QStringLiteral("group_a")));
        // The successful deletion has cleared the code from the built-in refusals. The two failing
        // calls that follow must leave it empty, which is why this order matters.
        QCOMPARE(c.settings->lastError(), std::nullopt);
        QVERIFY(!c.settings->deleteTodoGroup(id, QStringLiteral("group_a")));
        QVERIFY(!c.settings->deleteTodoGroup(QStringLiteral("id_X"), QStringLiteral("group_b")));
        QCOMPARE(c.settings->lastError(), std::nullopt);
        // Renumbered without gaps.
        QCOMPARE(groupLayout(c.settings->categories().first()),
                 QStringList({"group_default:0", "group_b:1", "group_completed:2"}));
    }

    void groupFlags()
    {
        Catalogue c({list("A")});
        const QString id = QStringLiteral("id_A");
        // Flags can be set on built-in groups too, and each of the two changes asks for one
        // upload.
        QVERIFY(c.settings->setTodoGroupCollapsed(id, QStringLiteral("group_completed"), true));
        QVERIFY(c.settings->setTodoGroupSortMode(id, QStringLiteral("group_default"), TodoGroupSortMode::updatedAt));
        const QList<TodoListGroup> groups = c.settings->categories().first().groups;
        QVERIFY(groupById(groups, u"group_completed")->collapsed);
        QCOMPARE(groupById(groups, u"group_default")->sortMode, TodoGroupSortMode::updatedAt);
        QCOMPARE(c.uploads, 2);

        c.store.clearWrites();
        // Setting a value that already holds succeeds without a write, while an unknown group or
        // list is refused. Both leave the store untouched, so only the return value tells them
        // apart.
        QVERIFY(c.settings->setTodoGroupCollapsed(id, QStringLiteral("group_completed"), true));
        QVERIFY(c.settings->setTodoGroupSortMode(id, QStringLiteral("group_default"), TodoGroupSortMode::updatedAt));
        QVERIFY(!c.settings->setTodoGroupCollapsed(id, QStringLiteral("group_x"), true));
        QVERIFY(!c.settings->setTodoGroupSortMode(QStringLiteral("id_X"), QStringLiteral("group_default"),
                                                  TodoGroupSortMode::importance));
        QCOMPARE(c.store.writes(), QStringList());
    }
};

// The class uses Q_OBJECT inside a source file, so the moc output has to be included below, after
// the class definition. Without it the class's meta-object code would be missing when linking.
VELLORA_TEST_MAIN_CORE(SettingsCatalogueTest)
#include "settings_catalogue_test.moc"
