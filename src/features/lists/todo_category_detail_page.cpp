#include "features/lists/todo_category_detail_page.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/nimbo/nimbo_queue_group.h"
#include "domain/todo/recently_updated_list_title.h"
#include "features/lists/fallback_list.h"
#include "features/lists/todo_list_page_dialogs.h"
#include "features/todos/todo_card.h"
#include "l10n/app_localizations.h"
#include "l10n/error_texts.h"
#include "l10n/localization_scope.h"
#include "ui/app_bar.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/popup_menu.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QCoroTimer>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace vellora {

namespace {

// One wait of `frame`, as a task that whileAlive can guard.
QCoro::Task<void> nextFrame(std::chrono::milliseconds frame)
{
    co_await QCoro::sleepFor(frame);
}

constexpr MaterialIcon s_lockIcon{"lock_outline", 0xe899};
constexpr MaterialIcon s_searchIcon{"search", 0xe8b6};
constexpr MaterialIcon s_addIcon{"add", 0xe145};

constexpr int s_bottomSpace = 72;
constexpr int s_scrollMilliseconds = 280;
constexpr int s_frameMilliseconds = 16;

enum RowType {
    cardRow = 1,
    doneCardRow,
    groupHeaderRow,
    recentHeaderRow,
    dividerRow,
    spacerRow,
    boardRow,
};

const QString s_dividerKey = QStringLiteral("search-divider");
const QString s_spacerKey = QStringLiteral("list-bottom-space");

QLabel *plainLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont sizedFont(const QWidget *widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = fontOfSize(widget->font(), pixels);
    font.setWeight(weight);
    return font;
}

// A section header: the name, its count, an optional menu and the collapse button.
class SectionHeader final : public QWidget
{
public:
    SectionHeader(int height, MenuButton *menu, IconButton *collapse, QWidget *parent)
        : QWidget(parent)
        , m_name(plainLabel(QStringLiteral("section-header-name"), this))
        , m_count(plainLabel(QStringLiteral("section-header-count"), this))
        , m_menu(menu)
        , m_collapse(collapse)
    {
        setFixedHeight(height);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(8);
        m_name->setFont(sizedFont(this, 14, QFont::DemiBold));
        m_count->setFont(sizedFont(this, 12));
        setStyleRole(m_count, StyleRole::muted);
        row->addWidget(m_name, 0);
        row->addWidget(m_count, 0);
        row->addStretch(1);
        if (m_menu) {
            m_menu->setParent(this);
            m_menu->setSizes(36, 20);
            row->addWidget(m_menu);
        }
        m_collapse->setParent(this);
        m_collapse->setSizes(36, 22);
        row->addWidget(m_collapse);
    }

    void show(const QString &name, qsizetype count, bool collapsed, bool chinese)
    {
        m_fullName = name;
        m_count->setText(QString::number(count));
        m_collapse->setGlyph(collapsed ? icons::expandMore : icons::expandLess);
        m_collapse->setToolTipText(collapsed ? zhEn(chinese, u"展开分组", u"Expand group")
                                             : zhEn(chinese, u"折叠分组", u"Collapse group"));
        if (m_menu)
            m_menu->setToolTipText(zhEn(chinese, u"分组操作", u"Group actions"));
        setAccessibleName(name);
        elide();
    }

    MenuButton *menu() const { return m_menu; }
    IconButton *collapse() const { return m_collapse; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        int room = width() - m_count->sizeHint().width() - 96;
        room = std::max(room, 40);
        const QString shown = m_name->fontMetrics().elidedText(m_fullName, Qt::ElideRight, room);
        m_name->setText(shown);
        m_name->setMaximumWidth(room);
    }

    QLabel *m_name;
    QLabel *m_count;
    MenuButton *m_menu;
    IconButton *m_collapse;
    QString m_fullName;
};

// The 1-thick line between matching unfinished and completed to-dos, 4 in from the sides.
class SearchDivider final : public QWidget
{
public:
    explicit SearchDivider(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(s_dividerKey);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(4, 0, -4, 0), QColor::fromRgba(currentAppPalette().outline));
    }
};

QLabel *centredText(const QString &name, QWidget *parent)
{
    QLabel *label = plainLabel(name, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

struct TodoCategoryDetailPage::Row
{
    int type = 0;
    TodoSnapshot::Item todo{};
    TodoListCardOptions card{};
    bool nimboActions = true;
    // Headers: the group id or the section key, the name, the count and whether it is collapsed.
    QString id{};
    QString name{};
    qsizetype count = 0;
    bool collapsed = false;
};

TodoCategoryDetailPage::TodoCategoryDetailPage(TodoListPageArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
    , m_bar(new AppBar(QString(), this))
    , m_titleRow(new QWidget(this))
    , m_titleIcon(plainLabel(QStringLiteral("list-title-icon"), m_titleRow))
    , m_titleText(plainLabel(QStringLiteral("list-title"), m_titleRow))
    , m_lockMark(plainLabel(QStringLiteral("list-title-lock"), m_titleRow))
    , m_searchBox(new QWidget(this))
    , m_searchBack(new IconButton(icons::arrowBack, QString(), m_searchBox))
    , m_clearButton(new IconButton(icons::close, QString(), this))
    , m_stack(new QStackedWidget(this))
    , m_list(new KeyedList(rowDelegate(), this))
    , m_hint(new QWidget(this))
    , m_hintText(centredText(QStringLiteral("global-search-hint"), m_hint))
    , m_hintPrivate(centredText(QStringLiteral("global-search-private-hint"), m_hint))
    , m_searchEmpty(centredText(QStringLiteral("list-search-empty"), this))
    , m_emptyState(centredText(QStringLiteral("list-empty"), this))
    , m_newTodo(new QPushButton(this))
{
    Q_ASSERT(m_args.todoController && m_args.settingsController && m_args.clock && m_args.timers);
    setObjectName(m_args.kind.pageKey(m_args.embedded));
    if (m_args.nimboHooks)
        m_nimboHooks = m_args.nimboHooks(*this);
    if (m_args.kind.isGlobalSearch())
        m_searchQuery = QString();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: title row (icon, name, lock) or the search field, and the kind's actions.
    m_bar->setFixedHeight(m_args.embedded ? 48 : AppBar::height);
    auto *titleLayout = new QHBoxLayout(m_titleRow);
    titleLayout->setContentsMargins(m_args.embedded ? 12 : 0, 0, 0, 0);
    titleLayout->setSpacing(8);
    m_titleIcon->setFont(materialIconFont(22));
    setStyleRole(m_titleIcon, StyleRole::icon);
    setStyleRole(m_titleText, m_args.embedded ? StyleRole::title : StyleRole::appBarTitle);
    if (m_args.embedded)
        m_titleText->setFont(sizedFont(this, 16, QFont::DemiBold));
    m_lockMark->setFont(materialIconFont(16));
    m_lockMark->setText(s_lockIcon.glyph());
    setStyleRole(m_lockMark, StyleRole::muted);
    titleLayout->addWidget(m_titleIcon);
    titleLayout->addWidget(m_titleText, 0);
    titleLayout->addWidget(m_lockMark);
    titleLayout->addStretch(1);

    m_searchBox->hide();
    auto *searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(4);
    searchRow->addWidget(m_searchBack);
    m_searchBack->setObjectName(QStringLiteral("list-search-back"));
    m_searchBack->hide();
    connect(m_searchBack, &QAbstractButton::clicked, this, &TodoCategoryDetailPage::exitSearch);
    m_clearButton->setObjectName(QStringLiteral("list-search-clear"));
    m_clearButton->hide();
    connect(static_cast<IconButton *>(m_clearButton), &QAbstractButton::clicked, this, [this] {
        if (m_searchField)
            m_searchField->clear();
        m_searchQuery = QString();
        refresh();
    });
    m_bar->addTrailing(m_clearButton);

    if (m_args.kind.isRecentlyUpdatedList()) {
        // A text button (the window's name would not read as an icon), opening the window menu.
        m_windowButton = new QPushButton(this);
        m_windowButton->setObjectName(QStringLiteral("recently-updated-window-button"));
        setStyleRole(m_windowButton, StyleRole::textButton);
        m_windowButton->setFont(sizedFont(this, 14, QFont::DemiBold));
        m_windowButton->setStyleSheet(QStringLiteral("padding: 0px 12px;"));
        m_windowButton->setCursor(Qt::PointingHandCursor);
        connect(m_windowButton, &QPushButton::clicked, this, [this] {
            if (!openPopupMenu(m_windowButton))
                startDetached(chooseRecentlyUpdatedWindow(), QStringLiteral("Choosing the recently updated window"));
        });
        m_bar->addTrailing(m_windowButton);
    } else if (!m_args.kind.isGlobalSearch()) {
        if (m_nimboHooks && isNimboList()) {
            m_workerButton = m_nimboHooks->createWorkerButton(this);
            if (m_workerButton)
                m_bar->addTrailing(m_workerButton);
        }
        if (m_args.actions.createMoreButton) {
            m_moreButton = m_args.actions.createMoreButton(*this, this);
            if (m_moreButton)
                m_bar->addTrailing(m_moreButton);
        }
    }
    column->addWidget(m_bar);

    // The body: the keyed list, the start hint, the no-match text and the empty state.
    m_list->setObjectName(QStringLiteral("list-view"));
    m_list->setContentPadding(QMargins(16, m_args.embedded ? 0 : 8, 16, 0));
    m_list->setSpacing(8);
    m_list->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_list);
    setUpReordering();

    auto *hintColumn = new QVBoxLayout(m_hint);
    hintColumn->addStretch(1);
    QLabel *hintIcon = centredText(QStringLiteral("global-search-hint-icon"), m_hint);
    hintIcon->setFont(materialIconFont(32));
    hintIcon->setText(s_searchIcon.glyph());
    setStyleRole(hintIcon, StyleRole::muted);
    hintColumn->addWidget(hintIcon);
    hintColumn->addSpacing(10);
    m_hintText->setFont(sizedFont(this, 14));
    hintColumn->addWidget(m_hintText);
    hintColumn->addSpacing(6);
    m_hintPrivate->setFont(sizedFont(this, 12));
    setStyleRole(m_hintPrivate, StyleRole::muted);
    hintColumn->addWidget(m_hintPrivate);
    hintColumn->addStretch(1);
    m_stack->addWidget(m_hint);
    m_stack->addWidget(m_searchEmpty);
    m_emptyState->setContentsMargins(24, 0, 24, 0);
    setStyleRole(m_emptyState, StyleRole::muted);
    m_stack->addWidget(m_emptyState);
    column->addWidget(m_stack, 1);

    // The floating "New Todo" button, 12 above the bottom edge at the right.
    m_newTodo->setObjectName(QStringLiteral("list-new-todo"));
    m_newTodo->setIcon(glyphIcon(s_addIcon, 20, QColor::fromRgba(currentAppPalette().onHighlight)));
    m_newTodo->setCursor(Qt::PointingHandCursor);
    connect(m_newTodo, &QPushButton::clicked, this,
            [this] { startDetached(openEditor(), QStringLiteral("Creating a to-do from the list page")); });
    m_newTodo->raise();

    connect(m_args.todoController, &TodoController::changed, this, &TodoCategoryDetailPage::scheduleRefresh);
    connect(m_args.settingsController, &SettingsController::changed, this, &TodoCategoryDetailPage::scheduleRefresh);
    if (m_args.localization)
        connect(m_args.localization, &LocalizationScope::localizationsChanged, this,
                &TodoCategoryDetailPage::scheduleRefresh);
    refresh();
}

TodoCategoryDetailPage::~TodoCategoryDetailPage() = default;

bool TodoCategoryDetailPage::chinese() const
{
    return m_args.localization ? m_args.localization->isChinese() : kitChinese(this);
}

std::optional<TodoCategory> TodoCategoryDetailPage::currentCategory() const
{
    const std::optional<QString> id = m_args.kind.categoryId();
    if (!id)
        return std::nullopt;
    return categoryById(m_args.settingsController->categories(), *id);
}

QString TodoCategoryDetailPage::detailTitleText() const
{
    if (m_args.kind.isRecentlyUpdatedList())
        return recentlyUpdatedListTitle(chinese(), m_args.settingsController->recentlyUpdatedWindowMinutes());
    if (const std::optional<TodoCategory> category = currentCategory())
        return category->name;
    return m_args.title;
}

void TodoCategoryDetailPage::scheduleRefresh()
{
    // A sync merge notifies once per to-do: the page follows once per turn of the loop.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &TodoCategoryDetailPage::refresh, Qt::QueuedConnection);
}

void TodoCategoryDetailPage::refresh()
{
    m_refreshQueued = false;
    const SettingsController &settings = *m_args.settingsController;
    const QList<TodoCategory> &categories = settings.categories();
    if (m_args.kind.isRecentlyUpdatedList()) {
        const auto window = std::chrono::minutes(settings.recentlyUpdatedWindowMinutes());
        m_recentGroups = m_args.todoController->recentlyUpdatedGroups(window);
    }
    const TodoListPageTodos shown = listPageTodos(*m_args.todoController, m_args.kind, categories, m_recentGroups);
    m_active = todosMatchingTitle(shown.active, m_searchQuery);
    m_completed = todosMatchingTitle(shown.completed, m_searchQuery);
    m_body = chooseListBody(m_args.kind, m_searchQuery, m_active.isEmpty(), m_completed.isEmpty());

    switch (m_body) {
    case TodoListBody::globalSearchHint:
        m_stack->setCurrentWidget(m_hint);
        break;
    case TodoListBody::searchEmpty:
        m_stack->setCurrentWidget(m_searchEmpty);
        break;
    case TodoListBody::empty:
        m_stack->setCurrentWidget(m_emptyState);
        break;
    default:
        m_list->setItems(buildRows());
        m_stack->setCurrentWidget(m_list);
        break;
    }
    rebuildBar();
    retranslate();
}

void TodoCategoryDetailPage::rebuildBar()
{
    const bool search = searchFieldVisible();
    if (search && !m_searchField) {
        m_searchField = new TextField(QString(), m_searchBox);
        m_searchField->setObjectName(QStringLiteral("list-search-field"));
        m_searchField->setFrame(false);
        // The field stands in for the title: no box around it (the style sheet draws one on every field).
        m_searchField->setStyleSheet(QStringLiteral("border: none; background-color: transparent; padding: 0px;"));
        m_searchField->setFont(sizedFont(this, 16));
        connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_searchQuery = text;
            refresh();
        });
        m_searchBox->layout()->addWidget(m_searchField);
        m_bar->setTitleWidget(m_searchBox);
        m_searchField->setFocus();
    } else if (!search && m_searchField) {
        m_bar->setTitleWidget(m_titleRow);
        m_searchField->deleteLater();
        m_searchField = nullptr;
    } else if (!search) {
        m_bar->setTitleWidget(m_titleRow);
    }

    // The search's own back arrow stands where the automatic one would.
    const bool inPage = inPageSearch();
    m_bar->setAutomaticBack(!m_args.embedded && !inPage);
    m_searchBack->setVisible(inPage);
    m_clearButton->setVisible(inPage);
    for (QWidget *action : {static_cast<QWidget *>(m_windowButton), m_workerButton, m_moreButton}) {
        if (action)
            action->setVisible(!search);
    }
    m_newTodo->setVisible(!search);

    // The title row.
    const std::optional<TodoCategory> category = currentCategory();
    m_titleIcon->setText(listPageTitleIcon(m_args.kind, category).glyph());
    const QString title = detailTitleText();
    const int room = std::max(80, m_bar->width() - 180);
    m_titleText->setText(m_titleText->fontMetrics().elidedText(title, Qt::ElideRight, room));
    m_titleText->setAccessibleName(title);
    bool locked = false;
    if (const std::optional<QString> id = m_args.kind.categoryId()) {
        if (const std::optional<TodoCategory> list = categoryById(m_args.settingsController->categories(), *id))
            locked = list->isPrivate();
    }
    m_lockMark->setVisible(locked);
}

void TodoCategoryDetailPage::retranslate()
{
    const bool zh = chinese();
    m_searchBack->setToolTipText(zhEn(zh, u"退出搜索", u"Exit search"));
    static_cast<IconButton *>(m_clearButton)->setToolTipText(zhEn(zh, u"清除", u"Clear"));
    if (m_searchField)
        m_searchField->setPlaceholderText(m_args.kind.isGlobalSearch()
                                              ? zhEn(zh, u"搜索全部待办的标题", u"Search titles across all lists")
                                              : zhEn(zh, u"搜索待办标题", u"Search todo titles"));
    if (m_searchField)
        m_searchField->setAccessibleName(m_searchField->placeholderText());
    if (m_windowButton) {
        const QString text = zhEn(zh, u"时间范围", u"Time range");
        m_windowButton->setText(text);
        m_windowButton->setToolTip(text);
        m_windowButton->setAccessibleName(text);
    }
    m_lockMark->setAccessibleName(zhEn(zh, u"私密清单", u"Private list"));
    m_hintText->setText(zhEn(zh, u"输入关键字搜索全部待办", u"Type a keyword to search all todos"));
    m_hintPrivate->setText(zhEn(zh, u"私密清单中的待办不参与全局搜索", u"Todos in private lists are excluded"));
    m_hintPrivate->setVisible(!privateCategoryIds(m_args.settingsController->categories()).isEmpty());
    m_searchEmpty->setText(zhEn(zh, u"未找到匹配的待办", u"No matching todos"));
    m_emptyState->setText(zhEn(zh, u"记下一件想做的事。\n待办只用于安排与回顾，不会催促你完成。",
                               u"Jot down something you want to do.\nTodos are for planning and review, not for "
                               u"pushing you."));
    m_newTodo->setText(zhEn(zh, u"新建待办", u"New Todo"));
    m_newTodo->setAccessibleName(m_newTodo->text());
    placeNewTodoButton();
}

void TodoCategoryDetailPage::changeEvent(QEvent *event)
{
    Page::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_newTodo->setIcon(glyphIcon(s_addIcon, 20, QColor::fromRgba(currentAppPalette().onHighlight)));
}

void TodoCategoryDetailPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    placeNewTodoButton();
    rebuildBar();
}

void TodoCategoryDetailPage::placeNewTodoButton()
{
    m_newTodo->adjustSize();
    const QRect area = m_stack->geometry();
    m_newTodo->move(area.right() - m_newTodo->width() - 16 + 1, area.bottom() - m_newTodo->height() - 12 + 1);
    m_newTodo->raise();
}

// --- Rows.

KeyedListDelegate TodoCategoryDetailPage::rowDelegate()
{
    KeyedListDelegate delegate;
    delegate.create = [this](const KeyedItem &item) { return createRow(item); };
    delegate.update = [this](QWidget *widget, const KeyedItem &item) { updateRow(widget, item); };
    delegate.estimateHeight = [this](const KeyedItem &item, int width) { return estimateRow(item, width); };
    return delegate;
}

QList<KeyedItem> TodoCategoryDetailPage::buildRows()
{
    m_rows.clear();
    m_groupRows.clear();
    m_rowsStamp = contentStamp();
    QList<KeyedItem> items;
    switch (m_body) {
    case TodoListBody::searchResults:
        addSearchRows(items);
        break;
    case TodoListBody::nimboBoard:
        if (m_nimboHooks) {
            for (const TodoListBoardRow &row : m_nimboHooks->boardRows(m_active, m_completed)) {
                if (row.todo) {
                    addCardRow(items, row.todo, row.item.key, row.card.dimmed, !row.card.dimmed, &row);
                } else {
                    auto own = std::make_shared<Row>();
                    own->type = boardRow;
                    m_rows.insert(row.item.key, own);
                    KeyedItem item = row.item;
                    item.type = boardRow + row.item.type;
                    items.append(item);
                }
            }
        } else {
            addSearchRows(items);
        }
        break;
    case TodoListBody::recentlyUpdated:
        addRecentlyUpdatedRows(items);
        break;
    case TodoListBody::grouped:
        addGroupedRows(items);
        break;
    default:
        // The flat view: the unfinished cards, then the completed ones faded.
        addSearchRows(items);
        break;
    }
    auto spacer = std::make_shared<Row>();
    spacer->type = spacerRow;
    m_rows.insert(s_spacerKey, spacer);
    items.append({.key = s_spacerKey, .type = spacerRow, .revision = 0, .gapBefore = 0});
    return items;
}

quint64 TodoCategoryDetailPage::contentStamp() const
{
    const SettingsController &settings = *m_args.settingsController;
    size_t seed = qHashMulti(0, settings.expandTodoSubtasks(), settings.nimboName(),
                             settings.hasConfiguredNimboWorker(), chinese());
    for (const TodoCategory &category : settings.categories())
        seed = qHashMulti(seed, category.id, category.name, category.backgroundColorId.value_or(QString()));
    return seed;
}

void TodoCategoryDetailPage::addCardRow(QList<KeyedItem> &items, const TodoSnapshot::Item &todo, const QString &key,
                                        bool dimmed, bool withNimboActions, const TodoListBoardRow *board)
{
    auto row = std::make_shared<Row>();
    row->type = key.startsWith(u"done-") ? doneCardRow : cardRow;
    row->todo = todo;
    row->card.dimmed = dimmed;
    row->nimboActions = withNimboActions;
    if (board)
        row->card = board->card;
    const bool badge = m_args.todoController->isNewBadgeVisible(*todo);
    quint64 revision =
        qHashMulti(m_rowsStamp, quintptr(todo.get()), row->card.dimmed, badge, row->nimboActions,
                   row->card.displayTodo ? row->card.displayTodo->updatedAt.microsecondsSinceEpoch() : 0);
    // A Worker going on or off line changes only the tag.
    if (const std::optional<TodoCardWorkerTag> &tag = row->card.workerTag)
        revision = qHashMulti(revision, tag->label, tag->toolTip, int(tag->dot), tag->interruptPending);
    m_rows.insert(key, row);
    items.append({.key = key, .type = row->type, .revision = revision});
}

void TodoCategoryDetailPage::addSearchRows(QList<KeyedItem> &items)
{
    for (const TodoSnapshot::Item &todo : m_active.items())
        addCardRow(items, todo, todo->id, false, true);
    if (m_completed.isEmpty())
        return;
    auto divider = std::make_shared<Row>();
    divider->type = dividerRow;
    m_rows.insert(s_dividerKey, divider);
    items.append({.key = s_dividerKey, .type = dividerRow, .revision = 0, .gapBefore = 12});
    bool first = true;
    for (const TodoSnapshot::Item &todo : m_completed.items()) {
        addCardRow(items, todo, QStringLiteral("done-") + todo->id, true, false);
        if (first)
            items.last().gapBefore = 12;
        first = false;
    }
}

void TodoCategoryDetailPage::addGroupedRows(QList<KeyedItem> &items)
{
    const QList<TodoListGroup> all = groups();
    const bool zh = chinese();
    auto addHeader = [&](const TodoListGroup &group, qsizetype count) {
        auto row = std::make_shared<Row>();
        row->type = groupHeaderRow;
        row->id = group.id;
        row->name = group.displayName(zh);
        row->count = count;
        row->collapsed = group.collapsed;
        const QString key = QStringLiteral("group-header-") + group.id;
        m_rows.insert(key, row);
        items.append({.key = key,
                      .type = groupHeaderRow,
                      .revision = qHashMulti(0, row->name, count, group.collapsed, zh),
                      .gapBefore = items.isEmpty() ? 0 : 12});
    };
    for (const TodoListGroup &group : activeGroups(all)) {
        const TodoSnapshot inGroup = todosInGroup(all, group, m_active);
        addHeader(group, inGroup.size());
        m_groupRows.append({.groupId = group.id});
        if (group.collapsed)
            continue;
        for (const TodoSnapshot::Item &todo : inGroup.items()) {
            addCardRow(items, todo, todo->id, false, true);
            m_groupRows.append({.groupId = group.id, .todo = todo});
        }
    }
    const TodoListGroup completed = completedGroup(all);
    addHeader(completed, m_completed.size());
    if (completed.collapsed)
        return;
    const TodoSnapshot done = sortedByGroupMode(completed, m_completed);
    for (const TodoSnapshot::Item &todo : done.items())
        addCardRow(items, todo, QStringLiteral("done-") + todo->id, true, false);
}

void TodoCategoryDetailPage::addRecentlyUpdatedRows(QList<KeyedItem> &items)
{
    const bool zh = chinese();
    for (QStringView section : kRecentlyUpdatedSections) {
        const TodoSnapshot &todos = recentlyUpdatedSection(m_recentGroups, section);
        if (todos.isEmpty())
            continue;
        auto row = std::make_shared<Row>();
        row->type = recentHeaderRow;
        row->id = section.toString();
        row->name = recentlyUpdatedSectionTitle(section, zh);
        row->count = todos.size();
        row->collapsed = m_collapsedRecent.contains(row->id);
        const QString key = QStringLiteral("recently-updated-header-") + section.toString();
        m_rows.insert(key, row);
        items.append({.key = key,
                      .type = recentHeaderRow,
                      .revision = qHashMulti(0, row->name, row->count, row->collapsed),
                      .gapBefore = items.isEmpty() ? 0 : 12});
        if (row->collapsed)
            continue;
        for (const TodoSnapshot::Item &todo : todos.items())
            addCardRow(items, todo, todo->id, todo->status == TodoStatus::completed, true);
    }
}

QWidget *TodoCategoryDetailPage::createRow(const KeyedItem &item)
{
    const std::shared_ptr<Row> row = m_rows.value(item.key);
    if (!row)
        return new QWidget;
    switch (row->type) {
    case cardRow:
    case doneCardRow: {
        auto *card = new TodoCard(TodoCard::Environment{*m_args.clock, *m_args.timers, m_args.appearGate},
                                  cardContent(*row->todo, row->card), cardActions(*row->todo, row->nimboActions));
        if (row->type == doneCardRow)
            card->setObjectName(QStringLiteral("done-card-") + row->todo->id);
        return card;
    }
    case groupHeaderRow: {
        const QString groupId = row->id;
        MenuButton *menu = nullptr;
        if (m_args.kind.categoryId()) {
            menu = new MenuButton(
                QString(), [this, groupId] { return groupMenuEntries(groupId); }, nullptr, icons::moreHoriz);
            menu->setObjectName(QStringLiteral("group-menu-") + groupId);
            connect(menu, &MenuButton::triggered, this, [this, groupId](const QString &key) {
                const std::optional<TodoListGroup> group = groupById(groups(), groupId);
                if (!group)
                    return;
                for (const TodoGroupMenuRow &entry : groupMenuRows(groups(), *group, true)) {
                    if (groupMenuKey(entry.action, groupId) == key)
                        onGroupMenuAction(*group, entry.action);
                }
            });
        }
        auto *collapse = new IconButton(icons::expandLess, QString());
        collapse->setObjectName(QStringLiteral("group-collapse-") + groupId);
        collapse->setEnabled(m_args.kind.categoryId().has_value());
        connect(collapse, &QAbstractButton::clicked, this, [this, groupId] { toggleGroupCollapsed(groupId); });
        auto *header = new SectionHeader(m_args.embedded ? 36 : 48, menu, collapse, nullptr);
        header->setObjectName(item.key);
        header->show(row->name, row->count, row->collapsed, chinese());
        return header;
    }
    case recentHeaderRow: {
        const QString section = row->id;
        auto *collapse = new IconButton(icons::expandLess, QString());
        collapse->setObjectName(QStringLiteral("recently-updated-group-collapse-") + section);
        connect(collapse, &QAbstractButton::clicked, this, [this, section] {
            if (!m_collapsedRecent.remove(section))
                m_collapsedRecent.insert(section);
            refresh();
        });
        auto *header = new SectionHeader(m_args.embedded ? 36 : 48, nullptr, collapse, nullptr);
        header->setObjectName(item.key);
        header->show(row->name, row->count, row->collapsed, chinese());
        return header;
    }
    case dividerRow:
        return new SearchDivider(nullptr);
    case spacerRow: {
        auto *space = new QWidget;
        space->setFixedHeight(s_bottomSpace);
        return space;
    }
    default: {
        KeyedItem own = item;
        own.type = item.type - boardRow;
        return m_nimboHooks ? m_nimboHooks->createBoardRow(own, nullptr) : new QWidget;
    }
    }
}

void TodoCategoryDetailPage::updateRow(QWidget *widget, const KeyedItem &item)
{
    const std::shared_ptr<Row> row = m_rows.value(item.key);
    if (!row)
        return;
    switch (row->type) {
    case cardRow:
    case doneCardRow:
        if (auto *card = qobject_cast<TodoCard *>(widget)) {
            card->setContent(cardContent(*row->todo, row->card));
            card->setActions(cardActions(*row->todo, row->nimboActions));
        }
        break;
    case groupHeaderRow:
    case recentHeaderRow:
        static_cast<SectionHeader *>(widget)->show(row->name, row->count, row->collapsed, chinese());
        break;
    case dividerRow:
    case spacerRow:
        break;
    default:
        if (m_nimboHooks) {
            KeyedItem own = item;
            own.type = item.type - boardRow;
            m_nimboHooks->updateBoardRow(widget, own);
        }
        break;
    }
}

int TodoCategoryDetailPage::estimateRow(const KeyedItem &item, int) const
{
    const std::shared_ptr<Row> row = m_rows.value(item.key);
    if (!row)
        return 48;
    switch (row->type) {
    case cardRow:
    case doneCardRow:
        return todo_card::height(*row->todo, m_args.settingsController->expandTodoSubtasks());
    case groupHeaderRow:
    case recentHeaderRow:
        return m_args.embedded ? 36 : 48;
    case dividerRow:
        return 1;
    case spacerRow:
        return s_bottomSpace;
    default:
        return 48;
    }
}

TodoCardContent TodoCategoryDetailPage::cardContent(const Todo &todo, const TodoListCardOptions &options) const
{
    const SettingsController &settings = *m_args.settingsController;
    TodoCardContent content;
    const std::shared_ptr<Row> row = m_rows.value(todo.id);
    if (options.displayTodo)
        content.todo = std::make_shared<const Todo>(*options.displayTodo);
    else if (row && row->todo && row->todo->id == todo.id)
        content.todo = row->todo;
    else
        content.todo = std::make_shared<const Todo>(todo);
    content.showNewBadge = m_args.todoController->isNewBadgeVisible(todo);
    content.categories = settings.categories();
    content.canHandToNimbo = settings.hasConfiguredNimboWorker();
    content.nimboName = settings.nimboName();
    content.expandSubtasks = settings.expandTodoSubtasks();
    content.dimmed = options.dimmed;
    content.workerTag = options.workerTag;
    content.chinese = chinese();
    return content;
}

TodoCardActions TodoCategoryDetailPage::cardActions(const Todo &todo, bool withNimboActions)
{
    TodoController *todos = m_args.todoController;
    QPointer<TodoCategoryDetailPage> self(this);
    TodoCardActions actions;
    actions.edit = [self, todos](const Todo &shown) {
        todos->clearNewBadge(shown);
        if (self)
            startDetached(self->openEditor(shown), QStringLiteral("Editing a to-do from the list page"));
    };
    actions.toggleComplete = [todos](const Todo &shown) { todos->toggleCompleted(shown); };
    actions.toggleSubtask = [todos](const Todo &shown, const QString &id) { todos->toggleSubtaskCompleted(shown, id); };
    actions.moveToPersonal = [todos](const Todo &shown) { todos->setNimboTask(shown, false); };
    actions.moveToNimbo = [todos](const Todo &shown) { todos->setNimboTask(shown, true); };
    actions.moveToCategory = [todos](const Todo &shown, const QString &id) { todos->setCategoryId(shown, id); };
    actions.addToTemplates = [self](const Todo &shown) {
        if (self)
            startDetached(self->addTodoToTemplates(shown), QStringLiteral("Adding a to-do to the templates"));
    };
    actions.deleteTodo = [self](const Todo &shown) {
        if (self)
            startDetached(self->confirmDeleteTodo(shown), QStringLiteral("Deleting a to-do from the list page"));
    };
    actions.dismissNewBadge = [todos](const Todo &shown) { todos->clearNewBadge(shown); };

    TodoListNimboHooks *hooks = m_nimboHooks.get();
    if (!hooks)
        return actions;
    actions.queueExecution = [hooks](const Todo &shown) { hooks->queueExecution(shown); };
    actions.viewReport = [hooks](const Todo &shown) { hooks->showReport(shown); };
    actions.openWorkerTag = [hooks](const Todo &shown) { hooks->openWorkerReassign(shown); };
    if (!withNimboActions || !todo.isNimboTask)
        return actions;
    if (todo.nimboPaused) {
        actions.nimboResume = [hooks](const Todo &shown) { hooks->resumeAfterInterrupt(shown, true); };
        actions.nimboRequeue = [hooks](const Todo &shown) { hooks->resumeAfterInterrupt(shown, false); };
    }
    const bool running = todo.nimboExecutionStatus == QStringLiteral("running");
    if (running && m_args.nimbo.steerTask)
        actions.nimboSteer = [hooks](const Todo &shown) { hooks->promptSteer(shown); };
    if (running && m_args.nimbo.requestInterrupt)
        actions.nimboInterrupt = [hooks](const Todo &shown) { hooks->requestInterrupt(shown); };
    if (todos->nimboGroupOf(todo) == NimboQueueGroup::queued)
        actions.nimboStopQueue = [hooks](const Todo &shown) { hooks->stopQueue(shown); };
    return actions;
}

TodoCard *TodoCategoryDetailPage::buildActiveTodoCard(const Todo &todo, const TodoListCardOptions &options,
                                                      QWidget *parent)
{
    return new TodoCard(TodoCard::Environment{*m_args.clock, *m_args.timers, m_args.appearGate},
                        cardContent(todo, options), cardActions(todo, !options.dimmed), parent);
}

void TodoCategoryDetailPage::updateActiveTodoCard(TodoCard *card, const Todo &todo, const TodoListCardOptions &options)
{
    card->setContent(cardContent(todo, options));
    card->setActions(cardActions(todo, !options.dimmed));
}

TodoCard *TodoCategoryDetailPage::itemFor(const QString &todoId) const
{
    return qobject_cast<TodoCard *>(m_list->widgetFor(todoId));
}

// --- Groups.

QList<MenuEntry> TodoCategoryDetailPage::groupMenuEntries(const QString &groupId) const
{
    const QList<TodoListGroup> all = groups();
    const std::optional<TodoListGroup> group = groupById(all, groupId);
    if (!group)
        return {};
    const bool zh = chinese();
    QList<MenuEntry> entries;
    for (const TodoGroupMenuRow &row : groupMenuRows(all, *group, m_args.kind.categoryId().has_value())) {
        if (row.dividerBefore)
            entries.append(MenuEntry::separator());
        entries.append(
            {.key = groupMenuKey(row.action, groupId), .text = groupMenuText(row.action, zh), .checked = row.checked});
    }
    return entries;
}

void TodoCategoryDetailPage::toggleGroupCollapsed(const QString &groupId)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    const std::optional<TodoListGroup> group = groupById(groups(), groupId);
    if (!listId || !group)
        return;
    m_args.settingsController->setTodoGroupCollapsed(*listId, groupId, !group->collapsed);
}

void TodoCategoryDetailPage::onGroupMenuAction(const TodoListGroup &group, TodoGroupMenuAction action)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId)
        return;
    SettingsController &settings = *m_args.settingsController;
    switch (action) {
    case TodoGroupMenuAction::createTodo:
        if (!group.isCompleted())
            startDetached(openEditor(std::nullopt, group.id), QStringLiteral("Creating a to-do in a group"));
        break;
    case TodoGroupMenuAction::sortByImportance:
        settings.setTodoGroupSortMode(*listId, group.id, TodoGroupSortMode::importance);
        break;
    case TodoGroupMenuAction::sortByUpdatedAt:
        settings.setTodoGroupSortMode(*listId, group.id, TodoGroupSortMode::updatedAt);
        break;
    case TodoGroupMenuAction::rename:
        startDetached(renameGroup(group), QStringLiteral("Renaming a group"));
        break;
    case TodoGroupMenuAction::moveUp:
        settings.moveTodoGroup(*listId, group.id, true);
        break;
    case TodoGroupMenuAction::moveDown:
        settings.moveTodoGroup(*listId, group.id, false);
        break;
    case TodoGroupMenuAction::deleteGroup:
        startDetached(deleteGroup(group), QStringLiteral("Deleting a group"));
        break;
    }
}

void TodoCategoryDetailPage::showErrorSnack()
{
    const std::optional<QString> code = m_args.settingsController->lastError();
    if (!code)
        return;
    const AppLocalizations &l10n = m_args.localization ? m_args.localization->localizations()
                                   : chinese()         ? AppLocalizations::chinese()
                                                       : AppLocalizations::english();
    showSnackBar(localizedAppError(l10n, *code));
}

QCoro::Task<void> TodoCategoryDetailPage::createGroup()
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId)
        co_return;
    const QString title = zhEn(chinese(), u"创建分组", u"Create Group");
    QCoro::Task<std::optional<QString>> asking = whileAlive(this, showTodoGroupNameDialog(this, title));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name)
        co_return;
    if (!m_args.settingsController->addTodoGroup(*listId, *name))
        showErrorSnack();
}

QCoro::Task<void> TodoCategoryDetailPage::renameGroup(TodoListGroup group)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId)
        co_return;
    const QString title = zhEn(chinese(), u"重命名分组", u"Rename Group");
    QCoro::Task<std::optional<QString>> asking =
        whileAlive(this, showTodoGroupNameDialog(this, title, group.displayName(chinese())));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name)
        co_return;
    if (!m_args.settingsController->renameTodoGroup(*listId, group.id, *name))
        showErrorSnack();
}

QCoro::Task<void> TodoCategoryDetailPage::deleteGroup(TodoListGroup group)
{
    const std::optional<QString> listId = m_args.kind.categoryId();
    if (!listId || !group.isCustom())
        co_return;
    const qsizetype count = todosNamingGroup(m_args.todoController->todos(), group.id);
    QCoro::Task<bool> asking = whileAlive(this, confirmDeleteTodoGroup(this, group.displayName(chinese()), count));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    m_args.todoController->clearGroupId(group.id);
    if (!m_args.settingsController->deleteTodoGroup(*listId, group.id))
        showErrorSnack();
}

// --- Search.

void TodoCategoryDetailPage::startSearch()
{
    if (m_searchQuery)
        return;
    m_searchQuery = QString();
    refresh();
    if (m_args.actions.onSearchActiveChanged)
        m_args.actions.onSearchActiveChanged(true);
}

void TodoCategoryDetailPage::exitSearch()
{
    if (!m_searchQuery || m_args.kind.isGlobalSearch())
        return;
    m_searchQuery.reset();
    refresh();
    if (m_args.actions.onSearchActiveChanged)
        m_args.actions.onSearchActiveChanged(false);
}

QCoro::Task<void> TodoCategoryDetailPage::chooseRecentlyUpdatedWindow()
{
    QList<MenuEntry> entries;
    const int current = m_args.settingsController->recentlyUpdatedWindowMinutes();
    for (int minutes : kRecentlyUpdatedWindows)
        entries.append({.key = QStringLiteral("recently-updated-window-%1").arg(minutes),
                        .text = recentlyUpdatedListTitle(chinese(), minutes),
                        .checked = minutes == current});
    QCoro::Task<std::optional<QString>> task =
        whileAlive(this, showPopupMenu(m_windowButton, entries, {.alignRight = true}));
    const std::optional<QString> key = co_await std::move(task);
    if (!key)
        co_return;
    m_args.settingsController->setRecentlyUpdatedWindowMinutes(key->section(u'-', -1).toLongLong());
}

bool TodoCategoryDetailPage::onPopRequest()
{
    if (inPageSearch()) {
        exitSearch();
        return false;
    }
    return true;
}

// --- Editor, scrolling, delete, templates.

QList<TodoCategory> TodoCategoryDetailPage::editorCategories() const
{
    const QList<TodoCategory> &categories = m_args.settingsController->categories();
    if (!categories.isEmpty())
        return categories;
    // Without a catalogue the editor still offers the page's own list and every list id in use.
    QList<TodoCategory> substitutes;
    auto add = [&substitutes](const QString &id, const QString &name) {
        if (std::none_of(substitutes.cbegin(), substitutes.cend(), [&id](const TodoCategory &c) { return c.id == id; }))
            substitutes.append(TodoCategory{.id = id, .name = name});
    };
    if (const std::optional<QString> id = m_args.kind.categoryId())
        add(*id, m_args.title);
    for (const QString &id : m_args.todoController->categoryIds())
        add(id, id);
    return substitutes;
}

QCoro::Task<void> TodoCategoryDetailPage::openEditor(std::optional<Todo> todo, std::optional<QString> initialGroupId)
{
    if (!m_args.actions.openTodoEditor)
        co_return;
    const bool creating = !todo.has_value();
    TodoEditorRequest request;
    request.categories = editorCategories();
    request.initialCategoryId = m_args.kind.categoryId().value_or(
        request.categories.isEmpty() ? kDefaultTodoCategoryId.toString() : request.categories.first().id);
    request.todo = todo;
    request.initialIsNimboTask = isNimboList();
    request.initialGroupId = creating ? initialGroupId : std::nullopt;
    request.showListSelector = !m_args.kind.categoryId().has_value();
    request.openAccount = m_args.actions.openAccount;
    request.openNimboList = m_args.actions.openNimboList;
    // A list page opens the editor as a card on wide windows.
    request.cardOnWideScreen = true;
    QCoro::Task<std::optional<Todo>> opening =
        whileAlive(this, m_args.actions.openTodoEditor(ActionContext(this), std::move(request)));
    const std::optional<Todo> saved = co_await std::move(opening);
    if (!saved)
        co_return;
    // The editor offers the fallback list when there is no list at all.
    ensureFallbackList(*m_args.settingsController, *saved, chinese());
    if (!creating)
        co_return;
    auto scrolling = scrollToTodo(saved->id);
    co_await std::move(scrolling);
}

void TodoCategoryDetailPage::revealTodoSlot(qsizetype index)
{
    const int maximum = m_list->verticalScrollBar()->maximum();
    if (maximum <= 0)
        return;
    const int target = revealOffsetFor(index, m_active.size(), maximum);
    const int from = m_list->scrollOffset();
    if (std::abs(target - from) < 1)
        return;
    QPointer<KeyedList> list(m_list);
    motion::animate(m_list, s_scrollMilliseconds, from, target, QEasingCurve::OutCubic, [list](double value) {
        if (list)
            list->setScrollOffset(qRound(value));
    });
}

QCoro::Task<void> TodoCategoryDetailPage::scrollToTodo(QString todoId)
{
    // The page follows changes once per turn: bring it up to date before looking.
    refresh();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_active.size(); ++i) {
        if (m_active[i].id == todoId) {
            index = i;
            break;
        }
    }
    if (index < 0)
        co_return;
    const auto frame = std::chrono::milliseconds(s_frameMilliseconds);
    for (int i = 0; i < 4 && !m_list->widgetFor(todoId); ++i) {
        QCoro::Task<void> waiting = whileAlive(this, nextFrame(frame));
        co_await std::move(waiting);
    }
    if (!m_list->widgetFor(todoId)) {
        revealTodoSlot(index);
        QCoro::Task<void> waiting = whileAlive(this, nextFrame(frame));
        co_await std::move(waiting);
    }
    const QRect rect = m_list->itemRect(todoId);
    if (rect.isEmpty())
        co_return;
    const int viewHeight = m_list->viewport()->height();
    const int from = m_list->scrollOffset();
    int target = from;
    if (index == m_active.size() - 1) {
        if (rect.bottom() >= viewHeight)
            target = from + rect.bottom() + 1 - viewHeight;
    } else if (rect.top() < 0) {
        target = from + rect.top();
    }
    target = std::clamp(target, 0, m_list->verticalScrollBar()->maximum());
    if (target == from)
        co_return;
    QPointer<KeyedList> list(m_list);
    motion::animate(m_list, s_scrollMilliseconds, from, target, QEasingCurve::OutCubic, [list](double value) {
        if (list)
            list->setScrollOffset(qRound(value));
    });
}

QCoro::Task<void> TodoCategoryDetailPage::confirmDeleteTodo(Todo todo)
{
    SettingsController *settings = m_args.settingsController;
    if (!settings->skipTodoDeleteConfirm()) {
        QCoro::Task<std::optional<TodoDeleteConfirmation>> asking = whileAlive(this, showTodoDeleteConfirmDialog(this));
        const std::optional<TodoDeleteConfirmation> answer = co_await std::move(asking);
        if (!answer)
            co_return;
        if (answer->skipNextTime)
            settings->setSkipTodoDeleteConfirm();
    }
    m_args.todoController->deleteTodo(todo);
}

QCoro::Task<void> TodoCategoryDetailPage::addTodoToTemplates(Todo todo)
{
    if (!m_args.actions.addTodosToTemplates)
        co_return;
    QList<Todo> todos{todo};
    QCoro::Task<int> adding = whileAlive(this, m_args.actions.addTodosToTemplates(std::move(todos)));
    const int added = co_await std::move(adding);
    const bool zh = chinese();
    showSnackBar(added > 0 ? (zh ? QStringLiteral("已添加 %1 条到常用模板").arg(added)
                                 : QStringLiteral("Added %1 to My Templates").arg(added))
                           : zhEn(zh, u"无法添加到模板", u"Couldn\u2019t add to templates"));
}

} // namespace vellora
