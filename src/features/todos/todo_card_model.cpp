/*
 * Turns a to-do and the card's settings into what the card displays: height, meta line, menu
 * entries and colours. Nothing is stored between calls; results come from the arguments, plus the
 * local time zone for the change time. Height and meta line must be given the same expand setting,
 * because subtasks appear either as rows or as a count. For the menu, menuActions picks entries by
 * the handlers that are set, and actionText and actionKey then give each its words and key.
 */
#include "features/todos/todo_card_model.h"

#include "core/text.h"
#include "domain/todo/todo_background_color_id.h"
#include "features/nimbo/nimbo_texts.h"
#include "ui/theme_manager.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace vellora {

// Takes its own copy of the to-do, so later changes to the argument do not reach the content. The
// other fields keep their defaults: no lists, subtasks collapsed, Chinese texts.
TodoCardContent TodoCardContent::of(const Todo &todo)
{
    TodoCardContent content;
    content.todo = std::make_shared<const Todo>(todo);
    return content;
}

namespace {

// How far apart two colours are in hue, in degrees (180 when either has none: a grey never
// passes for a colour).
double hueDistance(QRgb a, QRgb b)
{
    const double first = QColor::fromRgba(a).hslHueF();
    const double second = QColor::fromRgba(b).hslHueF();
    // Qt reports a hue of -1 for a colour without one.
    if (first < 0 || second < 0)
        return 180;
    const double apart = std::abs(first - second) * 360;
    // Hue is a circle, so the shorter way round counts: 350 and 10 degrees differ by 340, and 360
    // - 340 gives 20.
    return std::min(apart, 360 - apart);
}

} // namespace

QColor workerTagDotColor(const AppPalette &palette, TodoCardWorkerTag::Dot dot)
{
    switch (dot) {
    case TodoCardWorkerTag::Dot::online:
        return QColor::fromRgba(palette.accent);
    case TodoCardWorkerTag::Dot::unavailable: {
        constexpr double kDistinctHue = 15;
        const double warning = hueDistance(palette.warning, palette.accent);
        // The warning colour loses only when it is both within 15 degrees of the accent and nearer
        // to it than the error colour. With hues of, say, 40 for the accent, 45 for warning and 0
        // for error, the distances are 5 and 40, so error is taken. With an accent of 5 and a
        // warning of 15 they are 10 and 5, so warning stays.
        if (warning >= kDistinctHue || warning >= hueDistance(appErrorColor, palette.accent))
            return QColor::fromRgba(palette.warning);
        return QColor::fromRgba(appErrorColor);
    }
    case TodoCardWorkerTag::Dot::offline:
    // Shares the faded ink with offline, so the colour alone cannot tell the two apart.
    case TodoCardWorkerTag::Dot::none:
        break;
    }
    QColor faded = QColor::fromRgba(palette.ink);
    faded.setAlphaF(0.3);
    return faded;
}

namespace todo_card {

namespace {

struct ActionInfo
{
    TodoCardAction action;
    const char *key;
};

// Enumeration order; the menu has its own order (menuActions).
constexpr std::array<ActionInfo, 12> s_actions{{
    {TodoCardAction::edit, "edit"},
    {TodoCardAction::moveToCategory, "moveToCategory"},
    {TodoCardAction::moveToPersonal, "moveToPersonal"},
    {TodoCardAction::moveToNimbo, "moveToNimbo"},
    {TodoCardAction::queueExecution, "queueExecution"},
    {TodoCardAction::nimboResume, "nimboResume"},
    {TodoCardAction::nimboRequeue, "nimboRequeue"},
    {TodoCardAction::nimboSteer, "nimboSteer"},
    {TodoCardAction::nimboInterrupt, "nimboInterrupt"},
    {TodoCardAction::nimboStopQueue, "nimboStopQueue"},
    {TodoCardAction::addToTemplates, "addToTemplates"},
    {TodoCardAction::deleteTodo, "delete"},
}};

const QString s_separator = QStringLiteral(" · ");

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

bool showsSubtaskRows(const Todo &todo, bool expandSubtasks)
{
    return expandSubtasks && todo.hasSubtasks();
}

int height(const Todo &todo, bool expandSubtasks)
{
    // Also taken when expanding is on but the to-do has no subtasks: 68 + 4 = 72. With three
    // subtasks showing, the sum below is 48 + 3 * 28 + 8 + 4 = 144.
    if (!showsSubtaskRows(todo, expandSubtasks))
        return kHeaderHeight + kBottomMargin;
    return kCompactHeaderHeight + static_cast<int>(todo.subtaskCount()) * kSubtaskRowHeight + kSubtaskGap
           + kBottomMargin;
}

QString nimboExecutionStatusLabel(NimboExecutionStatus status, const QString &nimboName, bool todoCompleted,
                                  bool chinese)
{
    switch (status) {
    case NimboExecutionStatus::waiting:
        return zhEn(chinese, "还没派发", "Not dispatched yet");
    case NimboExecutionStatus::queued:
        return zhEn(chinese, "队列中等待执行", "Queued");
    case NimboExecutionStatus::running:
        return zhEn(chinese, "正在执行", "Running");
    case NimboExecutionStatus::completed:
        // A finished run does not finish the to-do: until the to-do itself is completed, the label
        // asks for a review.
        if (todoCompleted)
            return zhEn(chinese, "已完成", "Completed");
        return nimboNameOf(chinese, nimboName)
               + zhEn(chinese, "做完了 · 待你验收", " is done · waiting for your review");
    case NimboExecutionStatus::failed:
        return zhEn(chinese, "执行失败", "Failed");
    case NimboExecutionStatus::requiresAttention:
        return zhEn(chinese, "需处理", "Needs attention");
    }
    // Reached only by a value outside the enumeration; MetaLine::text drops the empty label.
    return {};
}

QString changeTimeText(const DateTime &updatedAt, bool chinese)
{
    const DateTime local = updatedAt.toLocal();
    // Only the clock is padded to two digits, and the year is left out: 4 March at 9:05 reads "3/4
    // 09:05".
    const QString clock = twoDigits(local.hour()) + u':' + twoDigits(local.minute());
    if (chinese)
        return QStringLiteral("%1月%2日 ").arg(local.month()).arg(local.day()) + clock;
    return QStringLiteral("%1/%2 ").arg(local.month()).arg(local.day()) + clock;
}

QString MetaLine::text() const
{
    QStringList parts;
    // This list fixes the order of the line. Skipping empty parts avoids doubled separators:
    // "Work", no status, "Subtasks 1/3" and "3/4 09:05" give "Work · Subtasks 1/3 · 3/4 09:05".
    for (const QString *part : {&listName, &nimboStatus, &subtasks, &time}) {
        if (!part->isEmpty())
            parts.append(*part);
    }
    return parts.join(s_separator);
}

MetaLine metaLine(const Todo &todo, const TodoCardContent &content)
{
    const bool chinese = content.chinese;
    MetaLine line;
    line.listName = displayNameForId(content.categories, todo.categoryId);
    if (todo.isNimboTask) {
        line.nimboStatus = nimboExecutionStatusLabel(nimboExecutionStatusFromRaw(todo.nimboExecutionStatus),
                                                     content.nimboName, todo.status == TodoStatus::completed, chinese);
        // Paused extends the status instead of being a part of its own, so the separator is
        // written here to match the joined line.
        if (todo.nimboPaused)
            line.nimboStatus += s_separator + zhEn(chinese, "已暂停", "Paused");
    }
    // The count stands in for the rows, so this must stay the opposite of showsSubtaskRows for a
    // to-do with subtasks.
    if (todo.hasSubtasks() && !content.expandSubtasks) {
        line.subtasks = zhEn(chinese, "子项 ", "Subtasks ") + QString::number(todo.completedSubtaskCount()) + u'/'
                        + QString::number(todo.subtaskCount());
    }
    line.time = changeTimeText(todo.updatedAt, chinese);
    return line;
}

QList<TodoCategory> moveTargets(const QList<TodoCategory> &categories)
{
    QList<TodoCategory> targets;
    for (const TodoCategory &category : categories) {
        if (!trimText(category.name).isEmpty())
            targets.append(category);
    }
    return targets;
}

// moveTargets keeps the to-do's current list, so a target there does not yet mean a move is
// possible: with "Work" as the only named list and the to-do already in it, this returns false.
// The blank-name test must match the one in moveTargets, or the menu could offer a move with no
// other list to choose.
bool canMoveToCategory(const Todo &todo, const QList<TodoCategory> &categories)
{
    for (const TodoCategory &category : categories) {
        if (!trimText(category.name).isEmpty() && category.id != todo.categoryId)
            return true;
    }
    return false;
}

QList<TodoCardAction> menuActions(const Todo &todo, const TodoCardContent &content, const TodoCardActions &actions)
{
    const bool nimbo = todo.isNimboTask;
    QList<TodoCardAction> menu;
    // The order of the calls below is the order of the menu. A lone handler needs the explicit
    // bool, since std::function does not convert to a bool parameter by itself; inside && it does.
    const auto offer = [&menu](bool shown, TodoCardAction action) {
        if (shown)
            menu.append(action);
    };
    offer(bool(actions.edit), TodoCardAction::edit);
    offer(actions.moveToCategory && canMoveToCategory(todo, content.categories), TodoCardAction::moveToCategory);
    offer(nimbo && actions.moveToPersonal, TodoCardAction::moveToPersonal);
    offer(!nimbo && content.canHandToNimbo && actions.moveToNimbo, TodoCardAction::moveToNimbo);
    // At most one of the three queue entries, by priority: interrupt, add to queue, stop queueing.
    offer(nimbo && actions.nimboInterrupt, TodoCardAction::nimboInterrupt);
    offer(nimbo && !actions.nimboInterrupt && !actions.nimboStopQueue && actions.queueExecution,
          TodoCardAction::queueExecution);
    offer(nimbo && !actions.nimboInterrupt && actions.nimboStopQueue, TodoCardAction::nimboStopQueue);
    // This entry and the two after it do not check isNimboTask: a set handler is enough, so the
    // caller must leave these empty where they do not apply.
    offer(bool(actions.nimboResume), TodoCardAction::nimboResume);
    offer(bool(actions.nimboRequeue), TodoCardAction::nimboRequeue);
    offer(bool(actions.nimboSteer), TodoCardAction::nimboSteer);
    offer(bool(actions.addToTemplates), TodoCardAction::addToTemplates);
    offer(bool(actions.deleteTodo), TodoCardAction::deleteTodo);
    return menu;
}

QString actionText(TodoCardAction action, const QString &nimboName, bool chinese)
{
    switch (action) {
    case TodoCardAction::edit:
        return zhEn(chinese, "编辑", "Edit");
    case TodoCardAction::moveToCategory:
        return zhEn(chinese, "移动到...", "Move to...");
    case TodoCardAction::moveToPersonal:
        return zhEn(chinese, "移至我的待办", "Move to My Todos");
    case TodoCardAction::moveToNimbo: {
        const QString name = nimboNameOf(chinese, nimboName);
        return chinese ? QStringLiteral("交给") + name + QStringLiteral("处理") : QStringLiteral("Hand to ") + name;
    }
    case TodoCardAction::queueExecution:
        return zhEn(chinese, "加入队列", "Add to queue");
    case TodoCardAction::nimboResume:
        return zhEn(chinese, "继续执行", "Continue");
    case TodoCardAction::nimboRequeue:
        return zhEn(chinese, "重新排队", "Requeue");
    case TodoCardAction::nimboSteer:
        return zhEn(chinese, "补一句", "Add a note");
    case TodoCardAction::nimboInterrupt:
        return zhEn(chinese, "中断本次执行", "Interrupt this run");
    case TodoCardAction::nimboStopQueue:
        return zhEn(chinese, "停止排队待确认", "Stop queueing (back to confirm)");
    case TodoCardAction::addToTemplates:
        return zhEn(chinese, "添加到模板", "Add to Templates");
    case TodoCardAction::deleteTodo:
        return zhEn(chinese, "删除", "Delete");
    }
    return {};
}

QString actionKey(TodoCardAction action)
{
    return QStringLiteral("todo-menu-") + QLatin1String(s_actions[static_cast<size_t>(action)].key);
}

std::optional<TodoCardAction> actionForKey(const QString &key)
{
    for (const ActionInfo &info : s_actions) {
        // Whole keys are compared, so the prefix is required: "edit" alone finds nothing.
        if (key == actionKey(info.action))
            return info.action;
    }
    return std::nullopt;
}

std::optional<QColor> cardColor(const Todo &todo, const QList<TodoCategory> &categories, const AppPalette &palette)
{
    std::optional<Argb> listColor;
    for (const TodoCategory &category : categories) {
        if (category.id == todo.categoryId) {
            listColor = TodoBackgroundColorId::colorForId(category.backgroundColorId);
            break;
        }
    }
    // The accent also serves when no list has the to-do's category id, so there is a base colour
    // in every case.
    const Argb base = listColor ? *listColor : palette.accent;
    const std::optional<Argb> color =
        TodoBackgroundColorId::todoColorFor(todo.backgroundColorId, base, palette.isDark());
    if (!color)
        return std::nullopt;
    return QColor::fromRgba(*color);
}

} // namespace todo_card

} // namespace vellora
