// The keyboard focus ring: every kind of control shows it around itself, standing out of every
// surface it sits on in both themes; the mouse leaves none; it stays inside a scrolled list.
#include "support/focus_pictures.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/chip.h"
#include "ui/collapsible_section.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/popup_menu.h"
#include "ui/settings_section_card.h"
#include "ui/switch_button.h"
#include "ui/theme_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vellora;
using test::NavigatorWindow;
using namespace Qt::StringLiterals;

// Lets a scheme travel as a test data column, since addColumn and QFETCH work through its
// metatype. The macro specialises a Qt template, so it has to stay at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(AppColorSchemeId)

namespace {

// A surface of one palette colour that a control sits on.
class Surface final : public QWidget
{
public:
    // Keeps which palette colour to use, not its value, so each paint looks it up in the palette
    // current at that moment.
    explicit Surface(Argb AppPalette::*role)
        : m_role(role)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor::fromRgba(currentAppPalette().*m_role));
    }

private:
    Argb AppPalette::*m_role;
};

// Builds a control without a parent; the layout the caller adds it to gives it one. The names have
// to match the list in the data slot exactly, because a name that no branch takes comes out as a
// combo box, which is how "combo box" itself is made.
QWidget *makeControl(const QString &kind)
{
    if (kind == u"filled button")
        return new QPushButton(QStringLiteral("Create My First Todo"));
    if (kind == u"text button") {
        auto *button = new QPushButton(QStringLiteral("Exit guide"));
        setStyleRole(button, StyleRole::textButton);
        return button;
    }
    if (kind == u"tool button") {
        auto *button = new QToolButton;
        button->setText(QStringLiteral("Tool"));
        button->setFocusPolicy(Qt::StrongFocus);
        return button;
    }
    if (kind == u"icon button")
        return new IconButton(icons::close, QStringLiteral("Close"));
    if (kind == u"menu button")
        return new MenuButton(QStringLiteral("More"), [] { return QList<MenuEntry>{}; });
    if (kind == u"check box")
        return new QCheckBox(QStringLiteral("Don't show this again"));
    if (kind == u"switch")
        return new Switch(QStringLiteral("Mutter when idle"));
    if (kind == u"chip")
        return new Chip(QStringLiteral("Work"));
    if (kind == u"settings tile")
        return new SettingsTile(QStringLiteral("Name"), QStringLiteral("The home card uses this name."));
    if (kind == u"section header")
        return new CollapsibleSection(QStringLiteral("Completed"));
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Codex"), QStringLiteral("Cursor")});
    return combo;
}

} // namespace

// Qt Test calls the slot ending in _data first to fill the rows of its namesake, so those two
// names have to stay paired. With Q_OBJECT in a .cpp, the .moc include after the class is needed
// too.
class FocusRingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each kind, Tabbed to, is drawn differently just outside its edge (grabbed unfocused and
    // focused), on the page, a card, the accent and the supervisor's green, light and night: on
    // every side one of the ring's two bands stands out of the surface at 3:1 or more.
    void everyKindShowsARingOnEverySurface_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::addColumn<int>("surface");
        const QStringList kinds{u"filled button"_s, u"text button"_s,    u"tool button"_s, u"icon button"_s,
                                u"menu button"_s,   u"check box"_s,      u"switch"_s,      u"chip"_s,
                                u"settings tile"_s, u"section header"_s, u"combo box"_s};
        // A row carries an index into this list, and the test slot looks it up in its own list of
        // roles, so both have to keep the same order: 2 is the accent in each.
        const QList<std::pair<const char *, Argb AppPalette::*>> surfaces{{"page", &AppPalette::pageBackground},
                                                                          {"card", &AppPalette::cardSurface},
                                                                          {"accent", &AppPalette::accent},
                                                                          {"green", &AppPalette::highlight}};
        // 11 kinds in 2 schemes on 4 surfaces make 88 rows.
        for (const QString &kind : kinds) {
            for (const auto scheme : {AppColorSchemeId::douban, AppColorSchemeId::night}) {
                for (int s = 0; s < surfaces.size(); ++s) {
                    QTest::addRow("%s on %s, %s", qPrintable(kind), surfaces[s].first,
                                  qPrintable(appColorSchemeIdName(scheme)))
                        << kind << scheme << s;
                }
            }
        }
    }

    void everyKindShowsARingOnEverySurface()
    {
        QFETCH(QString, kind);
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(int, surface);
        static const QList<Argb AppPalette::*> roles{&AppPalette::pageBackground, &AppPalette::cardSurface,
                                                     &AppPalette::accent, &AppPalette::highlight};
        ThemeManager theme(AppPalette::forId(scheme));
        NavigatorWindow window({420, 240});
        QApplication::setActiveWindow(&window);
        // Focus reaches a widget only in the active window, so hasFocus() below would stay false
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *column = new QVBoxLayout(window.firstPage);
        auto *ground = new Surface(roles[surface]);
        column->addWidget(ground);
        auto *inner = new QVBoxLayout(ground);
        // Leaves 24 px of the surface around the control, so the ring is drawn and compared on
        // that colour and not on the page behind it.
        inner->setContentsMargins(24, 24, 24, 24);
        QWidget *made = makeControl(kind);
        inner->addWidget(made, 0, Qt::AlignLeft | Qt::AlignTop);
        inner->addStretch(1);
        // A kind that takes no Tab focus itself is treated as a container, and the first button
        // found inside it is tested instead. Finding none gives null and fails on the next line.
        QWidget *control = made->focusPolicy() & Qt::TabFocus ? made : made->findChild<QAbstractButton *>();
        QVERIFY(control);
        QTRY_VERIFY(control->isVisible() && control->width() > 0);

        // Has to be taken before focus arrives: the ring is found as the difference between the
        // two pictures.
        const test::FocusPicture before = test::pictureAround(control);
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const test::FocusPicture after = test::pictureAround(control);
        const double least = test::ringContrast(before, after);
        QVERIFY2(least >= 3.0, qPrintable(QStringLiteral("the ring stands out by only %1:1").arg(least)));
    }

    // Who sees the ring: Tab shows it; a mouse press takes it away and a click's focus brings none;
    // a key press brings it back, and focus a screen then moves keeps it. Text fields have their
    // own focus look.
    void onlyTheKeyboardShowsTheRing()
    {
        NavigatorWindow window({420, 240});
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *column = new QVBoxLayout(window.firstPage);
        auto *first = new QPushButton(QStringLiteral("First"));
        auto *second = new QPushButton(QStringLiteral("Second"));
        auto *field = new QLineEdit;
        column->addWidget(first);
        column->addWidget(second);
        column->addWidget(field);
        // Looked up anew on each call, and null until a widget of that name exists. The bare
        // ring()-> calls below rely on ringAround(first) having passed, which proves it is there.
        const auto ring = [&window] { return window.navigator->findChild<QWidget *>(QStringLiteral("focus-ring")); };
        // geometry() is relative to the ring's parent, so the control's corner is mapped there
        // before the two are compared. The ring has to enclose the whole control, not just touch
        // it.
        const auto ringAround = [&](QWidget *control) {
            QWidget *shown = ring();
            return shown && shown->isVisible()
                   && shown->geometry().contains(
                       QRect(control->mapTo(shown->parentWidget(), QPoint()), control->size()));
        };
        QTRY_VERIFY(first->isVisible());

        first->setFocus(Qt::TabFocusReason);
        // Only this first check waits. The later ones look at once, so the ring has to be up to
        // date as soon as the press, key or focus change returns.
        QTRY_VERIFY(ringAround(first));
        QTest::mouseClick(second, Qt::LeftButton);
        QVERIFY(second->hasFocus());
        QVERIFY(!ring()->isVisible());
        // F5 does nothing to a push button, so the key press alone, with focus unmoved, has to
        // bring the ring back.
        QTest::keyClick(second, Qt::Key_F5);
        QVERIFY(ringAround(second));
        // The reason given is not a keyboard one; the ring shows because the last input was a key.
        first->setFocus(Qt::OtherFocusReason);
        QVERIFY(ringAround(first));
        field->setFocus(Qt::TabFocusReason);
        QVERIFY(!ring()->isVisible());
    }

    // A row half scrolled out of a list keeps its whole ring inside the list's visible part.
    void theRingStaysInsideAScrolledList()
    {
        NavigatorWindow window({420, 300});
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *column = new QVBoxLayout(window.firstPage);
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFixedHeight(160);
        auto *rows = new QWidget;
        auto *list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        QList<QPushButton *> buttons;
        // Together the rows have to be taller than the fixed 160 px, or there would be nothing to
        // scroll.
        for (int i = 0; i < 8; ++i) {
            buttons.append(new QPushButton(QStringLiteral("Row %1").arg(i)));
            list->addWidget(buttons.last());
        }
        area->setWidget(rows);
        column->addWidget(area);
        column->addStretch(1);
        QTRY_VERIFY(area->isVisible());

        buttons[1]->setFocus(Qt::TabFocusReason);
        // y() is relative to the scrolled widget, so it serves as a scroll value. For a row at 40
        // that is 30 high, 40 + 15 = 55 puts its upper 15 px above the view.
        area->verticalScrollBar()->setValue(buttons[1]->y() + buttons[1]->height() / 2);
        QWidget *ring = window.navigator->findChild<QWidget *>(QStringLiteral("focus-ring"));
        QTRY_VERIFY(ring && ring->isVisible());
        const QRect viewport(area->viewport()->mapTo(ring->parentWidget(), QPoint()), area->viewport()->size());
        QVERIFY(viewport.contains(ring->geometry()));
        // Scrolled away altogether, it does not show over what lies above the list.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QTRY_VERIFY(!ring->isVisible());
    }
};

VELLORA_TEST_MAIN(FocusRingTest)
#include "focus_ring_test.moc"
