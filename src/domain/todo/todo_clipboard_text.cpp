/*
 * Turns a to-do into plain text and back. Writing joins the non-empty parts with a blank line;
 * reading splits at blank lines and assigns the blocks by position, with leading "-" marks telling
 * subtasks from a title. The text carries no labels, so a single trailing block is ambiguous, and
 * the caller's known list texts decide whether it is the list text or the note.
 */
#include "domain/todo/todo_clipboard_text.h"

#include "core/text.h"

#include <QRegularExpression>

namespace vellora {

namespace {

QStringList nonBlankLines(const QString &block)
{
    QStringList lines;
    for (const QString &line : block.split(u'\n')) {
        QString trimmed = trimText(line);
        if (!trimmed.isEmpty())
            lines.append(std::move(trimmed));
    }
    return lines;
}

bool isSubtaskBlock(const QString &block)
{
    const QStringList lines = nonBlankLines(block);
    if (lines.isEmpty())
        return false;
    // One line without a "-" makes the whole block ordinary text, so a title that merely contains
    // some dashed lines stays whole.
    for (const QString &line : lines) {
        if (!line.startsWith(u'-'))
            return false;
    }
    return true;
}

QStringList parseSubtaskBlock(const QString &block)
{
    QStringList titles;
    // Only the first dash goes, so "-- a" becomes "- a", and a line of just "-" gives no title.
    for (const QString &line : nonBlankLines(block)) {
        // Dropping the "-" then trimming removes the blanks after it too.
        const QString title = trimText(line.startsWith(u'-') ? line.mid(1) : line);
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
}

} // namespace

bool ParsedTodoClipboardText::isEmpty() const
{
    return trimText(title).isEmpty() && subtaskTitles.isEmpty() && !trimmedOrNone(note) && !trimmedOrNone(listText);
}

size_t qHash(const ParsedTodoClipboardText &value, size_t seed) noexcept
{
    // The has_value flags let an absent note and an empty one hash differently, in line with
    // operator==, which tells them apart.
    seed = qHashMulti(seed, value.title, value.note.value_or(QString()), value.note.has_value(),
                      value.listText.value_or(QString()), value.listText.has_value());
    return qHashRange(value.subtaskTitles.cbegin(), value.subtaskTitles.cend(), seed);
}

QString formatTodoClipboardText(const QString &title, const QStringList &subtaskTitles,
                                const std::optional<QString> &note, const std::optional<QString> &listText)
{
    QStringList paragraphs;
    if (QString trimmed = trimText(title); !trimmed.isEmpty())
        paragraphs.append(trimmed);

    QStringList subtaskLines;
    for (const QString &subtask : subtaskTitles) {
        const QString trimmed = trimText(subtask);
        if (!trimmed.isEmpty())
            subtaskLines.append(QStringLiteral("- ") + trimmed);
    }
    if (!subtaskLines.isEmpty())
        paragraphs.append(subtaskLines.join(u'\n'));

    if (auto trimmed = trimmedOrNone(note))
        paragraphs.append(*trimmed);
    if (auto trimmed = trimmedOrNone(listText))
        paragraphs.append(*trimmed);
    return paragraphs.join(QStringLiteral("\n\n"));
}

ParsedTodoClipboardText parseTodoClipboardText(const QString &text, const QStringList &knownListTexts)
{
    // Text copied on Windows (or through some clipboards) arrives with "\r\n"; it must split into
    // the same paragraphs as text with bare line feeds.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized = trimText(normalized);
    if (normalized.isEmpty())
        return {};

    // Three or more line feeds count as one break. A separating line that holds spaces is not
    // matched, so the text around it stays in one block.
    static const QRegularExpression paragraphBreak(QStringLiteral("\n{2,}"));
    QStringList blocks;
    for (const QString &block : normalized.split(paragraphBreak)) {
        QString trimmed = trimText(block);
        if (!trimmed.isEmpty())
            blocks.append(std::move(trimmed));
    }
    if (blocks.isEmpty())
        return {};

    ParsedTodoClipboardText parsed;
    // Index of the first block not yet used: 1 after a title or a subtask block alone, 2 after
    // both.
    qsizetype rest = 1;
    if (isSubtaskBlock(blocks[0])) {
        parsed.subtaskTitles = parseSubtaskBlock(blocks[0]);
    } else {
        parsed.title = blocks[0];
        if (blocks.size() >= 2 && isSubtaskBlock(blocks[1])) {
            parsed.subtaskTitles = parseSubtaskBlock(blocks[1]);
            rest = 2;
        }
    }

    // The blocks are already trimmed and `contains` needs an exact match, so the known texts are
    // trimmed as well.
    QStringList known;
    for (const QString &listText : knownListTexts) {
        QString trimmed = trimText(listText);
        if (!trimmed.isEmpty())
            known.append(std::move(trimmed));
    }

    // With a title, subtasks, a note and a list text there are 4 blocks and `rest` is 2, so
    // `remaining` is 2 and both texts are taken from the end.
    const qsizetype remaining = blocks.size() - rest;
    if (remaining >= 2) {
        parsed.note = trimmedOrNone(blocks[blocks.size() - 2]);
        parsed.listText = trimmedOrNone(blocks.last());
    } else if (remaining == 1) {
        if (known.contains(blocks.last()))
            parsed.listText = trimmedOrNone(blocks.last());
        else
            parsed.note = trimmedOrNone(blocks.last());
    }
    return parsed;
}

} // namespace vellora
