#pragma once

#include <QString>

namespace vellora {

// Text limits in UTF-16 code units, counted after trimText.
struct TodoLimits
{
    static constexpr qsizetype kTitle = 100;
    static constexpr qsizetype kNote = 280;
    static constexpr qsizetype kSubtaskTitle = 60;
    static constexpr qsizetype kListName = 20;
    static constexpr qsizetype kListNote = 500;
    static constexpr qsizetype kGroupName = 40;
    static constexpr qsizetype kNimboName = 12;
    static constexpr qsizetype kNimboSummary = 500;
    static constexpr qsizetype kNimboReport = 20000;

    // The summary and report a Nimbo run leaves on a to-do: trimmed, then cut to the limit.
    // Agent output is often emoji-rich, so the cut never splits a surrogate pair (it may then
    // come out one unit short).
    static QString nimboSummary(const QString &text);
    static QString nimboReport(const QString &text);
};

} // namespace vellora
