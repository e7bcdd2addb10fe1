/*
 * Lets the user pick another list for a to-do and gives the picked id to the awaiting caller. Each
 * list becomes a self-painted button, and a click closes the route around the content widget with
 * that row's id, which becomes the result of the coroutine. The widgets sit under one content
 * widget, which is also the context of the click connections, so those end with it.
 */
#include "features/todos/todo_move_sheet.h"

#include "core/list_icons.h"
#include "core/text.h"
#include "ui/icons.h"
#include "ui/route.h"
#include "ui/screen_layout.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

namespace {

// One list: its icon, its name and, for the to-do's own list, a check mark (and no tap).
class MoveTargetRow final : public QAbstractButton
{
public:
    MoveTargetRow(const TodoCategory &list, bool current, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(TodoListIcons::dataFor(list.iconId))
        , m_current(current)
    {
        setObjectName(QStringLiteral("todo-move-target-") + list.id);
        setText(list.name);
        setAccessibleName(list.name);
        // A disabled button emits no clicked(), so the to-do's own list can't close the sheet with
        // a result.
        setEnabled(!current);
        setCheckable(false);
        // Focus by Tab only: a mouse click leaves no focus behind, so the wash painted for
        // hasFocus() does not linger after it.
        setFocusPolicy(Qt::TabFocus);
        // Repaints the row when the pointer enters or leaves, which the underMouse() test in
        // paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The sheet multiplies this 52 by the row count for its minimum height; change both together.
    QSize sizeHint() const override { return {320, 52}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
            QColor wash = QColor::fromRgba(palette.ink);
            wash.setAlphaF(isDown() ? 0.1 : 0.05);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
        }
        const QRect icon(20, (height() - 24) / 2, 24, 24);
        painter.setFont(materialIconFont(22));
        painter.setPen(QColor::fromRgba(palette.accent));
        painter.drawText(icon, Qt::AlignCenter, m_icon.glyph());

        // In a 320 px current row, right is 320 - 20 - 28 = 272. The name starts at 43 + 17 = 60
        // and gets 212 px, which leaves 4 px before the check mark at 276.
        const int right = width() - 20 - (m_current ? 28 : 0);
        QFont font = fontOfSize(QFont(), 15);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(m_current ? palette.mutedInk : palette.ink));
        const QRect name(icon.right() + 17, 0, std::max(0, right - icon.right() - 17), height());
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, name.width()));
        if (m_current) {
            painter.setFont(materialIconFont(22));
            painter.setPen(QColor::fromRgba(palette.accent));
            painter.drawText(QRect(width() - 20 - 24, (height() - 24) / 2, 24, 24), Qt::AlignCenter,
                             icons::check.glyph());
        }
    }

private:
    MaterialIcon m_icon;
    bool m_current;
};

} // namespace

QCoro::Task<std::optional<QString>> showTodoMoveCategorySheet(QWidget *from, QList<TodoCategory> options,
                                                              const Todo &todo, bool chinese)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("todo-move-sheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);

    auto *title = new QLabel(zhEn(chinese, "移动到...", "Move to..."), content);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = fontOfSize(title->font(), 18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setContentsMargins(12, 4, 12, 8);
    column->addWidget(title);

    auto *rows = new QWidget;
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    for (const TodoCategory &list : std::as_const(options)) {
        auto *row = new MoveTargetRow(list, list.id == todo.categoryId, rows);
        const QString id = list.id;
        // The id is captured by value because the loop's list reference is gone by the time of the
        // click.
        QObject::connect(row, &QAbstractButton::clicked, content, [content, id] { closeRoute(content, id); });
        rowColumn->addWidget(row);
    }
    rowColumn->addStretch(1);

    // Many lists scroll; a few take only the room they need.
    QScrollArea *scroll = transparentScrollArea(rows, content);
    // Three lists ask for at least 156 px; ten are capped at six rows, 312 px, and scroll.
    scroll->setMinimumHeight(std::min(static_cast<int>(options.size()), 6) * 52);
    column->addWidget(scroll, 1);
    column->addSpacing(8);

    auto sheet = showModalBottomSheet<QString>(from, content);
    co_return co_await std::move(sheet);
}

} // namespace vellora
