#pragma once

#include "domain/todo/todo_list_target.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vellora {

class FlowLayout;
class LocalizationScope;
class PendingLink;
class SettingsController;

// How the placeholder opens a list page: a target, or none for the search across all lists.
using OpenListFromHome = std::function<void(QWidget *from, std::optional<TodoListTarget> target)>;

// Stands in for the home page until it exists: the app's name, one button per smart list, the
// search and each list (when it can open list pages), and the list a link asked for (it takes the
// pending list link as the home page will, and opens that list's page).
class PlaceholderHomePage final : public QWidget
{
    Q_OBJECT

public:
    PlaceholderHomePage(LocalizationScope &localization, PendingLink &listLink, QWidget *parent = nullptr);
    PlaceholderHomePage(LocalizationScope &localization, PendingLink &listLink, SettingsController *settings,
                        OpenListFromHome openList, QWidget *parent = nullptr);

    // The last list link taken: a list id, or the empty text for home.
    const QString &lastLink() const { return m_lastLink; }

private:
    void takeLink();
    void retranslate();
    void rebuildListButtons();

    LocalizationScope &m_localization;
    PendingLink &m_listLink;
    QLabel *m_title;
    QLabel *m_note;
    QPointer<SettingsController> m_settings;
    OpenListFromHome m_openList;
    QWidget *m_lists = nullptr;
    FlowLayout *m_listsFlow = nullptr;
    QString m_lastLink;
};

} // namespace vellora
