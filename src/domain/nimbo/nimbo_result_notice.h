#pragma once

#include "core/date_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// A Nimbo to-do whose execution just ended.
struct NimboResultNotice
{
    QString todoId{};
    QString title{};
    DateTime finishedAt{};
};

// A Nimbo to-do whose execution just completed.
struct NimboCompletionNotice
{
    QString title{};
    DateTime finishedAt{};
};

// Only the newest notice of a pass is announced: the latest time wins, and among equal times the
// later one in the list.
std::optional<NimboResultNotice> newestNimboResultNotice(const QList<NimboResultNotice> &notices);
std::optional<NimboCompletionNotice> newestNimboCompletionNotice(const QList<NimboCompletionNotice> &notices);

} // namespace vellora
