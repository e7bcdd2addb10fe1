/*
 * Builds the two tab contents of the library page, each a stacked layout that shows one state at a
 * time and is switched by index. MyTemplatesPane draws from its controller: each changed signal
 * leads to refresh(), which reuses cards by template id. LibraryPane fetches nothing and is told
 * what to show through showLoading(), showError() and showProfessions(); the last fills the rail
 * and selects the first profession, whose items become cards. Picks leave both panes through the
 * callbacks given at construction. The state indices are the order of the addWidget() calls in the
 * constructors, so the two must change together.
 */
#include "features/library/todo_library_panes.h"

#include "application/state/todo_user_template_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "features/library/todo_library_rows.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/screen_layout.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon deleteOutlineIcon{"delete_outline", 0xe92e};
constexpr MaterialIcon addCircleOutlineIcon{"add_circle_outline", 0xe148};

// A centred message, for the empty and error states.
QLabel *centredText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(fontOfSize(label->font(), 15));
    return label;
}

// Takes the widgets over from their former parent and centres them as a group: the stretches above
// and below share the spare height equally.
QWidget *centredState(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *state = new QWidget(parent);
    auto *column = new QVBoxLayout(state);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);
    column->addStretch(1);
    for (QWidget *widget : widgets) {
        widget->setParent(state);
        // A wrapped text takes the whole width (its lines are centred); it would be cut to its
        // one-line size hint otherwise.
        if (qobject_cast<QLabel *>(widget))
            column->addWidget(widget);
        else
            column->addWidget(widget, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return state;
}

ProgressRing *loadingRing(bool chinese, QWidget *parent)
{
    auto *ring = new ProgressRing(parent);
    ring->setAccessibleName(zhEn(chinese, u"加载中", u"Loading"));
    return ring;
}

// Deletes the layout items but not the widgets in them. refresh() relies on this to put the same
// cards back, and showProfessions() deletes its rail buttons itself.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
}

} // namespace

MyTemplatesPane::MyTemplatesPane(TodoUserTemplateController &controller,
                                 std::function<void(TodoUserTemplate)> onUseTemplate, bool chinese, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_onUseTemplate(std::move(onUseTemplate))
    , m_chinese(chinese)
    , m_states(new QStackedLayout(this))
    , m_loading(loadingRing(chinese, this))
    , m_empty(centredText(this))
    , m_list(new QWidget(this))
    , m_rows(new QVBoxLayout(m_list))
{
    // The states are added as 0 loading, 1 empty and 2 the list of cards; refresh() switches by
    // these numbers.
    setObjectName(QStringLiteral("todo-library-templates"));
    m_empty->setObjectName(QStringLiteral("todo-library-templates-empty"));
    m_states->addWidget(centredState(this, {m_loading}));
    m_states->addWidget(centredState(this, {m_empty}));
    m_rows->setContentsMargins(16, 12, 16, 16);
    m_rows->setSpacing(10);
    m_states->addWidget(transparentScrollArea(m_list, this));
    connect(&controller, &TodoUserTemplateController::changed, this, &MyTemplatesPane::refresh);
    // Comes last because it ends in refresh(), which picks the first state and so needs the states
    // and the row layout in place.
    setChinese(chinese);
}

// Ends in refresh() because the cards carry translated text too: the subtask tag and the tooltip
// of the delete button.
void MyTemplatesPane::setChinese(bool chinese)
{
    m_chinese = chinese;
    m_loading->setAccessibleName(zhEn(chinese, u"加载中", u"Loading"));
    m_empty->setText(zhEn(chinese, u"暂无常用模板。可在待办右侧菜单选择「添加到模板」。",
                          u"No saved templates yet. Use “Add to Templates” in a todo’s menu."));
    refresh();
}

// Makes the card with its fixed parts only; refresh() sets title, tag and tooltip, for new and
// reused cards alike. The handlers capture the id, not the template, because a card outlives
// changes to its template.
TemplateRowCard *MyTemplatesPane::createCard(const QString &id)
{
    auto *remove = new IconButton(deleteOutlineIcon, QString());
    remove->setObjectName(QStringLiteral("template-delete-") + id);
    auto *card = new TemplateRowCard(remove, m_list);
    card->setObjectName(QStringLiteral("template-row-") + id);
    connect(card, &TemplateRowCard::activated, this, [this, id] {
        if (!m_controller)
            return;
        // Looked up at the moment of the click, so the action gets the template's current content;
        // an id that is no longer there does nothing.
        for (const TodoUserTemplate &tpl : m_controller->templates()) {
            if (tpl.id == id) {
                m_onUseTemplate(tpl);
                return;
            }
        }
    });
    // No confirmation: a template is quick to make again, and the list shows the result at once.
    connect(remove, &QAbstractButton::clicked, this, [this, id] {
        if (m_controller)
            startDetached(m_controller->remove(id), QStringLiteral("remove a template"));
    });
    return card;
}

// Brings the cards in line with the controller. With cards A, B, C and templates C, A, it takes C
// and A out of m_cards into kept, in that order on screen; B is left behind in m_cards and deleted
// at the end.
void MyTemplatesPane::refresh()
{
    if (!m_controller)
        return;
    // Kept apart from the empty state, so the user is not told there are no templates before they
    // have been read.
    if (!m_controller->isLoaded()) {
        m_states->setCurrentIndex(0);
        return;
    }
    const QList<TodoUserTemplate> templates = m_controller->templates();
    if (templates.isEmpty()) {
        qDeleteAll(std::exchange(m_cards, {}));
        m_states->setCurrentIndex(1);
        return;
    }

    // Cards are kept per template id and put back in the controller's order, so a change elsewhere
    // keeps focus and scroll position.
    QHash<QString, TemplateRowCard *> kept;
    // Empties the layout but leaves the cards alive as children of m_list, ready to be added again
    // in the new order.
    clearLayout(m_rows);
    for (const TodoUserTemplate &tpl : templates) {
        if (kept.contains(tpl.id))
            continue; // a duplicated id from a damaged document: one card is enough
        // take() removes the entry as well, so what remains in m_cards after the loop is exactly
        // the cards without a template. It gives null for an unknown id.
        TemplateRowCard *card = m_cards.take(tpl.id);
        if (!card)
            card = createCard(tpl.id);
        const QString tag = subtaskTagText(m_chinese, tpl.subtaskTitles.size());
        // Without subtask text the card gets an empty list rather than a list holding one empty
        // tag.
        card->setContent(tpl.title, tag.isEmpty() ? QStringList{} : QStringList{tag});
        card->trailingButton()->setToolTipText(zhEn(m_chinese, u"删除模板", u"Delete template"));
        m_rows->addWidget(card);
        card->show();
        kept.insert(tpl.id, card);
    }
    m_rows->addStretch(1);
    // The kept cards become m_cards in the same step that hands the old, leftover ones to
    // qDeleteAll.
    qDeleteAll(std::exchange(m_cards, std::move(kept)));
    m_states->setCurrentIndex(2);
}

LibraryPane::LibraryPane(ItemAction onItem, std::function<void()> onRetry, bool chinese, QWidget *parent)
    : QWidget(parent)
    , m_onItem(std::move(onItem))
    , m_chinese(chinese)
    , m_states(new QStackedLayout(this))
    , m_loading(loadingRing(chinese, this))
    , m_errorText(centredText(this))
    , m_retry(new QPushButton(this))
    , m_empty(centredText(this))
    , m_railContent(new QWidget(this))
    , m_rail(new QVBoxLayout(m_railContent))
    , m_itemsScroll(nullptr)
    , m_itemsContent(new QWidget(this))
    , m_items(new QVBoxLayout(m_itemsContent))
{
    // The states are added as 0 loading, 1 error with retry, 2 empty, and 3 the rail beside the
    // items; the show methods and retranslate() use these numbers.
    setObjectName(QStringLiteral("todo-library-library"));
    m_errorText->setObjectName(QStringLiteral("todo-library-error"));
    m_retry->setObjectName(QStringLiteral("todo-library-retry"));
    m_empty->setObjectName(QStringLiteral("todo-library-empty"));
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });

    m_states->addWidget(centredState(this, {m_loading}));
    m_states->addWidget(centredState(this, {m_errorText, m_retry}));
    m_states->addWidget(centredState(this, {m_empty}));

    auto *content = new QWidget(this);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail->setContentsMargins(0, 8, 0, 8);
    m_rail->setSpacing(4);
    QScrollArea *railScroll = transparentScrollArea(m_railContent, content);
    railScroll->setObjectName(QStringLiteral("todo-library-rail"));
    railScroll->setFixedWidth(ProfessionRailButton::railWidth);
    // Hides only the bar: the rail keeps its full fixed width for the buttons and can still be
    // scrolled.
    railScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(railScroll);
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    row->addWidget(divider);
    m_items->setContentsMargins(12, 12, 16, 16);
    m_items->setSpacing(10);
    m_itemsScroll = transparentScrollArea(m_itemsContent, content);
    m_itemsScroll->setObjectName(QStringLiteral("todo-library-items"));
    row->addWidget(m_itemsScroll, 1);
    m_states->addWidget(content);
    // Safe to call before any profession exists: the first state added is the current one, so the
    // branch that rebuilds the items is not taken.
    retranslate();
}

void LibraryPane::setChinese(bool chinese)
{
    m_chinese = chinese;
    retranslate();
}

// The profession names and item titles come from the document and change only with a new load;
// here just the pane's own texts are set.
void LibraryPane::retranslate()
{
    m_loading->setAccessibleName(zhEn(m_chinese, u"加载中", u"Loading"));
    m_errorText->setText(
        zhEn(m_chinese, u"加载待办库失败，请稍后重试。", u"Failed to load the todo library. Please try again."));
    m_retry->setText(zhEn(m_chinese, u"重试", u"Retry"));
    m_empty->setText(zhEn(m_chinese, u"暂无可用待办模板。", u"No todo templates are available."));
    // The cards hold translated tags and tooltips, so they are made again. In state 3 a valid
    // m_selected is assured, which showItems() needs for its index.
    if (m_states->currentIndex() == 3)
        showItems();
}

// Switches the state and nothing else: the rail and cards of an earlier load stay hidden behind it
// until showProfessions() replaces them.
void LibraryPane::showLoading()
{
    m_states->setCurrentIndex(0);
}

void LibraryPane::showError()
{
    m_states->setCurrentIndex(1);
}

// Replaces the whole rail. Nameless professions and those without items are dropped first, and if
// none is left the empty state is shown.
void LibraryPane::showProfessions(const QList<TodoLibraryProfession> &professions)
{
    m_professions.clear();
    for (const TodoLibraryProfession &profession : professions) {
        if (!profession.name.isEmpty() && !profession.items.isEmpty())
            m_professions.append(profession);
    }
    qDeleteAll(std::exchange(m_railButtons, {}));
    clearLayout(m_rail);
    if (m_professions.isEmpty()) {
        m_states->setCurrentIndex(2);
        return;
    }
    // Index i counts the filtered list, not the document: if the second of three professions has
    // no items, the third gets button 1. m_railButtons and m_professions therefore stay parallel.
    for (qsizetype i = 0; i < m_professions.size(); ++i) {
        auto *button = new ProfessionRailButton(m_professions[i].name, m_railContent);
        button->setObjectName(QStringLiteral("todo-library-profession-%1").arg(i));
        connect(button, &QAbstractButton::clicked, this, [this, i] { select(static_cast<int>(i)); });
        m_rail->addWidget(button);
        m_railButtons.append(button);
    }
    m_rail->addStretch(1);
    m_states->setCurrentIndex(3);
    // Forgets the old selection. Were it still 0, select(0) would return early and leave the cards
    // of the previous document on screen.
    m_selected = -1;
    select(0);
}

// Checks one rail button and shows that profession's items from the top. Choosing the current
// profession again keeps its cards and scroll position.
void LibraryPane::select(int index)
{
    if (m_professions.isEmpty())
        return;
    // Brings the index into range: with 3 professions, 5 becomes 2 and -1 becomes 0. The empty
    // list is turned away above because std::clamp needs an upper bound not below the lower one.
    const int clamped = std::clamp(index, 0, static_cast<int>(m_professions.size()) - 1);
    // Done before the early return, so clicking the profession already selected leaves its button
    // checked.
    for (qsizetype i = 0; i < m_railButtons.size(); ++i)
        m_railButtons[i]->setChecked(i == clamped);
    if (clamped == m_selected)
        return;
    m_selected = clamped;
    showItems();
    m_itemsScroll->verticalScrollBar()->setValue(0);
}

// Rebuilds the cards for m_selected, which must be a valid index into m_professions. The scroll
// position is left to select(), so a change of language does not reset it here.
void LibraryPane::showItems()
{
    // A profession holds a dozen items or so: its cards are made afresh on every selection.
    while (QLayoutItem *item = m_items->takeAt(0)) {
        // Unlike clearLayout() this deletes the widgets too, as no card is reused. For the closing
        // stretch widget() is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const TodoLibraryProfession &profession = m_professions[m_selected];
    for (qsizetype i = 0; i < profession.items.size(); ++i) {
        const TodoLibraryItem &item = profession.items[i];
        // An untitled item gets no card but still uses up its number: if item 1 has no title, the
        // object names run 0, 2, 3.
        if (item.title.isEmpty())
            continue;
        auto *add = new IconButton(addCircleOutlineIcon, zhEn(m_chinese, u"添加到我的待办", u"Add to My Todos"));
        add->setObjectName(QStringLiteral("todo-library-item-add-%1").arg(i));
        auto *card = new TemplateRowCard(add, m_itemsContent);
        card->setObjectName(QStringLiteral("todo-library-item-%1").arg(i));
        QStringList tags = item.tags();
        // The subtask tag goes after the item's own tags, and is left out when its text is empty.
        if (const QString subtasks = subtaskTagText(m_chinese, item.subtaskTitles.size()); !subtasks.isEmpty())
            tags.append(subtasks);
        card->setContent(item.title, tags);
        // The profession and item are copied into the actions: the rail may change before they run.
        const auto run = [this, profession, item] { m_onItem(profession, item); };
        connect(card, &TemplateRowCard::activated, this, run);
        connect(add, &QAbstractButton::clicked, this, run);
        m_items->addWidget(card);
    }
    // Takes up the spare height so that a short list stays at the top.
    m_items->addStretch(1);
}

} // namespace vellora
