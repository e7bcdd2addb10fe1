/*
 * Holds the home page's small decisions as free functions that keep no state: drawer geometry and
 * drag outcome, the account and date labels, and which lists count. Each result depends only on
 * the arguments, so widgets can call them at any time and in any order.
 */
#include "features/home/home_rules.h"

#include "application/state/account_session.h"
#include "core/text.h"
#include "domain/todo/todo_category.h"

#include <algorithm>
#include <cmath>

namespace vellora {

int homeProfileDrawerWidth(int windowWidth)
{
    // A window 401 wide gives 288.72, cut to 288; from 445 on the limit of 320 holds.
    return std::min(320, static_cast<int>(std::floor(windowWidth * 0.72)));
}

int homeDrawerEdgeStripWidth(int leftInset)
{
    return std::max(28, leftInset + 24);
}

bool drawerDragEndOpens(double value, double start, double velocity)
{
    if (std::abs(velocity) > 300)
        return velocity > 0;
    // A slow drag released at 0.4 opens the drawer if it began at 0.2, but closes it if it began
    // at 0.9.
    return value >= 0.5 || (value > start && value >= 0.35);
}

int homeDrawerLeftEdge(double value, int width, bool reduceMotion)
{
    if (reduceMotion)
        return value >= 1 ? 0 : -width;
    // A width of 300 at value 0.25 gives -225, a quarter of the drawer showing.
    return static_cast<int>(std::lround(-width * (1 - value)));
}

QString homeDisplayName(bool chinese, const std::optional<QString> &userId, const std::optional<QString> &name,
                        const std::optional<QString> &email)
{
    // The user id alone decides whether someone is signed in; a name or e-mail without it is
    // ignored.
    if (!userId || userId->isEmpty())
        return zhEn(chinese, u"青禾用户", u"Guest");
    if (name) {
        if (const QString trimmed = trimText(*name); !trimmed.isEmpty())
            return trimmed;
    }
    if (email) {
        if (const QString trimmed = trimText(*email); !trimmed.isEmpty())
            return trimmed;
    }
    return zhEn(chinese, u"同步用户", u"Synced user");
}

QString homeDisplayName(bool chinese, const AccountSession &account)
{
    return homeDisplayName(chinese, account.syncUserId(), account.syncUserName(), account.syncUserEmail());
}

QString homeWeekdayLabel(bool chinese, int weekday)
{
    static const char16_t *const zh[] = {u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六", u"星期日"};
    static const char16_t *const en[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    // Out-of-range days are pulled to the nearest end, so 0 reads as Monday and 9 as Sunday, and
    // the index stays inside the tables.
    const int index = std::clamp(weekday, 1, 7) - 1;
    return QString::fromUtf16(chinese ? zh[index] : en[index]);
}

QString homeDateLabel(const DateTime &now)
{
    return QStringLiteral("%1/%2").arg(now.month(), 2, 10, QLatin1Char('0')).arg(now.day(), 2, 10, QLatin1Char('0'));
}

QList<TodoCategory> namedCategoryLists(const QList<TodoCategory> &categories)
{
    QList<TodoCategory> named;
    for (const TodoCategory &list : categories) {
        if (!trimText(list.name).isEmpty())
            named.append(list);
    }
    return named;
}

bool isEmptyHome(const QList<TodoCategory> &namedLists, const TodoSnapshot &todos)
{
    if (!namedLists.isEmpty())
        return false;
    // To-dos with a deletion time do not count, so a home holding only those is still empty.
    return std::none_of(todos.begin(), todos.end(), [](const Todo &todo) { return !todo.deletedAt.has_value(); });
}

} // namespace vellora
