/*
 * For about three seconds this test makes damaged inputs from a seed list and hands each one to
 * the mailbox, session, log name and summary readers. The results are thrown away: a reader fails
 * by crashing or by not returning, not by giving a wrong value. One random generator drives all
 * the damage, so its printed seed is enough to repeat the sequence.
 */
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_mailbox_protocol.h"
#include "domain/nimbo/nimbo_session_mailbox.h"
#include "domain/nimbo/nimbo_worker_log.h"
#include "support/build_paths.h"
#include "support/test_main.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

using namespace vellora;

namespace {

// Agents and other programs can write anything into the mailbox and the logs: every reader must
// come back from any bytes. Seeds come from real files, then get cut, spliced and sprinkled with
// the characters the readers look for.
const QList<QByteArray> &seeds()
{
    // The lambda runs once, on the first call, so the log files are read a single time and later
    // calls share the list.
    static const QList<QByteArray> list = [] {
        QList<QByteArray> found;
        QDirIterator it(test::sourcePath(u"/tests/domain/fixtures/nimbo"), {"*.log"}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                found.append(file.readAll());
        }
        // Besides plain keys this seed holds an empty value ended by CRLF and a value wrapped over
        // two lines.
        found.append("version=MQ==\ntask_id=Nw==\nstatus=Y29tcGxldGVk\nsummary=\r\nreport=5a6M\n5oiQ\n");
        found.append(R"({"type":"result","subtype":"success","is_error":false,"result":"a\"b\\","session_id":"s"})");
        found.append(R"({"content":[{"content":[{"content":[{"text":"deep"}]}]}],"message":{"text":"m"}})");
        // Three seeds are written by hand above, so fewer than six means fewer than three logs
        // were read. Stopping here keeps the test from passing without real logs.
        if (found.size() < 6)
            qFatal("the agent log fixtures are missing");
        return found;
    }();
    return list;
}

QByteArray mutate(QRandomGenerator &random)
{
    // In a raw string the backslash, line break and tab are literal characters. Case 2 picks
    // single characters, so the words just make their letters more frequent.
    static const QByteArray alphabet = R"({}[]":,\=/+ 
	r"resultsession_idthread_idtypebackground shell)";
    // This is a copy, so the damage below does not reach the shared seed.
    QByteArray bytes = seeds().at(random.bounded(seeds().size()));
    switch (random.bounded(5)) {
    case 0: // truncated anywhere
        // bounded() excludes its upper limit; adding 1 lets the cut fall anywhere from 0 to the
        // full length.
        bytes.truncate(random.bounded(bytes.size() + 1));
        break;
    case 1: // pure noise
        bytes.resize(random.bounded(2048));
        for (char &c : bytes)
            c = static_cast<char>(random.bounded(256));
        break;
    case 2: // characters the readers care about, scattered in
        // One to 63 bytes are overwritten in place. An empty seed has no position to pick, hence
        // the check.
        for (int i = 0, n = random.bounded(1, 64); i < n && !bytes.isEmpty(); ++i)
            bytes[random.bounded(bytes.size())] = alphabet.at(random.bounded(alphabet.size()));
        break;
    case 3: { // two seeds spliced
        const QByteArray other = seeds().at(random.bounded(seeds().size()));
        bytes = bytes.left(random.bounded(bytes.size() + 1)) + other.mid(random.bounded(other.size() + 1));
        break;
    }
    default: // deep nesting and long runs
        // Up to 19999 copies of one opening brace, bracket, quote or backslash go in front, which
        // strains readers that recurse or scan ahead.
        bytes = QByteArray(random.bounded(1, 20000), "{[\"\\"[random.bounded(4)]) + bytes;
        break;
    }
    return bytes;
}

} // namespace

class NimboFuzzTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readersSurviveAnyBytes()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        QElapsedTimer timer;
        timer.start();
        int rounds = 0;
        // The clock is read between rounds, so the same seed gives the same inputs in order but
        // not the same number of them.
        while (timer.elapsed() < 3000) {
            const QByteArray bytes = mutate(random);
            // fromUtf8 turns invalid bytes into replacement characters, while the fromLatin1 calls
            // below keep one character per byte.
            const QString text = QString::fromUtf8(bytes);
            NimboMailboxProtocol::decodeMap(text);
            NimboMailboxProtocol::decodeResult(text);
            NimboMailboxProtocol::decodeTaskWorkerId(text);
            NimboSessionMailbox::decodeSessionSegment(QString::fromLatin1(bytes.left(200)));
            NimboWorkerLogFile::taskIdFromFileName(QString::fromLatin1(bytes.left(80)));
            NimboExecutionSummary::digest(text, QStringLiteral("failed"));
            NimboExecutionSummary::fullText(text);
            NimboExecutionSummary::inferAgentProvider(text);
            NimboExecutionSummary::extractPromptHeadline(text, QString::fromUtf8(bytes.left(16)));
            ++rounds;
        }
        QVERIFY(rounds > 0);
        qInfo("%d inputs", rounds);
    }
};

VELLORA_TEST_MAIN_CORE(NimboFuzzTest)
#include "nimbo_fuzz_test.moc"
