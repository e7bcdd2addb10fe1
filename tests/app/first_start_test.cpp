// The real program started as a user would, with an empty data folder under an English and a
// Chinese system language: what it shows comes from its screen log ("vellora.screen"), which
// writes the texts of every page the start-up gate shows.
#include "core/preferences_store.h"
#include "data/local/onboarding_local_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace vellora;

namespace {

bool hasHan(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

// One start of build/runner/vellora over its own data folder, reading the screen log as it comes.
class Program
{
public:
    explicit Program(const QString &locale)
        : m_locale(locale)
    {}

    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QString dataFolder() const { return m_data.path(); }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The system's language comes through the host's locale channel, which test mode skips.
        for (const char *name : {"VELLORA_TEST_MODE", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), m_locale);
        env.insert(QStringLiteral("VELLORA_DATA_DIR"), m_data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing leaves the machine: the backend is a closed port on loopback.
        env.insert(QStringLiteral("VELLORA_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vellora.screen.debug=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { read(); });
        m_process.start(test::buildPath(u"/runner/vellora"));
    }

    bool ended() const { return m_process.state() == QProcess::NotRunning; }

    // Every text set the page with this name showed, in order.
    QList<QStringList> shown(const QString &page) const { return m_screens.value(page); }

private:
    void read()
    {
        m_pending += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.first(end));
            m_pending.remove(0, end + 1);
            static const QString prefix = QStringLiteral("vellora.screen: ");
            if (!line.startsWith(prefix))
                continue;
            const QString rest = line.mid(prefix.size());
            const qsizetype colon = rest.indexOf(QStringLiteral(": "));
            if (colon < 0)
                continue;
            m_screens[rest.left(colon)].append(rest.mid(colon + 2).split(QStringLiteral(" | ")));
        }
    }

    QString m_locale;
    QTemporaryDir m_data;
    QTemporaryDir m_runtime;
    QProcess m_process;
    QByteArray m_pending;
    QHash<QString, QList<QStringList>> m_screens;
};

} // namespace

class FirstStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTutorialSpeaksTheSystemLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("en_US") << "en_US.UTF-8" << false << QStringList{"Continue", "Page 1 of 4"};
        QTest::newRow("zh_CN") << "zh_CN.UTF-8" << true << QStringList{"继续", "第 1 页，共 4 页"};
    }

    // From its first frame: no page is ever shown in the other language first.
    void theTutorialSpeaksTheSystemLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(bool, chinese);
        QFETCH(QStringList, expected);
        Program program(locale);
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(!program.shown(QStringLiteral("onboarding")).isEmpty() || program.ended(), 60000);
        const QList<QStringList> shown = program.shown(QStringLiteral("onboarding"));
        QVERIFY2(!shown.isEmpty(), "the program ended before it showed the tutorial");
        for (const QString &text : expected)
            QVERIFY2(shown.first().contains(text), qPrintable(shown.first().join(u'|')));
        for (const QStringList &texts : shown) {
            for (const QString &text : texts) {
                if (!chinese)
                    QVERIFY2(!hasHan(text), qPrintable(text));
            }
        }
        QVERIFY(program.shown(QStringLiteral("main_content")).isEmpty());
    }

    void aLaterStartGoesHomeInTheSystemLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en_US") << "en_US.UTF-8" << false;
        QTest::newRow("zh_CN") << "zh_CN.UTF-8" << true;
    }

    void aLaterStartGoesHomeInTheSystemLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(bool, chinese);
        Program program(locale);
        {
            // The tutorial was seen on an earlier start.
            const std::unique_ptr<SqlitePreferencesStore> store =
                SqlitePreferencesStore::open(QDir(program.dataFolder()).filePath(QStringLiteral("preferences.sqlite")));
            test::await(store->set(QString(kOnboardingCompletedKey), PrefValue(true)));
        }
        program.start();
        QTRY_VERIFY_WITH_TIMEOUT(!program.shown(QStringLiteral("main_content")).isEmpty() || program.ended(), 60000);
        const QList<QStringList> shown = program.shown(QStringLiteral("main_content"));
        QVERIFY2(!shown.isEmpty(), "the program ended before it showed the home page");
        QVERIFY(program.shown(QStringLiteral("onboarding")).isEmpty());
        const QStringList &home = shown.first();
        QVERIFY2(home.contains(chinese ? QStringLiteral("我的清单") : QStringLiteral("My Lists")),
                 qPrintable(home.join(u'|')));
        // Nobody named the supervisor: its default name is the one of the language.
        const QString otherDefaultName = chinese ? QStringLiteral("Vode RO Rerevadira") : QStringLiteral("DOdiz");
        for (const QString &text : home) {
            QVERIFY2(!text.contains(otherDefaultName), qPrintable(text));
            if (!chinese)
                QVERIFY2(!hasHan(text), qPrintable(text));
        }
    }
};

VELLORA_TEST_MAIN(FirstStartTest)
#include "first_start_test.moc"
