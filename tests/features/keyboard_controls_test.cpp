// The screens' own kinds of buttons and pressable tiles, by keyboard: Enter and keypad Enter press
// each as Space does (by the navigator's one rule, none of them handles Enter itself), and each
// shows the focus ring just outside its shape, the supervisor's green card and its round buttons
// included, in both themes.
#include "features/accounts/sync_login_page.h"
#include "features/library/todo_library_rows.h"
#include "features/mail/mailbox_tile.h"
#include "features/nimbo/home_nimbo_card.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "support/focus_pictures.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QVBoxLayout>

using namespace vellora;
using namespace Qt::StringLiterals;

// Builds one control at a time in a shown, active window and drives it with real focus changes and
// key clicks. build() ties each kind's own signal or callback to one shared press counter, and
// Screen lays the result out on the page. One test then reads the counter after a key; the other
// compares pictures taken before and after the focus arrives. Each data row makes a new Screen, so
// neither presses nor focus carry over.
Q_DECLARE_METATYPE(AppColorSchemeId)

namespace {

// One control on a page: what to add to the page, what takes the focus, its shape inside its
// widget, and how many times it was pressed.
struct Rig
{
    // The widget that goes into the layout. It differs from the control only for the button on the
    // supervisor card, which sits inside the card.
    QWidget *holder = nullptr;
    QWidget *control = nullptr;
    // Stays zero for every kind but the supervisor card, where the card's shape does not fill its
    // widget.
    QMargins inset{};
    // Shared, so the callbacks go on counting in the same int after build() has returned the Rig.
    std::shared_ptr<int> presses = std::make_shared<int>(0);
};

// A name that matches no earlier branch ends in the last one and gives the supervisor card's
// settings button, so a new kind needs a branch here as well as an entry in kinds().
Rig build(const QString &kind)
{
    Rig rig;
    const std::shared_ptr<int> presses = rig.presses;
    // Captures the pointer by value: the local Rig is gone by the time a key is pressed, so a
    // reference to it could dangle.
    const auto count = [presses] { ++*presses; };
    if (kind == u"mail row") {
        MailMessage mail{.id = u"m1"_s, .title = u"Scheduled maintenance"_s, .body = u"Sunday night"_s};
        auto *tile = new MailboxTile(mail, MailTileActions{.open = count}, Timers::system());
        tile->setMail(mail, MailTileView{.title = *mail.title, .body = *mail.body, .chinese = false});
        rig.holder = rig.control = tile;
    } else if (kind == u"Worker card") {
        auto *tile = new NimboWorkerTile(u"w1"_s);
        NimboWorkerTileContent content;
        content.chinese = false;
        content.worker.id = u"w1"_s;
        content.worker.name = u"Studio"_s;
        tile->display(content);
        QObject::connect(tile, &NimboWorkerTile::editRequested, tile, count);
        rig.holder = rig.control = tile;
    } else if (kind == u"template row") {
        auto *row = new TemplateRowCard(new IconButton(icons::close, u"Remove"_s));
        row->setContent(u"Weekly review"_s, {u"work"_s});
        QObject::connect(row, &TemplateRowCard::activated, row, count);
        rig.holder = rig.control = row;
    } else if (kind == u"sign-in method") {
        auto *method = new AuthMethodButton(BrandAuthIconKind::email);
        method->setLabel(u"Continue with e-mail"_s);
        QObject::connect(method, &QAbstractButton::clicked, method, count);
        rig.holder = rig.control = method;
    } else {
        auto *card = new HomeNimboTaskCard(false);
        card->setContent(HomeNimboCardContent{.title = u"Vode RO Rerevadira Todos"_s,
                                              .subtitle = u"ZZZZzzzz..."_s,
                                              .name = u"Vode RO Rerevadira"_s},
                         false);
        // The window is 440 by 280 and Screen's margins take 24 from each side, which leaves at
        // most 392 by 232, so this size still fits with room around it.
        card->setMinimumSize(360, 170);
        rig.holder = card;
        if (kind == u"supervisor card") {
            rig.control = card;
            // The order is left, top, right, bottom: 6 at the bottom against 1 at the top.
            rig.inset = QMargins(3, 1, 3, 6);
            QObject::connect(card, &QAbstractButton::clicked, card, count);
        } else {
            // Found by object name, so a new name for the button in the card must be carried over
            // here; findChild() gives null when nothing matches.
            rig.control = card->findChild<QWidget *>(u"home-nimbo-settings"_s);
            QObject::connect(card, &HomeNimboTaskCard::settingsRequested, card, count);
        }
    }
    return rig;
}

const QStringList &kinds()
{
    // These strings are both the keys build() compares with and the start of the row names, so the
    // spelling must agree exactly.
    static const QStringList all{u"mail row"_s,       u"Worker card"_s,     u"template row"_s,
                                 u"sign-in method"_s, u"supervisor card"_s, u"button on the supervisor card"_s};
    return all;
}

// A shown window with one control on its first page, the window active.
struct Screen
{
    explicit Screen(const QString &kind)
        : rig(build(kind))
    {
        auto *column = new QVBoxLayout(window.firstPage);
        column->setContentsMargins(24, 24, 24, 24);
        // Adding to the page's layout makes the holder a child of the page, so the widgets go with
        // the window and the Rig deletes nothing.
        column->addWidget(rig.holder, 0, Qt::AlignTop);
        // The stretch takes up the spare height, so the control is not pulled down the whole page.
        column->addStretch(1);
        QApplication::setActiveWindow(&window);
        // A QVERIFY would only return from this constructor and let the test run on without an
        // active window, where hasFocus() cannot become true; qFatal ends the run.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
    }

    // Declared before the rig, so the window exists before build() makes any widget.
    test::NavigatorWindow window{QSize(440, 280)};
    Rig rig;
};

} // namespace

class KeyboardControlsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enterPressesEachKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const QString &kind : kinds()) {
            QTest::addRow("%s, enter", qPrintable(kind)) << kind << int(Qt::Key_Return) << int(Qt::NoModifier);
            // The keypad's Enter is a key code of its own and arrives with the keypad modifier, so
            // it needs its own row. Six kinds by three keys make 18 rows.
            QTest::addRow("%s, keypad enter", qPrintable(kind))
                << kind << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
            QTest::addRow("%s, space", qPrintable(kind)) << kind << int(Qt::Key_Space) << int(Qt::NoModifier);
        }
    }

    void enterPressesEachKind()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Screen screen(kind);
        QWidget *control = screen.rig.control;
        QTRY_VERIFY(control->isVisible());
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        QTest::keyClick(control, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
        // Returns as soon as the count is 1, so by itself it would miss a press that came later.
        QTRY_COMPARE(*screen.rig.presses, 1);
        QTest::qWait(150); // one press, not a second one from the key's release
        QCOMPARE(*screen.rig.presses, 1);
    }

    void eachKindShowsTheRing_data()
    {
        QTest::addColumn<QString>("kind");
        // QFETCH can read this column because the enum is declared as a metatype at the top.
        QTest::addColumn<AppColorSchemeId>("scheme");
        for (const QString &kind : kinds()) {
            for (const auto scheme : {AppColorSchemeId::douban, AppColorSchemeId::night})
                QTest::addRow("%s, %s", qPrintable(kind), qPrintable(appColorSchemeIdName(scheme))) << kind << scheme;
        }
    }

    void eachKindShowsTheRing()
    {
        QFETCH(QString, kind);
        QFETCH(AppColorSchemeId, scheme);
        // Made before the Screen, so the controls are built under the row's palette, and destroyed
        // after it.
        ThemeManager theme(AppPalette::forId(scheme));
        Screen screen(kind);
        QWidget *control = screen.rig.control;
        QTRY_VERIFY(control->isVisible());
        // Must come before setFocus(): the contrast is measured between this picture and the
        // focused one.
        const test::FocusPicture before = test::pictureAround(control, screen.rig.inset);
        // The reason matters: a control may show its ring for keyboard focus and not for a mouse
        // click.
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const test::FocusPicture after = test::pictureAround(control, screen.rig.inset);
        const double least = test::ringContrast(before, after);
        // A ratio of 2.9 fails and is reported as 2.9:1; exactly 3 passes.
        QVERIFY2(least >= 3.0, qPrintable(u"the ring stands out by only %1:1"_s.arg(least)));
    }
};

VELLORA_TEST_MAIN(KeyboardControlsTest)
#include "keyboard_controls_test.moc"
