#pragma once

#include "core/argb.h"
#include "domain/todo/todo_subtask.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vellora {

class IconButton;
class MenuButton;
class TextField;

// One subtask row of the editor: the completion toggle, the title field and the row menu. The row
// owns its field (text and focus) and goes with them. The Nimbo report sheet builds rows of the
// same kind for its follow-up steps.
class EditableSubtask final : public QWidget
{
    Q_OBJECT

public:
    // Keys of the row menu's entries.
    static constexpr QStringView kMoveUp = u"todo-subtask-move-up";
    static constexpr QStringView kMoveDown = u"todo-subtask-move-down";
    static constexpr QStringView kPromote = u"todo-subtask-promote";
    static constexpr QStringView kDelete = u"todo-subtask-delete";

    EditableSubtask(const QString &id, const QString &title, bool completed, QWidget *parent = nullptr);
    static EditableSubtask *fromSubtask(const TodoSubtask &subtask, QWidget *parent = nullptr);

    const QString &id() const { return m_id; }
    QString title() const;
    bool completed() const { return m_completed; }
    void setCompleted(bool completed);
    TextField *field() const { return m_field; }
    // The entries the menu offers: up unless first, down unless last, convert, delete.
    void setPosition(bool first, bool last);
    void retranslate(bool chinese);
    TodoSubtask toSubtask() const { return TodoSubtask{.id = m_id, .title = title(), .completed = m_completed}; }

Q_SIGNALS:
    void toggleRequested();
    void actionChosen(const QString &key);
    // Enter in the field.
    void submitted();

private:
    void refreshToggle();

    QString m_id;
    bool m_completed = false;
    bool m_first = true;
    bool m_last = true;
    bool m_chinese = true;
    IconButton *m_toggle;
    TextField *m_field;
    MenuButton *m_menu;
};

// One colour choice of the "More" section.
struct TodoColorOption
{
    QString id;
    QString label;
    // None for the default option (drawn with the sheet's surface and a "blocked" glyph).
    std::optional<Argb> color;
};

// The importance colours as round swatches in a wrapping row; a tap reports the option's id.
class TodoEditorColorSelector final : public QWidget
{
    Q_OBJECT

public:
    explicit TodoEditorColorSelector(QWidget *parent = nullptr);

    void setOptions(const QList<TodoColorOption> &options, const QString &selectedId);

Q_SIGNALS:
    void chosen(const QString &id);

private:
    QList<QAbstractButton *> m_swatches;
};

} // namespace vellora
