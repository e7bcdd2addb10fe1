#pragma once

#include "domain/todo/daily_report.h"
#include "domain/todo/todo_category.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The daily report sheet's rules, apart from its widgets: what the filter offers, how its field
// reads, the count line and what a share holds.
namespace vellora::daily_report {

// The lists that occur on the day (`unfiltered`: the day's groups without a list filter): first
// the catalogue's lists with a name, in catalogue order, then every other id in order of first
// appearance (completed before created), named after the catalogue or, when it has no such list,
// after the id itself.
QList<TodoCategory> filterOptions(const DailyReportGroups &unfiltered, const QList<TodoCategory> &catalogue);

// The text of the dialog's list field for the ticked ids.
QString categorySummary(bool chinese, const QList<TodoCategory> &options, const QSet<QString> &ticked);

// The sheet's selection after the dialog: none (all lists) when exactly every option is ticked,
// else the ticked ids, possibly none of them.
std::optional<QSet<QString>> selectionFromTicks(const QSet<QString> &ticked, const QList<TodoCategory> &options);

// "完成 2 件 · 新建 3 件" / "2 completed · 3 created".
QString countLine(bool chinese, qsizetype completed, qsizetype created);

// The completed to-dos, then the created ones that were not completed that day: each once.
QList<Todo> shareTodos(const DailyReportGroups &groups);

} // namespace vellora::daily_report
