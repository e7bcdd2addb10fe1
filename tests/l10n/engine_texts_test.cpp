// The sentences the services and stores say only in Chinese, and what an English screen shows for
// each; our server's messages in both languages; any other text as it is.
#include "core/errors.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/backup/app_data_backup.h"
#include "l10n/engine_texts.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <stdexcept>

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// The text of what the real reader throws for a log that is gone.
QString missingLogText()
{
    test::FakeClock clock;
    NimboWorkerService service(clock);
    try {
        test::await(service.readLogTranscript(u"/nonexistent/vellora/log.jsonl"_s));
    } catch (const std::exception &error) {
        return exceptionText(error);
    }
    return {};
}

} // namespace

class EngineTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownSentences_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("english");
        const auto row = [](const char *name, const QString &stored, const QString &english) {
            QTest::newRow(name) << stored << english;
        };
        // The parts' own constants, so a changed sentence shows here.
        row("no session", NimboTerminalLaunch::kNoSessionMessage,
            u"There is no session ID, so the agent can't be opened."_s);
        row("no workspace", NimboTerminalLaunch::kNoWorkspaceMessage, u"No workspace folder is set."_s);
        row("no terminal", NimboTerminalLaunch::kOpenFailedMessage, u"Can't open a terminal window."_s);
        row("log gone", missingLogText(), u"The run log can't be found."_s);
        row("no granted folder", NimboWorkspaceAccess::kNoGrantedPathMessage,
            u"Can't reach the granted workspace. Choose the folder again."_s);
        row("folder refused", NimboWorkspaceAccess::kAccessFailedMessage,
            u"Can't reach the workspace. Choose the folder again."_s);
        row("not a backup", AppDataBackup::kNotABackupMessage, u"Not a Plumo List backup file."_s);
        row("newer backup", AppDataBackup::kVersionTooNewMessage,
            u"The backup file is from a newer version. Update the app first."_s);
        row("backup without todos", AppDataBackup::kMissingTodosMessage, u"The backup file has no todos."_s);
        row("broken backup", AppDataBackup::kInvalidFileMessage, u"The backup file's format is not valid."_s);
        row("no printer", u"当前平台暂不支持发送到打印机。"_s, u"Printing isn't available on this platform."_s);
        row("print refused", u"无法打开系统打印。"_s, u"Can't open system printing."_s);
        row("password sign-in", u"当前同步后端不支持密码登录。"_s,
            u"This sync backend doesn't support password sign-in."_s);
        row("Apple here", u"当前平台不支持 Apple 登录。"_s, u"Sign in with Apple isn't available on this platform."_s);
        row("sync signed out", u"UNAUTHENTICATED: 必须登录后才能同步。"_s, u"UNAUTHENTICATED: Sign in to sync."_s);
        row("blanks around", u"  找不到执行日志。\n"_s, u"The run log can't be found."_s);
        // Our server says its refusals in both languages at once.
        row("server, both", u"请先验证邮箱后再登录。Please verify your e-mail address first."_s,
            u"Please verify your e-mail address first."_s);
        row("server, with its code", u"NOT_CLAIMABLE: 任务已被领取。The task was claimed by another device."_s,
            u"NOT_CLAIMABLE: The task was claimed by another device."_s);
        row("server, a name in both",
            u"服务器未配置 微信 WeChat 登录。微信 WeChat sign-in is not configured on this server."_s,
            u"WeChat sign-in is not configured on this server."_s);
    }
    void knownSentences()
    {
        QFETCH(QString, stored);
        QFETCH(QString, english);
        QCOMPARE(englishEngineText(stored), std::optional(english));
        QCOMPARE(engineTextForScreen(stored, false), english);
        QCOMPARE(engineTextForScreen(stored, true), stored);
    }

    // Texts of no known sentence stay as they are, on either screen.
    void otherTexts()
    {
        for (const QString &text : {u""_s, u"socket closed"_s, u"找不到执行日志。另外还有一件事。"_s,
                                    u"Codex 未就绪，请重启 Worker 完成安装与登录。"_s,
                                    u"无法保存：/home/我的/Project"_s, u"Note: 中文在后"_s, u"路径 /srv/Work."_s}) {
            QVERIFY2(!englishEngineText(text), qPrintable(text));
            QCOMPARE(engineTextForScreen(text, false), text);
        }
    }

    // A failure as a screen says it: a code's catalogue text, a stored sentence in the screen's
    // language, another error's own text, and the caller's word for what is no std::exception.
    void failures()
    {
        const auto text = [](bool chinese, auto error) {
            return failureTextForScreen(chinese, std::make_exception_ptr(error), u"?"_s);
        };
        QCOMPARE(text(false, AppError(AppErrorCode::notLoggedIn)), u"Sign in to your sync account first."_s);
        QCOMPARE(text(true, AppError(AppErrorCode::notLoggedIn)), u"请先登录同步账户。"_s);
        QCOMPARE(text(false, StateError(NimboTerminalLaunch::kNoSessionMessage)),
                 u"There is no session ID, so the agent can't be opened."_s);
        QCOMPARE(text(true, StateError(NimboTerminalLaunch::kNoSessionMessage)),
                 NimboTerminalLaunch::kNoSessionMessage);
        QCOMPARE(
            text(false, AppError(AppErrorCode::authServerMessage, u"验证码无效或已过期。Invalid or expired code."_s)),
            u"Invalid or expired code."_s);
        QCOMPARE(text(false, std::runtime_error("socket closed")), u"socket closed"_s);
        QCOMPARE(text(false, 42), u"?"_s);
        QCOMPARE(failureTextForScreen(false, nullptr, u"?"_s), u"?"_s);
    }
};

VELLORA_TEST_MAIN(EngineTextsTest)
#include "engine_texts_test.moc"
