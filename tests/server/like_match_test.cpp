// The LIKE that SQLite lists run with: the same answers as SQLite's own LIKE, and a long match that
// its caller can stop.
#include "like_match.h"

#include "support/test_main.h"

#include <QtTest>

#include <sqlite3.h>

#include <random>
#include <string>

using namespace vellora::server;

namespace {

// SQLite's own answer to `subject LIKE pattern ESCAPE '\'`: 1, 0, or -1 for NULL or an error.
int sqliteLike(sqlite3 *db, const std::string &pattern, const std::string &subject)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT ? LIKE ? ESCAPE '\\'", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, subject.data(), static_cast<int>(subject.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    int answer = -1;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
        answer = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return answer;
}

int ours(const std::string &pattern, const std::string &subject)
{
    const auto matched = likeMatches(pattern, subject, "\\", [](std::size_t) { return true; });
    return matched ? (*matched ? 1 : 0) : -1;
}

} // namespace

class LikeMatchTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesAsSqlitesOwnLike_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<bool>("matches");
        QTest::newRow("contains, other case") << QByteArray("%LO w%") << QByteArray("hello world") << true;
        QTest::newRow("whole text only") << QByteArray("hello") << QByteArray("hello world") << false;
        QTest::newRow("one character for _, not a byte") << QByteArray("a_c") << QByteArray("a中c") << true;
        QTest::newRow("non-ASCII letters keep their case") << QByteArray("%É%") << QByteArray("école") << false;
        QTest::newRow("escaped wildcards are plain") << QByteArray("%0\\%\\_") << QByteArray("100%_") << true;
        QTest::newRow("escaped % is not a wildcard") << QByteArray("1\\%") << QByteArray("100") << false;
        QTest::newRow("ending in the escape character") << QByteArray("ab\\") << QByteArray("ab\\") << false;
        QTest::newRow("first and last part may not overlap") << QByteArray("ab%ba") << QByteArray("aba") << false;
        QTest::newRow("parts in order") << QByteArray("%b%a%") << QByteArray("abc") << false;
        QTest::newRow("empty pattern") << QByteArray("") << QByteArray("") << true;
        QTest::newRow("only wildcards") << QByteArray("%%_%") << QByteArray("x") << true;
    }
    void matchesAsSqlitesOwnLike()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, subject);
        QFETCH(bool, matches);
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        QCOMPARE(sqliteLike(db, pattern.toStdString(), subject.toStdString()), matches ? 1 : 0);
        QCOMPARE(ours(pattern.toStdString(), subject.toStdString()), matches ? 1 : 0);
        sqlite3_close(db);
    }

    // Random patterns and texts from a few characters that matter (wildcards, the escape, letters of
    // both cases, characters of two and three bytes) get SQLite's answers.
    void randomPatternsGetSqlitesAnswers()
    {
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        const std::string alphabet[] = {"a", "A", "b", "%", "_", "\\", "é", "中"};
        std::mt19937 random(20261218);
        const auto text = [&](int maxLength) {
            std::string out;
            const int length = static_cast<int>(random() % static_cast<unsigned>(maxLength + 1));
            for (int i = 0; i < length; ++i)
                out += alphabet[random() % std::size(alphabet)];
            return out;
        };
        for (int i = 0; i < 20000; ++i) {
            const std::string pattern = text(6);
            const std::string subject = text(8);
            const int expected = sqliteLike(db, pattern, subject);
            QVERIFY2(ours(pattern, subject) == expected,
                     qPrintable(QStringLiteral("'%1' LIKE '%2': SQLite says %3")
                                    .arg(QString::fromStdString(subject), QString::fromStdString(pattern))
                                    .arg(expected)));
        }
        sqlite3_close(db);
    }

    // A long pattern with wildcards of one character over a long text (every start tried against
    // most of the pattern) reports its work as it goes, and stops when told to.
    void aLongMatchStopsWhenTold()
    {
        const std::string subject(4 * 1024 * 1024, 'a');
        std::string pattern = "%";
        for (int i = 0; i < 1500; ++i)
            pattern += "a_";
        pattern += "b%";
        int asked = 0;
        const auto matched = likeMatches(pattern, subject, "\\", [&asked](std::size_t work) {
            ++asked;
            return work > 0 && asked < 3;
        });
        QVERIFY(!matched.has_value());
        QCOMPARE(asked, 3);
    }
};

VELLORA_TEST_MAIN_CORE(LikeMatchTest)
#include "like_match_test.moc"
