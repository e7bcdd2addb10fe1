#include "support/layout_check.h"

#include "ui/clamped_label.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBoundaryFinder>

#include <QToolButton>
#include <algorithm>

namespace vellora::test {

namespace {

constexpr QChar kEllipsis(0x2026);

QString describe(const QWidget *widget, const QString &text)
{
    const QString name = widget->objectName().isEmpty() ? QStringLiteral("(no name)") : widget->objectName();
    QString shown = text;
    shown.replace(u'\n', u' ');
    if (shown.size() > 60)
        shown = shown.left(60) + kEllipsis;
    return QStringLiteral("%1 (%2) \"%3\"").arg(name, QString::fromLatin1(widget->metaObject()->className()), shown);
}

// A button's text as drawn: "&" marks a mnemonic, "&&" is one ampersand.
QString drawnButtonText(QString text)
{
    text.replace(QStringLiteral("&&"), QString(QChar(0x1)));
    text.remove(u'&');
    text.replace(QChar(0x1), u'&');
    return text;
}

// The widest piece of `text` between two places a line may break.
int widestUnbreakable(const QString &text, const QFontMetrics &metrics)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int widest = 0;
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
        widest = std::max(widest, metrics.horizontalAdvance(text.mid(from, at - from).trimmed()));
        from = at;
    }
    return widest;
}

// Design may put a widget on a fixed number of lines cut with "…": allowed by its own name or that
// of a widget it sits in (a row whose title is cut).
bool mayElide(const QWidget &widget, const LayoutCheckOptions &options)
{
    for (const QWidget *at = &widget; at; at = at->parentWidget()) {
        if (!at->objectName().isEmpty() && options.mayElide.contains(at->objectName()))
            return true;
    }
    return false;
}

// The label shows its text shortened by the code that set it: it ends in "…" where the full text,
// kept as its tool tip or accessible name, goes on.
bool shortenedByCode(const QLabel &label)
{
    const QString text = label.text().trimmed();
    if (!text.endsWith(kEllipsis))
        return false;
    const QString kept = text.chopped(1).trimmed();
    for (const QString &full : {label.toolTip(), label.accessibleName()}) {
        if (full.size() > text.size() && full.startsWith(kept))
            return true;
    }
    return false;
}

void checkLabel(const QLabel &label, const LayoutCheckOptions &options, QStringList &cut)
{
    const QString text = label.text();
    if (text.trimmed().isEmpty() || !label.pixmap().isNull())
        return;
    const QString who = describe(&label, text);
    // A label that shortens its own text is as wide as the layout lets it be: the "…" is the cut.
    if (shortenedByCode(label)) {
        if (!mayElide(label, options))
            cut.append(who + QStringLiteral(": shortened with \u2026"));
        return;
    }
    if (label.wordWrap()) {
        const int widest = label.minimumSizeHint().width();
        if (widest > label.width())
            cut.append(
                QStringLiteral("%1: a word needs %2 px, the line has %3").arg(who).arg(widest).arg(label.width()));
        const int tall = label.heightForWidth(label.width());
        if (tall > label.height())
            cut.append(QStringLiteral("%1: its lines need %2 px, it has %3").arg(who).arg(tall).arg(label.height()));
    } else {
        const QSize needed = label.sizeHint();
        if (needed.width() > label.width())
            cut.append(QStringLiteral("%1: needs %2 px wide, has %3").arg(who).arg(needed.width()).arg(label.width()));
        if (needed.height() > label.height())
            cut.append(
                QStringLiteral("%1: needs %2 px tall, has %3").arg(who).arg(needed.height()).arg(label.height()));
    }
}

void checkClampedLabel(const ClampedLabel &label, const LayoutCheckOptions &options, QStringList &cut)
{
    if (label.text().trimmed().isEmpty())
        return;
    const QString who = describe(&label, label.text());
    const int tall = label.heightForWidth(label.width());
    if (tall > label.height())
        cut.append(QStringLiteral("%1: its lines need %2 px, it has %3").arg(who).arg(tall).arg(label.height()));
    if (label.isElided() && !mayElide(label, options))
        cut.append(who + QStringLiteral(": shortened with \u2026"));
}

void checkButton(const QAbstractButton &button, QStringList &cut)
{
    const QString text = drawnButtonText(button.text());
    if (text.trimmed().isEmpty())
        return;
    const QString who = describe(&button, text);
    const QFontMetrics metrics = button.fontMetrics();
    int needed = 0;
    int has = 0;
    if (const auto *push = qobject_cast<const QPushButton *>(&button)) {
        // The button clips what it paints; its size hint would also hold the style's least button
        // width, which is no cut.
        needed = metrics.horizontalAdvance(text) + (push->icon().isNull() ? 0 : push->iconSize().width() + 4);
        has = push->width();
    } else if (qobject_cast<const QCheckBox *>(&button) || qobject_cast<const QRadioButton *>(&button)) {
        needed = button.sizeHint().width();
        has = button.width();
    } else if (const auto *tool = qobject_cast<const QToolButton *>(&button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        needed = button.sizeHint().width();
        has = button.width();
    } else if (button.hasHeightForWidth()) {
        // A button that paints its own text over as many lines as its height allows.
        const int tall = button.heightForWidth(button.width());
        if (tall > button.height())
            cut.append(QStringLiteral("%1: its lines need %2 px, it has %3").arg(who).arg(tall).arg(button.height()));
        needed = widestUnbreakable(text, metrics);
        has = button.contentsRect().width();
    } else {
        // A button that paints its own text on one line: the text against its box.
        needed = metrics.horizontalAdvance(text);
        has = button.contentsRect().width();
    }
    if (needed > has)
        cut.append(QStringLiteral("%1: its text needs %2 px, it has %3").arg(who).arg(needed).arg(has));
}

bool isScrollViewport(const QWidget *widget)
{
    const auto *area = widget ? qobject_cast<const QAbstractScrollArea *>(widget->parentWidget()) : nullptr;
    return area && area->viewport() == widget;
}

// A widget that reaches out of its parent is cut there (a scrolling viewport only hides what is
// scrolled away); the window is every widget's last parent.
void checkPlace(const QWidget &widget, QStringList &cut)
{
    const QWidget *parent = widget.parentWidget();
    if (!parent || isScrollViewport(parent) || widget.size().isEmpty())
        return;
    // Wholly outside, it draws nothing (a row parked while a copy of it is dragged).
    if (parent->rect().contains(widget.geometry()) || !parent->rect().intersects(widget.geometry()))
        return;
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        text = drawnButtonText(button->text());
    else if (const auto *clamped = qobject_cast<const ClampedLabel *>(&widget))
        text = clamped->text();
    const QRect place = widget.geometry();
    cut.append(
        QStringLiteral("%1: at %2,%3 %4\u00d7%5 reaches outside %6 (%7\u00d7%8)")
            .arg(describe(&widget, text))
            .arg(place.x())
            .arg(place.y())
            .arg(place.width())
            .arg(place.height())
            .arg(parent->isWindow() ? QStringLiteral("the window") : describe(parent, QString()).section(u' ', 0, 1))
            .arg(parent->width())
            .arg(parent->height()));
}

} // namespace

QStringList cutWidgets(const QWidget &window, const LayoutCheckOptions &options)
{
    QStringList cut;
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (widget->window() != &window || !widget->isVisibleTo(&window))
            continue;
        checkPlace(*widget, cut);
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            checkLabel(*label, options, cut);
        else if (const auto *clamped = qobject_cast<const ClampedLabel *>(widget))
            checkClampedLabel(*clamped, options, cut);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget);
                 button && !mayElide(*button, options))
            checkButton(*button, cut);
    }
    return cut;
}

} // namespace vellora::test
