/*
 * Tests the loading of two kinds of content document: a library of professions and a list of short
 * phrases. A test serves, holds or leaves out documents on a local ContentSite, writes bundled
 * copies into a temporary AssetFolder, builds a store from both through optionsFor and awaits the
 * load. Each copy names its source in its own content, so the loaded ids or phrases tell which
 * copy won, and the site's request log tells which addresses were tried. The last two tests read
 * the shipped assets instead and compare the parsed documents with their raw JSON.
 */
#include "core/errors.h"
#include "core/list_icons.h"
#include "data/remote/nimbo_mutterings_remote_store.h"
#include "data/remote/todo_library_remote_store.h"
#include "support/content_site.h"
#include "support/coro.h"
#include "support/test_main.h"
#include "support/texts_of.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

using namespace vellora;
using namespace std::chrono_literals;
using test::ContentSite;

namespace {

// A library of one profession whose id says where it came from.
QByteArray libraryFrom(const QByteArray &source)
{
    // The raw literals end and resume inside the quotes of the id, so source must need no JSON
    // escaping. "server-en" gives
    // {"professions":[{"id":"server-en","name":"N","items":[{"title":"T"}]}]}, one profession with
    // one item.
    return R"({"professions":[{"id":")" + source + R"(","name":"N","items":[{"title":"T"}]}]})";
}

// Reduces a document to its ids in document order, so one comparison checks the source, the count
// and the order together.
QStringList professionIds(const TodoLibraryDocument &document)
{
    QStringList ids;
    for (const TodoLibraryProfession &profession : document.professions)
        ids.append(profession.id);
    return ids;
}

// Replaces whatever the file held, because WriteOnly truncates. QVERIFY returns only from this
// helper: a failed open is recorded as a test failure, but the caller runs on. The file is closed
// when the helper returns, so a store that reads it afterwards finds the full content.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A folder of bundled copies that name themselves: "bundled-zh", "bundled-en".
struct AssetFolder
{
    // Writes both languages of both documents. The member dir is constructed before this body
    // runs, although it is declared last. Tests that need a missing or broken copy remove or
    // overwrite one afterwards.
    AssetFolder()
    {
        writeFile(dir.filePath("todo_library.zh.json"), libraryFrom("bundled-zh"));
        writeFile(dir.filePath("todo_library.en.json"), libraryFrom("bundled-en"));
        writeFile(dir.filePath("nimbo_mutterings.zh.json"), R"({"phrases":["bundled-zh"]})");
        writeFile(dir.filePath("nimbo_mutterings.en.json"), R"({"phrases":["bundled-en"]})");
    }
    QString path() const { return dir.path(); }
    // Const because only the disk changes. Stores look the file up by path, so a removal also
    // affects a store that was built earlier.
    void remove(const QString &name) const { QFile::remove(dir.filePath(name)); }

    // Deletes the folder with its content when destroyed. Stores are given only the path, so the
    // AssetFolder must outlive them; the tests declare it first for that reason.
    QTemporaryDir dir;
};

// Points a store at the local site and the temporary assets. The default of 5s leaves a local
// answer ample time; tests that wait for a timeout pass a short one, and the test that must not
// run into it passes a long one.
ContentSourceOptions optionsFor(const ContentSite &site, const AssetFolder &assets,
                                std::chrono::milliseconds timeout = 5s)
{
    return {.contentServer = site.root(), .assetFolder = assets.path(), .timeout = timeout};
}

using Route = std::tuple<QByteArray, int, QByteArray>;

} // namespace

// Lets a list of routes travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Route>)

class ContentDocumentsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before languageCodes and then calls that test once for each row. Only
    // "en", in any mix of case, maps to English; the other rows fall to Chinese.
    void languageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("EN") << "EN"
                            << "en";
        QTest::newRow("En") << "En"
                            << "en";
        QTest::newRow("zh") << "zh"
                            << "zh";
        QTest::newRow("fr") << "fr"
                            << "zh";
        QTest::newRow("ja") << "ja"
                            << "zh";
        // The whole code is compared, not its first two letters, so a tag with a region falls to
        // Chinese as an unknown language does.
        QTest::newRow("en-US is not a language code") << "en-US"
                                                      << "zh";
        QTest::newRow("empty") << ""
                               << "zh";
    }

    void languageCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // Both stores must normalise alike, otherwise one page could show its two documents in
        // different languages.
        QCOMPARE(TodoLibraryRemoteStore::normalizeLanguageCode(code), expected);
        QCOMPARE(NimboMutteringsRemoteStore::normalizeLanguageCode(code), expected);
    }

    // Only the language of a locale counts, not its territory: British and American English both
    // give "en", and Taiwan gives "zh". A locale named "en_US" therefore yields "en", while the
    // plain code "en-US" in the test above yields "zh".
    void localesGiveTheirLanguage()
    {
        QCOMPARE(TodoLibraryRemoteStore::languageCodeFor(QLocale(QLocale::English, QLocale::UnitedKingdom)), "en");
        QCOMPARE(TodoLibraryRemoteStore::languageCodeFor(QLocale(QLocale::Chinese, QLocale::Taiwan)), "zh");
        QCOMPARE(NimboMutteringsRemoteStore::languageCodeFor(QLocale(QLocale::French)), "zh");
        QCOMPARE(NimboMutteringsRemoteStore::languageCodeFor(QLocale(u"en_US")), "en");
    }

    // Valid JSON is not enough: the top level must be an object. The array and the text row parse
    // as JSON and are still refused, with the same FormatError as a body that is no JSON.
    void responseBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isObject");
        QTest::newRow("object") << QByteArray(R"({"a":1})") << true;
        QTest::newRow("array") << QByteArray("[1]") << false;
        QTest::newRow("text") << QByteArray(R"("x")") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void responseBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, isObject);
        // The value is read back as well, so returning some empty object would not pass.
        if (isObject)
            QCOMPARE(TodoLibraryRemoteStore::parseResponseBody(body)["a"].get<int>(), 1);
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, TodoLibraryRemoteStore::parseResponseBody(body));
    }

    // Checks the names that a store derives from a language, without any request or file access.
    // Both lists go through the same normalisation, so "EN" and "En" name the English files.
    void addressesAndAssets()
    {
        // A path that starts with ":/" addresses Qt resources. Nothing is opened here, so the
        // folder need not exist.
        const TodoLibraryRemoteStore library({.contentServer = "https://c.example", .assetFolder = ":/a"});
        const QString base = "https://c.example/CDN/Android/Release/2.3";
        QCOMPARE(library.addressesFor("EN"), QStringList{base + "/todo_library.en.json"});
        // Chinese, and with it each language that falls back to Chinese, has a second address
        // without a language in its name. The order matters, because a load tries them from first
        // to last.
        QCOMPARE(library.addressesFor("fr"),
                 (QStringList{base + "/todo_library.zh.json", base + "/todo_library.json"}));
        QCOMPARE(library.assetPathFor("En"), ":/a/todo_library.en.json");
        QCOMPARE(library.assetPathFor("ja"), ":/a/todo_library.zh.json");
        const NimboMutteringsRemoteStore mutterings({.assetFolder = ":/a"});
        QCOMPARE(mutterings.assetPathFor("en"), ":/a/nimbo_mutterings.en.json");
        QCOMPARE(mutterings.assetPathFor("de"), ":/a/nimbo_mutterings.zh.json");
    }

    // The server's addresses in order, then the bundled copy. Paths are under the documents folder.
    void libraryLoad_data()
    {
        // The four columns are the language asked for, the routes the site serves, the id of the
        // copy that must win and the addresses that must have been asked, in order. An address
        // without a route answers 404.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QList<Route>>("routes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requested");

        const QStringList zhBoth{"todo_library.zh.json", "todo_library.json"};
        QTest::newRow("en from the server")
            << "en" << QList<Route>{{"todo_library.en.json", 200, libraryFrom("server-en")}} << "server-en"
            << QStringList{"todo_library.en.json"};
        // Both addresses have a usable document, but only the first may be requested: a load stops
        // at its first success.
        QTest::newRow("zh from its first address")
            << "zh"
            << QList<Route>{{"todo_library.zh.json", 200, libraryFrom("server-zh")},
                            {"todo_library.json", 200, libraryFrom("server-old")}}
            << "server-zh" << QStringList{"todo_library.zh.json"};
        QTest::newRow("zh 404, then the older address")
            << "zh" << QList<Route>{{"todo_library.json", 200, libraryFrom("server-old")}} << "server-old" << zhBoth;
        QTest::newRow("fr loads the Chinese document")
            << "fr" << QList<Route>{{"todo_library.json", 200, libraryFrom("server-old")}} << "server-old" << zhBoth;
        // The document at the older address is there to tempt the store. English must not ask for
        // it and goes straight to its bundled copy.
        QTest::newRow("en has no older address")
            << "en" << QList<Route>{{"todo_library.json", 200, libraryFrom("server-old")}} << "bundled-en"
            << QStringList{"todo_library.en.json"};
        // The first body fails because it is no object. The second is readable but holds no
        // professions, which counts as a failure when it comes from the server, so the load goes
        // on to the bundled copy.
        QTest::newRow("array body, then no professions: bundled")
            << "zh"
            << QList<Route>{{"todo_library.zh.json", 200, "[]"}, {"todo_library.json", 200, R"({"professions":[]})"}}
            << "bundled-zh" << zhBoth;
        // The body at the first address would load, so only the status can be what rules it out.
        // The second address has the right status and a body that cannot be parsed.
        QTest::newRow("status 500 with a valid body, then not JSON")
            << "zh"
            << QList<Route>{{"todo_library.zh.json", 500, libraryFrom("server-zh")},
                            {"todo_library.json", 200, "<html>"}}
            << "bundled-zh" << zhBoth;
        // This body is a JSON object and passes parseResponseBody; it fails one step later, when
        // the reader finds text where the list of professions belongs.
        QTest::newRow("a document the reader refuses")
            << "en" << QList<Route>{{"todo_library.en.json", 200, R"({"professions":"many"})"}} << "bundled-en"
            << QStringList{"todo_library.en.json"};
        // Not every 2xx status is accepted. The body is a good document, so taking it would show
        // up as "server-en".
        QTest::newRow("status 201 is not 200")
            << "en" << QList<Route>{{"todo_library.en.json", 201, libraryFrom("server-en")}} << "bundled-en"
            << QStringList{"todo_library.en.json"};
    }

    void libraryLoad()
    {
        QFETCH(QString, language);
        QFETCH(QList<Route>, routes);
        QFETCH(QString, expected);
        QFETCH(QStringList, requested);

        // Declared before the store, so the site is still there when the store is destroyed at the
        // end of the test.
        ContentSite site;
        for (const auto &[path, status, body] : routes)
            site.serve(ContentSite::documents() + path, status, body);
        // Both bundled languages are present in each row, so a fallback into the wrong language
        // shows in the id.
        AssetFolder assets;
        TodoLibraryRemoteStore store(optionsFor(site, assets));

        const TodoLibraryDocument document = test::await(store.load(language));
        QCOMPARE(professionIds(document), QStringList{expected});
        // The log holds full paths; cutting off the length of the documents folder leaves the bare
        // file names that the rows list.
        QStringList paths;
        for (const QByteArray &path : site.requests())
            paths.append(QString::fromUtf8(path.mid(ContentSite::documents().size())));
        // Compares order and number too, so a repeated request or one made after a success fails
        // the test.
        QCOMPARE(paths, requested);
    }

    // The timeout applies to an address, not to the whole load: after 300ms the held one is given
    // up and the next still gets its chance. The answer must be "server-old", not a bundled copy.
    void libraryAddressThatNeverAnswersTimesOut()
    {
        ContentSite site;
        site.hold(ContentSite::documents() + "todo_library.zh.json");
        site.serve(ContentSite::documents() + "todo_library.json", 200, libraryFrom("server-old"));
        AssetFolder assets;
        TodoLibraryRemoteStore store(optionsFor(site, assets, 300ms));

        QCOMPARE(professionIds(test::await(store.load("zh"))), QStringList{"server-old"});
        // Proves that the held address was really asked, and only once, so the load did not simply
        // skip it.
        QCOMPARE(site.waitingCount(ContentSite::documents() + "todo_library.zh.json"), 1);
    }

    void unreachableServerUsesTheBundledCopy()
    {
        quint16 closedPort = 0;
        {
            // Exists only to obtain a port number. The site is gone at the end of the block, so a
            // connection to that port should be refused instead of answered.
            ContentSite gone;
            closedPort = QUrl(gone.root()).port();
        }
        AssetFolder assets;
        // Built by hand because optionsFor takes a live site. No timeout is given, so the store's
        // own default applies.
        TodoLibraryRemoteStore store(
            {.contentServer = QStringLiteral("http://127.0.0.1:%1").arg(closedPort), .assetFolder = assets.path()});
        QCOMPARE(professionIds(test::await(store.load("en"))), QStringList{"bundled-en"});
    }

    // A null englishAsset means that the file is removed; other values overwrite it. "{" cannot be
    // parsed, and a null profession parses but is refused by the reader. Both lead to the Chinese
    // copy, as a missing file does.
    void bundledLibraryFallsBackToChinese_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("englishAsset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en missing") << "en" << QByteArray() << "bundled-zh";
        QTest::newRow("en not JSON") << "en" << QByteArray("{") << "bundled-zh";
        QTest::newRow("en refused by the reader") << "en" << QByteArray(R"({"professions":[null]})") << "bundled-zh";
        // An empty bundled copy is what the application carries: it is shown as it is.
        QTest::newRow("en empty but readable") << "en" << QByteArray("{}") << "";
    }

    void bundledLibraryFallsBackToChinese()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, englishAsset);
        QFETCH(QString, expected);

        // Has no routes, so the request for the English document fails and the load has to turn to
        // the bundled copies.
        ContentSite site;
        AssetFolder assets;
        if (englishAsset.isNull())
            assets.remove("todo_library.en.json");
        else
            writeFile(assets.dir.filePath("todo_library.en.json"), englishAsset);
        TodoLibraryRemoteStore store(optionsFor(site, assets));

        const QStringList ids = professionIds(test::await(store.load(language)));
        // A row without an expected id needs a list of no elements, because QStringList{expected}
        // has one element whatever the text is.
        QCOMPARE(ids, expected.isEmpty() ? QStringList{} : QStringList{expected});
    }

    // Chinese is the last resort, so its absence ends the load with a StateError. The English copy
    // still exists at the first check and must not stand in for it. Once that is removed too, an
    // English load tries both copies and fails the same way.
    void missingChineseAssetFailsTheLoad()
    {
        ContentSite site;
        AssetFolder assets;
        assets.remove("todo_library.zh.json");
        TodoLibraryRemoteStore store(optionsFor(site, assets));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.load("zh")));
        assets.remove("todo_library.en.json");
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.load("en")));
    }

    // The page that owns the store may close mid-load: the load must end, not hang or touch the
    // store that went away.
    void storeGoneMidLoadEndsTheLoad()
    {
        ContentSite site;
        site.hold(ContentSite::documents() + "todo_library.en.json");
        AssetFolder assets;
        // The long timeout keeps the request from ending by itself: QTRY_VERIFY below gives up
        // after 5 seconds by default, so a load that ends in time was ended by the destruction of
        // the store.
        auto store = std::make_unique<TodoLibraryRemoteStore>(optionsFor(site, assets, 60s));

        // Shared between the test and the coroutine, because a failing check can leave the test
        // function while the coroutine is still suspended.
        struct Outcome
        {
            bool done = false;
            bool failed = false;
        };
        auto outcome = std::make_shared<Outcome>();
        // Captures nothing on purpose: the closure dies right after the call, and a coroutine that
        // resumed later would find its captures gone. Parameters are moved into the coroutine's
        // frame and live as long as it does.
        [](QCoro::Task<TodoLibraryDocument> loading, std::shared_ptr<Outcome> result) -> QCoro::Task<void> {
            try {
                co_await std::move(loading);
            } catch (const StateError &) {
                // Only a StateError counts as the right ending. Another exception would leave done
                // false and fail the test at the wait.
                result->failed = true;
            }
            result->done = true;
        }(store->load("en"), outcome);
        // Waits until the request has arrived at the site, so the store is destroyed in the middle
        // of the load and not before it has started.
        QTRY_COMPARE(site.waitingCount(ContentSite::documents() + "todo_library.en.json"), 1);
        store.reset();
        QTRY_VERIFY(outcome->done);
        // The load must end with an error, not with the bundled English copy, although that file
        // is available.
        QVERIFY(outcome->failed);
    }

    // An empty expected list means that the store returns no document at all, not a document
    // without phrases. The first row shows the cleaning: " Hi " is trimmed, the blank text and the
    // number 3 are dropped, and "Hi" and "Yo" remain.
    void mutteringsFromTheServer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("phrases") << 200 << QByteArray(R"({"phrases":[" Hi ","",3,"Yo"]})") << QStringList{"Hi", "Yo"};
        QTest::newRow("all blank") << 200 << QByteArray(R"({"phrases":["  ",""]})") << QStringList{};
        QTest::newRow("no phrases key") << 200 << QByteArray("{}") << QStringList{};
        QTest::newRow("array body") << 200 << QByteArray(R"(["Hi"])") << QStringList{};
        QTest::newRow("phrases not an array") << 200 << QByteArray(R"({"phrases":"Hi"})") << QStringList{};
        // The body is the kind that would load, so the status alone makes the result empty.
        QTest::newRow("404") << 404 << QByteArray(R"({"phrases":["Hi"]})") << QStringList{};
    }

    void mutteringsFromTheServer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);

        ContentSite site;
        site.serve(ContentSite::documents() + "nimbo_mutterings.en.json", status, body);
        AssetFolder assets;
        NimboMutteringsRemoteStore store(optionsFor(site, assets));
        const std::optional<NimboMutteringsDocument> document = test::await(store.tryLoadRemote("EN"));
        // With no usable phrase left the optional must be empty, which lets a caller tell a failed
        // load by has_value alone.
        QCOMPARE(document.has_value(), !expected.isEmpty());
        if (document)
            QCOMPARE(document->phrases, expected);
        // One request in total: "EN" is normalised before the address is built, and a failure
        // leads to no second address.
        QCOMPARE(site.requests(), QList<QByteArray>{ContentSite::documents() + "nimbo_mutterings.en.json"});
    }

    void mutteringsServerThatNeverAnswersGivesNothing()
    {
        ContentSite site;
        site.hold(ContentSite::documents() + "nimbo_mutterings.zh.json");
        AssetFolder assets;
        NimboMutteringsRemoteStore store(optionsFor(site, assets, 300ms));
        // "ja" asks for the held Chinese address. After 300ms the result is empty although bundled
        // phrases exist, because tryLoadRemote leaves the bundled copy to loadBundled.
        QVERIFY(!test::await(store.tryLoadRemote("ja")).has_value());
    }

    // loadBundled returns its document directly, without a task, and needs no server. The files
    // are removed one by one under the same store, so each call has to read the folder anew:
    // English first falls back to Chinese, and with both gone either language throws.
    void bundledMutterings()
    {
        AssetFolder assets;
        NimboMutteringsRemoteStore store({.assetFolder = assets.path()});
        QCOMPARE(store.loadBundled("en").phrases, QStringList{"bundled-en"});
        QCOMPARE(store.loadBundled("fr").phrases, QStringList{"bundled-zh"});
        assets.remove("nimbo_mutterings.en.json");
        QCOMPARE(store.loadBundled("en").phrases, QStringList{"bundled-zh"});
        assets.remove("nimbo_mutterings.zh.json");
        QVERIFY_THROWS_EXCEPTION(StateError, store.loadBundled("en"));
        QVERIFY_THROWS_EXCEPTION(StateError, store.loadBundled("zh"));
    }

    // The copies the application ships, read with the real readers: every profession usable by the
    // picker, nothing cut or dropped by the reader, the same professions in both languages.
    void shippedLibrariesReadCompletely()
    {
        QList<QStringList> idsPerLanguage;
        for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            // Built without options, so assetPathFor names the application's own asset and not one
            // from a test folder.
            const TodoLibraryRemoteStore store;
            QFile file(store.assetPathFor(language));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            // The raw JSON is kept beside the parsed document, so that text the reader changed or
            // left out can be found by comparing the two.
            const Json raw = TodoLibraryRemoteStore::parseResponseBody(file.readAll());
            const TodoLibraryDocument document = TodoLibraryDocument::fromJson(raw);

            QVERIFY(document.professions.size() >= 8);
            QStringList ids;
            for (qsizetype p = 0; p < document.professions.size(); ++p) {
                const TodoLibraryProfession &profession = document.professions[p];
                // Names the language and the profession in failure messages. It is a local
                // variable because constData must stay valid while the check uses it.
                const QByteArray where = (language + ' ' + profession.id).toUtf8();
                QVERIFY2(!profession.id.isEmpty() && !profession.name.isEmpty(), where.constData());
                QVERIFY2(TodoListIcons::isKnown(profession.iconId), where.constData());
                QVERIFY2(profession.items.size() >= 10, where.constData());
                // The same index is used on both sides, so the comparison relies on the reader
                // keeping the order. An element dropped in the middle would pair the later ones
                // wrongly and show up as a mismatch below.
                const Json &rawItems = raw["professions"][p]["items"];
                int withSubtasks = 0;
                for (qsizetype i = 0; i < profession.items.size(); ++i) {
                    const TodoLibraryItem &item = profession.items[i];
                    const QByteArray itemWhere = where + ' ' + item.title.toUtf8();
                    QVERIFY2(!item.title.isEmpty(), itemWhere.constData());
                    QVERIFY2(!item.tags().isEmpty(), itemWhere.constData());
                    // The length is counted in UTF-16 units, so 19 is the longest that passes.
                    for (const QString &tag : item.tags())
                        QVERIFY2(tag.size() < 20, itemWhere.constData());
                    // An item may leave the key out; the default then gives an empty array, and 0
                    // is compared with 0.
                    const auto subtasks = rawItems[i].value("subtaskTitles", Json::array());
                    QCOMPARE(item.subtaskTitles.size(), static_cast<qsizetype>(subtasks.size()));
                    // Equal counts would not reveal a title that was shortened, so the texts are
                    // compared as well.
                    for (qsizetype s = 0; s < item.subtaskTitles.size(); ++s)
                        QCOMPARE(item.subtaskTitles[s], QString::fromStdString(subtasks[s].get<std::string>()));
                    withSubtasks += item.subtaskTitles.isEmpty() ? 0 : 1;
                }
                // The division rounds down: of 11 items at least 5 need subtasks.
                QVERIFY2(withSubtasks >= profession.items.size() / 2, where.constData());
                QVERIFY2(!ids.contains(profession.id), where.constData());
                ids.append(profession.id);
            }
            idsPerLanguage.append(ids);
        }
        // Compares the lists as they stand, so both languages must also have their professions in
        // the same order.
        QCOMPARE(idsPerLanguage[0], idsPerLanguage[1]);
    }

    void shippedMutteringsReadCompletely()
    {
        for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            const NimboMutteringsRemoteStore store;
            QFile file(store.assetPathFor(language));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            const Json raw = NimboMutteringsRemoteStore::parseResponseBody(file.readAll());
            const NimboMutteringsDocument document = store.loadBundled(language);
            QVERIFY(document.phrases.size() >= 10);
            // Blank or non-text phrases are dropped on reading, so equal counts mean that the
            // shipped file has none.
            QCOMPARE(document.phrases.size(), static_cast<qsizetype>(raw["phrases"].size()));
            // A set keeps one of each text, so a phrase that occurs twice makes it smaller than
            // the list.
            QCOMPARE(QSet<QString>(document.phrases.begin(), document.phrases.end()).size(), document.phrases.size());
        }
    }
};

VELLORA_TEST_MAIN_CORE(ContentDocumentsTest)
#include "content_documents_test.moc"
