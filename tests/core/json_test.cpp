/*
 * Covers the JSON layer from writing to reading: the file and compact forms, the typed readers
 * that throw FormatError on a value of the wrong kind, the lenient time reader, the integer range,
 * and the splitter that cuts an array text into elements without parsing them. Key order and the
 * difference between integers and reals must survive a round trip. One sample value feeds both
 * writer tests, so changing it means changing the fixture file and the compact text as well.
 */
#include "core/errors.h"
#include "core/json.h"
#include "core/json_elements.h"
#include "support/build_paths.h"
#include "support/test_main.h"

#include <QFile>

#include <limits>

using namespace vellora;

class JsonTest : public QObject
{
    Q_OBJECT

private:
    // Builds a value with one member for each case the writers must keep apart: an integer beside
    // a whole real, null beside empty containers, and text beyond ASCII.
    static Json sample()
    {
        Json nested;
        // "z" goes in before "a" so that a writer which sorts keys would be caught.
        nested["z"] = true;
        nested["a"] = Json::array({1, "b"});
        Json value;
        value["id"] = "1718000000123456";
        value["title"] = json::toStd(QStringLiteral("写周报 ✓"));
        value["note"] = nullptr;
        value["count"] = 3;
        value["ratio"] = 1.5;
        value["whole"] = 2.0;
        // An empty array has to be asked for by name; a default Json is null and would be written
        // as such.
        value["tags"] = Json::array();
        value["nested"] = nested;
        value["empty"] = Json::object();
        return value;
    }

private Q_SLOTS:
    void fileFormMatchesFixtureByteForByte()
    {
        // Opened without text mode, so line ends are compared as stored and not translated.
        QFile fixture(test::sourcePath(u"/tests/core/fixtures/ordered.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QCOMPARE(json::toFileBytes(sample()), fixture.readAll());
    }

    void compactFormKeepsOrderAndKinds()
    {
        QCOMPARE(json::toCompactText(sample()),
                 QStringLiteral(R"({"id":"1718000000123456","title":"写周报 ✓","note":null,"count":3,"ratio":1.5,)"
                                R"("whole":2.0,"tags":[],"nested":{"z":true,"a":[1,"b"]},"empty":{}})"));
        const Json back = json::parse(json::toCompactText(sample()));
        // 3 must come back as an integer and 2.0 as a real. If the writer shortened 2.0 to 2, the
        // kind would be lost on the next read.
        QVERIFY(back["count"].is_number_integer());
        QVERIFY(back["whole"].is_number_float());
        // The first key is still "id", so parsing keeps the order of the text too; sorted keys
        // would start with "count".
        QCOMPARE(back.begin().key(), std::string("id"));
    }

    void readersApplyKinds()
    {
        const Json value =
            json::parse(QStringLiteral(R"({"s":"x","i":4,"r":4.5,"b":false,"n":null,"l":["a","b"],"bad":[1]})"));
        QCOMPARE(json::requireString(value, "s"), QStringLiteral("x"));
        QCOMPARE(json::requireInt(value, "i"), qint64(4));
        // An integer is accepted where a number is wanted, but requireInt below refuses the real
        // 4.5 instead of cutting it.
        QCOMPARE(json::requireNumber(value, "i"), 4.0);
        QCOMPARE(json::requireNumber(value, "r"), 4.5);
        QCOMPARE(json::requireBool(value, "b"), false);
        // The optional readers treat null and a missing key alike, as no value.
        QVERIFY(!json::optionalString(value, "n").has_value());
        QVERIFY(!json::optionalString(value, "missing").has_value());
        QCOMPARE(json::requireStringList(value, "l"), QStringList({"a", "b"}));

        QVERIFY_THROWS_EXCEPTION(FormatError, json::requireString(value, "missing"));
        // A required member may not be null, although the same key passes optionalString above.
        QVERIFY_THROWS_EXCEPTION(FormatError, json::requireString(value, "n"));
        QVERIFY_THROWS_EXCEPTION(FormatError, json::requireString(value, "i"));
        QVERIFY_THROWS_EXCEPTION(FormatError, json::requireInt(value, "r"));
        // Optional covers absence and not a wrong kind: "s" holds text, so asking for a bool
        // throws.
        QVERIFY_THROWS_EXCEPTION(FormatError, json::optionalBool(value, "s"));
        QVERIFY_THROWS_EXCEPTION(FormatError, json::requireStringList(value, "bad"));
        // An array has no members to look up; the reader must answer with FormatError here as
        // well, not with the library's own exception type.
        QVERIFY_THROWS_EXCEPTION(FormatError, json::requireString(Json::array(), "s"));
    }

    void optionalTimesWriteNullAndReadLeniently()
    {
        // 0 milliseconds and 250 microseconds give the fraction .000250, so all six digits are
        // written.
        const DateTime time = DateTime::utc(2024, 6, 1, 8, 30, 0, 0, 250);
        QCOMPARE(json::toCompactText(json::fromOptionalDateTime(time)),
                 QStringLiteral(R"("2024-06-01T08:30:00.000250Z")"));
        QVERIFY(json::fromOptionalDateTime(std::nullopt).is_null());

        const Json value = json::parse(
            QStringLiteral(R"({"t":"2024-06-01T08:30:00.000250Z","bad":"soon","blank":"","n":null,"i":5,"l":[]})"));
        QVERIFY(json::lenientDateTime(value, "t") == time);
        // Text that is no time, blank text, null, a number, a list and a missing key all give no
        // value instead of throwing. The key doubles as the failure message, to show which one
        // broke.
        for (const char *key : {"bad", "blank", "n", "i", "l", "missing"})
            QVERIFY2(!json::lenientDateTime(value, key), key);
    }

    // Integers beyond the signed 64-bit range are of another kind: never wrapped to a negative
    // revision or sort order.
    void readsIntegersOnlyInTheSigned64BitRange_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("truncates");
        QTest::addColumn<qint64>("truncated");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        // The two ends of the range must be read exactly; a detour through a double would already
        // round the largest one up to 2^63.
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << max << true << max;
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << min << true << min;
        // Wrapped into a signed 64-bit value, these two would turn into -2^63 and -1. They are
        // refused both as integers and for truncation.
        QTest::newRow("one past") << QByteArray("9223372036854775808") << false << qint64(0) << false << qint64(0);
        QTest::newRow("all ones") << QByteArray("18446744073709551615") << false << qint64(0) << false << qint64(0);
        // Read as a real, which rounds to -2^63 exactly.
        QTest::newRow("one before") << QByteArray("-9223372036854775809") << false << qint64(0) << true << min;
        QTest::newRow("real before the range") << QByteArray("-1e19") << false << qint64(0) << false << qint64(0);
        // Truncation goes towards zero, so -42.9 gives -42 and not -43. A real is still no integer
        // for requireInt, even when it can be truncated.
        QTest::newRow("real") << QByteArray("42.9") << false << qint64(0) << true << qint64(42);
        QTest::newRow("negative real") << QByteArray("-42.9") << false << qint64(0) << true << qint64(-42);
        QTest::newRow("real past the range") << QByteArray("1e19") << false << qint64(0) << false << qint64(0);
        QTest::newRow("huge real") << QByteArray("1e300") << false << qint64(0) << false << qint64(0);
    }

    void readsIntegersOnlyInTheSigned64BitRange()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, integer);
        QFETCH(qint64, value);
        QFETCH(bool, truncates);
        QFETCH(qint64, truncated);
        const Json object = json::parse(QByteArrayView("{\"n\":" + number + "}"));
        QCOMPARE(json::isInteger(object["n"]), integer);
        // Compares optionals, so a value out of range has to give no result at all and not some
        // default number.
        QCOMPARE(json::truncatedInteger(object["n"]), truncates ? std::optional(truncated) : std::nullopt);
        if (integer) {
            QCOMPARE(json::requireInt(object, "n"), value);
            QCOMPARE(json::optionalInt(object, "n"), std::optional(value));
        } else {
            QVERIFY_THROWS_EXCEPTION(FormatError, json::requireInt(object, "n"));
            // A present number of the wrong kind throws from the optional reader too, so bad data
            // is not mistaken for a missing member.
            QVERIFY_THROWS_EXCEPTION(FormatError, json::optionalInt(object, "n"));
        }
    }

    void rejectsBrokenText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated") << QByteArray(R"({"a": [1, 2)");
        QTest::newRow("trailing comma") << QByteArray(R"({"a": 1,})");
        // C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and can't continue it.
        QTest::newRow("bad utf-8") << QByteArray("[\"\xC3\x28\"]");
        QTest::newRow("empty") << QByteArray();
    }

    void rejectsBrokenText()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(FormatError, json::parse(QByteArrayView(bytes)));
    }

    // The slices of an array text; "none" when the text is not shaped like one array. Every
    // slice of a valid array parses, and a text with a blank slice is no valid array.
    void arrayElementsAreFoundWithoutParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QStringList>>("elements");
        using Slices = std::optional<QStringList>;
        // Blank space between the brackets means no elements, unlike the trailing comma below,
        // which leaves a blank last slice.
        QTest::newRow("empty") << QStringLiteral(" [ ] ") << Slices(QStringList());
        // Slices keep the spaces around an element, so the second one is " \"a\" " with a space on
        // both sides.
        QTest::newRow("flat") << QStringLiteral("[1, \"a\" ,null]") << Slices(QStringList{"1", " \"a\" ", "null"});
        QTest::newRow("nested") << QStringLiteral("[{\"a\":[1,2],\"b\":{\"c\":3}},[4,[5]]]")
                                << Slices(QStringList{"{\"a\":[1,2],\"b\":{\"c\":3}}", "[4,[5]]"});
        // Brackets and commas inside a string must not count. In the second element the escaped
        // quote doesn't end the string, while the quote after the escaped backslash does.
        QTest::newRow("brackets and commas in texts") << QStringLiteral("[\"],[{\", {\"k\":\"}\\\",\\\\\"}]")
                                                      << Slices(QStringList{"\"],[{\"", " {\"k\":\"}\\\",\\\\\"}"});
        // The emoji takes two units in UTF-16 and four bytes in UTF-8, so both versions of the
        // splitter must cut at the right place for their own encoding.
        QTest::newRow("other scripts") << QStringLiteral("[\"整理\",{\"标题\":\"周报 ]},\"}, \"😀\"]")
                                       << Slices(QStringList{"\"整理\"", "{\"标题\":\"周报 ]},\"}", " \"😀\""});
        // The splitter looks at shape and not validity: it returns the blank slice and leaves it
        // to the parser to refuse it.
        QTest::newRow("blank element") << QStringLiteral("[1,,2]") << Slices(QStringList{"1", "", "2"});
        QTest::newRow("trailing comma") << QStringLiteral("[1,]") << Slices(QStringList{"1", ""});
        QTest::newRow("not an array") << QStringLiteral("{\"a\":[]}") << Slices();
        QTest::newRow("cut short") << QStringLiteral("[{\"a\":\"b") << Slices();
        QTest::newRow("text after the list") << QStringLiteral("[1] 2") << Slices();
        // The closing sign must match the opening one; counting depth alone would accept this
        // text.
        QTest::newRow("a brace closes the list") << QStringLiteral("[1}") << Slices();
        QTest::newRow("blank") << QStringLiteral("  ") << Slices();
    }

    void arrayElementsAreFoundWithoutParsing()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QStringList>, elements);
        // The slices are views into text and own no characters, so text has to outlive them.
        const std::optional<QList<QStringView>> found = json::splitArrayElements(text);
        QCOMPARE(found.has_value(), elements.has_value());
        // The byte version is checked before the early return below, so that shapeless rows test
        // its refusal too. The named array keeps the bytes alive during the call.
        const QByteArray shapeless = text.toUtf8();
        QCOMPARE(json::splitArrayElements(QByteArrayView(shapeless)).has_value(), elements.has_value());
        if (!found)
            return;
        QStringList slices;
        // Failures are collected and not reported, because for rows such as "[1,,2]" a slice that
        // doesn't parse is the expected outcome.
        bool allParse = true;
        for (QStringView slice : *found) {
            slices.append(slice.toString());
            try {
                json::parse(slice.toString());
            } catch (const FormatError &) {
                allParse = false;
            }
        }
        QCOMPARE(slices, *elements);
        // The same slices from the UTF-8 bytes.
        const QByteArray utf8 = text.toUtf8();
        const std::optional<QList<QByteArrayView>> bytes = json::splitArrayElements(QByteArrayView(utf8));
        QVERIFY(bytes.has_value());
        QStringList byteSlices;
        for (QByteArrayView slice : *bytes)
            byteSlices.append(QString::fromUtf8(slice));
        QCOMPARE(byteSlices, *elements);
        bool wholeParses = true;
        try {
            json::parse(text);
        } catch (const FormatError &) {
            wholeParses = false;
        }
        // Ties the splitter to the parser: the slices parse one by one exactly when the whole text
        // does. For "[1,]" the blank slice fails and so does the text; for "[ ]" there is no slice
        // to fail and the text is valid.
        QCOMPARE(allParse, wholeParses);
    }
};

VELLORA_TEST_MAIN_CORE(JsonTest)
#include "json_test.moc"
