/*
 * Checks the small text helpers: trimming white space at both ends, cutting to a number of UTF-16
 * units, and choosing between a Chinese and an English string. The tables pin down the edge cases,
 * chiefly which characters count as white space and what happens to a surrogate pair at the cut.
 */
#include "core/text.h"
#include "support/test_main.h"

using namespace vellora;

class TextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trims_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "abc"
                               << "abc";
        QTest::newRow("ascii blanks and tabs") << " \t abc \n\r"
                                               << "abc";
        QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFabc\uFEFF") << "abc";
        QTest::newRow("ideographic space") << QStringLiteral("\u3000中文\u3000") << QStringLiteral("中文");
        QTest::newRow("no-break and thin spaces") << QStringLiteral("\u00A0\u2009a b\u202F\u205F") << "a b";
        QTest::newRow("line and paragraph separators") << QStringLiteral("\u2028x\u2029\u0085") << "x";
        QTest::newRow("inner space kept") << QStringLiteral(" a\u3000b ") << QStringLiteral("a\u3000b");
        // U+200B stays although it is invisible, while the byte-order mark, just as invisible, is
        // trimmed.
        QTest::newRow("zero-width space is not white space") << QStringLiteral("\u200Bx") << QStringLiteral("\u200Bx");
        QTest::newRow("only spaces") << QStringLiteral(" \uFEFF\u3000 ") << "";
    }

    void trims()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(trimText(input), expected);
    }

    void cuts_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // This character takes two UTF-16 units. With a limit of 4, "ab" and the pair fit exactly,
        // but after "abc" the pair would be split, so it is dropped whole and 3 units remain.
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("shorter") << "abc" << 5 << "abc";
        QTest::newRow("exact") << "abcde" << 5 << "abcde";
        QTest::newRow("longer") << "abcdef" << 5 << "abcde";
        QTest::newRow("pair inside the limit") << QString(QStringLiteral("ab") + smile + QStringLiteral("c")) << 4
                                               << QString(QStringLiteral("ab") + smile);
        QTest::newRow("pair across the limit") << QString(QStringLiteral("abc") + smile) << 4 << "abc";
        QTest::newRow("zero") << "abc" << 0 << "";
        QTest::newRow("chinese") << QStringLiteral("一二三四五") << 3 << QStringLiteral("一二三");
    }

    void cuts()
    {
        QFETCH(QString, input);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        const QString cut = cutUtf16(input, limit);
        QCOMPARE(cut, expected);
        // The empty check comes first because back() needs at least one character.
        QVERIFY(cut.isEmpty() || !cut.back().isHighSurrogate());
    }

    void picksChineseOrEnglish()
    {
        // The helper is called with both UTF-16 and narrow literals, and the narrow ones are read
        // as UTF-8.
        QCOMPARE(zhEn(true, u"保存", u"Save"), QStringLiteral("保存"));
        QCOMPARE(zhEn(false, "保存", "Save"), QStringLiteral("Save"));
    }
};

VELLORA_TEST_MAIN_CORE(TextTest)
#include "text_test.moc"
