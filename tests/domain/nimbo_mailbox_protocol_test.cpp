/*
 * These tests fix the text format that carries tasks to a Worker and results back: one
 * "key=base64" line per key, in a set order. Encoding is compared with text built by the local
 * helpers, and decoding is fed damaged or unusual text to show what is repaired, kept raw or
 * dropped. The later tests cover the names around that text, such as session folders, flag files,
 * task ids and Worker ids, and the policy on outstanding copies of a task.
 */
#include "domain/nimbo/nimbo_enqueue_policy.h"
#include "domain/nimbo/nimbo_mailbox_protocol.h"
#include "domain/nimbo/nimbo_session_mailbox.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

// The text is turned into UTF-8 first and then into standard base64 with padding, which the
// decoder insists on.
QString b64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Expected texts are built here rather than by encodeMap, so a mistake in the encoder cannot hide
// in both sides of a comparison. An empty value gives just "note=" and a line break.
QString line(const QString &key, const QString &value)
{
    return key + u'=' + b64(value) + u'\n';
}

// The decoded map as "key:value" lines, for comparing in one go.
QStringList pairs(const NimboMailboxProtocol::Entries &entries)
{
    QStringList list;
    for (const auto &[key, value] : entries)
        list.append(key + u':' + value);
    return list;
}

// The optional fields stay unset, so the encoded task has its required keys alone. Tests add
// single fields to this base.
NimboMailboxTask minimalTask()
{
    NimboMailboxTask task;
    task.taskId = QStringLiteral("1767225600123456");
    task.title = QStringLiteral("写周报");
    task.note = QString();
    task.category = QStringLiteral("工作");
    task.agentProvider = NimboAgentProvider::codex;
    task.createdAt = DateTime::utc(2026, 3, 14, 1, 2, 3, 456);
    return task;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class NimboMailboxProtocolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("line breaks of every kind") << QStringLiteral("一\n二\r\n三\r四\n");
        // Base64 hides the line break inside the value, so "title=x" does not turn into a line of
        // its own and cannot replace the real title that follows.
        QTest::newRow("equals signs and a key lookalike") << QStringLiteral("a=b\ntitle=x\n==");
        QTest::newRow("Chinese and emoji") << QStringLiteral("整理「周报」😀，下周一前");
        QTest::newRow("blanks kept at both ends") << QStringLiteral("  padded \t");
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, value);
        // The second entry shows that the tested value ends where it should and leaves the next
        // key untouched.
        const NimboMailboxProtocol::Entries entries{{QStringLiteral("note"), value},
                                                    {QStringLiteral("title"), QStringLiteral("t")}};
        const QString text = NimboMailboxProtocol::encodeMap(entries);
        // One line per key whatever the value holds.
        QCOMPARE(text.count(u'\n'), 2);
        // Comparing the entries as a whole checks keys, values and order together.
        QCOMPARE(NimboMailboxProtocol::decodeMap(text), entries);
    }

    void minimalTaskHasSevenKeysInOrder()
    {
        const QString text = NimboMailboxProtocol::encodeTask(minimalTask());
        // An empty note is still written, since a required key is not dropped for lack of a value.
        // The time has no microseconds, so it ends in three decimals.
        QCOMPARE(text, line("version", "1") + line("task_id", "1767225600123456") + line("title", "写周报")
                           + line("note", "") + line("category", "工作") + line("agent_provider", "codex")
                           + line("created_at", "2026-03-14T01:02:03.456Z"));
    }

    void optionalTaskKeys()
    {
        NimboMailboxTask task = minimalTask();
        task.agentProvider = NimboAgentProvider::cursorAgent;
        // 09:02:03 local time becomes 01:02:03 UTC in the output. The extra 789 microseconds make
        // the fraction six digits long, .456789, instead of three.
        task.createdAt = DateTime::local(2026, 3, 14, 9, 2, 3, 456, 789); // UTC+8 under the pinned zone
        // The prompt loses its outer blanks when encoded, whereas the session id below keeps them:
        // " s-1 " comes out unchanged.
        task.systemPrompt = QStringLiteral("  你是助手\n ");
        task.resumeSessionId = QStringLiteral(" s-1 ");
        task.conversationId = QStringLiteral("c-1");
        task.workerId = QStringLiteral("worker_1");
        const auto decoded = NimboMailboxProtocol::decodeMap(NimboMailboxProtocol::encodeTask(task));
        // The first five entries, version to category, are covered by the minimal task, so the
        // comparison starts at agent_provider.
        QCOMPARE(pairs(decoded).mid(5),
                 QStringList({"agent_provider:cursorAgent", "created_at:2026-03-14T01:02:03.456789Z",
                              "system_prompt:你是助手", "resume_session_id: s-1 ", "conversation_id:c-1",
                              "worker_id:worker_1"}));

        // Blank prompt and empty ids are left out; a blank (not empty) id is written as it is.
        task.systemPrompt = QStringLiteral(" \n");
        task.resumeSessionId = QString();
        task.conversationId = std::nullopt;
        task.workerId = QStringLiteral(" ");
        const QStringList keys = [&] {
            QStringList list;
            for (const auto &entry : NimboMailboxProtocol::decodeMap(NimboMailboxProtocol::encodeTask(task)))
                list.append(entry.first);
            return list;
        }();
        // The seven required keys plus worker_id make eight, so the blank prompt, the empty
        // session id and the missing conversation id left no line behind.
        QCOMPARE(keys.size(), 8);
        QCOMPARE(keys.last(), QStringLiteral("worker_id"));
    }

    void tolerantDecoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Nine UTF-8 bytes give 12 base64 characters without padding, so the rows below can cut
        // this value at any point.
        const QString title = b64("写周报");
        // The cut after 5 characters falls inside a group of four, so the pieces have to be joined
        // before decoding; neither would decode properly alone.
        QTest::newRow("value wrapped over two lines") << "note=" + title.left(5) + "\n" + title.mid(5) + "\n"
                                                      << QStringList{"note:写周报"};
        // Blanks at the ends of each piece are dropped before joining, otherwise they would make
        // the base64 invalid.
        QTest::newRow("wrapped with blanks and CRLF") << "note=" + title.left(4) + " \r\n  " + title.mid(4) + "\r\n"
                                                      << QStringList{"note:写周报"};
        // foo is not a known key, so its line is taken as more of the title. The joined text has
        // an equals sign in the middle, is no longer valid base64 and is kept as it stands. The
        // known key note then starts a new entry.
        QTest::newRow("unknown key continues the title, which then stays raw")
            << "title=" + title + "\nfoo=bar\nnote=" + b64("n") + "\n"
            << QStringList{"title:" + title + "foo=bar", "note:n"};
        QTest::newRow("empty value") << QStringLiteral("title=\n") << QStringList{"title:"};
        // A lone CR ends a line too, and the last line needs no line end.
        QTest::newRow("CR only line ends")
            << "title=" + b64("a") + "\rnote=" + b64("b") << QStringList{"title:a", "note:b"};
        QTest::newRow("bad base64 kept raw")
            << QStringLiteral("summary=not base64!\n") << QStringList{"summary:not base64!"};
        // Decoding is strict about padding: "YQ" would need "==" after it to count as base64, so
        // it is taken as plain text.
        QTest::newRow("unpadded base64 kept raw") << QStringLiteral("summary=YQ\n") << QStringList{"summary:YQ"};
        // The base64 itself is valid here, but the bytes it holds are not, so the value falls back
        // to its encoded form and not to replacement characters.
        QTest::newRow("bytes that are not UTF-8 kept raw")
            << "summary=" + QString::fromLatin1(QByteArray("\xff\xfe").toBase64()) + "\n"
            << QStringList{"summary:" + QString::fromLatin1(QByteArray("\xff\xfe").toBase64())};
        // The second status changes the value of the first entry without moving it, so status
        // still comes before task_id.
        QTest::newRow("later key replaces earlier, in first place")
            << line("status", "failed") + line("task_id", "7") + line("status", "completed")
            << QStringList{"status:completed", "task_id:7"};
        // A line that begins with the equals sign has an empty key and therefore opens no entry.
        QTest::newRow("lines before any key are ignored")
            << "garbage\n=YQ==\n\n" + line("task_id", "7") << QStringList{"task_id:7"};
        // The leading blank stops this from being read as a key, and no earlier key is open to
        // take the line as a continuation.
        QTest::newRow("key must start the line") << " task_id=" + b64("7") + "\n" << QStringList{};
        QTest::newRow("nothing") << QString() << QStringList{};
    }
    void tolerantDecoding()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(pairs(NimboMailboxProtocol::decodeMap(text)), expected);
    }

    void resultDefaults()
    {
        // A result without a status reads as failed, so an incomplete file is not mistaken for
        // success. The other fields must equal those of a default-built result.
        const NimboMailboxResult result = NimboMailboxProtocol::decodeResult(line("task_id", "7"));
        NimboMailboxResult expected;
        expected.taskId = QStringLiteral("7");
        expected.status = QStringLiteral("failed");
        QCOMPARE(result, expected);
    }

    void resultAsTheWorkerWritesIt()
    {
        // This sample has values that need care on reading: an empty report, a padded session id
        // and an empty conversation id.
        const QString text = line("version", "1") + line("task_id", "7") + line("status", "interrupted")
                             + line("summary", "已中断本次执行（session），可继续执行或重新排队。") + line("report", "")
                             + line("log_path", "/w/.nimbo/logs/7-1.log") + line("exit_code", "130")
                             + line("finished_at", "2026-03-01T09:30:05Z") + line("session_id", " thr ")
                             + line("conversation_id", "") + line("worker_id", "worker_1")
                             + line("agent_provider", "codex") + line("interrupt_stage", "session")
                             + line("resume_available", "1");
        const NimboMailboxResult result = NimboMailboxProtocol::decodeResult(text);
        QCOMPARE(result.status, QStringLiteral("interrupted"));
        QCOMPARE(result.report, std::optional<QString>(QString())); // an empty value stays empty
        QCOMPARE(result.logPath, std::optional<QString>("/w/.nimbo/logs/7-1.log"));
        QCOMPARE(result.exitCode, std::optional<int>(130));
        QCOMPARE(result.finishedAt, std::optional<DateTime>(DateTime::utc(2026, 3, 1, 9, 30, 5)));
        // Unlike the encoder, which writes a session id as it is, reading a result trims it.
        QCOMPARE(result.sessionId, std::optional<QString>("thr"));
        // An empty id means no id, in contrast to the empty report above, which stays a present
        // but empty value.
        QCOMPARE(result.conversationId, std::nullopt);
        QCOMPARE(result.workerId, std::optional<QString>("worker_1"));
        QCOMPARE(result.agentProvider, std::optional<NimboAgentProvider>(NimboAgentProvider::codex));
        QCOMPARE(result.interruptStage, std::optional<QString>("session"));
        QVERIFY(result.resumeAvailable);
    }

    void resultFieldForms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The expected value is kept as text so that one table can serve a flag, a number, a time
        // and a provider; "none" means the optional field is unset.
        QTest::addColumn<QString>("read");
        QTest::newRow("resume 1 with blanks") << "resume_available"
                                              << " 1 "
                                              << "true";
        // The flag is "1" or nothing: the word "true" is not understood and reads as false.
        QTest::newRow("resume true") << "resume_available"
                                     << "true"
                                     << "false";
        QTest::newRow("resume 0") << "resume_available"
                                  << "0"
                                  << "false";
        QTest::newRow("exit code negative") << "exit_code"
                                            << "-5"
                                            << "-5";
        // Exit codes are read as decimal, so a hex prefix gives no value instead of 31 or 0.
        QTest::newRow("exit code hex") << "exit_code"
                                       << "0x1f"
                                       << "none";
        // The number exceeds a 32-bit int. It is dropped, not clamped or wrapped round to some
        // other code.
        QTest::newRow("exit code too large") << "exit_code"
                                             << "99999999999"
                                             << "none";
        QTest::newRow("exit code blank") << "exit_code"
                                         << " "
                                         << "none";
        QTest::newRow("finished empty") << "finished_at"
                                        << ""
                                        << "none";
        QTest::newRow("finished garbage") << "finished_at"
                                          << "yesterday"
                                          << "none";
        // Besides its enum name the provider has accepted spellings: "Cursor" here and
        // "cursor-agent" in the next row both read as cursorAgent.
        QTest::newRow("provider Cursor") << "agent_provider"
                                         << "Cursor"
                                         << "cursorAgent";
        QTest::newRow("provider cursor-agent") << "agent_provider"
                                               << " cursor-agent "
                                               << "cursorAgent";
        // Case is not ignored in general: "CODEX" is unknown although "codex" is read.
        QTest::newRow("provider CODEX") << "agent_provider"
                                        << "CODEX"
                                        << "none";
        QTest::newRow("provider empty") << "agent_provider"
                                        << ""
                                        << "none";
    }
    void resultFieldForms()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, read);
        const NimboMailboxResult result = NimboMailboxProtocol::decodeResult(line("task_id", "7") + line(key, value));
        QString actual;
        // The key picks the field to turn into text. The last branch takes whatever is left as the
        // provider, so a row with a new key needs a branch of its own.
        if (key == u"resume_available")
            actual = result.resumeAvailable ? "true" : "false";
        else if (key == u"exit_code")
            actual = result.exitCode ? QString::number(*result.exitCode) : "none";
        else if (key == u"finished_at")
            actual = result.finishedAt ? result.finishedAt->toIso8601() : "none";
        else
            actual = result.agentProvider ? enumName(*result.agentProvider) : "none";
        QCOMPARE(actual, read);
    }

    void taskWorkerId()
    {
        QCOMPARE(NimboMailboxProtocol::decodeTaskWorkerId(line("task_id", "7") + line("worker_id", " w1 ")),
                 std::optional<QString>("w1"));
        // A blank Worker id counts as missing, so callers see one form of "no Worker" and not two.
        QCOMPARE(NimboMailboxProtocol::decodeTaskWorkerId(line("worker_id", "  ")), std::nullopt);
        QCOMPARE(NimboMailboxProtocol::decodeTaskWorkerId(line("task_id", "7")), std::nullopt);
    }

    void sessionSegments()
    {
        // The id holds a slash, which cannot appear in a folder name, and characters that base64
        // text uses itself. Its 8 bytes would give 12 characters ending in "=" in padded base64;
        // the segment leaves that sign out.
        const QString id = QStringLiteral("a/b=c+d?");
        const QString segment = NimboSessionMailbox::encodeSessionSegment("  " + id + "\n");
        QVERIFY(!segment.contains(u'=') && !segment.contains(u'/') && !segment.contains(u'+'));
        // The blank and line break added around the id are gone after the round trip, because
        // encoding trims first.
        QCOMPARE(NimboSessionMailbox::decodeSessionSegment(segment), id);
        QCOMPARE(NimboSessionMailbox::decodeSessionSegment(NimboSessionMailbox::encodeSessionSegment("会话")),
                 QStringLiteral("会话"));
        // Not base64url, or bytes that are not UTF-8: the segment stands for itself.
        QCOMPARE(NimboSessionMailbox::decodeSessionSegment("not+url/safe"), QStringLiteral("not+url/safe"));
        // "_w" is valid base64url for the single byte 0xff, which is not UTF-8.
        QCOMPARE(NimboSessionMailbox::decodeSessionSegment("_w"), QStringLiteral("_w"));
        // Five characters cannot be base64: the fifth carries six bits, too few for a byte.
        QCOMPARE(NimboSessionMailbox::decodeSessionSegment("abcde"), QStringLiteral("abcde"));

        // A blank session id means the workspace's root mailbox, with no sessions folder in the
        // path and no id.
        const NimboSessionMailbox root = NimboSessionMailbox::forWorkspace("/w", QStringLiteral(" "));
        QCOMPARE(root.directoryPath, QStringLiteral("/w/.nimbo"));
        QCOMPARE(root.sessionId, std::nullopt);
        // The path and the stored id both come from the trimmed id, so a padded id leads to the
        // same folder.
        const NimboSessionMailbox session = NimboSessionMailbox::forWorkspace("/w", " " + id);
        QCOMPARE(session.directoryPath, "/w/.nimbo/sessions/" + segment);
        QCOMPARE(session.sessionId, std::optional<QString>(id));
        QCOMPARE(session.inboxPath(), session.directoryPath + "/inbox");
        // The task id is trimmed before the suffix is added, so the flag name matches the plain
        // id.
        QCOMPARE(NimboSessionMailbox::steerFlagName(" 7 "), QStringLiteral("7.steer"));
        QCOMPARE(NimboSessionMailbox::interruptFlagName("7"), QStringLiteral("7.interrupt"));
    }

    void plainTaskIdsAndWorkerIds()
    {
        // Dots are fine within an id, and even "..." is an ordinary name; just the two special
        // folder names below are refused.
        for (const QString &id : {QStringLiteral("7"), QStringLiteral("1767225600123456"), QStringLiteral("a.b"),
                                  QStringLiteral("..."), QStringLiteral("任务")})
            QVERIFY2(isPlainNimboTaskId(id), qPrintable(id));
        // An id with a slash or a backslash is refused, so it stays a single path component under
        // either separator style.
        for (const QString &id :
             {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("../x"),
              QStringLiteral("a\\b"), QStringLiteral("/"), QStringLiteral("7") + QChar(u'\0') + QStringLiteral("/x")})
            QVERIFY2(!isPlainNimboTaskId(id), qPrintable(id));

        // Outer blanks are trimmed, but an id with a character outside the accepted set is refused
        // as a whole, not repaired: "my worker" gives no value rather than "myworker".
        QCOMPARE(sanitizedNimboWorkerId(QStringLiteral(" worker_1.a-B ")), std::optional<QString>("worker_1.a-B"));
        QCOMPARE(sanitizedNimboWorkerId(QStringLiteral("my worker")), std::nullopt);
        QCOMPARE(sanitizedNimboWorkerId(QStringLiteral("a/b")), std::nullopt);
        QCOMPARE(sanitizedNimboWorkerId(QStringLiteral("工人")), std::nullopt);
        QCOMPARE(sanitizedNimboWorkerId(QStringLiteral("  ")), std::nullopt);
        QCOMPARE(sanitizedNimboWorkerId(std::nullopt), std::nullopt);
        QCOMPARE(nimboWorkerHeartbeatFileName("w1"), QStringLiteral("worker.w1.heartbeat"));
    }

    void enqueuePolicy()
    {
        // The three records share the task id and differ in path. The last field is true just for
        // the copy that is already running.
        const NimboOutstandingExecution rootWaiting{"7", "/w/.nimbo/inbox/7.task", std::nullopt, false};
        const NimboOutstandingExecution sessionWaiting{"7", "/w/.nimbo/sessions/czE/inbox/7.task", std::nullopt, false};
        const NimboOutstandingExecution running{"7", "/w/.nimbo/running/7.task", std::nullopt, true};
        // The path passed first is the copy to keep. The running copy stays as well, so of the
        // three just the one waiting in the root inbox is to be discarded.
        const QList<NimboOutstandingExecution> discard =
            NimboEnqueuePolicy::copiesToDiscard(sessionWaiting.path, {rootWaiting, running, sessionWaiting});
        QCOMPARE(discard.size(), 1);
        QCOMPARE(discard.first().path, rootWaiting.path);

        // The list holds ids of running tasks: task 7 is rejected while 7 is in it, and accepted
        // when just 8 is.
        QCOMPARE(NimboEnqueuePolicy::decide("7", {"7"}), NimboEnqueueDecision::rejectRunning);
        QCOMPARE(NimboEnqueuePolicy::decide("7", {"8"}), NimboEnqueueDecision::enqueue);
    }
};

VELLORA_TEST_MAIN_CORE(NimboMailboxProtocolTest)
#include "nimbo_mailbox_protocol_test.moc"
