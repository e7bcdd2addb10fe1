// The check every saved screenshot goes through: it names what a user would see cut, and only
// that, on small windows made for each case.
#include "support/layout_check.h"
#include "support/test_main.h"
#include "ui/clamped_label.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// Each value names one small window that build() makes and one row of namesWhatIsCut_data(). A new
// value needs both: without a case in build() the window stays empty and the check finds nothing
// in it.
enum class Shape {
    labelThatFits,
    labelNarrowerThanItsText,
    chineseLabelNarrowerThanItsText,
    wrappedLabelTooShortForItsLines,
    wordLongerThanTheLine,
    labelShortenedByCode,
    labelShortenedOnPurpose,
    clampedLabelElided,
    buttonNarrowerThanItsText,
    narrowButtonWhoseTextFits,
    labelOverTheWindowEdge,
    labelOutOfItsCard,
    labelScrolledAway,
};

// The label belongs to `parent` and `place` is in the parent's coordinates. It is put there by
// hand, with no layout, so nothing widens it to fit its text.
QLabel *label(const QString &name, const QString &text, QWidget *parent, QRect place)
{
    auto *made = new QLabel(text, parent);
    made->setObjectName(name);
    made->setGeometry(place);
    return made;
}

// Builds the case on `window` (300×200); gives the options the check is run with.
test::LayoutCheckOptions build(Shape shape, QWidget &window)
{
    switch (shape) {
    case Shape::labelThatFits:
        label(u"fits"_s, u"Save"_s, &window, {10, 10, 200, 30});
        break;
    case Shape::labelNarrowerThanItsText:
        label(u"cut-label"_s, u"Synchronise every list now"_s, &window, {10, 10, 60, 30});
        break;
    case Shape::chineseLabelNarrowerThanItsText:
        label(u"cut-label"_s, u"同步所有清单"_s, &window, {10, 10, 30, 30});
        break;
    case Shape::wrappedLabelTooShortForItsLines:
        // 120 px makes the text wrap, and 20 px of height cannot hold the lines that result.
        label(u"cut-label"_s, u"A hint long enough to need three or four lines here"_s, &window, {10, 10, 120, 20})
            ->setWordWrap(true);
        break;
    case Shape::wordLongerThanTheLine:
        // The height of 180 leaves plenty of lines, so the only thing that can be cut is the one
        // word that has no place to break.
        label(u"cut-label"_s, u"Supercalifragilistic"_s, &window, {10, 10, 40, 180})->setWordWrap(true);
        break;
    case Shape::labelShortenedByCode:
    case Shape::labelShortenedOnPurpose:
        // Both shapes show the same label, 250 px wide. The case turns on the ellipsis typed into
        // the text, with the whole text in the tooltip, and not on missing room.
        label(u"cut-label"_s, u"Groceries for the w\u2026"_s, &window, {10, 10, 250, 30})
            ->setToolTip(u"Groceries for the week"_s);
        // Naming the label in mayElide is the only difference between the two cases: the same
        // label is then expected to give no report.
        if (shape == Shape::labelShortenedOnPurpose)
            return {.mayElide = {u"cut-label"_s}};
        break;
    case Shape::clampedLabelElided: {
        auto *clamped = new ClampedLabel(u"A title far too long for one short line"_s, 1, &window);
        clamped->setObjectName(u"cut-label"_s);
        // The height is the one the label asks for at 80 px, so the single line is elided in width
        // but not cut in height.
        clamped->setGeometry(10, 10, 80, clamped->heightForWidth(80));
        break;
    }
    case Shape::buttonNarrowerThanItsText:
        (new QPushButton(u"Delete everything"_s, &window))->setGeometry(10, 10, 50, 36);
        // The window holds just this button, so findChild() finds it without a name. The report
        // starts with the object name, so it has to be set.
        window.findChild<QPushButton *>()->setObjectName(u"cut-button"_s);
        break;
    case Shape::narrowButtonWhoseTextFits:
        // Narrower than the style's usual least button width, yet the text fits.
        (new QPushButton(u"OK"_s, &window))->setGeometry(10, 10, 48, 36);
        break;
    case Shape::labelOverTheWindowEdge:
        // 270 + 60 = 330, which is 30 px past the window's width of 300.
        label(u"cut-label"_s, u"Edge"_s, &window, {270, 10, 60, 30});
        break;
    case Shape::labelOutOfItsCard: {
        auto *card = new QWidget(&window);
        card->setObjectName(u"card"_s);
        card->setGeometry(10, 10, 100, 50);
        // 60 + 80 = 140 is past the card's width of 100. In the window the label ends at 150 of
        // 300, so it is the card alone that cuts it.
        label(u"cut-label"_s, u"Inside"_s, card, {60, 10, 80, 30});
        break;
    }
    case Shape::labelScrolledAway: {
        auto *scroll = new QScrollArea(&window);
        scroll->setGeometry(0, 0, 300, 200);
        auto *column = new QWidget;
        // The column is taller than the 200 px scroll area, and the label at 900 starts out of
        // view. It can be scrolled to, so it must not be reported.
        column->setFixedSize(280, 1000);
        label(u"far-down"_s, u"Below the fold"_s, column, {10, 900, 200, 30});
        // The column was made without a parent; the scroll area takes ownership of it here.
        scroll->setWidget(column);
        break;
    }
    }
    return {};
}

} // namespace

// Lets the enum travel through the test table as a column. It stands outside the namespaces
// because it specialises a Qt template.
Q_DECLARE_METATYPE(Shape)

class LayoutCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesWhatIsCut_data()
    {
        QTest::addColumn<Shape>("shape");
        // What the one report line says (its widget first); none: nothing is cut.
        QTest::addColumn<QString>("report");
        QTest::newRow("label that fits") << Shape::labelThatFits << QString();
        // The expected text is a prefix that ends at "needs", so whatever follows that word is not
        // compared.
        QTest::newRow("label narrower than its text")
            << Shape::labelNarrowerThanItsText << u"cut-label (QLabel) \"Synchronise every list now\": needs"_s;
        QTest::newRow("Chinese label narrower than its text")
            << Shape::chineseLabelNarrowerThanItsText << u"cut-label (QLabel) \"同步所有清单\": needs"_s;
        QTest::newRow("wrapped label too short for its lines")
            << Shape::wrappedLabelTooShortForItsLines << u"cut-label (QLabel) \"A hint long"_s;
        QTest::newRow("word longer than the line")
            << Shape::wordLongerThanTheLine << u"cut-label (QLabel) \"Supercalifragilistic\": a word needs"_s;
        QTest::newRow("label shortened by code")
            << Shape::labelShortenedByCode << u"cut-label (QLabel) \"Groceries for the w\u2026\": shortened"_s;
        QTest::newRow("label shortened on purpose") << Shape::labelShortenedOnPurpose << QString();
        // The class name in the report includes its namespace.
        QTest::newRow("card title elided")
            << Shape::clampedLabelElided
            << u"cut-label (vellora::ClampedLabel) \"A title far too long for one short line\": shortened"_s;
        QTest::newRow("button narrower than its text")
            << Shape::buttonNarrowerThanItsText << u"cut-button (QPushButton) \"Delete everything\": its text needs"_s;
        QTest::newRow("narrow button whose text fits") << Shape::narrowButtonWhoseTextFits << QString();
        QTest::newRow("label over the window's edge")
            << Shape::labelOverTheWindowEdge
            << u"cut-label (QLabel) \"Edge\": at 270,10 60×30 reaches outside the window"_s;
        QTest::newRow("label out of its card")
            << Shape::labelOutOfItsCard << u"cut-label (QLabel) \"Inside\": at 60,10 80×30 reaches outside card"_s;
        QTest::newRow("label scrolled out of view") << Shape::labelScrolledAway << QString();
    }

    void namesWhatIsCut()
    {
        QFETCH(Shape, shape);
        QFETCH(QString, report);
        ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
        QWidget window;
        window.resize(300, 200);
        const test::LayoutCheckOptions options = build(shape, window);
        window.show();
        // The check runs on a window that is really shown, after its children have been polished
        // and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QStringList cut = test::cutWidgets(window, options);
        if (report.isEmpty()) {
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        } else {
            // Exactly one line: a second report about the same widget or its parent fails too. The
            // size is compared first because constFirst() needs a list that is not empty.
            QCOMPARE(cut.size(), 1);
            QVERIFY2(cut.constFirst().startsWith(report), qPrintable(cut.constFirst()));
        }
    }
};

VELLORA_TEST_MAIN(LayoutCheckTest)
#include "layout_check_test.moc"
