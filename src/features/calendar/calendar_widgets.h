#pragma once

#include "domain/todo/todo.h"

#include <QAbstractButton>
#include <QDate>

namespace vellora {

// The calendar sheet's painted pieces. Each is a button with its key as objectName and its text
// as accessible name.

// How a day cell is drawn.
struct CalendarDayLook
{
    bool selected = false;
    bool today = false;
    // A day of the previous or next month: faded.
    bool outsideMonth = false;
    // Outside the selectable range: the cell does not react.
    bool selectable = true;
    // To-dos planned on the day (at most three dots are drawn).
    int planned = 0;
};

// The dots under a day's number ("calendar-day-marker-" + day): one per planned to-do, at most 3.
class CalendarDayMarker final : public QWidget
{
public:
    explicit CalendarDayMarker(QWidget *parent);
    int dots() const { return m_dots; }
    void setDots(int dots);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_dots = 0;
};

// One day of the month grid ("calendar-day-" + day): 44 high within a 2-pixel margin, the number in a
// 32-pixel circle and the planned dots beneath.
class CalendarDayCell final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CalendarDayCell(QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    const CalendarDayLook &look() const { return m_look; }
    CalendarDayMarker *marker() const { return m_marker; }
    // `accessibleText`: the day's full text for screen readers.
    void show(QDate date, const CalendarDayLook &look, const QString &accessibleText);

    QSize sizeHint() const override { return {44, 48}; }
    QSize minimumSizeHint() const override { return {32, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QDate m_date;
    CalendarDayLook m_look;
    CalendarDayMarker *m_marker;
};

// A tab of the day lists: its text, and an accent underline while selected.
class CalendarTab final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CalendarTab(QWidget *parent = nullptr);
    void setLabel(const QString &text);
    QSize sizeHint() const override;
    // The label as drawn now: elided only when it does not fit even at the smallest size.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont labelFont(int pixelSize, bool bold) const;
    QRect textRect() const;
    // Sizes every tab of this row alike: the largest size at which each label fits its tab.
    void fitRow();

    int m_pixelSize = 14;
};

// A to-do of a day list ("calendar-todo-" + id): status icon, title (struck through when done),
// the list name and status below, and a chevron.
class CalendarTodoRow final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CalendarTodoRow(QWidget *parent = nullptr);

    const Todo &todo() const { return m_todo; }
    const QString &subtitle() const { return m_subtitle; }
    void show(const Todo &todo, const QString &subtitle);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Todo m_todo;
    QString m_subtitle;
};

} // namespace vellora
