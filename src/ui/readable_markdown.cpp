/*
 * Turns markdown into a formatted QTextDocument and shows it in a read-only view sized to its
 * content. ReadableMarkdownText::rebuild() parses the text into blocks and hands them to a
 * short-lived DocumentBuilder, which writes them with one cursor; MarkdownTextView then paints the
 * code boxes and lets QTextEdit draw the text over them. Fonts, colours and the language of the
 * empty notice are fixed when the document is built, so a change to them needs another rebuild().
 * The widget reports its height through heightForWidth() and calls updateGeometry() when that
 * height may have changed.
 */
#include "ui/readable_markdown.h"

#include "core/text.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <cmath>

namespace vellora {

namespace {

constexpr double s_codeRadius = 12;

template<typename Block>
bool is(const MarkdownBlock &block)
{
    return std::holds_alternative<Block>(block);
}

bool isList(const MarkdownBlock &block)
{
    return is<MarkdownBulletListBlock>(block) || is<MarkdownOrderedListBlock>(block);
}

// The space between two consecutive blocks.
int gapBetween(const MarkdownBlock &above, const MarkdownBlock &below)
{
    // Headings are tested first, so a heading next to a code block gets 10, not 12.
    if (is<MarkdownHeadingBlock>(above) || is<MarkdownHeadingBlock>(below))
        return 10;
    if (is<MarkdownCodeBlock>(above) || is<MarkdownCodeBlock>(below))
        return 12;
    return 8;
}

double headingPixels(int level)
{
    // Level 4 and deeper, like any value outside 1 to 3, share the default size.
    switch (level) {
    case 1:
        return 20;
    case 2:
        return 18;
    case 3:
        return 16.5;
    default:
        return 15.5;
    }
}

// Line breaks inside a block stay inside it (a new paragraph would lose the block's format).
QString withLineSeparators(QString text)
{
    text.replace(u'\n', QChar(QChar::LineSeparator));
    return text;
}

QStringList monospaceFamilies()
{
    return {QStringLiteral("monospace"), QStringLiteral("Noto Sans Mono CJK SC")};
}

double pointsOf(const QFont &font)
{
    // pointSizeF() is -1 for a font whose size was set in pixels; QFontInfo then gives the size in
    // points that is really used.
    return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
}

// Builds the document from the blocks, one QTextCursor step at a time.
class DocumentBuilder
{
public:
    // The document must be empty: the cursor starts in its single blank block, which the first
    // startBlock() takes over. The palette is held by reference and has to outlive the builder.
    DocumentBuilder(QTextDocument *document, const QFont &base, QRgb baseColor, const AppPalette &palette,
                    QString emptyText)
        : m_document(document)
        , m_cursor(document)
        , m_palette(palette)
        , m_emptyText(std::move(emptyText))
    {
        m_base.setFont(base);
        m_base.setForeground(QColor::fromRgba(baseColor));
        m_basePoints = pointsOf(base);
    }

    void build(const QList<MarkdownBlock> &blocks)
    {
        if (blocks.isEmpty()) {
            startBlock(QTextBlockFormat());
            m_cursor.insertText(m_emptyText, m_base);
            return;
        }
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            int gap = 0;
            if (i > 0) {
                // A paragraph after a list gets 8 + 4 = 12: the layout uses the larger of the two
                // neighbouring margins, so without the extra 4 the row's bottom margin would
                // vanish into the gap.
                gap = gapBetween(blocks[i - 1], blocks[i]);
                // A list row keeps its 4 below; the margins of neighbouring blocks do not add up.
                if (isList(blocks[i - 1]))
                    gap += 4;
            }
            // The block's type picks the add() overload, so a new alternative in MarkdownBlock
            // does not compile until it has one.
            std::visit([this, gap](const auto &block) { add(block, gap); }, blocks[i]);
        }
        // A frame always has an empty block after it: make it take no room.
        if (m_freshBlock)
            collapse(m_cursor);
    }

private:
    void add(const MarkdownHeadingBlock &block, int gap)
    {
        QTextBlockFormat format;
        format.setTopMargin(gap);
        format.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        startBlock(format);
        QTextCharFormat heading = m_base;
        // Copies only the properties set on this font and leaves the rest as in m_base. The weight
        // comes afterwards so that the font cannot overwrite it.
        heading.setFont(fontOfSize(m_base.font(), headingPixels(block.level)),
                        QTextCharFormat::FontPropertiesSpecifiedOnly);
        heading.setFontWeight(600);
        heading.setForeground(QColor::fromRgba(m_palette.headingInk));
        addRunning(block.text, heading);
    }

    void add(const MarkdownParagraphBlock &block, int gap)
    {
        QTextBlockFormat format;
        format.setTopMargin(gap);
        startBlock(format);
        addRunning(block.text, m_base);
    }

    void add(const MarkdownBulletListBlock &block, int gap)
    {
        QTextCharFormat bullet = m_base;
        bullet.setFontWeight(700);
        bullet.setForeground(QColor::fromRgba(m_palette.softAccent));
        // Measured with the bold font the bullet is drawn in, plus 8 of space: a bullet 6 wide
        // makes a box of 14.
        const double box = QFontMetricsF(bullet.font()).horizontalAdvance(QStringLiteral("•")) + 8;
        for (qsizetype i = 0; i < block.items.size(); ++i) {
            // Only the first row carries the gap to the block above; later rows are kept apart by
            // the bottom margin of 4.
            startBlock(rowFormat(i == 0 ? gap : 0, 0, box));
            m_cursor.insertText(QStringLiteral("•"), bullet);
            // The tab leads to the stop set in rowFormat(), so the text's start does not depend on
            // the marker's own width.
            m_cursor.insertText(QStringLiteral("\t"), m_base);
            addRunning(block.items[i], m_base);
        }
    }

    void add(const MarkdownOrderedListBlock &block, int gap)
    {
        QTextCharFormat marker = m_base;
        marker.setFontWeight(600);
        marker.setForeground(QColor::fromRgba(m_palette.softAccent));
        for (qsizetype i = 0; i < block.items.size(); ++i) {
            const MarkdownOrderedListItem &item = block.items[i];
            const qsizetype length = trimText(item.marker).size();
            // Longer markers get a wider box: "1." has two characters and takes 28, "10." takes 7
            // * 3 + 18 = 39.
            const double box = length <= 2 ? 28 : 7.0 * length + 18;
            const qsizetype dots = item.marker.count(u'.');
            // Each dot beyond the first indents by 12, so "1.2." with two dots sits 12 further in
            // than "1.".
            const double indent = dots > 1 ? (dots - 1) * 12.0 : 0;
            startBlock(rowFormat(i == 0 ? gap : 0, indent, box));
            m_cursor.insertText(item.marker, marker);
            m_cursor.insertText(QStringLiteral("\t"), m_base);
            addRunning(item.text, m_base);
        }
    }

    void add(const MarkdownCodeBlock &block, int gap)
    {
        QTextFrameFormat frame;
        frame.setTopMargin(gap);
        frame.setBorder(0);
        frame.setPadding(12);
        frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        if (m_freshBlock && m_document->blockCount() == 1)
            collapse(m_cursor); // the document's first block, left empty above the frame
        m_cursor.insertFrame(frame);
        // insertFrame() moves the cursor into the new frame's own empty block, which the label, or
        // the code when there is no label, fills next.
        m_freshBlock = true;

        // A missing language and one of nothing but spaces both mean no label.
        const QString language = block.language ? trimText(*block.language) : QString();
        if (!language.isEmpty()) {
            QTextBlockFormat labelFormat;
            labelFormat.setBottomMargin(6);
            startBlock(labelFormat);
            QTextCharFormat label = m_base;
            label.setFont(fontOfSize(m_base.font(), 12), QTextCharFormat::FontPropertiesSpecifiedOnly);
            label.setFontWeight(600);
            label.setForeground(QColor::fromRgba(m_palette.mutedInk));
            m_cursor.insertText(language, label);
        }
        QTextBlockFormat codeFormat;
        codeFormat.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
        startBlock(codeFormat);
        QTextCharFormat code = m_base;
        QFont codeFont = fontOfSize(m_base.font(), 13.5);
        codeFont.setFamilies(monospaceFamilies());
        codeFont.setStyleHint(QFont::Monospace);
        codeFont.setWeight(QFont::Normal);
        // Without the "specified only" mode this copies the whole font, so nothing of the base
        // font remains beyond what fontOfSize() carried over.
        code.setFont(codeFont);
        code.setForeground(QColor::fromRgba(m_palette.strongInk));
        m_cursor.insertText(withLineSeparators(block.code), code);

        // Back out into the root frame, onto the empty block that follows the frame.
        m_cursor = m_document->rootFrame()->lastCursorPosition();
        // The next block reuses that empty one instead of leaving a blank line; if none follows,
        // build() collapses it.
        m_freshBlock = true;
    }

    QTextBlockFormat rowFormat(int gap, double indent, double box) const
    {
        QTextBlockFormat format;
        format.setTopMargin(gap);
        format.setBottomMargin(4);
        // The marker hangs in its box; wrapped lines start where the text does.
        format.setLeftMargin(indent + box);
        // Pulls the first line back by the box. With an indent of 12 and a box of 46, wrapped
        // lines start at 58 and the marker at 12.
        format.setTextIndent(-box);
        format.setTabPositions({QTextOption::Tab(indent + box, QTextOption::LeftTab)});
        return format;
    }

    // Call this before inserting a block's text. It formats the empty block the cursor already
    // stands in, if there is one, and otherwise opens a new one; always inserting would leave a
    // blank line at the top of the document and of each frame.
    void startBlock(const QTextBlockFormat &format)
    {
        if (m_freshBlock) {
            m_cursor.setBlockFormat(format);
            m_freshBlock = false;
        } else {
            m_cursor.insertBlock(format);
        }
    }

    static void collapse(QTextCursor &cursor)
    {
        QTextBlockFormat format;
        // An empty block still takes up a line sized by its character format, hence both the zero
        // line height and the tiny font.
        format.setLineHeight(0, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(format);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        cursor.setBlockCharFormat(tiny);
    }

    // Running text with its bold, code and link runs.
    void addRunning(const QString &text, const QTextCharFormat &base)
    {
        // Each run starts again from the base format, so the look of one run does not leak into
        // the next.
        for (const MarkdownInlineRun &run : parseMarkdownInline(text)) {
            QTextCharFormat format = base;
            switch (run.kind) {
            case MarkdownInlineRun::Kind::plain:
                break;
            case MarkdownInlineRun::Kind::bold:
                format.setFontWeight(600);
                break;
            case MarkdownInlineRun::Kind::code: {
                // Starts from the surrounding format, so code inside a heading keeps properties
                // such as its weight.
                QFont font = base.font();
                font.setFamilies(monospaceFamilies());
                font.setStyleHint(QFont::Monospace);
                // Based on the body size even inside a heading. At 12 points and a text scale of 1
                // this gives 12 - 0.375 = 11.625. The lower bound is there because setPointSizeF()
                // needs a size above zero.
                font.setPointSizeF(std::max(1.0, m_basePoints - 0.5 * 0.75 * currentTextScale()));
                format.setFont(font);
                format.setBackground(QColor::fromRgba(m_palette.cardSurface));
                format.setForeground(QColor::fromRgba(m_palette.strongInk));
                break;
            }
            case MarkdownInlineRun::Kind::link:
                // Only the look of a link is set: the document gets no anchor or target for it.
                format.setFontUnderline(true);
                format.setForeground(QColor::fromRgba(m_palette.accent));
                break;
            }
            m_cursor.insertText(withLineSeparators(run.text), format);
        }
    }

    QTextDocument *m_document;
    QTextCursor m_cursor;
    const AppPalette &m_palette;
    QString m_emptyText;
    QTextCharFormat m_base;
    double m_basePoints = 0;
    // True while the cursor stands in an empty block nobody has formatted yet: at the document's
    // start, just inside a new frame and just after one.
    bool m_freshBlock = true;
};

} // namespace

// The read-only text view; it paints the rounded boxes of the code blocks under the text.
class MarkdownTextView final : public QTextEdit
{
public:
    explicit MarkdownTextView(QWidget *parent)
        : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("readable-markdown-view"));
        setStyleRole(this, StyleRole::readable);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // The owner gives the view its whole area and asks for the full text height, so the view
        // itself offers no scroll bars.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        // Neither the viewport nor the view fills its background, so whatever lies behind the
        // widget shows between the code boxes.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        document()->setDocumentMargin(0);
        // Whatever arrives by drag or paste is never interpreted.
        setAcceptRichText(false);
        setUndoRedoEnabled(false);
        // Selectable like a page, without a blinking caret.
        setCursorWidth(0);
    }

protected:
    // The boxes go first so the text lies on top. The inner scope ends the painter before the base
    // class opens its own on the same viewport; two active painters on one widget are not allowed.
    void paintEvent(QPaintEvent *event) override
    {
        {
            const AppPalette &palette = currentAppPalette();
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            // Frame rectangles are in document coordinates; this shifts them to the visible part,
            // which can move, for instance while a selection is dragged.
            painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
            painter.setPen(QPen(QColor::fromRgba(colors::withAlpha(palette.outline, 0.45)), 1));
            painter.setBrush(QColor::fromRgba(palette.cardSurface));
            // Only code blocks insert frames, so each child frame of the root is one code box.
            for (QTextFrame *frame : document()->rootFrame()->childFrames()) {
                // The bounding rectangle includes the frame's margins (the gap above it).
                const QTextFrameFormat format = frame->frameFormat();
                const QRectF box = document()->documentLayout()->frameBoundingRect(frame).adjusted(
                    format.leftMargin(), format.topMargin(), -format.rightMargin(), -format.bottomMargin());
                // Half a pixel inwards puts the 1-pixel outline on whole pixels: a box from 0 to
                // 100 is stroked along 0.5 and 99.5, which keeps it sharp and inside the frame.
                painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s_codeRadius, s_codeRadius);
            }
        }
        QTextEdit::paintEvent(event);
    }
};

ReadableMarkdownText::ReadableMarkdownText(const QString &markdown, QWidget *parent)
    : QWidget(parent)
    , m_baseColor([](const AppPalette &palette) { return palette.ink; })
    , m_view(new MarkdownTextView(this))
{
    setObjectName(QStringLiteral("readable-markdown"));
    // No layout: a layout would answer the height-for-width question in place of this widget.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Set directly rather than through setText(), which returns early on equal text: an empty
    // markdown would match the empty m_text and the notice would not be built.
    m_text = markdown;
    rebuild();
}

void ReadableMarkdownText::setText(const QString &markdown)
{
    if (markdown == m_text)
        return;
    m_text = markdown;
    rebuild();
}

void ReadableMarkdownText::setBaseFont(const QFont &font)
{
    m_baseFont = font;
    rebuild();
}

void ReadableMarkdownText::setBaseColor(IconButton::PaletteColor color)
{
    m_baseColor = std::move(color);
    rebuild();
}

QTextDocument *ReadableMarkdownText::document() const
{
    return m_view->document();
}

void ReadableMarkdownText::rebuild()
{
    QTextDocument *document = m_view->document();
    document->clear();
    document->setDocumentMargin(0);
    const AppPalette &palette = currentAppPalette();
    // Without a base font of its own the text follows the widget's font.
    const QFont base = m_baseFont.value_or(font());
    document->setDefaultFont(base);
    // A text without blocks says so in the language of the screen it is on.
    m_builtChinese = kitChinese(this);
    DocumentBuilder builder(document, base, m_baseColor(palette), palette,
                            m_builtChinese ? QStringLiteral("（无内容）") : QStringLiteral("(No content)"));
    builder.build(parseMarkdownBlocks(m_text));
    fitHeight();
}

int ReadableMarkdownText::heightForWidth(int width) const
{
    QTextDocument *document = m_view->document();
    // Measuring lays out the very document on screen at another width, so the old width is put
    // back afterwards. Although the method is const, the shared document changes for a moment.
    const qreal before = document->textWidth();
    document->setTextWidth(width);
    // Rounded up with one pixel to spare, so the last line is not cut off: 100.2 becomes 102.
    const int height = static_cast<int>(std::ceil(document->size().height())) + 1;
    document->setTextWidth(before);
    return height;
}

QSize ReadableMarkdownText::sizeHint() const
{
    // Before the first layout there is no width yet, so 480 is assumed for the estimate.
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

QSize ReadableMarkdownText::minimumSizeHint() const
{
    // Lets a layout shrink the widget below the size of its text.
    return {0, 0};
}

void ReadableMarkdownText::fitHeight()
{
    // This does not resize the widget; it fits the view to the present area, and updateGeometry()
    // makes the parent's layout ask for the height again.
    m_view->setGeometry(rect());
    updateGeometry();
}

void ReadableMarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With no layout the view has to be placed by hand. The check that follows asks for a new
    // height only on a mismatch, so resizing settles once the height fits.
    m_view->setGeometry(rect());
    // Wrapping at the new width can change the height.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

void ReadableMarkdownText::showEvent(QShowEvent *event)
{
    // Built before it was put on a screen of another language.
    if (kitChinese(this) != m_builtChinese)
        rebuild();
    QWidget::showEvent(event);
}

// rebuild() changes only the document, not this widget's font or palette, so it does not raise
// these events again.
void ReadableMarkdownText::changeEvent(QEvent *event)
{
    // Colours and sizes are written into the document: a new palette or font builds it again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace vellora
