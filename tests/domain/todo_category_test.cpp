/*
 * Checks how to-do lists are read from JSON, written back, compared, hashed and merged with lists
 * pulled from elsewhere. The lenient cases show which odd values fall back to a default, and the
 * refusing cases which ones raise FormatError. A document read from text also records which keys
 * each list carried. The merge steps depend on that record: a key that was missing takes the value
 * of the local list with the same id, a key that was present keeps the pulled value. The merge
 * tests chain five such steps, each fed the previous result, and then ask whether each one kept
 * anything local.
 */
#include "core/errors.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_categories_document.h"
#include "domain/todo/todo_category.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// The view is measured up to the terminating zero, so the text needs no length but cannot contain
// a zero byte. The view does not own the text; string literals outlive the call.
Json parsed(const char *text)
{
    return json::parse(QByteArrayView(text));
}

// Returns the keys in iteration order, so comparing with a list checks the order as well as the
// presence of keys. The orders expected below are not alphabetical, so the Json type has to keep
// keys as they were inserted.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// Order and repeats are kept, so a comparison of ids also pins the position of each list.
QStringList idsOf(const QList<TodoCategory> &lists)
{
    QStringList ids;
    for (const TodoCategory &category : lists)
        ids.append(category.id);
    return ids;
}

// The id doubles as the name, so a group can be recognised by either. The text is taken as
// Latin-1, which is enough for the plain ids used here.
TodoListGroup customGroup(const char *id, int sortOrder = 1)
{
    return TodoListGroup{.id = QString::fromLatin1(id), .name = QString::fromLatin1(id), .sortOrder = sortOrder};
}

} // namespace

class TodoCategoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Colour and password hash are optional and their keys are absent when unset, rather than
    // null. The note has no such rule: its key is written even when the text is empty.
    void jsonFormLeavesOutWhatIsNotThere()
    {
        TodoCategory plain{.id = QStringLiteral("a"), .name = QStringLiteral("A"), .iconId = QStringLiteral("nope")};
        const Json json = plain.toJson();
        QCOMPARE(keysOf(json), QStringList({"id", "name", "note", "icon", "collapsed", "groups"}));
        // The field still holds the unknown id "nope", because plain aggregate initialisation
        // checks nothing. It is toJson that puts the default icon in its place.
        QCOMPARE(json::toQString(json["icon"]), QStringLiteral("list_alt"));
        // The effective groups are written, built-in ones included.
        QCOMPARE(json["groups"].size(), 2u);

        // copyWith changes only the fields named in the braces, so id and name stay those of
        // plain. Setting colour and hash makes their two keys appear between "icon" and
        // "collapsed".
        TodoCategory full = plain.copyWith({.iconId = QStringLiteral("work"),
                                            .backgroundColorId = QStringLiteral("sage"),
                                            .passwordHash = hashCategoryPassword(QStringLiteral("1")),
                                            .isCollapsed = true,
                                            .groups = QList<TodoListGroup>{customGroup("group_x")}});
        QCOMPARE(keysOf(full.toJson()), QStringList({"id", "name", "note", "icon", "backgroundColorId", "passwordHash",
                                                     "collapsed", "groups"}));
        // What is written reads back the same, with the built-in groups made explicit.
        const TodoCategory back = TodoCategory::fromJson(full.toJson());
        QCOMPARE(back, full.copyWith({.groups = full.effectiveGroups()}));
    }

    // Rows whose values are missing, unknown or of an odd kind and still give a usable list. The
    // refusing rows further down show where this tolerance ends.
    void readingLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<QStringList>("groupIds");

        // Without an id, one is built from the trimmed name: " Work " becomes "Work", and then
        // "legacy_Work".
        QTest::newRow("name only") << QByteArray(R"({"name":" Work "})") << "legacy_Work"
                                   << "list_alt" << false << QStringList();
        QTest::newRow("older icon key") << QByteArray(R"({"id":"a","name":"A","iconId":"work"})") << "a"
                                        << "work" << false << QStringList();
        // "iconId" only counts when "icon" is missing; with both present, "home" is taken and
        // "work" ignored.
        QTest::newRow("icon key wins") << QByteArray(R"({"id":"a","name":"A","icon":"home","iconId":"work"})") << "a"
                                       << "home" << false << QStringList();
        QTest::newRow("unknown icon") << QByteArray(R"({"id":"a","name":"A","icon":"rocket-ship"})") << "a"
                                      << "list_alt" << false << QStringList();
        // Only a missing id key leads to a legacy id. An id that is present but empty is kept, so
        // this row does not become "legacy_A".
        QTest::newRow("empty id stays") << QByteArray(R"({"id":"","name":"A"})") << ""
                                        << "list_alt" << false << QStringList();
        QTest::newRow("collapsed true") << QByteArray(R"({"id":"a","name":"A","collapsed":true})") << "a"
                                        << "list_alt" << true << QStringList();
        // Nothing but a JSON true collapses a list. The text "true" and the number 1 in the next
        // row read as false and raise no error.
        QTest::newRow("collapsed as text") << QByteArray(R"({"id":"a","name":"A","collapsed":"true"})") << "a"
                                           << "list_alt" << false << QStringList();
        QTest::newRow("collapsed as 1") << QByteArray(R"({"id":"a","name":"A","collapsed":1})") << "a"
                                        << "list_alt" << false << QStringList();
        QTest::newRow("groups not a list") << QByteArray(R"({"id":"a","name":"A","groups":{"id":"g"}})") << "a"
                                           << "list_alt" << false << QStringList();
        // The number 7 is no group and g2 has a text as its sort order, so these two are dropped.
        // One bad entry does not take its neighbours along, and g1 and g3 show that a group can be
        // read from an id alone.
        QTest::newRow("bad groups skipped one by one")
            << QByteArray(R"({"id":"a","name":"A","groups":[7,{"id":"g1"},{"id":"g2","sortOrder":"x"},{"id":"g3"}]})")
            << "a"
            << "list_alt" << false << QStringList({"g1", "g3"});
    }

    void readingLeniently()
    {
        QFETCH(QByteArray, json);
        const TodoCategory category = TodoCategory::fromJson(json::parse(QByteArrayView(json)));
        QTEST(category.id, "id");
        QTEST(category.iconId, "icon");
        QTEST(category.isCollapsed, "collapsed");
        QStringList groupIds;
        for (const TodoListGroup &group : category.groups)
            groupIds.append(group.id);
        QTEST(groupIds, "groupIds");
        // None of the rows has a note, colour or hash. A missing note reads as empty text, whereas
        // the two optional fields stay unset, which the merge and the equality checks tell apart
        // from a value that is set but empty.
        QCOMPARE(category.note, QString());
        QVERIFY(!category.backgroundColorId && !category.passwordHash);
    }

    // Text fields are strict where "collapsed" and "groups" are lenient: a number, flag, list or
    // object in place of text raises FormatError. The name is also required, so leaving it out or
    // giving null fails too.
    void readingRefusesWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no name") << QByteArray(R"({"id":"a"})");
        QTest::newRow("null name") << QByteArray(R"({"name":null})");
        QTest::newRow("name a number") << QByteArray(R"({"name":3})");
        QTest::newRow("id a number") << QByteArray(R"({"name":"A","id":5})");
        QTest::newRow("note a list") << QByteArray(R"({"name":"A","note":[]})");
        QTest::newRow("icon a number") << QByteArray(R"({"name":"A","icon":1})");
        // A good "icon" does not excuse a bad "iconId": the older key is checked even though its
        // value would not be used.
        QTest::newRow("older icon a flag") << QByteArray(R"({"name":"A","icon":"work","iconId":true})");
        QTest::newRow("colour a number") << QByteArray(R"({"name":"A","backgroundColorId":1})");
        QTest::newRow("hash an object") << QByteArray(R"({"name":"A","passwordHash":{}})");
        QTest::newRow("not an object") << QByteArray(R"(["A"])");
    }

    void readingRefusesWrongKinds()
    {
        QFETCH(QByteArray, json);
        // Parsing happens inside the checked expression as well, but each row is well-formed JSON,
        // so what is tested here is the refusal of the content and not of the syntax.
        QVERIFY_THROWS_EXCEPTION(FormatError, TodoCategory::fromJson(json::parse(QByteArrayView(json))));
    }

    void idsAndNames()
    {
        // Trimming covers the ideographic space U+3000 as well as the ASCII blank, so names typed
        // with a Chinese input method give the same id.
        QCOMPARE(TodoCategory::legacyIdForName(QStringLiteral(" \u3000Work ")), QStringLiteral("legacy_Work"));
        QVERIFY(TodoCategory::isPendingId(u"pending_todo_cat:Work"));
        // The prefix has to stand at the very start. Here it follows "legacy_", as it would if a
        // list were really named that way, and the id is not pending.
        QVERIFY(!TodoCategory::isPendingId(u"legacy_pending_todo_cat:Work"));
        // Two lists share one id on purpose: the name lookup returns the first match, "A", and the
        // id set holds a single entry. An id found in no list is shown as it is, so the caller
        // gets text in either case.
        const QList<TodoCategory> lists{{.id = QStringLiteral("a"), .name = QStringLiteral("A")},
                                        {.id = QStringLiteral("a"), .name = QStringLiteral("A2")}};
        QCOMPARE(displayNameForId(lists, QStringLiteral("a")), QStringLiteral("A"));
        QCOMPARE(displayNameForId(lists, QStringLiteral("gone")), QStringLiteral("gone"));
        QCOMPARE(categoryIds(lists), QSet<QString>{QStringLiteral("a")});
        // The list offered while there is none: the list of a to-do without one.
        for (const bool chinese : {true, false}) {
            const TodoCategory fallback = fallbackTodoCategory(chinese);
            QCOMPARE(fallback.id, Todo().categoryId);
            QCOMPARE(fallback.name, chinese ? QStringLiteral("任务") : QStringLiteral("Tasks"));
            QCOMPARE(fallback.iconId, QStringLiteral("list_alt"));
        }
    }

    // The digests are fixed 64-digit lower-case hex texts. A change to the algorithm, the letter
    // case or the text encoding would fail these rows, and hashes already stored in lists would no
    // longer match their passcodes.
    void passcodeHash_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QString() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << "abc"
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("digits") << "1234"
                                << "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";
        // Names are trimmed, passcodes are not: " 1234 " has another digest than "1234" above.
        QTest::newRow("blanks are kept") << " 1234 "
                                         << "8e591a7be5cda468d5d5e4fed133bc38d68ce43e4695191a559325fe699f9bab";
        QTest::newRow("UTF-8 bytes") << QStringLiteral("密码")
                                     << "a621ab606db2a11f63edc576a729843b8269250dc324206871d90635ac5e531c";
    }

    void passcodeHash()
    {
        QFETCH(QString, passcode);
        QTEST(hashCategoryPassword(passcode), "digest");
    }

    // Five proposed names give four ids and three lists. "Work" matches an existing name and
    // reuses its id, " New " is trimmed and gets a pending id, the blank name is dropped, the
    // second "New" reuses the pending list, and "work" becomes a list of its own because names are
    // compared with case.
    void proposedLists()
    {
        const QList<TodoCategory> lists{{.id = QStringLiteral("legacy_Work"), .name = QStringLiteral("Work")}};
        const ProposedTodoCategories proposed =
            mergeProposedTodoCategories(lists, QStringLiteral("school"),
                                        {QStringLiteral("Work"), QStringLiteral(" New "), QStringLiteral("  "),
                                         QStringLiteral("New"), QStringLiteral("work")});
        // One id per name that is not blank, in the order proposed and with repeats, so
        // "pending_todo_cat:New" appears twice here but only once among the lists below.
        QCOMPARE(proposed.ids,
                 QStringList({"legacy_Work", "pending_todo_cat:New", "pending_todo_cat:New", "pending_todo_cat:work"}));
        QCOMPARE(idsOf(proposed.categories),
                 QStringList({"legacy_Work", "pending_todo_cat:New", "pending_todo_cat:work"}));
        const TodoCategory &pending = proposed.categories[1];
        QCOMPARE(pending.name, QStringLiteral("New"));
        // The icon passed to the call goes to the newly made lists; the other fields stay at their
        // defaults, and without a hash the list is not private.
        QCOMPARE(pending.iconId, QStringLiteral("school"));
        QVERIFY(pending.note.isEmpty() && !pending.backgroundColorId && !pending.isPrivate()
                && pending.groups.isEmpty());
        // The list passed in is left as it was, and the additions exist only in the returned one.
        QCOMPARE(lists.size(), 1);
    }

    // categoriesEqual looks at the effective groups, so a list that leaves the built-in groups
    // unsaid equals one that spells them out. A pulled list would otherwise look changed merely
    // because writing makes those groups explicit.
    void equality()
    {
        const TodoCategory implicitGroups{.id = QStringLiteral("a"), .name = QStringLiteral("A")};
        const TodoCategory explicitGroups = implicitGroups.copyWith({.groups = implicitGroups.effectiveGroups()});
        QVERIFY(categoriesEqual({implicitGroups}, {explicitGroups}));
        // Length counts: the same list once and twice are not equal.
        QVERIFY(!categoriesEqual({implicitGroups}, {implicitGroups, implicitGroups}));
        QList<TodoListGroup> sorted = implicitGroups.effectiveGroups();
        // Changing only the sort mode of a built-in group is a real difference, so built-in groups
        // are compared by content and not just by id.
        sorted[0].sortMode = TodoGroupSortMode::updatedAt;
        QVERIFY(!categoriesEqual({implicitGroups}, {implicitGroups.copyWith({.groups = sorted})}));
        // A hash that is set to empty text differs from no hash at all.
        QVERIFY(!categoriesEqual({implicitGroups}, {implicitGroups.copyWith({.passwordHash = QString()})}));
    }

    // One document with every kind of entry. The record with a blank name and the bare text are
    // skipped, so "a" and "b" remain, in their order in the text.
    void documentReading()
    {
        const TodoCategoriesDocument document = TodoCategoriesDocument::fromJson(parsed(R"({
            "categories": [
                {"id": "a", "name": "A", "icon": "work", "collapsed": false},
                {"id": "b", "name": "B", "iconId": "home", "backgroundColorId": "sky", "passwordHash": "h", "groups": []},
                {"id": "blank", "name": "  "},
                "not a list"
            ],
            "pinnedListId": "  b ",
            "updatedAt": "2026-03-14T10:00:00+08:00"
        })"));
        QCOMPARE(idsOf(document.categories), QStringList({"a", "b"}));
        // The offset is applied on reading: 10:00 at +08:00 becomes 02:00 UTC on the same day.
        QCOMPARE(document.updatedAt, std::optional(DateTime::utc(2026, 3, 14, 2)));
        QVERIFY(document.updatedAt->isUtc());
        // The flag tells a document that says nothing about the pin from one that clears it, which
        // the optional id alone cannot do. The id itself is trimmed: "  b " becomes "b".
        QVERIFY(document.hasPinnedListId);
        QCOMPARE(document.pinnedListId, std::optional(QStringLiteral("b")));
        // These sets record which keys were present, because a parsed list cannot tell a missing
        // key from a default value. "b" counts as having an icon through the older "iconId" key.
        QCOMPARE(document.idsWithIcon, QSet<QString>({"a", "b"}));
        QCOMPARE(document.idsWithBackgroundColor, QSet<QString>{"b"});
        QCOMPARE(document.idsWithPasswordHash, QSet<QString>{"b"});
        // Presence counts, not the value: "a" is here with false, and "b" is in the groups set
        // below with an empty list.
        QCOMPARE(document.idsWithCollapsed, QSet<QString>{"a"});
        QCOMPARE(document.idsWithGroups, QSet<QString>{"b"});
    }

    // These rows have no usable lists, so they differ only in what is left of the pin and the
    // time.
    void documentPinAndTime_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasPin");
        QTest::addColumn<std::optional<QString>>("pin");
        QTest::addColumn<bool>("hasTime");
        QTest::newRow("no pin key") << QByteArray(R"({"categories":[]})") << false << std::optional<QString>() << false;
        // A present key without a usable id means "no pin": the flag is true and the id unset. A
        // number in the next row has the same effect and is not an error.
        QTest::newRow("empty pin clears")
            << QByteArray(R"({"categories":[],"pinnedListId":""})") << true << std::optional<QString>() << false;
        QTest::newRow("pin of another kind")
            << QByteArray(R"({"categories":[],"pinnedListId":5})") << true << std::optional<QString>() << false;
        QTest::newRow("bad time") << QByteArray(R"({"categories":[],"updatedAt":"yesterday"})") << false
                                  << std::optional<QString>() << false;
        QTest::newRow("time not text") << QByteArray(R"({"categories":[],"updatedAt":17})") << false
                                       << std::optional<QString>() << false;
        // When "categories" is not a list, the rest is ignored too. The pin "a" and the time in
        // this row are valid, yet neither is taken over.
        QTest::newRow("categories not a list")
            << QByteArray(R"({"categories":{},"pinnedListId":"a","updatedAt":"2026-01-01T00:00:00Z"})") << false
            << std::optional<QString>() << false;
    }

    void documentPinAndTime()
    {
        QFETCH(QByteArray, json);
        const auto document = TodoCategoriesDocument::fromJson(json::parse(QByteArrayView(json)));
        QTEST(document.hasPinnedListId, "hasPin");
        QTEST(document.pinnedListId, "pin");
        QTEST(document.updatedAt.has_value(), "hasTime");
        QVERIFY(document.categories.isEmpty());
        // A document without lists asks for seeding, whatever it says about pin or time.
        QVERIFY(TodoCategoriesDocument::shouldSeedFromLocal(document));
    }

    // A list without a name is not skipped like a blank one: FormatError leaves the whole reading,
    // and the good list "A" before it is not returned either.
    void documentRefusesAnUnreadableList()
    {
        QVERIFY_THROWS_EXCEPTION(
            FormatError, TodoCategoriesDocument::fromJson(parsed(R"({"categories":[{"name":"A"},{"id":"no name"}]})")));
    }

    void documentWriting()
    {
        const TodoCategoriesDocument empty{QList<TodoCategory>()};
        // Without a pin the key is still written, as empty text, which reads back as a cleared
        // pin. An unset time leaves its key out.
        QCOMPARE(json::toCompactText(empty.toJson()), QStringLiteral(R"({"categories":[],"pinnedListId":""})"));
        // The time is given as local time and expected as 02:00 UTC below, so this test needs a
        // local zone eight hours ahead of UTC.
        const TodoCategoriesDocument document({{.id = QStringLiteral("a"), .name = QStringLiteral("A")}},
                                              DateTime::local(2026, 3, 14, 10), QStringLiteral("a"));
        const Json json = document.toJson();
        QCOMPARE(keysOf(json), QStringList({"categories", "pinnedListId", "updatedAt"}));
        QCOMPARE(json::toQString(json["updatedAt"]), QStringLiteral("2026-03-14T02:00:00.000Z"));
        const auto back = TodoCategoriesDocument::fromJson(json);
        // Compared through categoriesEqual because the lists read back have their built-in groups
        // spelled out, while the original leaves them implicit.
        QVERIFY(categoriesEqual(back.categories, document.categories));
        QCOMPARE(back.pinnedListId, document.pinnedListId);
        QCOMPARE(back.updatedAt, std::optional(DateTime::utc(2026, 3, 14, 2)));
    }

    // Only lists with a name that is not blank count as content. One blank list still asks for
    // seeding; adding a list named "A" stops it.
    void shouldSeedFromLocal()
    {
        QVERIFY(TodoCategoriesDocument::shouldSeedFromLocal(TodoCategoriesDocument({{.name = QStringLiteral(" ")}})));
        QVERIFY(!TodoCategoriesDocument::shouldSeedFromLocal(
            TodoCategoriesDocument({{.name = QStringLiteral(" ")}, {.name = QStringLiteral("A")}})));
    }

    void mergeKeepsLocalValuesAnOlderClientLeftOut()
    {
        // "old" comes from a client that wrote only id and name; "new" carries every key; "fresh" has
        // no local twin.
        const TodoCategoriesDocument pulled = TodoCategoriesDocument::fromJson(parsed(R"({"categories":[
            {"id":"old","name":"Old"},
            {"id":"new","name":"New","icon":"home","backgroundColorId":"sky","collapsed":false,"groups":[]},
            {"id":"fresh","name":"Fresh"}
        ]})"));
        const QList<TodoListGroup> localGroups{customGroup("group_local")};
        // The local order is the reverse of the pulled one, so pairing by position would mix up
        // the values. Lists are paired by id, and the result keeps the pulled order.
        const QList<TodoCategory> local{
            {.id = QStringLiteral("new"),
             .name = QStringLiteral("New"),
             .iconId = QStringLiteral("work"),
             .backgroundColorId = QStringLiteral("mint"),
             .passwordHash = QStringLiteral("newhash"),
             .isCollapsed = true,
             .groups = localGroups},
            {.id = QStringLiteral("old"),
             .name = QStringLiteral("Old"),
             .iconId = QStringLiteral("school"),
             .backgroundColorId = QStringLiteral("sage"),
             .passwordHash = QStringLiteral("oldhash"),
             .isCollapsed = true,
             .groups = localGroups},
        };

        // Each step settles one field and hands its result to the next. Passing pulled.categories
        // to a later step instead would lose what the earlier ones had kept.
        const auto icons = pulled.categoriesPreservingLocalIcons(local);
        const auto colours = pulled.categoriesPreservingLocalBackgroundColors(icons, local);
        const auto passwords = pulled.categoriesPreservingLocalPasswords(colours, local);
        const auto collapsed = pulled.categoriesPreservingLocalCollapsed(passwords, local);
        const auto merged = pulled.categoriesPreservingLocalGroups(collapsed, local);
        QCOMPARE(idsOf(merged), QStringList({"old", "new", "fresh"}));

        // The old client's list takes every local value.
        QCOMPARE(merged[0].iconId, QStringLiteral("school"));
        QCOMPARE(merged[0].backgroundColorId, std::optional(QStringLiteral("sage")));
        QCOMPARE(merged[0].passwordHash, std::optional(QStringLiteral("oldhash")));
        QVERIFY(merged[0].isCollapsed);
        QCOMPARE(merged[0].groups, localGroups);
        // The carried keys win, even where the local value differs; the hash key was missing.
        QCOMPARE(merged[1].iconId, QStringLiteral("home"));
        QCOMPARE(merged[1].backgroundColorId, std::optional(QStringLiteral("sky")));
        // This was the one field missing from the pulled "new", so the local hash survives
        // although the other four fields are the pulled ones. A client that knows nothing of
        // passwords thus does not unlock a list.
        QCOMPARE(merged[1].passwordHash, std::optional(QStringLiteral("newhash")));
        QVERIFY(!merged[1].isCollapsed);
        // An empty list of groups that was carried is an answer too, so the local group does not
        // come back.
        QVERIFY(merged[1].groups.isEmpty());
        // No twin: the remote defaults.
        QCOMPARE(merged[2].iconId, QStringLiteral("list_alt"));
        QVERIFY(!merged[2].backgroundColorId && !merged[2].passwordHash && !merged[2].isCollapsed);

        // Every step kept something, so the local catalogue goes up again.
        QVERIFY(pulled.didPreserveLocalIcons(icons));
        QVERIFY(pulled.didPreserveLocalBackgroundColors(colours));
        QVERIFY(pulled.didPreserveLocalPasswords(passwords));
        QVERIFY(pulled.didPreserveLocalCollapsed(collapsed));
        QVERIFY(pulled.didPreserveLocalGroups(merged));
    }

    // All five optional keys are present, some with empty values. The empty hash counts as
    // carried, so a password removed elsewhere is not brought back by the local "h".
    void mergeLeavesACompleteDocumentAlone()
    {
        const TodoCategoriesDocument pulled = TodoCategoriesDocument::fromJson(parsed(R"({"categories":[
            {"id":"a","name":"A","icon":"home","backgroundColorId":"sky","passwordHash":"","collapsed":false,
             "groups":[]}
        ]})"));
        // Each of the five mergeable fields differs from the pulled one, so a single local value
        // slipping through would fail the comparison below.
        const QList<TodoCategory> local{{.id = QStringLiteral("a"),
                                         .name = QStringLiteral("A"),
                                         .iconId = QStringLiteral("work"),
                                         .backgroundColorId = QStringLiteral("mint"),
                                         .passwordHash = QStringLiteral("h"),
                                         .isCollapsed = true,
                                         .groups = {customGroup("group_local")}}};
        QList<TodoCategory> merged = pulled.categoriesPreservingLocalIcons(local);
        merged = pulled.categoriesPreservingLocalBackgroundColors(merged, local);
        merged = pulled.categoriesPreservingLocalPasswords(merged, local);
        merged = pulled.categoriesPreservingLocalCollapsed(merged, local);
        merged = pulled.categoriesPreservingLocalGroups(merged, local);
        QCOMPARE(merged, pulled.categories);
        QVERIFY(!pulled.didPreserveLocalIcons(merged));
        QVERIFY(!pulled.didPreserveLocalBackgroundColors(merged));
        QVERIFY(!pulled.didPreserveLocalPasswords(merged));
        QVERIFY(!pulled.didPreserveLocalCollapsed(merged));
        QVERIFY(!pulled.didPreserveLocalGroups(merged));
    }

    void mergeOfAListWhoseTwinHasNoValue()
    {
        // A local twin without a colour or hash leaves the remote value; lists of another length
        // never count as preserved.
        const TodoCategoriesDocument pulled = TodoCategoriesDocument::fromJson(
            parsed(R"({"categories":[{"id":"a","name":"A"},{"id":"b","name":"B","groups":[]}]})"));
        // Only "a" has a local twin. Its colour key was missing from the text, so the step looks
        // at the twin, finds no colour there and changes nothing.
        const QList<TodoCategory> local{{.id = QStringLiteral("a"), .name = QStringLiteral("A")}};
        const auto colours = pulled.categoriesPreservingLocalBackgroundColors(pulled.categories, local);
        QCOMPARE(colours, pulled.categories);
        QVERIFY(!pulled.didPreserveLocalBackgroundColors(colours));
        // Built-in groups only on one side still count as equal groups.
        const auto groups = pulled.categoriesPreservingLocalGroups(pulled.categories, local);
        QVERIFY(!pulled.didPreserveLocalGroups(groups));
        // Dropping the first list leaves one against the two pulled ones, and such a mismatch
        // gives false.
        QVERIFY(!pulled.didPreserveLocalIcons(colours.mid(1)));
    }
};

// The class with Q_OBJECT lives in a source file, so its moc output has to be included here, after
// the class is complete.
VELLORA_TEST_MAIN_CORE(TodoCategoryTest)
#include "todo_category_test.moc"
