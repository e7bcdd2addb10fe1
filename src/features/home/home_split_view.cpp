// Opening lists from the home page: a pushed list page on narrow windows, the split view's pane
// from 600 wide, and the conversion between the two when the window crosses the breakpoint.
#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/home/home_rules.h"
#include "features/home/todo_list_page.h"
#include "features/nimbo/nimbo_texts.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_agendaIcon{"view_agenda", 0xe8e9};
constexpr MaterialIcon s_libraryIcon{"local_library", 0xe54b};

// The pane with no list selected: a hint and the way to the library.
class SplitDetailPlaceholder final : public QWidget
{
public:
    SplitDetailPlaceholder(bool chinese, std::function<void()> openLibrary, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("split-detail-placeholder-pane"));
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        auto *icon = new QLabel(s_agendaIcon.glyph(), this);
        icon->setFont(materialIconFont(40));
        icon->setAlignment(Qt::AlignCenter);
        setStyleRole(icon, StyleRole::icon);
        column->addWidget(icon);
        column->addSpacing(12);
        auto *text = new QLabel(zhEn(chinese, u"从左侧选一个清单，\n这里显示它的待办。",
                                     u"Pick a list on the left\nto see its to-dos here."),
                                this);
        text->setObjectName(QStringLiteral("split-detail-placeholder"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        setStyleRole(text, StyleRole::muted);
        column->addWidget(text);
        column->addSpacing(16);
        m_button = new QPushButton(zhEn(chinese, u"找点事干", u"Find Something"), this);
        m_button->setObjectName(QStringLiteral("split-detail-find-something"));
        setStyleRole(m_button, StyleRole::outlinedButton);
        m_button->setCursor(Qt::PointingHandCursor);
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        column->addStretch(1);
        // The callback is moved into the connection, which lives as long as the button, and may be
        // empty.
        connect(m_button, &QPushButton::clicked, this, [openLibrary = std::move(openLibrary)] {
            if (openLibrary)
                openLibrary();
        });
        refreshIcon();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            refreshIcon();
        QWidget::changeEvent(event);
    }

private:
    // The colour is fixed when the icon is made, so a palette change needs a new icon.
    void refreshIcon()
    {
        m_button->setIcon(glyphIcon(s_libraryIcon, 18, QColor::fromRgba(currentAppPalette().accent)));
    }

    QPushButton *m_button;
};

// The name doubles as the pane's identity: updateSplitPane() compares it with the present page's
// object name to decide whether to keep that page. buildDetailPage() must give embedded pages
// exactly the same string.
QString paneName(const TodoListTarget &target)
{
    return QStringLiteral("todo-list-detail-pane-") + target.storageId();
}

} // namespace

QString TodoListPage::targetTitle(const TodoListTarget &target) const
{
    const bool zh = chinese();
    const SettingsController &settings = *m_args.settingsController;
    return target.title(zh, settings.categories(), nimboNameOf(zh, settings.nimboPreferences()),
                        settings.recentlyUpdatedWindowMinutes());
}

void TodoListPage::openSmartList(const TodoListTarget &target)
{
    startDetached(openListDetail(target, targetTitle(target)), QStringLiteral("Opening a list"));
}

// Opens a list in whichever form fits the window. The parameters are taken by value because the
// coroutine may still need them after its caller has returned. A private category must first pass
// verifyPrivateList; without that service, or on a refusal, nothing opens.
QCoro::Task<void> TodoListPage::openListDetail(TodoListTarget target, QString title)
{
    if (target.kind() == TodoListTargetKind::category && target.categoryId()) {
        const std::optional<TodoCategory> list =
            categoryById(m_args.settingsController->categories(), *target.categoryId());
        if (list && list->isPrivate()) {
            if (!m_args.services.verifyPrivateList)
                co_return;
            // The code after this wait uses the page's members, so the wait is tied to the page's
            // lifetime.
            QCoro::Task<bool> verifying = whileAlive(this, m_args.services.verifyPrivateList(this, *list));
            const bool allowed = co_await std::move(verifying);
            if (!allowed)
                co_return;
        }
    }
    // Read after the passcode wait, because the window may have changed width in the meantime.
    if (useListDetailSplitLayout(this)) {
        if (isDrawerVisible())
            closeDrawer();
        setSplitTarget(target);
        co_return;
    }
    QCoro::Task<void> pushing = pushListDetailTarget(target, title, true);
    co_await std::move(pushing);
}

// Asks the listPage service for a page and wires its callbacks back to this one. The result may be
// null: the push then does nothing, and the split pane shows its placeholder.
QWidget *TodoListPage::buildDetailPage(const TodoListTarget &target, const QString &title, bool embedded)
{
    if (!m_args.services.listPage)
        return nullptr;
    // The callbacks are stored in another page and may be called after this one is gone, so they
    // hold a guarded pointer instead of `this`.
    QPointer<TodoListPage> self(this);
    HomeListPageRequest request{
        .target = target,
        .title = title,
        .embedded = embedded,
        .openNimboList =
            [self] {
                if (self)
                    self->openSmartList(TodoListTarget::nimbo());
            },
    };
    if (embedded) {
        // Stored without a rebuild: only the back rule reads it.
        request.onSearchActiveChanged = [self](bool active) {
            if (self)
                self->m_embeddedSearchActive = active;
        };
    }
    QWidget *page = m_args.services.listPage(request);
    if (page)
        page->setObjectName(
            (embedded ? QStringLiteral("todo-list-detail-pane-") : QStringLiteral("todo-list-detail-page-"))
            + target.storageId());
    return page;
}

// Pushes a list page and records its route and target until it closes.
// collapseDetailRouteIntoSelection() reads that record to turn the page into a split selection
// when the window widens.
QCoro::Task<void> TodoListPage::pushListDetailTarget(TodoListTarget target, QString title, bool animate)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QWidget *page = buildDetailPage(target, title, false);
    if (!page)
        co_return;
    QCoro::Task<std::optional<std::monostate>> pushing =
        whileAlive(this, navigator->push(page, animate ? Transition::animated : Transition::instant));
    // At most one pushed page is remembered: a later push replaces the record.
    QPointer<Route> route = Route::of(page);
    // Kept only for the comparison after the wait and not dereferenced there, as the route may be
    // destroyed by then.
    Route *const routeId = route.data();
    // Recorded before the wait, since the record is needed while the page is open. If page A is
    // followed by page B and A then closes, the record names B and is left alone.
    m_detailRoute = route;
    m_detailRouteTarget = target;
    co_await std::move(pushing);
    // Compared by identity: a page that closes after a newer one was pushed keeps the newer record.
    if (m_detailRoute.data() == routeId || !m_detailRoute) {
        m_detailRoute = nullptr;
        m_detailRouteTarget.reset();
    }
}

void TodoListPage::setSplitTarget(const TodoListTarget &target)
{
    // Choosing the selected list again skips the rebuild and keeps its search flag. The flag is
    // cleared before rebuilding because it described the page being replaced.
    if (m_splitTarget != target) {
        m_splitTarget = target;
        m_embeddedSearchActive = false;
        rebuild();
    }
    m_args.settingsController->setSplitSelectedListId(target.storageId());
}

// Tells the first layout from a later crossing by whether m_lastSplitLayout holds a value. A first
// call with true restores the stored selection; a later call with false turns the selection into a
// pushed page. Repeating the same value does nothing.
void TodoListPage::syncSplitLayout(bool split)
{
    if (m_lastSplitLayout == split)
        return;
    const bool hadLayout = m_lastSplitLayout.has_value();
    m_lastSplitLayout = split;
    // Both conversions check the layout again when they run, so a window that crosses back before
    // then is not converted for a width it no longer has.
    if (hadLayout) {
        // After the frame in which the crossing was seen; nothing once the page is gone.
        QTimer::singleShot(0, this, [this, split] {
            if (split)
                collapseDetailRouteIntoSelection();
            else
                expandSelectionIntoDetailRoute();
        });
        return;
    }
    if (split)
        restoreSplitTarget();
}

void TodoListPage::restoreSplitTarget()
{
    const std::optional<TodoListTarget> target =
        TodoListTarget::fromStorage(m_args.settingsController->splitSelectedListId());
    const QList<TodoCategory> &categories = m_args.settingsController->categories();
    // A stored id that cannot be read or no longer matches a list leaves the selection empty, and
    // the pane shows its placeholder.
    if (!target || !target->isResolvable(categories))
        return;
    if (target->kind() == TodoListTargetKind::category) {
        const std::optional<TodoCategory> list = categoryById(categories, *target->categoryId());
        // A private list waits for its passcode: the user picks it again.
        if (!list || list->isPrivate())
            return;
    }
    // Assigned directly rather than through setSplitTarget(), so no rebuild is triggered and the
    // setting just read is not written back.
    m_splitTarget = target;
}

// Turns the split selection into a pushed page after the window narrows. It may run again from the
// routesChanged connection made below, so it starts by dropping that connection and checks every
// condition anew. The selection itself is kept.
void TodoListPage::expandSelectionIntoDetailRoute()
{
    QObject::disconnect(m_expandWhenOnTop);
    if (!m_splitTarget || (m_detailRoute && m_detailRoute->isOpen()))
        return;
    // Matters for the delayed call too: the window may have widened while a dialog was open.
    if (isSplitLayout())
        return;
    m_embeddedSearchActive = false;
    // A dialog or sheet the pane's page opened stays usable (its answer is dropped, the page is
    // gone): the list page follows once it has closed, instead of covering it.
    Navigator *navigator = Navigator::of(this);
    Route *own = Route::of(this);
    if (navigator && own && navigator->currentRoute() != own) {
        // Stays connected through route changes until this page is on top again; only then does
        // the call run and disconnect it.
        m_expandWhenOnTop = connect(navigator, &Navigator::routesChanged, this, [this, navigator, own] {
            if (navigator->currentRoute() == own)
                expandSelectionIntoDetailRoute();
        });
        return;
    }
    // Pushed without animation, because the list was already on screen and only changes its form.
    startDetached(pushListDetailTarget(*m_splitTarget, targetTitle(*m_splitTarget), false),
                  QStringLiteral("Narrow list page"));
}

// The reverse conversion: an open list page becomes the split selection. It also cancels an
// expansion still waiting for a dialog to close, which no longer fits the wide layout.
void TodoListPage::collapseDetailRouteIntoSelection()
{
    QObject::disconnect(m_expandWhenOnTop);
    if (!m_detailRouteTarget || !isSplitLayout())
        return;
    // Route and target are copied out before the record is cleared. Removing the route can wake
    // the coroutine that pushed it, which then finds no record of its own left to keep.
    QPointer<Route> route = m_detailRoute;
    const TodoListTarget target = *m_detailRouteTarget;
    m_detailRoute = nullptr;
    m_detailRouteTarget.reset();
    if (route && route->isOpen()) {
        if (Navigator *navigator = Navigator::of(this))
            navigator->removeRoute(route, Transition::instant);
    }
    // Selects the target even if its route has already closed, and stores it as the selected list.
    setSplitTarget(target);
}

// Brings the pane in line with the layout and m_splitTarget. At most one content widget exists in
// m_paneLayout, and m_paneContent points to it or is null.
void TodoListPage::updateSplitPane(bool split)
{
    if (!split) {
        // The pane's page goes with the split view; widening builds it again.
        if (m_paneContent) {
            m_paneLayout->removeWidget(m_paneContent);
            m_paneContent->deleteLater();
            m_paneContent = nullptr;
        }
        return;
    }
    const QString wanted = m_splitTarget ? paneName(*m_splitTarget) : QStringLiteral("split-detail-placeholder-pane");
    // The same selection keeps its page and that page's state.
    if (m_paneContent && m_paneContent->objectName() == wanted)
        return;
    if (m_paneContent) {
        m_paneLayout->removeWidget(m_paneContent);
        // Hidden at once because deleteLater() waits for the event loop, and the old page would
        // otherwise still be visible beside the new one. The delay matters as the switch may have
        // begun in that page's own openNimboList callback.
        m_paneContent->hide();
        m_paneContent->deleteLater();
        m_paneContent = nullptr;
    }
    QWidget *content = nullptr;
    if (m_splitTarget)
        content = buildDetailPage(*m_splitTarget, targetTitle(*m_splitTarget), true);
    // Covers both no selection and a page that could not be built. In the second case the
    // placeholder's name differs from the wanted one, so the next update tries to build the page
    // again.
    if (!content) {
        QPointer<TodoListPage> self(this);
        content = new SplitDetailPlaceholder(chinese(), [self] {
            if (self && self->m_args.services.actions.openTodoLibrary)
                self->m_args.services.actions.openTodoLibrary(self.data());
        });
    }
    m_paneContent = content;
    m_paneLayout->addWidget(content);
    // Qt does not show a child added to a parent that is already visible, so it is shown
    // explicitly.
    content->show();
}

} // namespace vellora
