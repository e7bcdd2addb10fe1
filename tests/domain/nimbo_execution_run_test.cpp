/*
 * Checks how a finished run is written to JSON and which maps are refused when it is read back.
 * The writing test compares the exact compact text, so key order and number of fraction digits
 * count too, then reads the same map back. The refusal test feeds maps with one defect each and
 * expects a FormatError.
 */
#include "core/errors.h"
#include "domain/nimbo/nimbo_execution_run.h"
#include "support/test_main.h"

using namespace vellora;

class NimboExecutionRunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesOptionalKeysOnlyWithContent_data()
    {
        QTest::addColumn<std::optional<QString>>("logPath");
        QTest::addColumn<std::optional<QString>>("agentProvider");
        QTest::addColumn<QString>("tail"); // what follows "finishedAt"

        // The provider is written with its surrounding spaces: the check for content does not trim
        // the stored value.
        QTest::newRow("both set") << std::optional<QString>("/ws/.nimbo/a.log") << std::optional<QString>(" codex ")
                                  << R"(,"logPath":"/ws/.nimbo/a.log","agentProvider":" codex "})";
        QTest::newRow("both absent") << std::optional<QString>() << std::optional<QString>() << "}";
        // Both keys vanish here, but by different rules. The provider is left out when it is
        // blank, the path only when it is empty, as the row with a path of one space shows.
        QTest::newRow("empty path, blank provider")
            << std::optional<QString>("") << std::optional<QString>(" \t") << "}";
        QTest::newRow("blank path is kept")
            << std::optional<QString>(" ") << std::optional<QString>() << R"(,"logPath":" "})";
    }

    void writesOptionalKeysOnlyWithContent()
    {
        QFETCH(std::optional<QString>, logPath);
        QFETCH(std::optional<QString>, agentProvider);
        QFETCH(QString, tail);
        // The last argument of the time is 7 microseconds, which must appear as .000007 in the
        // text and survive the way back.
        const NimboExecutionRun run{.conversationId = QStringLiteral("c"),
                                    .sessionId = QStringLiteral("s"),
                                    .status = QStringLiteral("completed"),
                                    .summary = QStringLiteral("完成"),
                                    .finishedAt = DateTime::utc(2026, 3, 14, 2, 10, 0, 0, 7),
                                    .logPath = logPath,
                                    .agentProvider = agentProvider};
        QCOMPARE(json::toCompactText(run.toJson()),
                 QStringLiteral(R"({"conversationId":"c","sessionId":"s","status":"completed","summary":"完成",)"
                                R"("finishedAt":"2026-03-14T02:10:00.000007Z")")
                     + tail);
        const NimboExecutionRun back = NimboExecutionRun::fromJson(run.toJson());
        QCOMPARE(back.finishedAt, run.finishedAt);
        QVERIFY(back.finishedAt.isUtc());
    }

    void refusesIncompleteRuns_data()
    {
        QTest::addColumn<QByteArray>("map");
        // Left without its closing brace so that a row can append a further key and close the map
        // itself.
        const QByteArray complete =
            R"({"conversationId":"c","sessionId":"s","status":"completed","summary":"x","finishedAt":"2026-03-14T10:00:00.000")";
        QTest::newRow("no conversation") << QByteArray(R"({"sessionId":"s","status":"completed","summary":"x",)"
                                                       R"("finishedAt":"2026-03-14T10:00:00.000"})");
        // A null for a required key is refused just like a key that is absent.
        QTest::newRow("null session") << QByteArray(R"({"conversationId":"c","sessionId":null,"status":"completed",)"
                                                    R"("summary":"x","finishedAt":"2026-03-14T10:00:00.000"})");
        QTest::newRow("no finishedAt") << QByteArray(
            R"({"conversationId":"c","sessionId":"s","status":"completed","summary":"x"})");
        QTest::newRow("bad finishedAt") << QByteArray(R"({"conversationId":"c","sessionId":"s","status":"completed",)"
                                                      R"("summary":"x","finishedAt":"14/03/2026"})");
        QTest::newRow("numeric log path") << complete + R"(,"logPath":3})";
        // This is valid JSON, but a string where an object is needed.
        QTest::newRow("not a map") << QByteArray(R"("run")");
    }

    void refusesIncompleteRuns()
    {
        QFETCH(QByteArray, map);
        // Parsing happens inside the checked expression too, so keep the rows well-formed JSON;
        // then the refusal comes from fromJson.
        QVERIFY_THROWS_EXCEPTION(FormatError, NimboExecutionRun::fromJson(json::parse(QByteArrayView(map))));
    }
};

VELLORA_TEST_MAIN_CORE(NimboExecutionRunTest)
#include "nimbo_execution_run_test.moc"
