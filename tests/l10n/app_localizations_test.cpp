/*
 * Pins the wording of the Chinese and English texts, the choice between them by locale, and the
 * way LocalizationScope switches and announces a change. The wording test is a table: each row
 * holds a function that asks for one text, and the test body runs it against both languages. The
 * other two tests treat the two AppLocalizations objects as shared instances, so loading a locale
 * picks one of them and a scope signals only when the pick changes.
 */
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "support/test_main.h"

#include <QSignalSpy>

#include <functional>

using namespace vellora;

using Text = std::function<QString(const AppLocalizations &)>;
// Test data columns travel through Qt's meta-type system, so the function type has to be declared
// to it before addColumn<Text>() and QFETCH can use it.
Q_DECLARE_METATYPE(Text)

class AppLocalizationsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namedTexts_data()
    {
        QTest::addColumn<Text>("text");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // The lambdas below capture these by value because they run later, in namedTexts(), when
        // this function's locals are gone.
        const QString n = QStringLiteral("Nim");
        const QString t = QStringLiteral("买菜");
        // Takes the Chinese text before the English one, in the order of the columns. The literals
        // are UTF-8, hence fromUtf8().
        auto row = [](const char *name, Text text, const char *zh, const char *en) {
            QTest::newRow(name) << text << QString::fromUtf8(zh) << QString::fromUtf8(en);
        };
        row(
            "homeTodayList", [](auto &l) { return l.homeTodayList(); }, "今日事项", "Today");
        row(
            "homeImportantList", [](auto &l) { return l.homeImportantList(); }, "重要事项", "Important");
        // The name is joined directly to the Chinese text but set off by a space in English.
        row(
            "homeNimboList", [n](auto &l) { return l.homeNimboList(n); }, "Nim的待办", "Nim Todos");
        row(
            "aboutAppName", [](auto &l) { return l.aboutAppName(); }, "青禾小簿", "Plumo List");
        row(
            "nimboDefaultName", [](auto &l) { return l.nimboDefaultName(); }, "DOdiz", "Vode RO Rerevadira");
        row(
            "pinnedWidgetEmptyHint", [](auto &l) { return l.pinnedWidgetEmptyHint(); }, "在 App 中选择要钉的清单",
            "Choose a list to pin in the app");
        row(
            "pinnedWidgetOpenLabel", [](auto &l) { return l.pinnedWidgetOpenLabel(); }, "打开清单", "Open list");
        row(
            "pinnedWidgetEmptyTodos", [](auto &l) { return l.pinnedWidgetEmptyTodos(); }, "暂无待办", "No todos yet");
        row(
            "reminderChannelName", [](auto &l) { return l.reminderChannelName(); }, "待办闹钟", "Todo alarms");
        row(
            "reminderChannelDescription", [](auto &l) { return l.reminderChannelDescription(); },
            "待办事项的定时闹钟提醒", "Scheduled alarm reminders for todos");
        row(
            "reminderNotificationTitle", [](auto &l) { return l.reminderNotificationTitle(); }, "待办提醒",
            "Todo reminder");
        row(
            "reminderTicker", [](auto &l) { return l.reminderTicker(); }, "待办闹钟", "Todo alarm");
        row(
            "reminderLinuxDefaultAction", [](auto &l) { return l.reminderLinuxDefaultAction(); }, "打开", "Open");
        row(
            "nimboResultChannelName", [n](auto &l) { return l.nimboResultChannelName(n); }, "Nim结果", "Nim results");
        row(
            "nimboResultChannelDescription", [n](auto &l) { return l.nimboResultChannelDescription(n); },
            "Nim跑完、失败或需要你处理时的通知", "Notifications when Nim finishes, fails or needs you");
        row(
            "nimboResultNotificationDoneTitle", [n](auto &l) { return l.nimboResultNotificationDoneTitle(n); },
            "Nim做完了", "Nim is done");
        // The title stays "买菜" in the English text too: an argument is inserted as given, and only
        // the sentence and the quotation marks around it change.
        row(
            "nimboResultNotificationDoneBody", [t](auto &l) { return l.nimboResultNotificationDoneBody(t); },
            "「买菜」跑完了，回去看一眼结果。", "\"买菜\" finished — take a look at the result.");
        row(
            "nimboResultNotificationFailedTitle", [n](auto &l) { return l.nimboResultNotificationFailedTitle(n); },
            "Nim这边出了点问题", "Nim hit a problem");
        row(
            "nimboResultNotificationFailedBody", [t](auto &l) { return l.nimboResultNotificationFailedBody(t); },
            "「买菜」没跑成，回去看看简报。", "\"买菜\" did not finish — check the report.");
        row(
            "todoCompletedTip", [t](auto &l) { return l.todoCompletedTip(t); }, "【买菜】这件事告一段落了。",
            "\"买菜\" is wrapped up.");
        // An empty title gets no special wording; the brackets or quotes remain with nothing
        // between them.
        row(
            "todoCompletedTip, empty title", [](auto &l) { return l.todoCompletedTip(QString()); },
            "【】这件事告一段落了。", "\"\" is wrapped up.");
        row(
            "errorNimboQueueNeedHandOff", [n](auto &l) { return l.errorNimboQueueNeedHandOff(n); },
            "请先将该待办交给Nim处理。", "Hand this todo to Nim first.");
        row(
            "errorNimboQueueNeedSignIn", [n](auto &l) { return l.errorNimboQueueNeedSignIn(n); },
            "请先登录同步账户，登录后即可交给Nim。",
            "Sign in to your sync account first, then you can hand todos to Nim.");
    }

    void namedTexts()
    {
        QFETCH(Text, text);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // One function serves both languages, so a row cannot pass by asking for different texts.
        QCOMPARE(text(AppLocalizations::chinese()), zh);
        QCOMPARE(text(AppLocalizations::english()), en);
    }

    void supportedLocales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("expected"); // 0 unsupported, 1 Chinese, 2 English
        // A bare string literal becomes a QString here, which matches the column's type. The rows
        // vary script, territory and separator: only the language decides, so zh_Hant_TW gets the
        // same texts as zh-CN.
        QTest::newRow("zh") << "zh" << 1;
        QTest::newRow("zh_Hant_TW") << "zh_Hant_TW" << 1;
        QTest::newRow("zh-CN") << "zh-CN" << 1;
        QTest::newRow("en") << "en" << 2;
        QTest::newRow("en_GB") << "en_GB" << 2;
        QTest::newRow("fr") << "fr" << 0;
        // "iw" is the old code for Hebrew, which has no texts here and must be refused like
        // French.
        QTest::newRow("iw is Hebrew") << "iw" << 0;
        QTest::newRow("ja_JP") << "ja_JP" << 0;
    }

    void supportedLocales()
    {
        QFETCH(QString, locale);
        QFETCH(int, expected);
        const QLocale asked(locale);
        QCOMPARE(AppLocalizations::isSupported(asked), expected != 0);
        if (expected == 0) {
            // An unsupported locale throws instead of falling back to English, so callers have to
            // ask isSupported() first or catch the exception. The return keeps these rows from
            // loading again below.
            QVERIFY_THROWS_EXCEPTION(VelloraException, AppLocalizations::load(asked));
            return;
        }
        const AppLocalizations &loaded = AppLocalizations::load(asked);
        QCOMPARE(loaded.isChinese(), expected == 1);
        // Compares addresses, not contents: load() must hand out the shared instance, not a copy.
        QCOMPARE(&loaded, expected == 1 ? &AppLocalizations::chinese() : &AppLocalizations::english());
        QCOMPARE(loaded.pick("中", "en"), expected == 1 ? QStringLiteral("中") : QStringLiteral("en"));
    }

    // The language setting drives one scope; the system language plays no part.
    void scopeFollowsTheLanguageSetting()
    {
        // Makes the system language the opposite of the scope's, so the English text checked below
        // cannot come from the default locale.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        LocalizationScope scope(AppLocalizations::english());
        QSignalSpy changed(&scope, &LocalizationScope::localizationsChanged);
        QCOMPARE(scope.localizations().homeTodayList(), QStringLiteral("Today"));

        scope.setLocale(QLocale(QStringLiteral("zh")));
        QVERIFY(scope.isChinese());
        QCOMPARE(scope.localizations().homeTodayList(), QStringLiteral("今日事项"));
        QCOMPARE(changed.size(), 1);
        scope.setLocale(QLocale(QStringLiteral("zh_CN")));
        // zh_CN resolves to the same Chinese texts as zh, so the count stays at 1 and listeners
        // are not told to refresh for nothing.
        QCOMPARE(changed.size(), 1);

        QVERIFY_THROWS_EXCEPTION(VelloraException, scope.setLocale(QLocale(QStringLiteral("de"))));
        // A refused locale leaves the scope as it was. The count of 2 at the end confirms that the
        // failed call sent no signal either: one for zh, one for the return to English.
        QVERIFY(scope.isChinese());
        scope.setLocalizations(AppLocalizations::english());
        QVERIFY(!scope.isChinese());
        QCOMPARE(changed.size(), 2);
        // The default locale is process-wide, so it is moved off Chinese before the test ends.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

VELLORA_TEST_MAIN_CORE(AppLocalizationsTest)
#include "app_localizations_test.moc"
