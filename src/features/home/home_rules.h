#pragma once

#include "core/date_time.h"
#include "domain/todo/todo_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

class AccountSession;
struct TodoCategory;

// The profile drawer's width for a window `windowWidth` wide: 0.72 of it, at most 320.
int homeProfileDrawerWidth(int windowWidth);

// The invisible strip at the window's left edge that takes the drags opening the drawer.
int homeDrawerEdgeStripWidth(int leftInset);

// Where the drawer goes when a drag ends: `value` where it was let go (0 closed, 1 open), `start`
// where the drag began, `velocity` the horizontal speed in logical pixels per second. A flick over
// 300 decides by its direction; otherwise half way opens, and a drawer being pulled open needs 0.35.
bool drawerDragEndOpens(double value, double start, double velocity);

// The drawer's left edge for `value`: it slides with the value, or with reduce motion stays off
// screen until fully open.
int homeDrawerLeftEdge(double value, int width, bool reduceMotion);

// The account name of the header and the drawer: "青禾用户" / "Guest" when signed out, else the
// trimmed name, else the trimmed e-mail, else "同步用户" / "Synced user".
QString homeDisplayName(bool chinese, const std::optional<QString> &userId, const std::optional<QString> &name,
                        const std::optional<QString> &email);
QString homeDisplayName(bool chinese, const AccountSession &account);

// The weekday (1 Monday to 7 Sunday): "星期一".."星期日" / "Mon".."Sun".
QString homeWeekdayLabel(bool chinese, int weekday);
// The date button's first line: month and day with two digits each, "03/07". Built by hand so the
// system locale never shows.
QString homeDateLabel(const DateTime &now);

// The lists of the home page: those whose trimmed name is not empty, in catalogue order.
QList<TodoCategory> namedCategoryLists(const QList<TodoCategory> &categories);

// No named list and no to-do without a deletion time: the welcome block replaces the lists.
bool isEmptyHome(const QList<TodoCategory> &namedLists, const TodoSnapshot &todos);

} // namespace vellora
