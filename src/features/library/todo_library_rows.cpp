/*
 * Draws the entries of the template picker: a card with a title and a tag line, and a checkable
 * button for the rail. TemplateRowCard::setContent() hands its strings to two ElidedLabels, which
 * keep the full text and cut it again when their width or font changes. A click or Space leaves
 * the card as the activated signal, while the trailing button handles its own presses. Painted
 * parts read the current palette each time, but the card's labels carry literal colours in style
 * sheets, which applyColors() rewrites on a palette change.
 */
#include "features/library/todo_library_rows.h"

#include "core/palette.h"
#include "core/text.h"
#include "ui/icon_button.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace vellora {

namespace {

// The empty completion ring in front of an entry's title: nothing is done yet.
class EmptyRing final : public QWidget
{
public:
    explicit EmptyRing(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
        // Presses on the ring land on the card, so it is part of the card's click area.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(currentAppPalette().outline), 2.0));
        // The 2-wide pen is centred on the path, so this inset puts the stroke 1 to 3 pixels from
        // the edge and nothing is clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }
};

QString cssColor(QRgb color)
{
    // Alpha is written as a fraction with three decimals: 148 gives 148 / 255 = 0.580.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(color))
        .arg(qGreen(color))
        .arg(qBlue(color))
        .arg(qAlpha(color) / 255.0, 0, 'f', 3);
}

} // namespace

QString subtaskTagText(bool chinese, qsizetype subtaskCount)
{
    if (subtaskCount < 1)
        return {};
    return zhEn(chinese, u"子项 ", u"Subtasks ") + QStringLiteral("0/%1").arg(subtaskCount);
}

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // Without this, QLabel's format detection could render a title containing tags as rich text.
    setTextFormat(Qt::PlainText);
    // Under the Ignored policy a layout disregards the hinted width, so a long text cannot force
    // the card wider; refresh() cuts it to whatever width is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    // m_text is the uncut string; QLabel's own text() holds only the form on display.
    m_text = text;
    setAccessibleName(text);
    refresh();
    // The size hint depends on m_text, which can change even when the cut form stays the same, so
    // the layout is told here.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

// Measures m_text, not the displayed text: a hint taken from a cut text would keep the label
// narrow after its first cut.
QSize ElidedLabel::sizeHint() const
{
    // Rounded up: the whole pixels of horizontalAdvance can fall short of the text's real width,
    // and the label then cuts a text it was sized for.
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(m_text)), fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Another font or style changes the glyph widths, so the cut has to be made again although the
    // width is unchanged.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refresh();
}

void ElidedLabel::refresh()
{
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    if (shown != text())
        setText(shown);
    // Only a cut text needs its whole form on hover.
    setPlainToolTip(this, shown == m_text ? QString() : m_text);
}

// The card becomes the parent of the trailing button, which must not be null. The tag line stays
// hidden until setContent() brings tags.
TemplateRowCard::TemplateRowCard(IconButton *trailing, QWidget *parent)
    : QFrame(parent)
    , m_title(new ElidedLabel(this))
    , m_subtitle(new ElidedLabel(this))
    , m_trailing(trailing)
{
    setStyleRole(this, StyleRole::card);
    setFocusPolicy(Qt::StrongFocus);
    pressLikeAButton(this);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QString());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 6, 10);
    row->setSpacing(12);
    row->addWidget(new EmptyRing(this), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    QFont titleFont = fontOfSize(font(), 15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle->setFont(fontOfSize(font(), 11));
    m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the text column all the width that the ring and the button leave.
    row->addLayout(texts, 1);

    m_trailing->setParent(this);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    applyColors();
}

// Title "Plan" with tags "A" and "B" shows "A · B" below it and reads as "Plan, A · B". Without
// tags the second line is hidden and the accessible name is the title alone.
void TemplateRowCard::setContent(const QString &title, const QStringList &tags)
{
    m_title->setFullText(title);
    const QString subtitle = tags.join(QStringLiteral(" · "));
    m_subtitle->setFullText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
}

QString TemplateRowCard::title() const
{
    return m_title->fullText();
}

QString TemplateRowCard::subtitle() const
{
    // isVisibleTo() ignores whether the card itself is on screen, so the answer is also right
    // before the card is shown.
    return m_subtitle->isVisibleTo(this) ? m_subtitle->fullText() : QString();
}

void TemplateRowCard::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, so the later left
    // release is not a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TemplateRowCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the card; dragging off it before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Reset before the signal goes out, so a slot that calls back into the card finds no press
    // pending.
    m_pressed = false;
    event->accept();
    if (click)
        Q_EMIT activated();
}

void TemplateRowCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        event->accept();
        Q_EMIT activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TemplateRowCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    // The labels have explicit sizes and weight, so they are built again from the card's new font
    // with the constructor's values, 15 and 11. Setting them makes each label cut its text again.
    if (event->type() == QEvent::FontChange) {
        QFont titleFont = fontOfSize(font(), 15);
        titleFont.setWeight(QFont::DemiBold);
        m_title->setFont(titleFont);
        m_subtitle->setFont(fontOfSize(font(), 11));
    }
}

void TemplateRowCard::applyColors()
{
    // The tag line is the ink at 58 %: the application's label rule would give the full ink.
    const AppPalette &palette = currentAppPalette();
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(palette.ink)));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors::withAlpha(palette.ink, 0.58))));
}

ProfessionRailButton::ProfessionRailButton(const QString &name, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(name);
    setCheckable(true);
    // Qt does not uncheck the sibling buttons, so keeping a single one checked is up to their
    // owner.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Hover repaints the button when the pointer enters or leaves, which paintEvent() needs
    // because it reads underMouse().
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

QFont ProfessionRailButton::nameFont() const
{
    QFont name = fontOfSize(font(), 14);
    if (isChecked())
        name.setWeight(QFont::DemiBold);
    return name;
}

// The 12 stands for the 6-pixel side margins in paintEvent(), and 10000 is just ample room for
// wrapping. At width 88 the text gets 76 pixels; a text 17 high gives max(44, 37) = 44, one 38
// high gives 58.
int ProfessionRailButton::heightForWidth(int width) const
{
    QFont bold = fontOfSize(font(), 14);
    bold.setWeight(QFont::DemiBold);
    // Measured in the semibold form, so selecting a profession never changes the rail's height.
    const QRect bounds =
        QFontMetrics(bold).boundingRect(QRect(0, 0, width - 12, 10000), Qt::AlignHCenter | Qt::TextWordWrap, text());
    return std::max(44, bounds.height() + 20);
}

QSize ProfessionRailButton::sizeHint() const
{
    return {railWidth, heightForWidth(railWidth)};
}

QSize ProfessionRailButton::minimumSizeHint() const
{
    // Equal to the size hint, so a layout cannot squeeze the button until its name is clipped.
    return sizeHint();
}

void ProfessionRailButton::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -2);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(palette.highlightSoft));
        painter.drawRoundedRect(box, 10, 10);
    } else if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colors::withAlpha(palette.highlightSoft, 0.4)));
        painter.drawRoundedRect(box, 10, 10);
    }
    // Drawn after the fill and on the same box, so focus stays visible on a checked or hovered
    // button.
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(palette.accent), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 10, 10);
    }
    painter.setFont(nameFont());
    painter.setPen(QColor::fromRgba(isChecked() ? palette.strongInk : palette.ink));
    // Margins and word wrap must match heightForWidth(), or the text could break into more lines
    // than were measured.
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
}

void ProfessionRailButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace vellora
