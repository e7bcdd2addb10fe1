#pragma once

#include "data/local/todo_library_preference_store.h"
#include "data/remote/todo_library_remote_store.h"
#include "domain/library/todo_library_document.h"
#include "domain/templates/todo_user_template.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QTabBar;

namespace vellora {

class AppBar;
class LibraryPane;
class LocalizationScope;
class MyTemplatesPane;
class PreferencesStore;
class TodoUserTemplateController;

// Adds a to-do from a library item (the root opens the editor prefilled): true when one was added.
using AddLibraryItemAction = std::function<QCoro::Task<bool>(TodoLibraryProfession, TodoLibraryItem)>;
// Starts a to-do from one of the user's templates.
using UseTemplateAction = std::function<void(TodoUserTemplate)>;

// "Create from Template": the user's templates and the to-do library by profession, in two tabs.
// Picking an entry hands it to the caller's action; the page creates nothing itself. The library
// is loaded in the language of the localization scope, again whenever that language changes, and
// the profession of the last item added comes first on the next load.
class TodoLibraryPage final : public Page
{
    Q_OBJECT

public:
    enum Tab { myTemplatesTab = 0, libraryTab = 1 };

    // `content` says where the library comes from (the build's content server and the bundled
    // copies unless a test says otherwise).
    TodoLibraryPage(TodoUserTemplateController &templateController, AddLibraryItemAction onAddLibraryItem,
                    UseTemplateAction onUseTemplate, PreferencesStore &preferences,
                    const LocalizationScope &localization, ContentSourceOptions content = {},
                    QWidget *parent = nullptr);
    ~TodoLibraryPage() override;

    int currentTab() const;
    // The document language the library was last loaded in.
    std::optional<QString> languageCode() const { return m_languageCode; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void onLanguageChanged();
    void retranslate();
    void styleTabs();
    void reload();
    QCoro::Task<void> load();
    QCoro::Task<void> addLibraryItem(TodoLibraryProfession profession, TodoLibraryItem item);

    AddLibraryItemAction m_onAddLibraryItem;
    QPointer<const LocalizationScope> m_localization;
    std::unique_ptr<TodoLibraryRemoteStore> m_remoteStore;
    TodoLibraryPreferenceStore m_preferenceStore;
    std::optional<QString> m_languageCode;
    // Counts loads: only the newest one may show its result.
    quint64 m_loadGeneration = 0;
    bool m_adding = false;
    AppBar *m_appBar;
    QTabBar *m_tabs;
    QStackedWidget *m_views;
    MyTemplatesPane *m_templatesPane;
    LibraryPane *m_libraryPane;
};

} // namespace vellora
