/*
 * Turns an AppPalette into the look of the whole application: a QPalette, one generated style
 * sheet and the globals that self-painting widgets read. Colours reach the application through
 * apply(). setPalette() either calls it at once or runs m_animation, whose steps blend m_from into
 * m_target and go through apply() too, so m_current is what is on screen and m_target where a
 * transition is heading. setTypography() changes font and scale and then reapplies m_current.
 * Roles given by setStyleRole() are matched by attribute selectors in the sheet, with one name
 * table serving both sides.
 */
#include "ui/theme_manager.h"

#include "ui/motion.h"

#include <QApplication>
#include <QVariantAnimation>
#include <QWidget>

#include <iterator>

namespace vellora {

namespace {

QString css(QRgb color)
{
    // rgba() keeps alpha as the style sheet reads it (0 to 255).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(color))
        .arg(qGreen(color))
        .arg(qBlue(color))
        .arg(qAlpha(color));
}

QString alpha(QRgb color, double value)
{
    return css(colors::withAlpha(color, value));
}

// Indexed by the value of StyleRole, so the names must stand in the enum's order. The assertion
// below checks the count alone: two swapped names would compile and style the wrong widgets. A new
// role after freeText also means moving the assertion to it.
constexpr const char *s_roleNames[] = {"card",      "sheet",       "outlinedButton", "textButton",     "chip",
                                       "snackBar",  "appBarTitle", "display",        "heading",        "title",
                                       "muted",     "icon",        "error",          "snackBarAction", "readable",
                                       "cardTitle", "rowTitle",    "freeText"};
static_assert(std::size(s_roleNames) == static_cast<size_t>(StyleRole::freeText) + 1);

// Kept outside the manager so that painting code can read them without a pointer to it. Until they
// are first set they hold the fallback palette and a scale of 1.
AppPalette s_currentPalette = AppPalette::fallback();
double s_currentTextScale = 1.0;

QLatin1String roleName(StyleRole role)
{
    return QLatin1String(s_roleNames[static_cast<size_t>(role)]);
}

// Gives, for example, QLabel[styleRole="muted"], an attribute selector that Qt compares with the
// widget's property.
QString roleSelector(const char *widget, StyleRole role)
{
    return QStringLiteral("%1[styleRole=\"%2\"]").arg(QLatin1String(widget), roleName(role));
}

} // namespace

// Qt matches such selectors when it styles a widget. A role changed on a widget already styled
// therefore shows after the next restyling, not by itself.
void setStyleRole(QWidget *widget, StyleRole role)
{
    widget->setProperty("styleRole", QString(roleName(role)));
}

const AppPalette &currentAppPalette()
{
    return s_currentPalette;
}

double currentTextScale()
{
    return s_currentTextScale;
}

// The text scale is applied here, so `logicalPixels` must be the unscaled size: 16 at a scale of
// 1.5 gives 16 * 1.5 * 0.75 = 18 points.
QFont fontOfSize(const QFont &base, double logicalPixels)
{
    QFont font = base;
    // Points at the 96 dpi the logical pixels are measured in, so half pixels survive.
    font.setPointSizeF(logicalPixels * s_currentTextScale * 0.75);
    return font;
}

// m_platformFont is taken before setTypography() first replaces the application font; reading it
// later would scale an already scaled font. A QApplication must exist by now, since apply() styles
// the whole application.
ThemeManager::ThemeManager(const AppPalette &initial, QObject *parent)
    : QObject(parent)
    , m_current(initial)
    , m_from(initial)
    , m_target(initial)
    , m_platformFont(QApplication::font())
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(transitionMilliseconds);
    // Each apply restyles every widget, so a step that changes nothing (the last frame has already
    // landed on the target when the animation finishes) is skipped.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // QVariantAnimation can also report a value while it is not running, which is no step of a
        // transition.
        if (m_animation->state() != QAbstractAnimation::Running)
            return;
        const AppPalette step = m_from.lerp(m_target, value.toDouble());
        if (step != m_current)
            apply(step);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_current != m_target)
            apply(m_target);
    });
    apply(initial);
}

ThemeManager::~ThemeManager() = default;

bool ThemeManager::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ThemeManager::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    motion::setReduced(reduceMotion);
    // stop() in the middle of a run does not emit finished, so the target has to be applied here;
    // otherwise the application would stay in a blend of two palettes.
    if (reduceMotion && isAnimating()) {
        m_animation->stop();
        apply(m_target);
    }
}

void ThemeManager::setPalette(const AppPalette &palette, bool animated)
{
    // Without the stop, start() would do nothing on a running animation, and the new transition
    // would go on from the old one's progress.
    m_animation->stop();
    m_target = palette;
    if (!animated || m_reduceMotion || palette == m_current) {
        apply(palette);
        return;
    }
    // Starts from the colours on screen: a second change halfway through a fade begins at the
    // blended step, not at either full palette.
    m_from = m_current;
    m_animation->start();
}

void ThemeManager::setTypography(const AppFontSpec &chosen, double scale, bool chinese)
{
    m_fontSpec = chosen;
    m_fontScale = AppTypography::normalizeFontScale(scale);
    s_currentTextScale = m_fontScale;
    // Scales from the platform font, not the font now set, so repeated calls do not add up.
    // Reapplying m_current rather than m_target afterwards leaves a running transition its course.
    QApplication::setFont(font(m_fontSpec, m_fontScale, m_platformFont, chinese));
    // Sizes in the sheet follow the scale.
    apply(m_current);
}

// The member and the global palette are set first, because the restyling and the signal can lead
// widgets to read currentAppPalette(). The signal goes last, when palette and sheet are both in
// place.
void ThemeManager::apply(const AppPalette &palette)
{
    m_current = palette;
    s_currentPalette = palette;
    QApplication::setPalette(toQPalette(palette));
    qApp->setStyleSheet(styleSheet(palette, m_fontScale));
    Q_EMIT paletteChanged();
}

QFont ThemeManager::font(const AppFontSpec &chosen, double scale, const QFont &platformFont, bool chinese)
{
    QFont result = platformFont;
    result.setFamilies(AppTypography::pinnedFamilies(chosen, platformFont.family(), chinese));
    if (platformFont.pointSizeF() > 0)
        result.setPointSizeF(platformFont.pointSizeF() * scale);
    else if (platformFont.pixelSize() > 0)
        result.setPixelSize(qRound(platformFont.pixelSize() * scale));
    return result;
}

QPalette ThemeManager::toQPalette(const AppPalette &p)
{
    // fromRgba() keeps the alpha, which QColor's QRgb constructor drops.
    const auto c = [](QRgb rgb) { return QColor::fromRgba(rgb); };
    QPalette palette;
    palette.setColor(QPalette::Window, c(p.pageBackground));
    palette.setColor(QPalette::WindowText, c(p.ink));
    palette.setColor(QPalette::Base, c(p.cardSurface));
    palette.setColor(QPalette::AlternateBase, c(p.sheetSurface));
    palette.setColor(QPalette::Text, c(p.ink));
    palette.setColor(QPalette::PlaceholderText, c(p.mutedInk));
    palette.setColor(QPalette::Button, c(p.cardSurface));
    palette.setColor(QPalette::ButtonText, c(p.ink));
    palette.setColor(QPalette::BrightText, c(p.onHighlight));
    palette.setColor(QPalette::Highlight, c(p.highlight));
    palette.setColor(QPalette::HighlightedText, c(p.onHighlight));
    palette.setColor(QPalette::Link, c(p.accent));
    palette.setColor(QPalette::LinkVisited, c(p.softAccent));
    // A light page inverts the tooltip, page colour on strong ink; a dark page gives it the sheet
    // colour instead. The QToolTip rule in styleSheet() makes the same choice, so change the two
    // together.
    palette.setColor(QPalette::ToolTipBase, c(p.isDark() ? p.sheetSurface : p.strongInk));
    palette.setColor(QPalette::ToolTipText, c(p.isDark() ? p.ink : p.pageBackground));
    palette.setColor(QPalette::Light, c(p.outlineSoft));
    palette.setColor(QPalette::Midlight, c(p.outlineSoft));
    palette.setColor(QPalette::Mid, c(p.outline));
    palette.setColor(QPalette::Dark, c(p.outline));
    palette.setColor(QPalette::Shadow, c(p.isDark() ? 0xFF000000 : p.outline));
    // setColor() without a group writes every group, so these overrides must follow the general
    // colours.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c(p.mutedInk));
    palette.setColor(QPalette::Disabled, QPalette::Text, c(p.mutedInk));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c(p.mutedInk));
    return palette;
}

QString ThemeManager::styleSheet(const AppPalette &p, double fontScale)
{
    // Rounds to whole pixels: 14 at a scale of 1.1 is 15.4 and becomes 15px. Paddings and radii
    // are written as plain numbers in the rules and do not follow the scale.
    const auto px = [fontScale](double size) { return QStringLiteral("%1px").arg(qRound(size * fontScale)); };
    const bool dark = p.isDark();
    QString sheet;
    // Rules are appended in order, and between selectors of equal weight the later one wins. A
    // selector with a role outweighs the bare widget type, so a role rule overrides the plain one
    // wherever it stands.
    const auto rule = [&sheet](const QString &selector, const QString &body) {
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };
    const auto role = [](const char *widget, StyleRole r) { return roleSelector(widget, r); };

    rule(QStringLiteral("QMainWindow, QDialog"),
         QStringLiteral("background-color: %1; color: %2;").arg(css(p.pageBackground), css(p.ink)));
    rule(QStringLiteral("QLabel"), QStringLiteral("color: %1; background: transparent;").arg(css(p.ink)));
    rule(QStringLiteral("QToolTip"),
         QStringLiteral("background-color: %1; color: %2; border: none; padding: 4px;")
             .arg(css(dark ? p.sheetSurface : p.strongInk), css(dark ? p.ink : p.pageBackground)));

    // Text styles.
    rule(role("QLabel", StyleRole::display), QStringLiteral("color: %1; font-size: %2;").arg(css(p.strongInk), px(32)));
    rule(role("QLabel", StyleRole::heading),
         QStringLiteral("color: %1; font-size: %2;").arg(css(p.headingInk), px(24)));
    rule(role("QLabel", StyleRole::title),
         QStringLiteral("color: %1; font-size: %2; font-weight: 600;").arg(css(p.headingInk), px(18)));
    rule(role("QLabel", StyleRole::muted), QStringLiteral("color: %1; font-size: %2;").arg(css(p.mutedInk), px(12)));
    rule(role("QLabel", StyleRole::appBarTitle),
         QStringLiteral("color: %1; font-size: %2; font-weight: 600;").arg(css(p.ink), px(20)));
    rule(role("QLabel", StyleRole::icon), QStringLiteral("color: %1;").arg(css(p.accent)));
    rule(role("QLabel", StyleRole::cardTitle),
         QStringLiteral("color: %1; font-size: %2; font-weight: 500;").arg(css(p.ink), px(16)));
    rule(role("QLabel", StyleRole::rowTitle),
         QStringLiteral("color: %1; font-size: %2; font-weight: 600;").arg(css(p.ink), px(14)));

    // Surfaces.
    rule(role("QFrame", StyleRole::card),
         QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: 16px;")
             .arg(css(p.cardSurface), alpha(p.outline, 0.55)));
    rule(role("QFrame", StyleRole::card) + QStringLiteral(" QLabel"), QStringLiteral("border: none;"));
    rule(role("QFrame", StyleRole::sheet), QStringLiteral("background-color: %1;").arg(css(p.sheetSurface)));
    // On a dark page the bar has the sheet colour: an outline keeps it apart from a sheet under it.
    rule(role("QFrame", StyleRole::snackBar),
         QStringLiteral("background-color: %1; border-radius: 8px; border: 1px solid %2;")
             .arg(css(dark ? p.sheetSurface : p.strongInk), css(dark ? p.outline : p.strongInk)));
    // This selector outweighs the plain QLabel rule, which would paint the message in the page's
    // ink on the inverted surface.
    rule(role("QFrame", StyleRole::snackBar) + QStringLiteral(" QLabel"),
         QStringLiteral("color: %1;").arg(css(dark ? p.ink : p.pageBackground)));
    // 4 and 5 are the values of QFrame::HLine and QFrame::VLine; the background draws the line, as
    // the border is off.
    rule(QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]"),
         QStringLiteral("color: %1; background-color: %1; border: none; max-height: 1px;").arg(css(p.outline)));

    // Buttons: filled by default, outlined, text and chip forms by role.
    rule(QStringLiteral("QPushButton"),
         QStringLiteral("background-color: %1; color: %2; border: none; border-radius: 10px; padding: 7px 18px;")
             .arg(css(p.highlight), css(p.onHighlight)));
    rule(QStringLiteral("QPushButton:pressed"),
         QStringLiteral("background-color: %1;").arg(css(colors::lerp(p.highlight, p.ink, 0.12))));
    rule(QStringLiteral("QPushButton:disabled"),
         QStringLiteral("background-color: %1; color: %2;").arg(alpha(p.ink, 0.12), alpha(p.ink, 0.38)));
    // States what differs from the plain button; corner radius and padding still come from the
    // QPushButton rule.
    rule(role("QPushButton", StyleRole::outlinedButton),
         QStringLiteral("background-color: transparent; color: %1; border: 1px solid %2;")
             .arg(css(p.ink), alpha(p.accent, 0.7)));
    rule(role("QPushButton", StyleRole::textButton) + QStringLiteral(", QPushButton:flat"),
         QStringLiteral("background-color: transparent; color: %1; border: none;").arg(css(p.accent)));
    rule(role("QPushButton", StyleRole::chip),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 5px 12px;")
             .arg(css(p.cardSurface), css(p.ink), alpha(p.outline, 0.55)));
    rule(role("QPushButton", StyleRole::chip) + QStringLiteral(":checked"),
         QStringLiteral("background-color: %1;").arg(alpha(p.highlightSoft, 0.82)));
    rule(QStringLiteral("QToolButton"),
         QStringLiteral("background-color: transparent; color: %1; border: none;").arg(css(p.accent)));
    // Focus shows as the navigator's ring around the control (FocusRing), for the keyboard only:
    // not the style's dotted frame around a button's or a check box's text as well.
    rule(QStringLiteral("QAbstractButton"), QStringLiteral("outline: none;"));

    // Inputs.
    rule(QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px 8px; "
                        "selection-background-color: %4; selection-color: %5;")
             .arg(css(p.cardSurface), css(p.ink), css(p.outline), css(p.highlight), css(p.onHighlight)));
    rule(QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus"),
         QStringLiteral("border-color: %1;").arg(css(p.accent)));
    rule(role("QPlainTextEdit", StyleRole::freeText) + QStringLiteral(", ") + role("QLineEdit", StyleRole::freeText),
         QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: 12px; padding: 10px 12px; "
                        "font-size: %3;")
             .arg(alpha(p.cardSurface, 0.92), alpha(p.outline, 0.55), px(15)));
    // Needed besides the general :focus rule: the role rule above has the same weight and comes
    // later, so its border would hide the focus colour. Role and :focus together outweigh both.
    rule(role("QPlainTextEdit", StyleRole::freeText) + QStringLiteral(":focus, ")
             + role("QLineEdit", StyleRole::freeText) + QStringLiteral(":focus"),
         QStringLiteral("border-color: %1;").arg(alpha(p.softAccent, 0.85)));
    rule(role("QTextEdit", StyleRole::readable),
         QStringLiteral("background-color: transparent; border: none; padding: 0px; selection-background-color: %1; "
                        "selection-color: %2;")
             .arg(css(p.highlightMedium), css(p.ink)));
    // A check box is drawn as a switch: the thumb in the accent when on, the outline when off.
    rule(QStringLiteral("QCheckBox"), QStringLiteral("color: %1; spacing: 8px;").arg(css(p.ink)));
    rule(QStringLiteral("QCheckBox::indicator"),
         QStringLiteral("width: 30px; height: 16px; border-radius: 8px; border: 2px solid %1; background-color: %2;")
             .arg(css(p.outline), css(p.cardSurface)));
    rule(QStringLiteral("QCheckBox::indicator:checked"),
         QStringLiteral("border-color: %1; background-color: %1;").arg(css(p.accent)));

    // Menus and lists.
    rule(QStringLiteral("QMenu"),
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; font-size: %4; padding: 4px;")
             .arg(css(p.sheetSurface), css(p.ink), css(p.outlineSoft), px(16)));
    rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 6px 20px; background: transparent;"));
    rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background-color: %1;").arg(css(p.highlightSoft)));
    rule(QStringLiteral("QMenu::separator"), QStringLiteral("height: 1px; background: %1;").arg(css(p.outline)));
    rule(QStringLiteral("QListView, QTreeView"),
         QStringLiteral("background-color: transparent; color: %1; border: none;").arg(css(p.ink)));
    // A vertical bar takes its thickness from the width, a horizontal one from the height, so both
    // are set.
    rule(QStringLiteral("QScrollBar:vertical, QScrollBar:horizontal"),
         QStringLiteral("background: transparent; border: none; width: 8px; height: 8px;"));
    // The minimum lengths keep the handle large enough to grab when the content is very long.
    rule(QStringLiteral("QScrollBar::handle"),
         QStringLiteral("background-color: %1; border-radius: 4px; min-height: 24px; min-width: 24px;")
             .arg(css(p.outline)));
    // Zero size takes away the arrow buttons at the ends of the bar.
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"), QStringLiteral("width: 0; height: 0;"));
    // The colour comes from appErrorColor and not from `p`, so it takes no part in a palette
    // transition.
    rule(role("QLabel", StyleRole::error), QStringLiteral("color: %1;").arg(css(appErrorColor)));
    // On the inverted snack bar surface: a light wash of the highlight on a light page, the
    // highlight itself on a dark one.
    rule(role("QPushButton", StyleRole::snackBarAction),
         QStringLiteral("background-color: transparent; color: %1; border: none; padding: 6px 8px; font-weight: 600;")
             .arg(css(dark ? p.highlight : p.highlightSoft)));
    return sheet;
}

} // namespace vellora
