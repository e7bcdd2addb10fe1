#pragma once

#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_category.h"
#include "ui/dialogs.h"

#include <QCoroTask>

#include <QList>
#include <QPointer>

#include <optional>

class QLabel;
class QScrollArea;

namespace vellora {

class CategoryColorChoice;
class CategoryIconChoice;
class FlowLayout;
class MoreChoicesTile;
class PrivateListUnlocks;
class ListCatalogue;
class Switch;
class TextArea;
class TextField;
class TodoController;

// Opens the list editor over `from`: "New List" without `category`, else "Edit List" for it (with
// Delete). Saving and deleting go through the list catalogue; a refused save keeps the
// dialog open with the catalogue's error. True when the list was saved or deleted, false when the
// user cancelled or dismissed the dialog. Texts follow the navigator's language.
//
//     auto edit = showTodoCategoryEditorDialog(this, settings, todos, unlocks, list);
//     const bool changed = co_await std::move(edit);
//     if (!self) co_return;
QCoro::Task<bool> showTodoCategoryEditorDialog(QWidget *from, ListCatalogue &settings, TodoController &todos,
                                               PrivateListUnlocks &unlocks,
                                               std::optional<TodoCategory> category = std::nullopt);

// Asks whether to delete `list`: once for a list without to-dos, and a second time, naming the
// count, when it still holds `todoCount` to-dos. True only when every question was confirmed; a
// dismissal, or `from` gone before the second question, is false. Deletes nothing itself.
QCoro::Task<bool> confirmDeleteTodoCategory(QWidget *from, TodoCategory list, qsizetype todoCount);

// The list editor's content (name, icon, colour, private switch, note, error line). Nothing
// reaches the list catalogue before Save or Delete.
class TodoCategoryEditorDialog final : public DialogFrame
{
    Q_OBJECT

public:
    // The colours shown while the row is collapsed, in order.
    static const QList<TodoBackgroundColorId> &compactPalette();

    TodoCategoryEditorDialog(bool chinese, ListCatalogue &settings, TodoController &todos, PrivateListUnlocks &unlocks,
                             std::optional<TodoCategory> category, QWidget *parent = nullptr);

private:
    void buildIconGrid(QWidget *host);
    void buildColorRow(QWidget *host);
    void refreshChoices();
    void setErrorText(const QString &text);
    // The edited list as the catalogue holds it now (the opened copy once it is gone).
    TodoCategory storedCategory() const;

    QCoro::Task<void> onPrivateChanged(bool value);
    void save();
    QCoro::Task<void> deleteCategory();

    const bool m_chinese;
    QPointer<ListCatalogue> m_settings;
    QPointer<TodoController> m_todos;
    QPointer<PrivateListUnlocks> m_unlocks;
    const std::optional<TodoCategory> m_category;

    QString m_iconId;
    TodoBackgroundColorId m_backgroundColor;
    bool m_isPrivate = false;
    bool m_showAllIcons = false;
    bool m_showAllColors = false;
    std::optional<QString> m_passwordHash;

    QScrollArea *m_scroll = nullptr;
    TextField *m_name = nullptr;
    TextArea *m_note = nullptr;
    QList<CategoryIconChoice *> m_iconTiles;
    MoreChoicesTile *m_moreIcons = nullptr;
    FlowLayout *m_colorFlow = nullptr;
    QList<CategoryColorChoice *> m_colorTiles;
    MoreChoicesTile *m_moreColors = nullptr;
    Switch *m_private = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace vellora
