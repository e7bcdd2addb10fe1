/*
 * Builds the dialog that creates or edits a list, and asks the one or two questions that come
 * before a list is deleted. The dialog holds the chosen icon, colour, private state and passcode
 * hash in its own fields; a click changes a field and refreshChoices then redraws the choices from
 * them. The catalogue is written only by save and deleteCategory. Passcode and confirmation steps
 * are coroutines that wait on further dialogs. The editor's result is true after a save or a
 * deletion, and false after Cancel or dismissal.
 */
#include "features/lists/todo_category_editor_dialog.h"

#include "application/state/list_catalogue.h"
#include "application/state/private_list_unlocks.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/list_icons.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/todo/todo_limits.h"
#include "features/lists/category_choice_tiles.h"
#include "features/lists/private_list_lock.h"
#include "l10n/app_localizations.h"
#include "l10n/error_texts.h"
#include "ui/flow_layout.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

namespace {

// Both the width the area asks for and the width its rows are measured at; the two must agree or
// the computed height would be wrong.
constexpr int s_contentWidth = 420;

// A scroll area that asks for its content's full height at the content width, so the dialog is as
// tall as it needs and scrolls only when the window is shorter.
class ContentScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    // Adds the bar's width to the content width, so that a visible bar does not squeeze the
    // content below 420. With a bar hint of 14 the area asks for 434.
    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        return {s_contentWidth + verticalScrollBar()->sizeHint().width(), contentHeight(content)};
    }
    // Small on purpose of layout: the area can shrink well below its content, and the scroll bar
    // then takes over.
    QSize minimumSizeHint() const override { return {200, 120}; }

private:
    // The column's height at the content width, each row at the larger of its height-for-width
    // and its hint: a field frame's height-for-width leaves out part of its counter line.
    static int contentHeight(const QWidget *content)
    {
        // Rows can be added up only in a box layout. Other content falls back to its own size
        // hint.
        auto *column = qobject_cast<QBoxLayout *>(content->layout());
        if (!column)
            return content->sizeHint().height();
        const QMargins margins = column->contentsMargins();
        const int width = s_contentWidth - margins.left() - margins.right();
        int height = margins.top() + margins.bottom();
        int rows = 0;
        for (int i = 0; i < column->count(); ++i) {
            QLayoutItem *item = column->itemAt(i);
            // Hidden widgets and the closing stretch count as empty, so they add neither height
            // nor spacing. The error line therefore takes room only while it is shown.
            if (item->isEmpty())
                continue;
            // Asked of the widget itself: the item's cached hint can lag behind the polished one.
            const QWidget *row = item->widget();
            // A row without height-for-width gives 0 here, so its size hint wins in the max below.
            const int wanted = item->hasHeightForWidth() ? item->heightForWidth(width) : 0;
            height += std::max(wanted, row ? row->sizeHint().height() : item->sizeHint().height());
            ++rows;
        }
        // Spacing lies only between rows: three rows of 40 with spacing 12 and no margins give 120
        // + 2 * 12 = 144. The max keeps an empty column from subtracting one spacing.
        return height + std::max(rows - 1, 0) * column->spacing();
    }

protected:
    // The content's height changes after it is first shown (fonts, the note's lines, the error
    // line): the dialog is asked again for its size.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // QScrollArea::setWidget installs the area as an event filter on its content, so no
        // separate installation is needed. The event still goes on to the base class, which does
        // its own resizing.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            fitScrollBar();
        }
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The policy is set before the base class handles the resize, so the layout it makes
        // already uses it.
        fitScrollBar();
        QScrollArea::resizeEvent(event);
    }

    // The bar shows only when the content is taller than the whole area. Left to itself, the
    // scroll area can keep a bar that a first, shorter layout needed, and then lays the content
    // out under it, cut on the right.
    void fitScrollBar()
    {
        const QWidget *content = widget();
        if (!content)
            return;
        // This is the viewport's size as if no bars were shown. Measuring against the current
        // viewport would make the answer depend on whether the bar is visible already.
        const QSize room = maximumViewportSize();
        const bool fits = content->heightForWidth(room.width()) <= room.height();
        setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
};

// A section heading with its help icon, whose tip opens on tap.
QWidget *headingRow(const QString &text, const QString &help, const QString &helpKey, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label);
    auto *tip = new InfoTip(help, row);
    tip->setObjectName(helpKey);
    layout->addWidget(tip);
    layout->addStretch(1);
    return row;
}

// Adds one answer button that closes the frame with its own bool, which becomes the result
// askDeleteQuestion waits for. The confirming button is the filled one.
QPushButton *deleteQuestionButton(DialogFrame *frame, const QString &text, const QString &key, bool confirming)
{
    QPushButton *button =
        frame->addAction(text, key, confirming ? DialogFrame::ActionStyle::filled : DialogFrame::ActionStyle::text);
    QObject::connect(button, &QPushButton::clicked, frame, [frame, confirming] { frame->closeWith(confirming); });
    return button;
}

// One delete question: Cancel (false) and a filled confirming button (true); dismissal is false.
QCoro::Task<bool> askDeleteQuestion(QWidget *from, QString title, QString message, QString confirmText,
                                    QString confirmKey, QString objectName)
{
    const bool chinese = kitChinese(from);
    auto *frame = new DialogFrame(title);
    frame->setObjectName(objectName);
    auto *text = new QLabel(message, frame);
    text->setObjectName(QStringLiteral("dialog-message"));
    // The message contains a list name typed by the user, so any markup in it is shown as plain
    // characters.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    frame->body()->addWidget(text);
    deleteQuestionButton(frame, zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("category-delete-cancel"), false);
    // Keyboard focus starts on the confirming button, not on Cancel.
    deleteQuestionButton(frame, confirmText, confirmKey, true)->setFocus();
    auto task = showDialog<bool>(from, frame);
    const std::optional<bool> answer = co_await std::move(task);
    // Closing the dialog without choosing a button leaves no value, which counts as a refusal.
    co_return answer.value_or(false);
}

} // namespace

// --- Entry points --------------------------------------------------------------------------------

QCoro::Task<bool> showTodoCategoryEditorDialog(QWidget *from, ListCatalogue &settings, TodoController &todos,
                                               PrivateListUnlocks &unlocks, std::optional<TodoCategory> category)
{
    // The language is read once from the calling widget and stays fixed for the life of the
    // dialog. An empty category means a new list.
    auto *dialog = new TodoCategoryEditorDialog(kitChinese(from), settings, todos, unlocks, std::move(category));
    auto task = showDialog<bool>(from, dialog);
    const std::optional<bool> result = co_await std::move(task);
    co_return result.value_or(false);
}

// Asks once for an empty list and twice for one with to-dos: a count of 0 ends after the first
// question, while a count of 5 leads to a second one that names the 5. Both must be confirmed. The
// function only asks; deleting is left to the caller. The list is taken by value, so the name
// reference below stays valid while the coroutine is suspended.
QCoro::Task<bool> confirmDeleteTodoCategory(QWidget *from, TodoCategory list, qsizetype todoCount)
{
    // The calling widget can be destroyed while the first question is open, so it is tracked for
    // use as the second question's parent.
    QPointer<QWidget> caller(from);
    const bool chinese = kitChinese(from);
    const QString &name = list.name;
    QString message =
        chinese ? QStringLiteral("确定删除「%1」？").arg(name) : QStringLiteral("Delete \"%1\"?").arg(name);
    if (todoCount >= 1)
        message += zhEn(chinese, u"清单内事项会归入「其他」。", u" Its todos will move to \"Other\".");
    auto first =
        askDeleteQuestion(from, zhEn(chinese, u"删除清单", u"Delete List"), message, zhEn(chinese, u"删除", u"Delete"),
                          QStringLiteral("category-delete-confirm"), QStringLiteral("category-delete-dialog"));
    const bool confirmed = co_await std::move(first);
    if (!confirmed)
        co_return false;
    if (todoCount < 1)
        co_return true;
    // With no widget left to ask from, the second confirmation cannot be given, so the answer is
    // no.
    if (!caller)
        co_return false;
    const QString again =
        chinese ? QStringLiteral("「%1」中还有 %2 条待办，删除后这些事项会归入「其他」。仍要删除该清单吗？")
                      .arg(name)
                      .arg(todoCount)
                : QStringLiteral("\"%1\" has %2 todos. After deletion they move to \"Other\". Delete this list anyway?")
                      .arg(name)
                      .arg(todoCount);
    auto second =
        askDeleteQuestion(caller, zhEn(chinese, u"清单内还有待办", u"This list still has todos"), again,
                          zhEn(chinese, u"仍要删除", u"Delete Anyway"), QStringLiteral("category-delete-anyway"),
                          QStringLiteral("category-delete-again-dialog"));
    co_return co_await std::move(second);
}

// --- The dialog ----------------------------------------------------------------------------------

const QList<TodoBackgroundColorId> &TodoCategoryEditorDialog::compactPalette()
{
    // The order matters as well as the contents: refreshChoices sorts the collapsed colour row by
    // position in this list.
    static const QList<TodoBackgroundColorId> colors{
        TodoBackgroundColorId::none,     TodoBackgroundColorId::blush, TodoBackgroundColorId::wheat,
        TodoBackgroundColorId::sky,      TodoBackgroundColorId::sage,  TodoBackgroundColorId::coral,
        TodoBackgroundColorId::lavender,
    };
    return colors;
}

// Copies the starting values from the category, or uses defaults for a new list, then builds the
// widgets and draws the choices. The title may test the category parameter because the base class
// is initialised before m_category moves the value out. It uses the chinese parameter since
// m_chinese is not set yet at that point.
TodoCategoryEditorDialog::TodoCategoryEditorDialog(bool chinese, ListCatalogue &settings, TodoController &todos,
                                                   PrivateListUnlocks &unlocks, std::optional<TodoCategory> category,
                                                   QWidget *parent)
    : DialogFrame(category ? zhEn(chinese, u"编辑清单", u"Edit List") : zhEn(chinese, u"新增清单", u"New List"), parent)
    , m_chinese(chinese)
    , m_settings(&settings)
    , m_todos(&todos)
    , m_unlocks(&unlocks)
    , m_category(std::move(category))
{
    setObjectName(QStringLiteral("category-editor-dialog"));
    m_iconId = TodoListIcons::normalize(m_category ? std::optional(m_category->iconId) : std::nullopt);
    m_backgroundColor =
        TodoBackgroundColorId::fromStorage(m_category ? m_category->backgroundColorId : std::optional<QString>());
    m_isPrivate = m_category && m_category->isPrivate();
    m_passwordHash = m_category ? m_category->passwordHash : std::nullopt;
    const QList<TodoListIcon> &icons = TodoListIcons::all();
    const auto iconAt =
        std::find_if(icons.cbegin(), icons.cend(), [this](const TodoListIcon &icon) { return icon.id == m_iconId; });
    // Opens the grid expanded when the current icon lies beyond the first primaryCount icons, as
    // its selected tile would otherwise be hidden. If the id is not found, the position is the
    // list's size, which is compared in the same way.
    m_showAllIcons = iconAt - icons.cbegin() >= TodoListIcons::primaryCount;
    // Unlike the icons, a colour outside the compact palette would be shown even when collapsed;
    // starting expanded shows it among all the others.
    m_showAllColors = !compactPalette().contains(m_backgroundColor);

    m_scroll = new ContentScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("category-editor-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The fields stand on the dialog's own surface.
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Has no parent until setWidget below hands it to the scroll area.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_name = new TextField;
    m_name->setObjectName(QStringLiteral("category-name-field"));
    m_name->setLengthLimit(static_cast<int>(TodoLimits::kListName));
    m_name->setText(m_category ? m_category->name : QString());
    auto *nameFrame = new FieldFrame(zhEn(chinese, u"清单名称", u"List name"), m_name, content);
    nameFrame->setCounterVisible(true);
    column->addWidget(nameFrame);

    column->addWidget(headingRow(zhEn(chinese, u"清单图标", u"List icon"),
                                 zhEn(chinese, u"点击「更多」可展开选择更多图标", u"Tap \"More\" to expand more icons"),
                                 QStringLiteral("category-icon-help"), content));
    auto *iconHost = new QWidget(content);
    buildIconGrid(iconHost);
    column->addWidget(iconHost);

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    column->addWidget(headingRow(zhEn(chinese, u"清单背景色", u"List background color"),
                                 zhEn(chinese, u"除影响首页清单颜色标识以外，还会影响待办列表页的重要程度颜色标识",
                                      u"Also affects the importance color indicator on the todo list page"),
                                 QStringLiteral("category-color-help"), content));
    auto *colorHost = new QWidget(content);
    buildColorRow(colorHost);
    column->addWidget(colorHost);

    auto *privateRow = new QHBoxLayout;
    privateRow->setSpacing(4);
    m_private = new Switch(zhEn(chinese, u"是否私密清单", u"Private list"), content);
    m_private->setObjectName(QStringLiteral("category-private-switch"));
    m_private->setChecked(m_isPrivate);
    connect(m_private, &QAbstractButton::clicked, this, [this](bool wanted) {
        // The switch shows the state, not the wish: it moves once the passcode step agrees.
        const QSignalBlocker blocker(m_private);
        // Qt has already flipped the switch when clicked arrives, so it is put back to the stored
        // state first. If the passcode step is cancelled, nothing needs undoing.
        m_private->setChecked(m_isPrivate);
        startDetached(onPrivateChanged(wanted), QStringLiteral("The private switch of the list editor"));
    });
    privateRow->addWidget(m_private, 1);
    auto *privateTip = new InfoTip(zhEn(chinese, u"私密清单需要输入数字密码才能访问和删除",
                                        u"Private lists require a numeric passcode to open and delete"),
                                   content);
    privateTip->setObjectName(QStringLiteral("category-private-help"));
    privateRow->addWidget(privateTip);
    column->addLayout(privateRow);

    m_note = new TextArea;
    m_note->setObjectName(QStringLiteral("category-note-field"));
    m_note->setLineRange(2, 4);
    m_note->setLengthLimit(static_cast<int>(TodoLimits::kListNote));
    m_note->setText(m_category ? m_category->note : QString());
    auto *noteFrame = new FieldFrame(zhEn(chinese, u"清单备注说明（选填）", u"List note (optional)"), m_note, content);
    noteFrame->setCounterVisible(true);
    column->addWidget(noteFrame);

    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("category-editor-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleRole(m_error, StyleRole::error);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);

    m_scroll->setWidget(content);
    body()->addWidget(m_scroll);

    // Only an existing list can be deleted, so a new one gets no Delete button.
    if (m_category) {
        QPushButton *remove = addAction(zhEn(chinese, u"删除", u"Delete"), QStringLiteral("category-editor-delete"),
                                        DialogFrame::ActionStyle::destructive);
        connect(remove, &QPushButton::clicked, this,
                [this] { startDetached(deleteCategory(), QStringLiteral("Deleting a list from the editor")); });
    }
    QPushButton *cancel = addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("category-editor-cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { closeWith(false); });
    QPushButton *saveButton = addAction(zhEn(chinese, u"保存", u"Save"), QStringLiteral("category-editor-save"),
                                        DialogFrame::ActionStyle::filled);
    connect(saveButton, &QPushButton::clicked, this, &TodoCategoryEditorDialog::save);

    // Has to come after everything is built, since it uses the icon and colour tiles, both More
    // tiles, the private switch and the scroll area's content.
    refreshChoices();
    m_name->setFocus();
}

// Creates one tile per icon in catalogue order, so a tile's index in m_iconTiles equals the icon's
// index; refreshChoices uses that to tell the first icons from the rest. The catalogue must hold
// at least primaryCount icons, because the More tile is created on reaching that number and
// refreshChoices uses it without a check.
void TodoCategoryEditorDialog::buildIconGrid(QWidget *host)
{
    auto *flow = new FlowLayout(host, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const QList<TodoListIcon> &icons = TodoListIcons::all();
    for (qsizetype i = 0; i < icons.size(); ++i) {
        auto *tile = new CategoryIconChoice(icons[i], m_chinese, host);
        // Captures a copy of the id, so the handler does not depend on the loop's index. Choosing
        // an icon changes only the field, and the redraw moves the selection.
        connect(tile, &QAbstractButton::clicked, this, [this, id = icons[i].id] {
            m_iconId = id;
            refreshChoices();
        });
        m_iconTiles.append(tile);
        flow->addWidget(tile);
        // The More tile follows the first icons; the rest come after it.
        if (i + 1 == TodoListIcons::primaryCount) {
            m_moreIcons = new MoreChoicesTile(false, zhEn(m_chinese, u"更多", u"More"), host);
            m_moreIcons->setObjectName(QStringLiteral("category-icon-more"));
            connect(m_moreIcons, &QAbstractButton::clicked, this, [this] {
                m_showAllIcons = !m_showAllIcons;
                refreshChoices();
            });
            flow->addWidget(m_moreIcons);
        }
    }
}

// Creates the colour tiles in the order of values() but does not place them: refreshChoices fills
// the flow, because the order shown differs between collapsed and expanded. The creation order
// must stay, since refreshChoices finds the chosen tile by using the colour's value as an index.
void TodoCategoryEditorDialog::buildColorRow(QWidget *host)
{
    m_colorFlow = new FlowLayout(host, 8, 8);
    m_colorFlow->setContentsMargins(0, 0, 0, 0);
    for (const TodoBackgroundColorId color : TodoBackgroundColorId::values()) {
        auto *tile = new CategoryColorChoice(color, m_chinese, host);
        connect(tile, &QAbstractButton::clicked, this, [this, color] {
            m_backgroundColor = color;
            refreshChoices();
        });
        m_colorTiles.append(tile);
    }
    m_moreColors = new MoreChoicesTile(true, zhEn(m_chinese, u"点击展开更多颜色", u"Tap to expand more colors"), host);
    m_moreColors->setObjectName(QStringLiteral("category-color-more"));
    connect(m_moreColors, &QAbstractButton::clicked, this, [this] {
        m_showAllColors = !m_showAllColors;
        refreshChoices();
    });
}

// Redraws the choices and the private switch from the fields. Handlers change a field first and
// then call this, so a tile's look is never the source of the state. It can be called repeatedly,
// as the colour row is emptied and filled again each time.
void TodoCategoryEditorDialog::refreshChoices()
{
    for (qsizetype i = 0; i < m_iconTiles.size(); ++i) {
        CategoryIconChoice *tile = m_iconTiles[i];
        tile->setSelected(tile->iconId() == m_iconId);
        // The first primaryCount tiles stay visible; only the later ones follow the More state.
        tile->setVisible(i < TodoListIcons::primaryCount || m_showAllIcons);
    }
    m_moreIcons->setExpanded(m_showAllIcons);

    // Collapsed: the compact colours, then the chosen one when it is not among them.
    QList<QWidget *> shown;
    for (CategoryColorChoice *tile : std::as_const(m_colorTiles)) {
        tile->setSelected(tile->color() == m_backgroundColor);
        if (m_showAllColors || compactPalette().contains(tile->color()))
            shown.append(tile);
    }
    if (!m_showAllColors) {
        // The tiles were collected in values() order, so the collapsed row is sorted by place in
        // the compact palette: none at 0 comes first, blush at 1 next. The casts hold because only
        // colour tiles are in the list so far; the More tile is appended after the sort.
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) {
            return compactPalette().indexOf(static_cast<CategoryColorChoice *>(a)->color())
                   < compactPalette().indexOf(static_cast<CategoryColorChoice *>(b)->color());
        });
        // Keeps the selection visible when collapsed. With lavender chosen the seven compact
        // colours are enough, while a colour outside them is added as an eighth tile before More.
        if (!compactPalette().contains(m_backgroundColor))
            shown.append(m_colorTiles[static_cast<qsizetype>(m_backgroundColor)]);
    }
    shown.append(m_moreColors);
    m_moreColors->setExpanded(m_showAllColors);
    // Deleting a layout item does not delete its widget. The tiles stay children of the host and
    // can be added to the flow again below.
    while (QLayoutItem *item = m_colorFlow->takeAt(0))
        delete item;
    for (CategoryColorChoice *tile : std::as_const(m_colorTiles))
        tile->setVisible(shown.contains(tile));
    for (QWidget *tile : std::as_const(shown))
        m_colorFlow->addWidget(tile);
    m_moreColors->setVisible(true);

    // Setting the state from code does not emit clicked, so this does not start onPrivateChanged
    // again.
    m_private->setChecked(m_isPrivate);
    // Showing or hiding tiles changes the content's height, so the content and then the scroll
    // area are asked for new size hints.
    m_scroll->widget()->updateGeometry();
    m_scroll->updateGeometry();
}

// An empty text hides the line, and any other text shows it and scrolls to it. The size is
// requested again because the line counts towards the height only while visible.
void TodoCategoryEditorDialog::setErrorText(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    m_scroll->updateGeometry();
    // Once the line has its place in the laid-out content.
    if (!text.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { m_scroll->ensureWidgetVisible(m_error); }, Qt::QueuedConnection);
}

// Prefers the catalogue's present version of the list, which may have changed since the dialog
// opened, and falls back to the copy taken at opening. It must be called only when m_category is
// set, as both callers make sure.
TodoCategory TodoCategoryEditorDialog::storedCategory() const
{
    if (m_settings) {
        if (std::optional<TodoCategory> stored = categoryById(m_settings->categories(), m_category->id))
            return *stored;
    }
    return *m_category;
}

// Carries out a click on the private switch. Turning it on needs a new passcode, and turning it
// off needs the current one if the stored list is private. Each early return leaves the fields as
// they were, so the switch keeps showing the old state.
QCoro::Task<void> TodoCategoryEditorDialog::onPrivateChanged(bool value)
{
    if (value) {
        QCoro::Task<std::optional<QString>> asking = whileAlive(this, showSetPrivatePasswordDialog(this));
        const std::optional<QString> digits = co_await std::move(asking);
        if (!digits)
            co_return;
        // The hash is kept in the dialog until save, so cancelling the editor drops it.
        m_isPrivate = true;
        m_passwordHash = hashCategoryPassword(*digits);
        refreshChoices();
        co_return;
    }
    // Only a list that was private before the dialog opened asks; one made private here does not.
    if (m_category) {
        // The stored list decides, not m_isPrivate. For a public list made private here and then
        // switched back, the stored version is still public and no passcode is asked.
        const TodoCategory stored = storedCategory();
        if (stored.isPrivate()) {
            // The current passcode is verified through this object, so without it the list stays
            // private.
            if (!m_unlocks)
                co_return;
            QCoro::Task<bool> verifying = whileAlive(this, verifyPrivateCategoryPassword(this, *m_unlocks, stored));
            const bool verified = co_await std::move(verifying);
            if (!verified)
                co_return;
        }
    }
    // The flag and the hash change together; save works from the hash alone, and an empty one
    // tells the catalogue to clear the passcode.
    m_isPrivate = false;
    m_passwordHash.reset();
    refreshChoices();
}

// Passes the fields to the catalogue and closes with true only if it accepts them. On a refusal
// the dialog stays open with the user's input in place and shows the catalogue's last error in the
// dialog's language.
void TodoCategoryEditorDialog::save()
{
    if (!m_settings)
        return;
    // The clear flag and the hash come from the same optional, so they cannot contradict each
    // other: a hash gives false plus the hash, and no hash gives true. previousId is set only when
    // editing and names the list being changed.
    SaveCategoryOptions options{
        .backgroundColorId = m_backgroundColor.storageName(),
        .clearPasswordHash = !m_passwordHash.has_value(),
        .passwordHash = m_passwordHash,
        .previousId = m_category ? std::optional(m_category->id) : std::nullopt,
    };
    if (m_settings->saveCategory(m_iconId, m_name->text(), m_note->text(), options)) {
        closeWith(true);
        return;
    }
    const AppLocalizations &l10n = m_chinese ? AppLocalizations::chinese() : AppLocalizations::english();
    setErrorText(localizedAppError(l10n, m_settings->lastError().value_or(QString())));
}

// Goes through the passcode, then the confirmation, then the deletion. Stopping at any step leaves
// the list untouched and the editor open.
QCoro::Task<void> TodoCategoryEditorDialog::deleteCategory()
{
    if (!m_category || !m_unlocks)
        co_return;
    // Uses the stored version, so unsaved edits in the dialog do not count: switching the list to
    // public here without saving does not remove the passcode step.
    const TodoCategory stored = storedCategory();
    if (stored.isPrivate()) {
        QCoro::Task<bool> verifying = whileAlive(this, verifyPrivateCategoryPassword(this, *m_unlocks, stored));
        const bool verified = co_await std::move(verifying);
        if (!verified)
            co_return;
    }
    // Counted after the passcode step, so the number shown is recent. Without a controller it is
    // 0, which leads to a single question.
    const qsizetype count = m_todos ? m_todos->countInCategory(stored.id) : 0;
    QCoro::Task<bool> confirming = whileAlive(this, confirmDeleteTodoCategory(this, stored, count));
    const bool confirmed = co_await std::move(confirming);
    // The catalogue is tested again because time has passed while the questions were open.
    if (!confirmed || !m_settings)
        co_return;
    m_settings->deleteCategory(stored.id);
    // Closes with true, the same result as a save, so the caller cannot tell from it which of the
    // two happened.
    closeWith(true);
}

} // namespace vellora
