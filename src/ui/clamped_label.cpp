/*
 * Wraps plain text by hand and paints the resulting lines. Height, painting and the elision test
 * all go through layoutFor, which lays the text out afresh for a given width, so they agree as
 * long as the width is the same. The tool tip depends on that result, and is therefore refreshed
 * whenever the text, the line limit, the font, the style or the size changes.
 */
#include "ui/clamped_label.h"

#include "ui/tool_tips.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace vellora {

ClampedLabel::ClampedLabel(const QString &text, int maximumLines, QWidget *parent)
    : QWidget(parent)
    , m_maximumLines(std::max(maximumLines, 1))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void ClampedLabel::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    refreshToolTip();
    updateGeometry();
    update();
}

void ClampedLabel::setMaximumLines(int lines)
{
    m_maximumLines = std::max(lines, 1);
    refreshToolTip();
    updateGeometry();
    update();
}

ClampedLabel::Lines ClampedLabel::layoutFor(int width) const
{
    Lines result;
    if (m_text.isEmpty() || width <= 0)
        return result;
    // Line breaks in the text wrap like blanks: the label is a run of words.
    QString flat = m_text;
    // One character is swapped for one, so the length stays the same.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font());
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = result.lines.size() + 1 == m_maximumLines;
        const int end = line.textStart() + line.textLength();
        // The last permitted line is cut only if text remains after it. With a limit of 2 and 50
        // characters, a second line covering 20 to 39 ends at 40, so everything from 20 on is
        // elided to the width; had it ended at 50, it would be kept whole.
        if (last && end < flat.size()) {
            result.lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            result.elided = true;
            break;
        }
        result.lines.append(flat.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return result;
}

bool ClampedLabel::isElided() const
{
    return layoutFor(width()).elided;
}

int ClampedLabel::heightForWidth(int width) const
{
    // An empty text still takes the height of one line.
    const qsizetype lines = std::max<qsizetype>(layoutFor(width).lines.size(), 1);
    return static_cast<int>(lines) * fontMetrics().lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    // The text's width on a single line, up to 400 px; a 1000 px text hints 400 px and the height
    // it wraps to there.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 400);
    return {std::max(width, 1), heightForWidth(std::max(width, 1))};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("W…")), fontMetrics().lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const Lines lines = layoutFor(width());
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString &line : lines.lines) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += step;
    }
}

void ClampedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        refreshToolTip();
    }
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can start or end the cut, and the tool tip exists only while the text is cut.
    refreshToolTip();
}

void ClampedLabel::refreshToolTip()
{
    setPlainToolTip(this, isElided() ? m_text : QString());
}

} // namespace vellora
