/*
 * Turns Markdown-like text into blocks, line by line, and running text into styled runs.
 * BlockParser takes the lines in turn: each one joins the open paragraph or list, or ends it and
 * opens something else. At most one paragraph, bullet list or numbered list is being collected at
 * a time, so blocks come out in source order. Inside a fence this sorting is off until the closing
 * line. Inline marks stay in the block text; parseMarkdownInline splits them in a separate call.
 */
#include "ui/readable_markdown_parser.h"

#include "core/text.h"

#include <QRegularExpression>

namespace vellora {

namespace {

// The classes the patterns are written with: white space and "any character but a line end" as
// the rules define them (Unicode spaces count; a line separator ends a line), digits ASCII only.
#define MD_SPACE                                                                                                       \
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define MD_ANY "[^\\n\\r\\x{2028}\\x{2029}]"

const QRegularExpression &headingPattern()
{
    // Seven signs or a missing space ("#tag") do not match, and the line goes on to the later
    // patterns.
    static const QRegularExpression pattern(QStringLiteral("^(#{1,6})" MD_SPACE "+(" MD_ANY "+)$"));
    return pattern;
}

const QRegularExpression &bulletPattern()
{
    // The space after the sign is required, so "**bold** text" and "---" are not taken for
    // bullets.
    static const QRegularExpression pattern(QStringLiteral("^[-*+]" MD_SPACE "+(" MD_ANY "+)$"));
    return pattern;
}

const QRegularExpression &orderedPattern()
{
    // The final dot is outside the capture: "1. a" gives "1" and "1.2. a" gives "1.2".
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:\\.[0-9]+)*)\\." MD_SPACE "+(" MD_ANY "+)$"));
    return pattern;
}

// A two-part dotted number without a final dot ("2.3 text").
const QRegularExpression &dottedPattern()
{
    // Exactly two parts: "1.2.3 text" matches neither numbered pattern and becomes paragraph text.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+\\.[0-9]+)" MD_SPACE "+(" MD_ANY "+)$"));
    return pattern;
}

const QRegularExpression &fencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^```([A-Za-z0-9_]*)$"));
    return pattern;
}

const QRegularExpression &inlinePattern()
{
    // The bold matches are lazy, so "**a** and **b**" gives two runs. Bold cannot cross a line
    // end, while code and link labels can, as their classes exclude only the closing sign.
    static const QRegularExpression pattern(QStringLiteral("\\*\\*(" MD_ANY "+?)\\*\\*"
                                                           "|__(" MD_ANY "+?)__"
                                                           "|`([^`]+)`"
                                                           "|\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    return pattern;
}

#undef MD_SPACE
#undef MD_ANY

// Lines split at LF, CR or CR LF; a final line break gives no empty last line.
QList<QString> splitLines(const QString &source)
{
    QString text = source;
    // CR LF must become one break first; otherwise the loop would see an empty line between the
    // two, and that would end the paragraph.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QList<QString> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

class BlockParser
{
public:
    QList<MarkdownBlock> parse(const QString &source)
    {
        for (const QString &line : splitLines(source))
            take(line);
        // A fence left open at the end of the text still gives its code block.
        if (m_inFence)
            closeFence();
        flushParagraph();
        flushBulletList();
        flushOrderedList();
        return std::move(m_blocks);
    }

private:
    void take(const QString &line)
    {
        // Comes before trimming and the patterns, so code keeps its indentation and blank lines,
        // and "# x" stays code. Only a bare fence closes: "```cpp" inside is code too.
        if (m_inFence) {
            if (trimText(line) == QLatin1String("```"))
                closeFence();
            else
                m_codeLines.append(line);
            return;
        }
        const QString trimmed = trimText(line);
        if (trimmed.isEmpty()) {
            // A blank line ends lists too: bullets on both sides of it form two lists.
            flushAll();
            return;
        }
        if (const QRegularExpressionMatch fence = fencePattern().match(trimmed); fence.hasMatch()) {
            flushAll();
            m_inFence = true;
            m_fenceLanguage = fence.captured(1);
            m_codeLines.clear();
            return;
        }
        if (const QRegularExpressionMatch heading = headingPattern().match(trimmed); heading.hasMatch()) {
            flushAll();
            m_blocks.append(
                MarkdownHeadingBlock{static_cast<int>(heading.capturedLength(1)), trimText(heading.captured(2))});
            return;
        }
        if (const QRegularExpressionMatch bullet = bulletPattern().match(trimmed); bullet.hasMatch()) {
            // The open bullet list is left alone, so neighbouring bullets join it. Indentation was
            // trimmed away, so nested bullets land in the same list.
            flushParagraph();
            flushOrderedList();
            m_bullets.append(trimText(bullet.captured(1)));
            return;
        }
        QRegularExpressionMatch ordered = orderedPattern().match(trimmed);
        if (!ordered.hasMatch())
            ordered = dottedPattern().match(trimmed);
        if (ordered.hasMatch()) {
            flushParagraph();
            flushBulletList();
            QString marker = ordered.captured(1);
            // "1" becomes "1."; a marker such as "2.3" already holds a dot and stays.
            if (!marker.contains(u'.'))
                marker += u'.';
            m_ordered.append(MarkdownOrderedListItem{marker, trimText(ordered.captured(2))});
            return;
        }
        // Plain text after a list item starts a paragraph; it is not joined to the item.
        flushBulletList();
        flushOrderedList();
        m_paragraph.append(trimmed);
    }

    void closeFence()
    {
        m_inFence = false;
        std::optional<QString> language;
        if (!m_fenceLanguage.isEmpty())
            language = m_fenceLanguage;
        m_blocks.append(MarkdownCodeBlock{m_codeLines.join(u'\n'), language});
        m_codeLines.clear();
    }

    void flushAll()
    {
        flushParagraph();
        flushBulletList();
        flushOrderedList();
    }

    void flushParagraph()
    {
        if (m_paragraph.isEmpty())
            return;
        m_blocks.append(MarkdownParagraphBlock{trimText(m_paragraph.join(u'\n'))});
        m_paragraph.clear();
    }

    void flushBulletList()
    {
        if (m_bullets.isEmpty())
            return;
        m_blocks.append(MarkdownBulletListBlock{std::exchange(m_bullets, {})});
    }

    void flushOrderedList()
    {
        if (m_ordered.isEmpty())
            return;
        m_blocks.append(MarkdownOrderedListBlock{std::exchange(m_ordered, {})});
    }

    QList<MarkdownBlock> m_blocks;
    QList<QString> m_paragraph;
    QList<QString> m_bullets;
    QList<MarkdownOrderedListItem> m_ordered;
    bool m_inFence = false;
    QString m_fenceLanguage;
    QList<QString> m_codeLines;
};

} // namespace

QList<MarkdownBlock> parseMarkdownBlocks(const QString &source)
{
    return BlockParser().parse(source);
}

QList<MarkdownInlineRun> parseMarkdownInline(const QString &text)
{
    QList<MarkdownInlineRun> runs;
    // Everything before plainFrom is already in runs. "a **b** c" has its match from 2 to 7: plain
    // "a ", bold "b", then plain " c" from 7.
    qsizetype plainFrom = 0;
    QRegularExpressionMatchIterator matches = inlinePattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart() > plainFrom)
            runs.append({MarkdownInlineRun::Kind::plain, text.mid(plainFrom, match.capturedStart() - plainFrom)});
        // Only the alternative that matched has its group set. The content is not searched again,
        // so `x` inside bold keeps its backticks.
        if (match.hasCaptured(1))
            runs.append({MarkdownInlineRun::Kind::bold, match.captured(1)});
        else if (match.hasCaptured(2))
            runs.append({MarkdownInlineRun::Kind::bold, match.captured(2)});
        else if (match.hasCaptured(3))
            runs.append({MarkdownInlineRun::Kind::code, match.captured(3)});
        else
            runs.append({MarkdownInlineRun::Kind::link, match.captured(4)});
        plainFrom = match.capturedEnd();
    }
    if (plainFrom < text.size())
        runs.append({MarkdownInlineRun::Kind::plain, text.mid(plainFrom)});
    return runs;
}

} // namespace vellora
