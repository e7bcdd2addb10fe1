/*
 * Checks that a label takes only the lines its text needs, up to its maximum, and offers a cut
 * text in full elsewhere.
 */
#include "support/test_main.h"
#include "ui/clamped_label.h"

using namespace vellora;

class ClampedLabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLongTextStopsAtItsLinesWithAnEllipsis()
    {
        ClampedLabel label(QString(), 2);
        const int line = label.fontMetrics().lineSpacing();
        label.setText(QStringLiteral("short"));
        QCOMPARE(label.heightForWidth(300), line);
        // heightForWidth only answers a question; the resize gives the label the size at which
        // elision is read.
        label.resize(300, line);
        QVERIFY(!label.isElided());
        QVERIFY(label.toolTip().isEmpty());

        // 999 characters, far more than two lines of 300 pixels can hold.
        const QString long_ = QStringLiteral("word ").repeated(200).trimmed();
        label.setText(long_);
        QCOMPARE(label.heightForWidth(300), 2 * line);
        label.resize(300, 2 * line);
        QVERIFY(label.isElided());
        // The whole text stays reachable.
        QCOMPARE(label.accessibleName(), long_);
        QCOMPARE(label.toolTip(), long_);

        label.setMaximumLines(3);
        QCOMPARE(label.heightForWidth(300), 3 * line);
        // Wide enough, nothing is cut.
        label.setText(QStringLiteral("两行以内的标题"));
        QCOMPARE(label.heightForWidth(1000), line);
    }
};

VELLORA_TEST_MAIN(ClampedLabelTest)
#include "clamped_label_test.moc"
