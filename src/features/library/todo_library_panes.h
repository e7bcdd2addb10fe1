#pragma once

#include "domain/library/todo_library_document.h"
#include "domain/templates/todo_user_template.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vellora {

class ProfessionRailButton;
class ProgressRing;
class TemplateRowCard;
class TodoUserTemplateController;

// The user's templates, one card per template in the controller's order; follows the controller
// and updates the cards in place. The delete button removes a template at once.
class MyTemplatesPane final : public QWidget
{
    Q_OBJECT

public:
    MyTemplatesPane(TodoUserTemplateController &controller, std::function<void(TodoUserTemplate)> onUseTemplate,
                    bool chinese, QWidget *parent = nullptr);

    void setChinese(bool chinese);

private:
    void refresh();
    TemplateRowCard *createCard(const QString &id);

    QPointer<TodoUserTemplateController> m_controller;
    std::function<void(TodoUserTemplate)> m_onUseTemplate;
    bool m_chinese;
    QStackedLayout *m_states;
    ProgressRing *m_loading;
    QLabel *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QHash<QString, TemplateRowCard *> m_cards;
};

// The library tab's view: loading, the error with Retry, "nothing available", or the rail of
// professions beside the selected one's items. It shows what the page hands it and reports taps.
class LibraryPane final : public QWidget
{
    Q_OBJECT

public:
    using ItemAction = std::function<void(const TodoLibraryProfession &, const TodoLibraryItem &)>;

    LibraryPane(ItemAction onItem, std::function<void()> onRetry, bool chinese, QWidget *parent = nullptr);

    void setChinese(bool chinese);
    void showLoading();
    void showError();
    // The professions of the document; those without a name or without items are left out. The
    // first one shown is selected.
    void showProfessions(const QList<TodoLibraryProfession> &professions);
    // The professions in the rail, in order.
    const QList<TodoLibraryProfession> &shownProfessions() const { return m_professions; }
    int selectedIndex() const { return m_selected; }
    void select(int index);

private:
    void retranslate();
    void showItems();

    ItemAction m_onItem;
    bool m_chinese;
    QList<TodoLibraryProfession> m_professions;
    int m_selected = 0;
    QStackedLayout *m_states;
    ProgressRing *m_loading;
    QLabel *m_errorText;
    QPushButton *m_retry;
    QLabel *m_empty;
    QWidget *m_railContent;
    QVBoxLayout *m_rail;
    QList<ProfessionRailButton *> m_railButtons;
    QScrollArea *m_itemsScroll;
    QWidget *m_itemsContent;
    QVBoxLayout *m_items;
};

} // namespace vellora
