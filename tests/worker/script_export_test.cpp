/*
 * Checks the Worker script as generated text and as files written into a workspace. The text tests
 * call the generator directly with each build flag. The export tests run the asynchronous export
 * to its end in a fresh temporary folder, then compare the files on disk with what the same
 * generators return, so a change to the script's wording needs no change here.
 */
#include "core/errors.h"
#include "data/nimbo/nimbo_worker_script_export.h"
#include "support/coro.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vellora;

class ScriptExportTest : public QObject
{
    Q_OBJECT

private slots:
    void safeModeLineFollowsTheBuild_data()
    {
        QTest::addColumn<bool>("appStoreBuild");
        QTest::addColumn<QString>("line");
        QTest::newRow("store build") << true << QStringLiteral("SAFE_MODE=1");
        QTest::newRow("direct build") << false << QStringLiteral("SAFE_MODE=0");
    }

    void safeModeLineFollowsTheBuild()
    {
        QFETCH(bool, appStoreBuild);
        QFETCH(QString, line);
        const QString text = nimboWorkerScriptContent(appStoreBuild);
        // The multiline option lets ^ and $ match at each line, not just at the ends of the whole
        // text.
        const QRegularExpression anySafeModeLine(QStringLiteral("^SAFE_MODE=.*$"), QRegularExpression::MultilineOption);
        QStringList lines;
        for (auto it = anySafeModeLine.globalMatch(text); it.hasNext();)
            lines << it.next().captured();
        // Comparing the whole list also catches a missing or repeated assignment: for the store
        // build it must be exactly one entry, SAFE_MODE=1.
        QCOMPARE(lines, QStringList{line});
        QVERIFY(text.startsWith(QStringLiteral("#!/usr/bin/env bash\n")));
    }

    void exportWritesTheMailboxAndBothScripts()
    {
        QTemporaryDir workspace;
        const QString script = test::await(exportNimboWorkerScript(workspace.path(), NimboAgentProvider::codex, true));
        const QString root = workspace.path() + QStringLiteral("/.nimbo");
        QCOMPARE(script, root + QStringLiteral("/nimbo-worker.sh"));

        for (const char *folder : {"inbox", "running", "results", "logs", "control", "conversations"})
            QVERIFY2(QFileInfo(root + u'/' + QString::fromLatin1(folder)).isDir(), folder);
        // The comparison is byte for byte, so the closing newline is part of the expected file.
        QCOMPARE(test::readFileBytes(root + QStringLiteral("/selected_provider")), QByteArray("codex\n"));
        QCOMPARE(QString::fromUtf8(test::readFileBytes(script)), nimboWorkerScriptContent(true));
        QCOMPARE(QString::fromUtf8(test::readFileBytes(root + QStringLiteral("/nimbo_codex_appserver.py"))),
                 nimboCodexAppServerClientContent());
        QVERIFY(QFileInfo(script).isExecutable());
        // Nothing staged is left behind.
        QCOMPARE(QDir(root).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A Worker started from the app always runs the current text, also over an edited or
    // non-executable copy, and the provider file follows the Worker's provider.
    void exportReplacesEarlierFiles()
    {
        QTemporaryDir workspace;
        const QString script = test::await(exportNimboWorkerScript(workspace.path(), NimboAgentProvider::codex, false));
        test::writeFileBytes(script, "echo stale\n");
        // Dropping the execute bit means the later isExecutable check passes only if the second
        // export sets it again.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // Provider and build flag both differ from the first export, so leftovers of either would
        // show.
        test::await(exportNimboWorkerScript(workspace.path(), NimboAgentProvider::cursorAgent, true));
        QCOMPARE(QString::fromUtf8(test::readFileBytes(script)), nimboWorkerScriptContent(true));
        QVERIFY(QFileInfo(script).isExecutable());
        QCOMPARE(test::readFileBytes(workspace.path() + QStringLiteral("/.nimbo/selected_provider")),
                 QByteArray("cursorAgent\n"));
    }

    void exportIntoAFolderThatCannotExistFails()
    {
        QTemporaryDir dir;
        // A regular file stands where the workspace folder should be, so no .nimbo folder can be
        // made beneath it.
        const QString notAFolder = dir.filePath(QStringLiteral("file"));
        test::writeFileBytes(notAFolder, "x");
        // Called outside the macro: the error has to arrive through the await, as one thrown by
        // the call itself would not be caught here.
        auto exporting = exportNimboWorkerScript(notAFolder, NimboAgentProvider::codex, false);
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(std::move(exporting)));
    }
};

VELLORA_TEST_MAIN_CORE(ScriptExportTest)
#include "script_export_test.moc"
