#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// A to-do read back from clipboard text.
struct ParsedTodoClipboardText
{
    QString title{};
    QStringList subtaskTitles{};
    // Absent rather than empty.
    std::optional<QString> note{};
    std::optional<QString> listText{};

    // Blank title, no subtasks, and note and list text absent or blank.
    bool isEmpty() const;

    friend bool operator==(const ParsedTodoClipboardText &, const ParsedTodoClipboardText &) = default;
};

size_t qHash(const ParsedTodoClipboardText &value, size_t seed = 0) noexcept;

// The plain-text form of a to-do: title, "- " subtask lines, note and list text (the note of the
// to-do's list), each paragraph only when not empty, joined by one empty line. Blank subtasks are
// left out; everything is trimmed. All four empty give the empty text.
QString formatTodoClipboardText(const QString &title, const QStringList &subtaskTitles,
                                const std::optional<QString> &note = std::nullopt,
                                const std::optional<QString> &listText = std::nullopt);

// Reads such text back, also text written by hand. Paragraphs are told apart by position and by
// the "-" that starts every line of a subtask paragraph; a single trailing paragraph is the list
// text only when it equals one of `knownListTexts` (the notes of the lists), otherwise the note.
ParsedTodoClipboardText parseTodoClipboardText(const QString &text, const QStringList &knownListTexts = {});

} // namespace vellora
