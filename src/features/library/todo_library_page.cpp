/*
 * Shows the user's templates and the profession library as two tabs, and loads the library for the
 * language on screen. The constructor builds both panes and ends in onLanguageChanged(), which
 * starts the first load; later loads come from a language switch or from the library pane's retry
 * button. The load runs as a coroutine that takes a number from m_loadGeneration and gives up
 * after a suspension when the number has moved on. Picking a library item goes through
 * addLibraryItem(), which awaits the caller's action and then stores the profession that the next
 * load puts first.
 */
#include "features/library/todo_library_page.h"

#include "application/state/todo_user_template_controller.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/library/todo_library_panes.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace vellora {

namespace {

// The library opens first while the user has few templates of their own.
constexpr qsizetype kTemplatesForMyTemplatesFirst = 4;

// Falls back to Chinese when the scope is already gone, so callers need no null check of their
// own.
bool isChinese(const QPointer<const LocalizationScope> &scope)
{
    return !scope || scope->isChinese();
}

// Writes a colour for a style sheet, with the alpha as a fraction of three decimals: red with
// alpha 128 gives rgba(255, 0, 0, 0.502), since 128 / 255 is about 0.502.
QString css(QRgb color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(color))
        .arg(qGreen(color))
        .arg(qBlue(color))
        .arg(qAlpha(color) / 255.0, 0, 'f', 3);
}

} // namespace

TodoLibraryPage::TodoLibraryPage(TodoUserTemplateController &templateController, AddLibraryItemAction onAddLibraryItem,
                                 UseTemplateAction onUseTemplate, PreferencesStore &preferences,
                                 const LocalizationScope &localization, ContentSourceOptions content, QWidget *parent)
    : Page(parent)
    , m_onAddLibraryItem(std::move(onAddLibraryItem))
    , m_localization(&localization)
    , m_remoteStore(std::make_unique<TodoLibraryRemoteStore>(std::move(content)))
    , m_preferenceStore(preferences)
    , m_appBar(new AppBar(QString(), this))
    , m_tabs(new QTabBar(this))
    , m_views(new QStackedWidget(this))
{
    // The Chinese flag is read once for building the panes; afterwards they learn of a change
    // through retranslate().
    setObjectName(QStringLiteral("todo-library-page"));
    const bool chinese = isChinese(m_localization);
    m_templatesPane = new MyTemplatesPane(templateController, std::move(onUseTemplate), chinese, m_views);
    m_libraryPane = new LibraryPane(
        [this](const TodoLibraryProfession &profession, const TodoLibraryItem &item) {
            // The pane expects a plain callback, so the coroutine is started detached here.
            // addLibraryItem() takes its arguments by value, which keeps them in its own frame
            // after these references end.
            startDetached(addLibraryItem(profession, item), QStringLiteral("add a to-do from the library"));
        },
        [this] { reload(); }, chinese, m_views);
    // The order must match enum Tab: the tab index is used directly as the index of the stacked
    // view.
    m_views->addWidget(m_templatesPane);
    m_views->addWidget(m_libraryPane);

    m_tabs->setObjectName(QStringLiteral("todo-library-tabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setDocumentMode(true);
    // Both tabs are added without text; retranslate() fills them in by their enum Tab index.
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    // Decided once, from the templates the controller holds at this moment: with 3 the library
    // opens first, with 4 the user's templates do. Templates that arrive later do not move the
    // tab.
    const bool fewTemplates = templateController.templates().size() < kTemplatesForMyTemplatesFirst;
    m_tabs->setCurrentIndex(fewTemplates ? libraryTab : myTemplatesTab);
    // The signal is connected only on the next line, so the first index has to be carried over by
    // hand.
    m_views->setCurrentIndex(m_tabs->currentIndex());
    connect(m_tabs, &QTabBar::currentChanged, m_views, &QStackedWidget::setCurrentIndex);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_appBar);
    column->addWidget(m_tabs);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(m_views, 1);

    styleTabs();
    retranslate();
    connect(&localization, &LocalizationScope::localizationsChanged, this, &TodoLibraryPage::onLanguageChanged);
    // While the controller is not loaded the templates pane shows its ring; it looks again on the
    // controller's changed signal.
    if (!templateController.isLoaded())
        startDetached(templateController.load(), QStringLiteral("load the templates"));
    // m_languageCode is still empty here, so this call cannot return early and starts the first
    // load.
    onLanguageChanged();
}

TodoLibraryPage::~TodoLibraryPage()
{
    // A load under way ends when its store goes, possibly at once: it must find every member still
    // there and a newer generation, so it shows nothing.
    ++m_loadGeneration;
    // Reset by hand because members go in reverse order of declaration: left to that, the store
    // would outlive m_languageCode and m_loadGeneration, which a load resumed by its end still
    // reads.
    m_remoteStore.reset();
}

int TodoLibraryPage::currentTab() const
{
    return m_tabs->currentIndex();
}

void TodoLibraryPage::changeEvent(QEvent *event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        styleTabs();
}

void TodoLibraryPage::styleTabs()
{
    // The kit's style sheet has no tab bar: this one follows the palette on screen.
    const AppPalette &palette = currentAppPalette();
    // The pixel size follows the text scale: at a scale of 1.2 the tabs get 18 px.
    const int fontPixels = qRound(15 * currentTextScale());
    // The two-argument arg() fills %1 and %2 together; the following calls each take the lowest
    // placeholder left, so the font size must come before the ink colour.
    const QString sheet =
        QStringLiteral("QTabBar { background: transparent; }"
                       "QTabBar::tab { background: transparent; color: %1; border: none; border-bottom: 2px solid "
                       "transparent; padding: 10px 16px; font-size: %3px; }"
                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; font-weight: 600; }"
                       "QTabBar::tab:hover:!selected { color: %4; }")
            .arg(css(palette.mutedInk), css(palette.accent))
            .arg(fontPixels)
            .arg(css(palette.ink));
    // Setting a sheet makes Qt restyle the bar, so an identical one is skipped.
    if (m_tabs->styleSheet() != sheet)
        m_tabs->setStyleSheet(sheet);
}

void TodoLibraryPage::retranslate()
{
    const bool chinese = isChinese(m_localization);
    m_appBar->setTitle(zhEn(chinese, u"从模板中创建", u"Create from Template"));
    m_tabs->setTabText(myTemplatesTab, zhEn(chinese, u"我的常用模板", u"My Templates"));
    m_tabs->setTabText(libraryTab, zhEn(chinese, u"公共待办库", u"Todo Library"));
    // Reads the title back from the app bar, so it has to run after setTitle().
    m_tabs->setAccessibleName(m_appBar->titleLabel()->text());
    m_templatesPane->setChinese(chinese);
    m_libraryPane->setChinese(chinese);
}

// Texts are refreshed on every signal, but the library is fetched again only when the language
// code really differs. The code is stored before reload() because load() takes its language from
// there.
void TodoLibraryPage::onLanguageChanged()
{
    retranslate();
    const QString language = isChinese(m_localization) ? QStringLiteral("zh") : QStringLiteral("en");
    if (m_languageCode == language)
        return;
    m_languageCode = language;
    reload();
}

void TodoLibraryPage::reload()
{
    startDetached(load(), QStringLiteral("load the todo library"));
}

// Runs in two waits, first for the last profession, then for the document. If load 1 is waiting
// when a retry starts load 2, the counter reads 2, and load 1 leaves at its next check without
// touching the pane.
QCoro::Task<void> TodoLibraryPage::load()
{
    if (!m_languageCode)
        co_return;
    // A copy, since the member may change while the coroutine is suspended.
    const QString language = *m_languageCode;
    const quint64 generation = ++m_loadGeneration;
    m_libraryPane->showLoading();

    // Errors of the preference store count as no profession.
    QCoro::Task<std::optional<QString>> reading = whileAlive(this, m_preferenceStore.loadLastProfessionId());
    const std::optional<QString> lastProfessionId = co_await std::move(reading);
    if (generation != m_loadGeneration)
        co_return;

    // Stays empty when loading throws; that is how the code after the try block tells a failure
    // from a result.
    std::optional<TodoLibraryDocument> document;
    try {
        QCoro::Task<TodoLibraryDocument> loading = whileAlive(this, m_remoteStore->load(language));
        document = co_await std::move(loading);
    } catch (const std::exception &error) {
        if (generation == m_loadGeneration)
            qCWarning(lcUi) << "The todo library could not be loaded:" << error.what();
    }
    // A result for a language no longer shown, or overtaken by a newer load, is dropped.
    if (generation != m_loadGeneration || m_languageCode != language)
        co_return;
    // Reached only by the newest load, so an outdated failure cannot cover a newer result with the
    // error state.
    if (!document) {
        m_libraryPane->showError();
        co_return;
    }
    // The pane selects its first entry, so the pinned profession is also the one shown open.
    m_libraryPane->showProfessions(pinTodoLibraryProfessionFirst(document->professions, lastProfessionId));
}

// Both parameters are copies held by the coroutine, as the pane's cards they came from may be
// deleted while the editor is open.
QCoro::Task<void> TodoLibraryPage::addLibraryItem(TodoLibraryProfession profession, TodoLibraryItem item)
{
    // The editor the action opens covers the page; a second tap meanwhile (a double click, a key
    // held down) would open a second one.
    if (m_adding)
        co_return;
    m_adding = true;
    // A copy: the action's state must outlive the page if the page closes while it runs.
    const AddLibraryItemAction action = m_onAddLibraryItem;
    bool added = false;
    try {
        QCoro::Task<bool> adding = whileAlive(this, action(profession, item));
        added = co_await std::move(adding);
    } catch (const std::exception &error) {
        qCWarning(lcUi) << "A to-do could not be added from the library:" << error.what();
    }
    // Reached after a saved to-do, a cancelled one and a caught exception alike; otherwise one
    // failed attempt would block later ones. It is cleared before the profession is saved, so that
    // write does not hold up the next pick.
    m_adding = false;
    if (!added)
        co_return;
    // Remembered only once a to-do was really added from it; the order changes on the next load.
    auto saving = m_preferenceStore.saveLastProfessionId(profession.id);
    co_await std::move(saving);
}

} // namespace vellora
