#include "features/home/todo_list_page.h"

#include "app/pending_link.h"
#include "application/state/focus_session_controller.h"
#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/greetings.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/home/home_drawer_surface.h"
#include "features/home/home_lists_stand_in.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/home_profile_header.h"
#include "features/home/home_rules.h"
#include "features/lists/fallback_list.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/onboarding/onboarding_page.h"
#include "features/startup/startup_gate.h"
#include "l10n/localization_scope.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vellora {

namespace {

constexpr MaterialIcon s_libraryIcon{"local_library", 0xe54b};

// Leaves text and icon unset: retranslate fills them in, as both depend on the language or the
// palette.
QPushButton *libraryButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The colour is fixed into the icon when it is made, so a palette change needs another call;
// changeEvent makes it.
void setLibraryIcon(QPushButton *button, QRgb color)
{
    button->setIcon(glyphIcon(s_libraryIcon, 18, QColor::fromRgba(color)));
    button->setIconSize({18, 18});
}

// The 1-pixel line between the lists and the pane, in the palette's outline colour.
class SplitDivider final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The palette is read on every paint, so the line holds no colour that could go stale.
        QPainter(this).fillRect(rect(), QColor::fromRgba(currentAppPalette().outline));
    }
};

// The parts of the settings the header and the drawer read.
HomeProfileSettings profileSettingsOf(const SettingsController &settings)
{
    return {.appearance = settings.appearance(),
            .account = settings.account(),
            .nimboPreferences = settings.nimboPreferences(),
            .preferences = settings.preferences()};
}

} // namespace

TodoListPage::TodoListPage(HomePageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
{
    // These four are dereferenced without further checks. The other controllers, links and
    // services may be null and are tested where this page uses them.
    Q_ASSERT(m_args.todoController && m_args.settingsController && m_args.localization && m_args.clock);
    setObjectName(QStringLiteral("home-page"));
    // Must come before the connections and retranslate, which work on the widgets it creates.
    buildLayout();

    // The current period is the baseline, so the first timer tick does not count as a change and
    // reset the greeting.
    m_greetingRotationPeriod = greetingRotationPeriod(m_args.clock->now());
    m_greetingTimer.setInterval(kGreetingCheckMs);
    connect(&m_greetingTimer, &QTimer::timeout, this, &TodoListPage::checkGreetingSlot);
    m_greetingTimer.start();

    // Data changes go through the queue because several often arrive in one go; one rebuild then
    // answers them all.
    connect(m_args.todoController, &TodoController::changed, this, &TodoListPage::scheduleRebuild);
    connect(m_args.settingsController, &SettingsController::changed, this, &TodoListPage::scheduleRebuild);
    if (m_args.focusController)
        connect(m_args.focusController, &FocusSessionController::changed, this, &TodoListPage::scheduleRebuild);
    // A language change goes to retranslate and not to scheduleRebuild, since a rebuild alone does
    // not renew the button and welcome texts set here.
    connect(m_args.localization, &LocalizationScope::localizationsChanged, this, &TodoListPage::retranslate);

    // Links: each later change consumes at once; what waits now is taken after the first frame.
    if (m_args.pendingListLink)
        connect(m_args.pendingListLink, &PendingLink::valueChanged, this, &TodoListPage::consumePendingListDeepLink);
    if (m_args.pendingTodoLink)
        connect(m_args.pendingTodoLink, &PendingLink::valueChanged, this, &TodoListPage::consumePendingTodoDeepLink);
    // With this as the context, the call is dropped if the page is destroyed before the event loop
    // gets to it.
    QTimer::singleShot(0, this, [this] {
        consumePendingListDeepLink();
        consumePendingTodoDeepLink();
    });
    // Also runs the first rebuild, so it stays last.
    retranslate();
}

TodoListPage::~TodoListPage() = default;

AppPreferences &TodoListPage::appPreferences() const
{
    return m_args.settingsController->preferences();
}

ListCatalogue &TodoListPage::listCatalogue() const
{
    return m_args.settingsController->catalogue();
}

NimboPreferences &TodoListPage::nimboPreferences() const
{
    return m_args.settingsController->nimboPreferences();
}

NimboWorkerRegistry &TodoListPage::workerRegistry() const
{
    return m_args.settingsController->workers();
}

bool TodoListPage::chinese() const
{
    return m_args.localization->isChinese();
}

void TodoListPage::buildLayout()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The lists column: header, then the scrolling content with the floating button over it.
    m_listsColumn = new QWidget(this);
    m_listsColumn->setObjectName(QStringLiteral("home-lists-column"));
    auto *column = new QVBoxLayout(m_listsColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HomeProfileHeader(
        profileSettingsOf(*m_args.settingsController), *m_args.localization, *m_args.clock,
        {
            .onGreetingLongPress = [this] { shuffleGreetingMessage(); },
            .onOpenProfileMenu = [this] { openDrawer(); },
            .onOpenCalendar = [this] { startDetached(openCalendar(), QStringLiteral("Home calendar")); },
        },
        m_listsColumn);
    column->addWidget(m_header);
    // Both steps are optional: the service may be unset, and its factory may return null. Then no
    // widget and no gap is added.
    if (m_args.services.nimboBanner) {
        m_nimboBanner = m_args.services.nimboBanner(*this);
        if (m_nimboBanner) {
            // 16 at the sides, 8 on top; with the content's own 8 on top, 10 between it and the card.
            m_nimboBanner->setContentsMargins(16, 8, 16, 2);
            column->addWidget(m_nimboBanner);
        }
    }

    m_scroll = new QScrollArea(m_listsColumn);
    m_scroll->setObjectName(QStringLiteral("home-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always scrollable, also when the content is short.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Needs no parent, because setWidget hands ownership to the scroll area.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("home-scroll-content"));
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the content's background filling on.
    content->setAutoFillBackground(false);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(16, 8, 16, 0);
    contentColumn->setSpacing(0);
    if (m_args.services.nimboBoard) {
        m_nimboBoard = m_args.services.nimboBoard(*this);
        if (m_nimboBoard) {
            contentColumn->addWidget(m_nimboBoard);
            contentColumn->addSpacing(16);
        }
    }
    // One of the two factories supplies the section. Its header and body are each optional, and
    // they are added separately so that the welcome block can sit between them.
    m_lists = m_args.services.listsSection ? m_args.services.listsSection(*this) : makeHomeListsStandIn(*this);
    if (m_lists.header)
        contentColumn->addWidget(m_lists.header);

    // Takes the place of the lists body on an empty home: rebuild shows exactly one of the two
    // when there is a body.
    m_welcome = new QWidget(content);
    m_welcome->setObjectName(QStringLiteral("home-welcome"));
    auto *welcome = new QVBoxLayout(m_welcome);
    welcome->setContentsMargins(0, 32, 0, 16);
    welcome->setSpacing(16);
    auto *welcomeText = new QLabel(m_welcome);
    welcomeText->setObjectName(QStringLiteral("home-welcome-text"));
    welcomeText->setTextFormat(Qt::PlainText);
    welcomeText->setAlignment(Qt::AlignCenter);
    welcomeText->setWordWrap(true);
    welcomeText->setFont(fontOfSize(font(), 16));
    setStyleRole(welcomeText, StyleRole::muted);
    welcome->addWidget(welcomeText);
    auto *createFirst = libraryButton(m_welcome, QStringLiteral("home-create-first-todo"));
    welcome->addWidget(createFirst, 0, Qt::AlignHCenter);
    connect(createFirst, &QPushButton::clicked, this, [this] {
        if (m_args.services.actions.openTodoLibrary)
            m_args.services.actions.openTodoLibrary(this);
    });
    contentColumn->addWidget(m_welcome);
    if (m_lists.body)
        contentColumn->addWidget(m_lists.body);
    // Empty room at the end lets the last row scroll clear of the floating button, which covers
    // the bottom of the column.
    contentColumn->addSpacing(72);
    contentColumn->addStretch(1);
    column->addWidget(m_scroll, 1);

    // Deliberately in no layout: it floats over the scroll area, and layoutOverlays gives it its
    // geometry.
    m_findSomething = libraryButton(m_listsColumn, QStringLiteral("home-find-something"));
    connect(m_findSomething, &QPushButton::clicked, this, [this] {
        if (m_args.services.actions.openTodoLibrary)
            m_args.services.actions.openTodoLibrary(this);
    });
    // The column carries no stretch because rebuild fixes its width; the pane, with stretch 1,
    // takes what is left.
    row->addWidget(m_listsColumn);

    m_divider = new SplitDivider(this);
    m_divider->setObjectName(QStringLiteral("home-split-divider"));
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider);
    m_pane = new QWidget(this);
    m_pane->setObjectName(QStringLiteral("home-split-pane"));
    m_paneLayout = new QVBoxLayout(m_pane);
    m_paneLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pane, 1);

    // Overlays: the edge strip, the scrim and the drawer, above everything else.
    HomeDrawerSurface::Callbacks drag{
        .dragStart = [this] { onDrawerDragStart(); },
        .dragUpdate = [this](double dx) { onDrawerDragUpdate(dx); },
        .dragEnd = [this](double velocity) { onDrawerDragEnd(velocity); },
    };
    // A copy, so that the strip and the scrim share the drag handlers but each gets its own tap.
    HomeDrawerSurface::Callbacks stripDrag = drag;
    // A click on the strip belongs to what lies under it (the avatar sits at the edge).
    stripDrag.tap = [this](QPoint at) {
        const QPoint inPage = m_edgeStrip->mapTo(this, at);
        // The strip is the topmost widget at this point, so childAt would return the strip itself
        // if it stayed visible. The position is mapped before hiding and the strip is shown again
        // before anything is clicked.
        m_edgeStrip->hide();
        QWidget *under = childAt(inPage);
        m_edgeStrip->show();
        // The hit may be a label or icon inside a button, so the search climbs through the parents
        // to the nearest button and stops at the page. Without a button the click has no effect.
        for (QWidget *widget = under; widget && widget != this; widget = widget->parentWidget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                button->click();
                return;
            }
        }
    };
    m_edgeStrip = new HomeDrawerSurface(stripDrag, this);
    m_edgeStrip->setObjectName(QStringLiteral("home-drawer-edge"));
    HomeDrawerSurface::Callbacks scrimDrag = drag;
    scrimDrag.tap = [this](QPoint) { closeDrawer(); };
    m_scrim = new HomeDrawerSurface(scrimDrag, this);
    m_scrim->setObjectName(QStringLiteral("home-drawer-scrim"));
    HomeProfileDrawerActions drawerActions{
        .onOpenAccount =
            [this] {
                if (m_args.services.actions.openAccount)
                    m_args.services.actions.openAccount(this);
            },
        .onOpenMailbox =
            [this] {
                if (m_args.services.openMailbox)
                    m_args.services.openMailbox(this);
            },
        .onOpenNimboList = [this] { openSmartList(TodoListTarget::nimbo()); },
        .onOpenToday = [this] { openSmartList(TodoListTarget::today()); },
        .onOpenImportant = [this] { openSmartList(TodoListTarget::important()); },
        .onOpenRecentlyUpdated = [this] { openSmartList(TodoListTarget::recentlyUpdated()); },
        .onOpenSearch = [this] { startDetached(openGlobalTodoSearch(), QStringLiteral("Home search")); },
        .onOpenNimboSettings =
            [this] {
                if (m_args.services.openNimboSettings)
                    m_args.services.openNimboSettings(this);
            },
        .onOpenAppearance =
            [this] {
                if (m_args.services.openAppearance)
                    m_args.services.openAppearance(this);
            },
        .onOpenTutorial = [this] { startDetached(openTutorial(), QStringLiteral("Tutorial replay")); },
        .onOpenAbout =
            [this] {
                if (m_args.services.openAbout)
                    m_args.services.openAbout(this);
            },
        .onOpenAppSettings =
            [this] {
                if (m_args.services.actions.openAppSettings)
                    m_args.services.actions.openAppSettings(this);
            },
        .onClose = [this] { closeDrawer(); },
    };
    m_drawer = new HomeProfileDrawer(profileSettingsOf(*m_args.settingsController), *m_args.localization, *m_args.clock,
                                     std::move(drawerActions), m_args.mailboxController, this);
    m_scrim->watch(m_drawer);
    // Scrim and drawer start hidden; from then on layoutOverlays decides their visibility from the
    // drawer state.
    m_scrim->hide();
    m_drawer->hide();
}

// Renews the texts this page sets itself, then calls rebuild to refresh the rest. The two widgets
// without a member are looked up by object name, so those names must match the ones given in
// buildLayout.
void TodoListPage::retranslate()
{
    const bool zh = chinese();
    auto *welcomeText = findChild<QLabel *>(QStringLiteral("home-welcome-text"));
    welcomeText->setText(zhEn(zh, u"从常用待办开始，\n记下第一件想做的事。",
                              u"Start with a common todo\nand jot down the first thing you want to do."));
    auto *createFirst = findChild<QPushButton *>(QStringLiteral("home-create-first-todo"));
    createFirst->setText(zhEn(zh, u"创建我的第一个待办", u"Create My First Todo"));
    m_findSomething->setText(zhEn(zh, u"找点事干", u"Find Something"));
    for (QPushButton *button : {createFirst, m_findSomething})
        setLibraryIcon(button, currentAppPalette().onHighlight);
    m_findSomething->adjustSize();
    // The placeholder is built in one language: the next build makes it again.
    if (m_paneContent && m_paneContent->objectName() == QStringLiteral("split-detail-placeholder-pane")) {
        m_paneLayout->removeWidget(m_paneContent);
        m_paneContent->deleteLater();
        m_paneContent = nullptr;
    }
    rebuild();
}

// --- Content ---------------------------------------------------------------------------------

QList<TodoCategory> TodoListPage::categoryLists() const
{
    return namedCategoryLists(m_args.settingsController->categories());
}

// Together with collapsedCategoryLists this splits categoryLists in two: each named list is in
// exactly one of them, and both keep the original order.
QList<TodoCategory> TodoListPage::activeCategoryLists() const
{
    QList<TodoCategory> active;
    for (const TodoCategory &list : categoryLists()) {
        if (!list.isCollapsed)
            active.append(list);
    }
    return active;
}

QList<TodoCategory> TodoListPage::collapsedCategoryLists() const
{
    QList<TodoCategory> collapsed;
    for (const TodoCategory &list : categoryLists()) {
        if (list.isCollapsed)
            collapsed.append(list);
    }
    return collapsed;
}

// Built from the named lists only, so the id of a category that namedCategoryLists leaves out is
// not in the set and orphanProgress does not treat it as known.
QSet<QString> TodoListPage::knownCategoryIdSet() const
{
    QSet<QString> ids;
    for (const TodoCategory &list : categoryLists())
        ids.insert(list.id);
    return ids;
}

TodoListProgress TodoListPage::listProgress(const TodoViewFilter &filter) const
{
    return m_args.todoController->listProgress(filter);
}

TodoListProgress TodoListPage::orphanProgress() const
{
    return listProgress({.orphanOutsideCategoryIds = knownCategoryIdSet()});
}

// Does nothing when the state is unchanged, which spares a full rebuild.
void TodoListPage::setCollapsedSectionExpanded(bool expanded)
{
    if (m_collapsedSectionExpanded == expanded)
        return;
    m_collapsedSectionExpanded = expanded;
    rebuild();
}

// Collapses a burst of signals into one rebuild: the first call sets the flag and queues, and
// later calls return early. Five changes before the event loop runs again give one rebuild.
void TodoListPage::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, &TodoListPage::rebuild, Qt::QueuedConnection);
}

// Brings the whole page up to date and can be called at any time after buildLayout. The order
// matters: the split decision comes first, then the header, drawer and pane that depend on it, and
// the overlays last because they use the column width set here.
void TodoListPage::rebuild()
{
    // Cleared before the work, so a change signalled while rebuilding queues another pass and is
    // not lost.
    m_rebuildQueued = false;
    SettingsController &settings = *m_args.settingsController;
    TodoController &todos = *m_args.todoController;
    const QList<TodoCategory> named = categoryLists();
    m_emptyHome = vellora::isEmptyHome(named, todos.todos());

    // The layout follows the navigator's width, also while a page covers the home page; it is
    // decided once the page is in a navigator at its real size.
    Navigator *navigator = Navigator::of(this);
    // Installs the filter once for each navigator the page moves to. Comparing with the remembered
    // one avoids doing it again on each rebuild.
    if (navigator && navigator != m_watchedNavigator) {
        m_watchedNavigator = navigator;
        navigator->installEventFilter(this);
    }
    // A page in a navigator counts as placed when it is visible or when a split decision has been
    // stored before. The second case keeps a covered page following width changes; the first waits
    // for the real size.
    const bool placed = navigator && (isVisible() || m_lastSplitLayout.has_value());
    // Until the page is placed, the present layout state is kept and syncSplitLayout is not
    // called, so no decision is made from a provisional size.
    const bool split = placed ? useListDetailSplitLayout(this) : isSplitLayout();
    if (placed)
        syncSplitLayout(split);
    // The selected list may have been deleted since the last pass; its target is dropped before
    // updateSplitPane runs.
    if (split && m_splitTarget && !m_splitTarget->isResolvable(settings.categories()))
        m_splitTarget.reset();

    // The drawer shows what remains to be done: 7 in total with 3 done gives 4.
    auto open = [](const TodoListProgress &progress) { return progress.total - progress.done; };
    const HomeDrawerCounts counts{
        .nimbo = open(listProgress({.isNimboTask = true})),
        .today = open(listProgress({.onlyToday = true})),
        .important = open(listProgress({.minImportance = 5})),
        .recentlyUpdated = todos.recentlyUpdatedGroups(std::chrono::minutes(settings.recentlyUpdatedWindowMinutes()))
                               .activeRemaining(),
    };
    m_header->refresh(m_greetingNonce, split);
    m_drawer->refresh(counts);
    m_welcome->setVisible(m_emptyHome);
    if (m_lists.body)
        m_lists.body->setVisible(!m_emptyHome);

    // Without a split the lists take the full page width. The lower bound of 0 matters because a
    // widget cannot have a negative fixed width.
    const int paneWidth = split ? listDetailLeftPaneWidth(this) : width();
    m_listsColumn->setFixedWidth(std::max(0, paneWidth));
    m_divider->setVisible(split);
    m_pane->setVisible(split);
    updateSplitPane(split);
    layoutOverlays();
    // Emitted last, so listeners find the widgets, the pane and the overlays already updated.
    Q_EMIT rebuilt();
}

void TodoListPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // Called directly and not queued, so the columns and overlays take the new size within the
    // same resize.
    rebuild();
}

// Catches width changes of the navigator that may not reach this page as its own resize while
// another page covers it. The event is only observed and goes on to the base class.
bool TodoListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedNavigator && event->type() == QEvent::Resize)
        scheduleRebuild();
    return Page::eventFilter(watched, event);
}

void TodoListPage::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // Being shown can make the page count as placed for the first time, so the split layout is
    // decided here.
    rebuild();
}

void TodoListPage::changeEvent(QEvent *event)
{
    // The event can arrive before buildLayout has made the buttons. Testing the floating button
    // covers both, because it is created after the other one.
    if (event->type() == QEvent::PaletteChange && m_findSomething) {
        for (QPushButton *button :
             {m_findSomething, findChild<QPushButton *>(QStringLiteral("home-create-first-todo"))})
            setLibraryIcon(button, currentAppPalette().onHighlight);
    }
    Page::changeEvent(event);
}

void TodoListPage::layoutOverlays()
{
    // The floating button: bottom right of the lists column, 12 above its bottom edge.
    const QSize hint = m_findSomething->sizeHint();
    // In a column of 360 by 600 with a button of 140 by 40, the button lands at x = 360 - 140 - 16
    // = 204 and y = 600 - 40 - 12 = 548.
    m_findSomething->setGeometry(m_listsColumn->width() - hint.width() - 16,
                                 m_listsColumn->height() - hint.height() - 12, hint.width(), hint.height());
    m_findSomething->raise();

    const int stripWidth = homeDrawerEdgeStripWidth(resolveDeviceInsets(this).left());
    m_edgeStrip->setGeometry(0, 0, stripWidth, height());
    m_scrim->setGeometry(rect());
    const int width = drawerWidth();
    const bool reduce = m_args.settingsController->reduceMotion();
    m_drawer->setGeometry(homeDrawerLeftEdge(m_drawerValue, width, reduce), 0, width, height());
    const bool visible = isDrawerVisible();
    // Strip and scrim take turns: the strip waits for an opening drag while the drawer is away,
    // and the scrim takes drags and closing taps while it is there.
    m_edgeStrip->setVisible(!visible);
    m_scrim->setVisible(visible);
    // The dimming follows the drawer: half open gives 0.18 * 0.5 = 0.09, closed gives 0.
    m_scrim->setOpacity(0.18 * m_drawerValue);
    m_drawer->setVisible(visible);
    // The raising order sets the stacking: the scrim covers the page and the floating button, and
    // the drawer lies above the scrim.
    m_edgeStrip->raise();
    m_scrim->raise();
    m_drawer->raise();
}

// --- Drawer ----------------------------------------------------------------------------------

int TodoListPage::drawerWidth() const
{
    // Measured from the window, not from this page, so the drawer's width does not depend on the
    // space the page has been given.
    return homeProfileDrawerWidth(windowSizeOf(this).width());
}

bool TodoListPage::isDrawerVisible() const
{
    // The value alone is not enough: at the start of an opening animation or drag it is still 0,
    // yet the drawer must already be on screen.
    return m_drawerAnimation || m_drawerValue > 0 || m_drawerDragExtent.has_value();
}

void TodoListPage::setDrawerValue(double value)
{
    // Keeps the value within 0 to 1 for every caller; a drag beyond either end simply stops there.
    m_drawerValue = std::clamp(value, 0.0, 1.0);
    layoutOverlays();
}

// Moves the drawer from wherever it stands, so it can be reversed halfway. The duration shrinks
// with the distance left: from 0.25 to 1 takes three quarters of kDrawerMs.
void TodoListPage::animateDrawerTo(double target)
{
    if (m_drawerAnimation)
        m_drawerAnimation->stop();
    const double distance = std::abs(target - m_drawerValue);
    if (distance <= 0) {
        layoutOverlays();
        return;
    }
    m_drawerAnimation = motion::animate(
        this, static_cast<int>(std::lround(kDrawerMs * distance)), m_drawerValue, target, QEasingCurve::OutCubic,
        [this](double value) { setDrawerValue(value); },
        [this] {
            // Cleared before the next two calls, which both read it: a drawer that ended at 0 can
            // now be hidden, and one that ended at 1 can take the focus.
            m_drawerAnimation = nullptr;
            layoutOverlays();
            focusOpenDrawer();
        });
    // Shows the drawer and scrim right away, without waiting for the first animation step.
    layoutOverlays();
    focusOpenDrawer();
}

void TodoListPage::focusOpenDrawer()
{
    // Keyboard users land in the open drawer; Tab then walks its entries.
    if (m_drawerValue >= 1 && !m_drawerAnimation && m_drawer->isVisible() && !m_drawer->isAncestorOf(focusWidget()))
        m_drawer->findChild<QWidget *>(QStringLiteral("home-account-entry"))->setFocus(Qt::OtherFocusReason);
}

void TodoListPage::openDrawer()
{
    // The counts in the drawer are refreshed before it slides in.
    rebuild();
    animateDrawerTo(1);
}

void TodoListPage::closeDrawer()
{
    animateDrawerTo(0);
}

void TodoListPage::onDrawerDragStart()
{
    // The width is taken once for the whole drag, so finger and drawer keep the same scale. Having
    // a value here also marks the drag as running for isDrawerVisible.
    m_drawerDragExtent = drawerWidth();
    m_drawerDragStartValue = m_drawerValue;
    // A running animation would keep writing the value against the drag, so the drag takes over
    // from the point reached.
    if (m_drawerAnimation)
        m_drawerAnimation->stop();
    m_drawerAnimation = nullptr;
    // A drag from the closed state skips openDrawer's refresh at the start, so the counts are
    // renewed here.
    if (m_drawerValue <= 0)
        rebuild();
    layoutOverlays();
}

void TodoListPage::onDrawerDragUpdate(double deltaX)
{
    // Ignores updates without a started drag and avoids dividing by a width of 0.
    if (!m_drawerDragExtent || *m_drawerDragExtent <= 0)
        return;
    // Turns pixels into a share of the width: with a drawer 300 wide, a move of 30 to the right
    // adds 0.1. Moves to the left subtract.
    setDrawerValue(m_drawerValue + deltaX / *m_drawerDragExtent);
}

void TodoListPage::onDrawerDragEnd(double velocity)
{
    // Read before the reset, because the decision needs the value at which the drag began; without
    // one it counts as closed.
    const double start = m_drawerDragStartValue.value_or(0);
    m_drawerDragStartValue.reset();
    // Ends the drag before the closing animation, otherwise isDrawerVisible would stay true after
    // the drawer has reached 0.
    m_drawerDragExtent.reset();
    if (drawerDragEndOpens(m_drawerValue, start, velocity))
        openDrawer();
    else
        closeDrawer();
}

// Back toggles the drawer, and every path returns false. While a search is active inside the split
// layout the drawer is left untouched.
bool TodoListPage::onPopRequest()
{
    if (isSplitLayout() && m_embeddedSearchActive)
        return false;
    // The drawer open: back closes it. (Leaving the application on a second Esc would quit the
    // desktop program by accident.)
    if (isDrawerVisible())
        closeDrawer();
    else
        openDrawer();
    return false;
}

// --- Greeting --------------------------------------------------------------------------------

void TodoListPage::shuffleGreetingMessage()
{
    const bool zh = chinese();
    const QString name = nimboNameOf(zh, m_args.settingsController->nimboPreferences());
    const DateTime now = m_args.clock->now();
    // The message now on screen is worked out first, so that the next nonce can be chosen in
    // relation to it. The same time is used for both calls, so they cannot fall into different
    // periods.
    const QString current = greetingMessage(zh, name, m_greetingNonce, now);
    m_greetingNonce = greetingShuffleNonce(zh, current, m_greetingNonce, name, now);
    rebuild();
}

// Runs on every timer tick but rebuilds only when the rotation period has changed. The nonce
// returns to 0 then, so a shuffled greeting lasts until the period ends.
void TodoListPage::checkGreetingSlot()
{
    const quint64 slot = greetingRotationPeriod(m_args.clock->now());
    if (slot == m_greetingRotationPeriod)
        return;
    m_greetingRotationPeriod = slot;
    m_greetingNonce = 0;
    rebuild();
}

// --- Deep links ------------------------------------------------------------------------------

void TodoListPage::consumePendingListDeepLink()
{
    PendingLink *link = m_args.pendingListLink;
    if (!link || !link->value())
        return;
    // A copy, because clearing the link below drops the stored value.
    const QString value = *link->value();
    // Cleared before acting: a link arriving meanwhile is taken on its own.
    link->setValue(std::nullopt);
    if (value.isEmpty()) {
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->popUntilFirst();
        return;
    }
    // An id that cannot be turned into a target is ignored, and as the link is already cleared it
    // is not tried again.
    const std::optional<TodoListTarget> target = TodoListTarget::fromPinnedListId(value);
    if (!target)
        return;
    // Only a category target can point to something deleted, so only that kind is looked up before
    // opening.
    if (target->kind() == TodoListTargetKind::category
        && !categoryById(m_args.settingsController->categories(), *target->categoryId()))
        return;
    startDetached(openListDetail(*target, targetTitle(*target)), QStringLiteral("List link"));
}

void TodoListPage::consumePendingTodoDeepLink()
{
    PendingLink *link = m_args.pendingTodoLink;
    if (!link || !link->value())
        return;
    const QString id = *link->value();
    link->setValue(std::nullopt);
    const std::optional<Todo> todo = m_args.todoController->todoById(id);
    if (!todo || todo->deletedAt)
        return;
    startDetached(openHomeEditor(*todo, std::nullopt), QStringLiteral("To-do link"));
}

// --- Other pages -----------------------------------------------------------------------------

QCoro::Task<void> TodoListPage::openHomeEditor(std::optional<Todo> todo, std::optional<DateTime> plannedDate)
{
    if (!m_args.services.openEditor)
        co_return;
    // The editor needs at least one category to offer. With none in the settings a fallback is
    // added to this local list only; nothing is stored unless the user saves.
    QList<TodoCategory> offered = m_args.settingsController->categories();
    if (offered.isEmpty())
        offered.append(fallbackTodoCategory(chinese()));
    HomeEditorRequest request{
        .todo = todo,
        .plannedDate = plannedDate,
        .categories = offered,
        .initialCategoryId = todo ? todo->categoryId : offered.first().id,
        .openNimboList =
            [self = QPointer<TodoListPage>(this)] {
                // The callback may run after the page has gone, so it holds a guarded pointer.
                if (self)
                    self->openSmartList(TodoListTarget::nimbo());
            },
    };
    // The code after the wait uses this page's members, so the wait is tied to the page's
    // lifetime.
    QCoro::Task<std::optional<Todo>> editing = whileAlive(this, m_args.services.openEditor(this, std::move(request)));
    const std::optional<Todo> saved = co_await std::move(editing);
    if (saved)
        ensureFallbackList(*m_args.settingsController, *saved, chinese());
}

QCoro::Task<void> TodoListPage::openCalendar()
{
    if (!m_args.services.openCalendar)
        co_return;
    // Guards the callbacks, which can be called while the calendar is open and the page is already
    // gone. Nothing after the wait touches the page, so the wait itself needs no such guard.
    QPointer<TodoListPage> self(this);
    HomeCalendarRequest request{
        .categories = m_args.settingsController->categories(),
        .createForDay =
            [self](DateTime day) {
                if (self)
                    startDetached(self->openHomeEditor(std::nullopt, day), QStringLiteral("Calendar add"));
            },
        .openTodo =
            [self](Todo todo) {
                if (self)
                    startDetached(self->openHomeEditor(std::move(todo), std::nullopt), QStringLiteral("Calendar open"));
            },
    };
    QCoro::Task<void> showing = m_args.services.openCalendar(this, std::move(request));
    co_await std::move(showing);
}

QCoro::Task<void> TodoListPage::openGlobalTodoSearch()
{
    // Closed first, so the drawer is not still open when the user comes back from the search.
    if (isDrawerVisible())
        closeDrawer();
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_args.services.listPage)
        co_return;
    // Always a page of its own, also in the split view.
    HomeListPageRequest request{
        .title = zhEn(chinese(), u"搜索", u"Search"),
        .openNimboList =
            [self = QPointer<TodoListPage>(this)] {
                if (self)
                    self->openSmartList(TodoListTarget::nimbo());
            },
    };
    QWidget *page = m_args.services.listPage(request);
    // The factory may decline by returning null; then nothing is pushed and the page stays as it
    // is.
    if (!page)
        co_return;
    page->setObjectName(QStringLiteral("todo-global-search-page"));
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push(page);
    co_await std::move(pushing);
}

QCoro::Task<void> TodoListPage::openTutorial()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("home-tutorial"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // The tutorial may finish after its route has been removed, so the callback checks that the
    // holder still exists before dismissing it.
    QPointer<QWidget> guard(holder);
    // No usage question: the replay ends on the home page and changes no setting.
    OnboardingOptions options{
        .imageAssets = onboardingImageAssets(),
        .englishImageAssets = onboardingImageAssets(true),
        .autoAdvanceInterval = std::chrono::seconds(4),
        .reduceMotion = m_args.settingsController->reduceMotion(),
        .localization = m_args.localization,
        .onFinished =
            [guard] {
                if (guard)
                    dismissRoute(guard);
            },
    };
    // A child of the holder, so dismissing the one pushed widget takes the tutorial with it.
    column->addWidget(new OnboardingPage(std::move(options), holder));
    QCoro::Task<std::optional<std::monostate>> pushing = navigator->push(holder);
    co_await std::move(pushing);
}

} // namespace vellora
