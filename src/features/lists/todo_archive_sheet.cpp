/*
 * Shows the archived to-dos as cards in a bottom sheet and provides the question to ask before one
 * is deleted. The sheet holds a copy of the archive in m_todos; refresh() reloads it when either
 * controller reports a change and hands ids and revisions to the keyed list. The list's callbacks
 * then look the ids up in that copy to build or fill cards. The cards start the caller's actions
 * detached and do not change the list themselves, so the display follows the controllers and not
 * the click.
 */
#include "features/lists/todo_archive_sheet.h"

#include "application/state/cold_archive_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "ui/clamped_label.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h"
#include "ui/navigator.h"
#include "ui/popup_menu.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

namespace {

constexpr MaterialIcon s_archiveBox{"inventory_2_outlined", 0xe1a1};
constexpr MaterialIcon s_unarchive{"unarchive_outlined", 0xe169};
constexpr MaterialIcon s_folder{"folder_outlined", 0xe2c7};
constexpr MaterialIcon s_clock{"schedule", 0xe8b5};
constexpr double s_heightFraction = 0.72;

// The label is 4 pixels larger than the glyph in both directions, so a 22 pixel icon gets a 26
// pixel square.
QLabel *glyphLabel(MaterialIcon icon, int size, QWidget *parent)
{
    auto *label = new QLabel(icon.glyph(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(materialIconFont(size));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size + 4, size + 4);
    label->setAccessibleName(QString());
    return label;
}

QString listNameOf(const Todo &todo, const QList<TodoCategory> &categories)
{
    return displayNameForId(categories, todo.categoryId);
}

// Falls back to the last update when no archive time is recorded. The card text and revisionOf()
// both use this, so they agree on the time.
DateTime archiveTimeOf(const Todo &todo)
{
    return todo.archivedAt.value_or(todo.updatedAt);
}

// Combines the values a card displays: the title, the list id (which stands for the list name) and
// the archive time. Whatever else a card comes to show belongs in here too, or a change to it
// would leave the revision the same.
quint64 revisionOf(const Todo &todo)
{
    return qHashMulti(0, todo.title, todo.categoryId, archiveTimeOf(todo).microsecondsSinceEpoch());
}

// An icon and a short text under an archived to-do's title (its list, its archive time).
class ArchiveMeta final : public QWidget
{
public:
    ArchiveMeta(MaterialIcon icon, const QString &objectName, QWidget *parent)
        : QWidget(parent)
        , m_text(new QLabel(this))
    {
        setObjectName(objectName);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        QLabel *glyph = glyphLabel(icon, 14, this);
        setStyleRole(glyph, StyleRole::muted);
        // Set again because the muted role brings its own text size, which would replace the
        // glyph's size.
        glyph->setFont(materialIconFont(14));
        row->addWidget(glyph);
        m_text->setTextFormat(Qt::PlainText);
        setStyleRole(m_text, StyleRole::muted);
        row->addWidget(m_text, 1);
    }

    // The whole text is kept apart from the label, so a wider row can show again what a narrow one
    // cut off, and text() returns it unshortened.
    void setText(const QString &text)
    {
        m_full = text;
        elide();
    }
    QString text() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // A label narrower than 40 pixels, as before the first layout, is treated as 40 wide, so
        // the text is not cut down to almost nothing.
        const int room = std::max(m_text->width(), 40);
        m_text->setText(m_text->fontMetrics().elidedText(m_full, Qt::ElideRight, room));
    }

    QLabel *m_text;
    QString m_full;
};

// One archived to-do: its title, list and archive time, Restore and a menu with Delete.
class ArchiveItem final : public QFrame
{
public:
    ArchiveItem(bool chinese, const TodoArchiveActions &actions, QWidget *parent = nullptr)
        : QFrame(parent)
        , m_chinese(chinese)
        , m_actions(actions)
        , m_title(new ClampedLabel(QString(), 2, this))
        , m_list(new ArchiveMeta(s_folder, QStringLiteral("archive-item-list"), this))
        , m_time(new ArchiveMeta(s_clock, QStringLiteral("archive-item-time"), this))
        , m_restore(new IconButton(s_unarchive, zhEn(chinese, u"恢复归档", u"Restore"), this))
        , m_more(new MenuButton(
              zhEn(chinese, u"更多归档操作", u"More archive actions"),
              [chinese] {
                  return QList<MenuEntry>{
                      {.key = QStringLiteral("archive-delete"), .text = zhEn(chinese, u"删除", u"Delete")}};
              },
              this))
    {
        setStyleRole(this, StyleRole::card);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 8, 12);
        row->setSpacing(10);
        QLabel *box = glyphLabel(s_archiveBox, 22, this);
        setStyleRole(box, StyleRole::icon);
        box->setFont(materialIconFont(22));
        row->addWidget(box, 0, Qt::AlignTop);

        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        m_title->setObjectName(QStringLiteral("archive-item-title"));
        QFont titleFont = m_title->font();
        titleFont.setWeight(QFont::Medium);
        m_title->setFont(titleFont);
        column->addWidget(m_title);
        auto *meta = new QHBoxLayout;
        meta->setSpacing(12);
        meta->addWidget(m_list, 1);
        meta->addWidget(m_time, 1);
        column->addLayout(meta);
        row->addLayout(column, 1);

        m_restore->setObjectName(QStringLiteral("archive-restore"));
        m_more->setObjectName(QStringLiteral("archive-more"));
        row->addWidget(m_restore, 0, Qt::AlignVCenter);
        row->addWidget(m_more, 0, Qt::AlignVCenter);

        connect(m_restore, &QAbstractButton::clicked, this, [this] { run(m_actions.onRestore, "Restoring"); });
        // The key must equal the one in the menu entry above; any other key is ignored.
        connect(m_more, &MenuButton::triggered, this, [this](const QString &key) {
            if (key == QLatin1String("archive-delete"))
                run(m_actions.onDelete, "Deleting");
        });
    }

    // Serves both the first fill and later updates, so it has to set everything that depends on
    // the to-do, including the object name, which contains the id.
    void showTodo(const Todo &todo, const QString &listName)
    {
        m_todo = todo;
        setObjectName(QStringLiteral("archive-item-") + todo.id);
        m_title->setText(todo.title);
        m_list->setText(listName);
        const QString time = formatArchiveDate(m_chinese, archiveTimeOf(todo));
        m_time->setText(zhEn(m_chinese, u"归档于 %1", u"Archived %1").arg(time));
        // The three texts go into one arg() call, which substitutes them in a single pass. With
        // chained calls, a title containing "%2" would be taken for a placeholder.
        setAccessibleName(m_chinese ? QStringLiteral("%1，%2，%3归档").arg(todo.title, listName, time)
                                    : QStringLiteral("%1, %2, archived %3").arg(todo.title, listName, time));
    }

private:
    // An action the caller left empty makes the button do nothing. `what` is the first word of the
    // description passed to startDetached(), as in "Restoring the archived to-do" and the id.
    void run(const std::function<QCoro::Task<void>(Todo)> &action, const char *what)
    {
        if (!action)
            return;
        // The action is copied into the work: closing the sheet must not end the caller's closure.
        auto work = [](std::function<QCoro::Task<void>(Todo)> call, Todo todo) -> QCoro::Task<void> {
            auto task = call(std::move(todo));
            co_await std::move(task);
        };
        startDetached(work(action, m_todo),
                      QStringLiteral("%1 the archived to-do %2").arg(QLatin1String(what), m_todo.id));
    }

    const bool m_chinese;
    // Refers to the sheet's own m_actions, as passed by createItem(), so a card must not outlive
    // its sheet.
    const TodoArchiveActions &m_actions;
    Todo m_todo;
    ClampedLabel *m_title;
    ArchiveMeta *m_list;
    ArchiveMeta *m_time;
    IconButton *m_restore;
    MenuButton *m_more;
};

QWidget *emptyState(bool chinese, QWidget *parent)
{
    auto *empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("archive-empty"));
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(24, 24, 24, 48);
    column->setSpacing(8);
    column->addStretch(1);
    // The icon role keeps the glyph's own size (the muted role sets the text size).
    QLabel *icon = glyphLabel(s_archiveBox, 48, empty);
    setStyleRole(icon, StyleRole::icon);
    icon->setFont(materialIconFont(48));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(zhEn(chinese, u"暂无已归档任务", u"No archived tasks"), empty);
    title->setObjectName(QStringLiteral("archive-empty-title"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *message = new QLabel(
        zhEn(chinese, u"完成的待办归档后会收在这里。", u"Completed todos that you archive are kept here."), empty);
    message->setObjectName(QStringLiteral("archive-empty-message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    setStyleRole(message, StyleRole::muted);
    column->addWidget(message);
    // Together with the stretch of 1 at the top, this leaves a third of the spare height above the
    // content and two thirds below: 300 spare pixels split into 100 and 200.
    column->addStretch(2);
    return empty;
}

} // namespace

QString formatArchiveDate(bool chinese, const DateTime &time)
{
    // Converted before month and day are read, since the date can differ too: 23:30 UTC on 6 March
    // is 07:30 on 7 March at UTC+8.
    const DateTime local = time.toLocal();
    // Width 2 with a "0" fill pads both numbers, so 9 and 5 become "09:05". Month and day below
    // are left unpadded.
    const QString clock =
        QStringLiteral("%1:%2").arg(local.hour(), 2, 10, QLatin1Char('0')).arg(local.minute(), 2, 10, QLatin1Char('0'));
    if (chinese)
        return QStringLiteral("%1月%2日 %3").arg(local.month()).arg(local.day()).arg(clock);
    return QStringLiteral("%1/%2 %3").arg(local.month()).arg(local.day()).arg(clock);
}

TodoArchiveSheet::TodoArchiveSheet(bool chinese, ColdArchiveController &archive, TodoController &todos,
                                   QList<TodoCategory> categories, TodoArchiveActions actions, QWidget *parent)
    : QWidget(parent)
    , m_chinese(chinese)
    , m_archive(&archive)
    , m_categories(std::move(categories))
    , m_actions(std::move(actions))
    , m_body(new QWidget(this))
    , m_count(new QLabel(m_body))
{
    setObjectName(QStringLiteral("todo-archive-sheet"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(12);

    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    auto *title = new QLabel(zhEn(chinese, u"已归档", u"Archived"), m_body);
    title->setObjectName(QStringLiteral("archive-title"));
    title->setTextFormat(Qt::PlainText);
    setStyleRole(title, StyleRole::title);
    header->addWidget(title);
    m_count->setObjectName(QStringLiteral("archive-count"));
    m_count->setTextFormat(Qt::PlainText);
    setStyleRole(m_count, StyleRole::muted);
    header->addWidget(m_count);
    column->addLayout(header);

    KeyedListDelegate delegate;
    // Both callbacks pass on the key alone; the to-do itself is looked up in m_todos, which
    // therefore has to be current before setItems() is called.
    delegate.create = [this](const KeyedItem &item) { return createItem(item.key); };
    delegate.update = [this](QWidget *widget, const KeyedItem &item) { updateItem(widget, item.key); };
    m_list = new KeyedList(delegate, m_body);
    m_list->setObjectName(QStringLiteral("archive-list"));
    m_list->setSpacing(8);
    m_list->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_list, 1);
    m_empty = emptyState(chinese, m_body);
    column->addWidget(m_empty, 1);

    // A restore changes both; either one rebuilds the sheet.
    connect(&archive, &ColdArchiveController::changed, this, &TodoArchiveSheet::refresh);
    connect(&todos, &TodoController::changed, this, &TodoArchiveSheet::refresh);
    // Has to come last, because it uses the count label, the list and the empty state built above.
    refresh();
}

// Takes the navigator's height, or that of the enclosing window when there is no navigator. A
// sheet that is itself the window has nothing to measure and uses 600. The result is at least 200,
// so a 150 pixel window still gives 200.
QSize TodoArchiveSheet::sizeHint() const
{
    const QWidget *window = Navigator::of(this) ? static_cast<const QWidget *>(Navigator::of(this)) : this->window();
    const int height = window && window != this ? window->height() : 600;
    return {480, std::max(height, 200)};
}

void TodoArchiveSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // m_body is a plain child outside any layout of the sheet, so nothing else would give it the
    // sheet's size.
    m_body->setGeometry(rect());
}

void TodoArchiveSheet::refresh()
{
    // Replaced before setItems() runs, because the card callbacks read it. If the archive
    // controller is gone, the list is empty and the empty state appears.
    m_todos = m_archive ? m_archive->archivedTodos() : QList<Todo>();
    const qsizetype count = m_todos.size();
    m_count->setText(
        zhEn(m_chinese, u"共 %1 条 · 仅保存在此设备", u"%1 items · Stored on this device only").arg(count));
    QList<KeyedItem> items;
    items.reserve(count);
    // std::as_const keeps the loop from detaching the shared list, which would copy it.
    for (const Todo &todo : std::as_const(m_todos))
        items.append({.key = todo.id, .revision = revisionOf(todo)});
    m_list->setItems(std::move(items));
    // The list and the empty state share the same space, and these two opposite conditions leave
    // exactly one of them visible.
    m_list->setVisible(count > 0);
    m_empty->setVisible(count == 0);
}

// Fills the card at once, so a new card does not start out blank.
QWidget *TodoArchiveSheet::createItem(const QString &id)
{
    auto *item = new ArchiveItem(m_chinese, m_actions);
    updateItem(item, id);
    return item;
}

// An id missing from m_todos leaves the card as it was. The cast holds because createItem() is the
// one source of these widgets and makes an ArchiveItem each time.
void TodoArchiveSheet::updateItem(QWidget *widget, const QString &id)
{
    const auto found = std::find_if(m_todos.cbegin(), m_todos.cend(), [&id](const Todo &t) { return t.id == id; });
    if (found != m_todos.cend())
        static_cast<ArchiveItem *>(widget)->showTodo(*found, listNameOf(*found, m_categories));
}

QCoro::Task<void> showTodoArchiveSheet(QWidget *from, ColdArchiveController &archive, TodoController &todos,
                                       QList<TodoCategory> categories, TodoArchiveActions actions)
{
    // The language is read once here and fixed for the life of the sheet. The categories and
    // actions move into the sheet, which owns them from then on.
    auto *sheet = new TodoArchiveSheet(kitChinese(from), archive, todos, std::move(categories), std::move(actions));
    ModalSheetOptions options;
    options.dragHandle = true;
    // The sheet asks for the full window height and this fraction limits it: in a window 1000
    // pixels high it gets 720.
    options.maxHeightFraction = s_heightFraction;
    auto task = showModalBottomSheet(from, sheet, options);
    co_await std::move(task);
}

// Neither the card nor the sheet calls this: Delete runs onDelete directly, so the caller's action
// has to ask the question before it removes anything.
QCoro::Task<bool> confirmDeleteArchivedTodo(QWidget *from)
{
    const bool chinese = kitChinese(from);
    YesNoQuestion question{
        .title = zhEn(chinese, u"删除待办？", u"Delete todo?"),
        .message = zhEn(chinese, u"将从本机归档中永久删除，不会移除已关联的修行记录。",
                        u"It will be permanently deleted from the local archive. Related focus records are kept."),
        .yesText = zhEn(chinese, u"删除", u"Delete"),
        .noText = zhEn(chinese, u"取消", u"Cancel"),
        .destructive = true,
        .yesKey = QStringLiteral("archive-delete-confirm"),
        .noKey = QStringLiteral("archive-delete-cancel"),
    };
    auto task = askYesNo(from, question);
    co_return co_await std::move(task);
}

} // namespace vellora
