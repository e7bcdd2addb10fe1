#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The small Markdown subset of run reports, conversation summaries and daily report sections,
// parsed without any widget: blocks (headings, paragraphs, bullet and numbered lists, fenced code)
// and the inline runs of running text (bold, inline code, link labels). Pure functions; they
// never fail.
namespace vellora {

struct MarkdownHeadingBlock
{
    int level; // 1 to 6, the number of "#" signs
    QString text;
    friend bool operator==(const MarkdownHeadingBlock &, const MarkdownHeadingBlock &) = default;
};

struct MarkdownParagraphBlock
{
    QString text; // the lines joined with line breaks, trimmed
    friend bool operator==(const MarkdownParagraphBlock &, const MarkdownParagraphBlock &) = default;
};

struct MarkdownBulletListBlock
{
    QList<QString> items;
    friend bool operator==(const MarkdownBulletListBlock &, const MarkdownBulletListBlock &) = default;
};

struct MarkdownOrderedListItem
{
    QString marker; // the number as written, with a final "." when it has no dot: "1.", "2.3"
    QString text;
    friend bool operator==(const MarkdownOrderedListItem &, const MarkdownOrderedListItem &) = default;
};

struct MarkdownOrderedListBlock
{
    QList<MarkdownOrderedListItem> items;
    friend bool operator==(const MarkdownOrderedListBlock &, const MarkdownOrderedListBlock &) = default;
};

struct MarkdownCodeBlock
{
    QString code; // the lines between the fences joined with line breaks, untouched
    std::optional<QString> language;
    friend bool operator==(const MarkdownCodeBlock &, const MarkdownCodeBlock &) = default;
};

using MarkdownBlock = std::variant<MarkdownHeadingBlock, MarkdownParagraphBlock, MarkdownBulletListBlock,
                                   MarkdownOrderedListBlock, MarkdownCodeBlock>;

QList<MarkdownBlock> parseMarkdownBlocks(const QString &source);

// One run of running text.
struct MarkdownInlineRun
{
    enum class Kind { plain, bold, code, link };
    Kind kind;
    // The text shown: for a link its label (the target is dropped).
    QString text;
    friend bool operator==(const MarkdownInlineRun &, const MarkdownInlineRun &) = default;
};

// The runs of one line or paragraph: "**bold**" and "__bold__", "`code`", "[label](target)";
// everything else (single asterisks, strike-through, …) stays as typed.
QList<MarkdownInlineRun> parseMarkdownInline(const QString &text);

} // namespace vellora
