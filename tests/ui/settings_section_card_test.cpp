// The settings card and its rows: a card without a title starts with its content and never shows a
// tip; a row is one control whose switch follows it, reached by mouse and keyboard.
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/settings_section_card.h"
#include "ui/switch_button.h"
#include "ui/tool_tips.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace vellora;
using namespace Qt::StringLiterals;

class SettingsSectionCardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCardWithoutATitleShowsItsContentAtTheTop()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *titled = new SettingsSectionCard(u"Workers"_s, new InfoTip(u"help"_s));
        auto *bare = new SettingsSectionCard(QString(), new InfoTip(u"help"_s));
        for (SettingsSectionCard *card : {titled, bare}) {
            card->content()->addWidget(new QLabel(u"content"_s));
            column->addWidget(card);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto contentTop = [](SettingsSectionCard *card) {
            return card->content()->itemAt(0)->widget()->geometry().top();
        };
        QVERIFY(titled->titleLabel()->isVisible());
        QVERIFY(titled->findChild<InfoTip *>()->isVisible());
        QVERIFY(!bare->titleLabel()->isVisible());
        QVERIFY(!bare->findChild<InfoTip *>()->isVisible());
        // Without the title row and its gap the content starts at the card's padding.
        QCOMPARE(contentTop(bare), bare->layout()->contentsMargins().top());
        QVERIFY(contentTop(titled) > contentTop(bare) + titled->titleLabel()->height());

        // The title can come and go with the language.
        titled->setTitle(QString());
        QVERIFY(!titled->findChild<InfoTip *>()->isVisible());
        bare->setTitle(u"Name"_s);
        QVERIFY(bare->findChild<InfoTip *>()->isVisible());
    }

    // In a navigator, whose rule gives Enter to every button.
    void aRowIsOneControl()
    {
        test::NavigatorWindow window;
        auto *column = new QVBoxLayout(window.firstPage);
        auto *plain = new SettingsTile(u"DOdiz"_s, u"The home card uses this name."_s);
        auto *toggle = new SettingsTile(u"Mutter when idle"_s);
        toggle->setCheckable(true);
        auto *knob = new Switch;
        toggle->setTrailing(knob);
        column->addWidget(plain);
        column->addWidget(toggle);
        column->addStretch(1);
        QVERIFY(window.exposed);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QCOMPARE(plain->accessibleName(), u"DOdiz"_s);
        QCOMPARE(plain->accessibleDescription(), u"The home card uses this name."_s);
        QVERIFY(!toggle->subtitleLabel()->isVisible());
        QSignalSpy clicks(plain, &QAbstractButton::clicked);
        // A click on the subtitle belongs to the row.
        QTest::mouseClick(plain, Qt::LeftButton, {}, plain->subtitleLabel()->geometry().center());
        plain->setFocus();
        QTest::keyClick(plain, Qt::Key_Return);
        QTRY_COMPARE(clicks.size(), 2);

        // The switch takes no focus and no click of its own: it shows the row's state.
        QCOMPARE(knob->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, knob->geometry().center());
        QVERIFY(toggle->isChecked());
        QVERIFY(knob->isChecked());
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!knob->isChecked());
        toggle->setChecked(true);
        QVERIFY(knob->isChecked());
    }
};

VELLORA_TEST_MAIN(SettingsSectionCardTest)
#include "settings_section_card_test.moc"
