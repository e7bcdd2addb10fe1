#pragma once

#include "core/date_time.h"
#include "domain/todo/daily_report.h"
#include "domain/todo/todo_category.h"
#include "features/share/todo_share_preview.h"

#include <QCoroTask>

#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace vellora {

class IconButton;
class ReadableMarkdownText;
class TodoController;

// What the filter dialog answers: the ticked list ids (possibly none) and the subtask flag.
struct DailyReportFilterResult
{
    QSet<QString> categoryIds{};
    bool includeSubtasks = true;
};

// One of the report's two sections: the title with the count, copy and collapse, and the
// numbered report text (or the section's empty text). The copied text is the text shown.
class DailyReportSection final : public QFrame
{
    Q_OBJECT

public:
    DailyReportSection(bool chinese, const QString &key, const QString &title, const QString &emptyText,
                       QWidget *parent = nullptr);

    void setTodos(const QList<Todo> &todos, bool includeSubtasks);
    // The report text of the section's to-dos; the empty text when it has none.
    QString body() const { return m_body; }
    bool isCollapsed() const { return m_collapsed; }
    void copy();

private:
    void setCollapsed(bool collapsed);

    const bool m_chinese;
    const QString m_title;
    QString m_body;
    bool m_collapsed = false;
    QLabel *m_heading;
    IconButton *m_copy;
    IconButton *m_collapse;
    ReadableMarkdownText *m_text;
    QLabel *m_empty;
};

// What happened on one day: the to-dos first completed and those created that day, each as a
// numbered text to copy; a filter by list (and whether subtasks are listed) that lives while the
// sheet is open, and a share of the day. Follows the controller's changes; changes nothing.
class TodoDailyReportSheet final : public QWidget
{
    Q_OBJECT

public:
    TodoDailyReportSheet(bool chinese, QDate day, TodoController &controller, QList<TodoCategory> categories,
                         const Clock &clock, ShowTodoSharePreview sharePreview, QWidget *parent = nullptr);

    // The lists the filter offers: those that occur on the day.
    QList<TodoCategory> filterOptions() const;
    // The groups on screen (with the list filter).
    DailyReportGroups groups() const;
    const std::optional<QSet<QString>> &selectedCategoryIds() const { return m_selectedIds; }
    bool includesSubtasks() const { return m_includeSubtasks; }

    // Applies a filter dialog's answer as the sheet does.
    void applyFilter(const DailyReportFilterResult &result);

private:
    void refresh();
    QCoro::Task<void> openFilter();
    QCoro::Task<void> openSharePreview();
    bool filterActive() const { return m_selectedIds.has_value() || !m_includeSubtasks; }

    const bool m_chinese;
    const QDate m_day;
    const QDate m_today;
    QPointer<TodoController> m_controller;
    const QList<TodoCategory> m_categories;
    const ShowTodoSharePreview m_sharePreview;
    std::optional<QSet<QString>> m_selectedIds;
    bool m_includeSubtasks = true;
    IconButton *m_share;
    IconButton *m_filter;
    QLabel *m_count;
    QStackedWidget *m_body;
    QLabel *m_empty;
    QScrollArea *m_sections;
    DailyReportSection *m_completed;
    DailyReportSection *m_created;
};

// The filter dialog over `from`: the lists to tick (field with a fold-out list) and the subtask
// switch. None when cancelled.
QCoro::Task<std::optional<DailyReportFilterResult>> showDailyReportFilterDialog(QWidget *from,
                                                                                QList<TodoCategory> options,
                                                                                std::optional<QSet<QString>> selected,
                                                                                bool includeSubtasks);

// Opens the daily report of `day` as a full-screen sheet (a card on wide windows) and completes
// when it closes.
QCoro::Task<void> showTodoDailyReportSheet(QWidget *from, QDate day, TodoController &controller,
                                           QList<TodoCategory> categories, const Clock &clock,
                                           ShowTodoSharePreview sharePreview);

} // namespace vellora
