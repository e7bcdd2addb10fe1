/*
 * Builds the to-do editor page and keeps its widgets in step with the form's state. The
 * constructor takes starting values from the arguments, builds header, form, error line and action
 * row, fills the fields and then connects the text and controller signals. From there, title and
 * draft edits and changes in the controller, preferences or workers run refresh(), and a language
 * change runs retranslate(), which ends in refresh(). Palette changes take their own path through
 * the card colours, the heart and the icons. liveTodo(), subtasksPayload() and
 * resolvedCategories() supply what a write needs.
 */
#include "features/editor/todo_editor_sheet.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/enum_names.h"
#include "core/palette.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_agent_provider.h"
#include "domain/todo/todo_background_color_id.h"
#include "features/editor/todo_editor_parts.h"
#include "features/editor/todo_editor_widgets.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/error_texts.h"
#include "l10n/localization_scope.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/snack_bar.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon kHeart{"favorite", 0xe87d};
constexpr MaterialIcon kArchive{"archive", 0xe149};
constexpr MaterialIcon kCopy{"content_copy", 0xe14d};
constexpr MaterialIcon kPaste{"content_paste", 0xe14f};
constexpr MaterialIcon kAdd{"add", 0xe145};
constexpr MaterialIcon kLock{"lock", 0xe897};
// Marks the selector's entries of private lists.
constexpr int kPrivateListRole = Qt::UserRole + 1;

// Writes a colour for a style sheet with its alpha kept, which the half-transparent card surface
// needs. Opaque red becomes "rgba(255,0,0,1.000)".
QString colorText(Argb color)
{
    const QColor c = QColor::fromRgba(color);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QPushButton *headerChip(const QString &objectName, QWidget *parent)
{
    auto *chip = new QPushButton(parent);
    chip->setObjectName(objectName);
    chip->setCursor(Qt::PointingHandCursor);
    setStyleRole(chip, StyleRole::chip);
    return chip;
}

} // namespace

// The order matters: state members are set before the widgets that read them, and the fields are
// filled before their signals are connected, so loading a to-do does not run refresh() once per
// field.
TodoEditorSheet::TodoEditorSheet(TodoEditorSheetArgs args, QWidget *parent)
    : Page(parent)
    , m_args(std::move(args))
{
    // These four are used without a null test, while nimboPreferences and workers may be null and
    // are tested where they are used.
    Q_ASSERT(m_args.todoController && m_args.clock && m_args.localization && m_args.clipboard);
    setObjectName(QStringLiteral("todo-editor-sheet"));
    // On a wide window the card takes the full height: the form is long and scrolls inside it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    const std::optional<Todo> &todo = m_args.todo;

    // The list: the to-do's primary list, else the opener's, else the first one offered.
    QString candidate = todo ? todo->categoryId : m_args.initialCategoryId;
    // An id missing from the offered lists falls back to the first of them. With no lists at all
    // the id is kept as it is.
    if (!m_args.categories.isEmpty()
        && std::none_of(m_args.categories.begin(), m_args.categories.end(),
                        [&](const TodoCategory &category) { return category.id == candidate; }))
        candidate = m_args.categories.first().id;
    m_categoryId = candidate;
    m_categoryIds = {candidate};
    m_priority = todo ? todo->priority : TodoPriority::medium;
    // An existing to-do keeps its stored instant unchanged, whereas the opener's date is cut to
    // local midnight so that it can match one of the quick choices.
    if (todo)
        m_plannedDate = todo->plannedDate;
    else if (m_args.initialPlannedDate)
        m_plannedDate = editor::dateOnly(*m_args.initialPlannedDate);
    m_plannedChoice = editor::classifyPlannedDate(m_plannedDate, now());
    m_reminderAt = todo ? todo->reminderAt : std::nullopt;
    // A stored reminder is an absolute time, so it opens as specific even if it was set through a
    // quick choice.
    m_reminderChoice = m_reminderAt ? ReminderChoice::specific : ReminderChoice::none;
    m_isNimboTask = todo ? todo->isNimboTask : m_args.initialIsNimboTask;
    m_pickedWorkerId = todo ? trimText(todo->nimboTargetWorkerId.value_or(QString())) : QString();
    // The optional colour is flattened to an id here; "none" stands for a to-do without a colour
    // of its own.
    m_backgroundColorId = todo && todo->backgroundColorId ? *todo->backgroundColorId : QStringLiteral("none");

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(fullscreenSheetContentPadding(this));
    column->setSpacing(10);
    buildHeader(column);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("todo-editor-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form sits on the sheet's own surface.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea#todo-editor-scroll, QWidget#todo-editor-form-holder "
                                           "{ background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    buildForm();

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("todo-editor-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    setStyleRole(m_error, StyleRole::error);
    m_error->hide();
    column->addWidget(m_error);
    buildActionRow(column);

    m_title->setText(todo ? todo->title : m_args.initialTitle.value_or(QString()));
    m_note->setText(todo ? todo->note.value_or(QString()) : QString());
    for (const TodoSubtask &subtask : todo ? todo->subtasks : m_args.initialSubtasks)
        appendRow(subtask);

    // `this` is the context of these connections, so they end with the sheet although the
    // controller and the other services may outlive it.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(m_title, &TextArea::submitted, this, [this] { m_title->clearFocus(); });
    // The note has no part in the title check or the progress line, so refreshing the "More" block
    // is enough.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { refreshMore(); });
    connect(m_subtaskDraft, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_args.todoController, &TodoController::changed, this, [this] { refresh(); });
    if (m_args.nimboPreferences)
        connect(m_args.nimboPreferences, &NimboPreferences::changed, this, [this] { refresh(); });
    if (m_args.workers)
        connect(m_args.workers, &NimboWorkerRegistry::changed, this, [this] { refresh(); });
    connect(m_args.localization, &LocalizationScope::localizationsChanged, this, [this] { retranslate(); });

    // Icons come before texts, and retranslate() comes last because it runs the first full
    // refresh() and needs the complete widget tree.
    refreshIcons();
    retranslate();
    // Only a new to-do takes the focus at once. The zero timer waits for the event loop, and
    // m_title as its context cancels the call if the field has gone by then.
    if (!todo)
        QTimer::singleShot(0, m_title, [title = m_title] { title->setFocus(Qt::OtherFocusReason); });
}

TodoEditorSheet::~TodoEditorSheet() = default;

bool TodoEditorSheet::chinese() const
{
    return m_args.localization->isChinese();
}

QString TodoEditorSheet::tr2(const char *zh, const char *en) const
{
    return zhEn(chinese(), zh, en);
}

// Times come from the injected clock rather than the system, so the date rules and generated ids
// follow the same source.
DateTime TodoEditorSheet::now() const
{
    return m_args.clock->now().toLocal();
}

// Creates all three chips whatever the to-do's state; refreshChips() picks the visible ones. Their
// texts stay empty until retranslate().
void TodoEditorSheet::buildHeader(QVBoxLayout *column)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("todo-editor-chips"));
    auto *chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    m_archiveChip = headerChip(QStringLiteral("todo-editor-archive"), m_chips);
    m_copyChip = headerChip(QStringLiteral("todo-editor-copy"), m_chips);
    m_pasteChip = headerChip(QStringLiteral("todo-editor-paste"), m_chips);
    chips->addWidget(m_archiveChip);
    chips->addWidget(m_copyChip);
    chips->addWidget(m_pasteChip);
    chips->addStretch(1);
    // The chip actions are coroutines, so the click handler starts them detached and returns
    // without waiting for their result.
    connect(m_archiveChip, &QPushButton::clicked, this,
            [this] { startDetached(archive(), QStringLiteral("editor archive")); });
    connect(m_copyChip, &QPushButton::clicked, this,
            [this] { startDetached(copyToClipboard(), QStringLiteral("editor copy")); });
    connect(m_pasteChip, &QPushButton::clicked, this,
            [this] { startDetached(pasteFromClipboard(), QStringLiteral("editor paste")); });

    m_headerTitle = new QLabel(this);
    m_headerTitle->setObjectName(QStringLiteral("todo-editor-title"));
    m_headerTitle->setTextFormat(Qt::PlainText);
    m_headerTitle->setAlignment(Qt::AlignCenter);
    setStyleRole(m_headerTitle, StyleRole::title);
    m_closeButton = new IconButton(icons::close, {}, this);
    m_closeButton->setObjectName(QStringLiteral("todo-editor-close"));
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { dismiss(); });

    // Both sides take the same width so the title stays centred.
    header->addWidget(m_chips, 1);
    header->addWidget(m_headerTitle, 0);
    auto *right = new QHBoxLayout;
    right->addStretch(1);
    right->addWidget(m_closeButton);
    header->addLayout(right, 1);
    column->addLayout(header);
}

// The order of the calls is the order on screen. The optional hooks run while the constructor is
// still going, so they get a sheet whose title, note and subtask rows are not filled yet.
void TodoEditorSheet::buildForm()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("todo-editor-form-holder"));
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    m_formCard = new QFrame(holder);
    m_formCard->setObjectName(QStringLiteral("todo-editor-form-card"));
    outer->addWidget(m_formCard);
    outer->addStretch(1);
    auto *form = new QVBoxLayout(m_formCard);
    form->setContentsMargins(16, 14, 16, 14);
    form->setSpacing(10);

    m_title = new TextArea({}, m_formCard);
    m_title->setObjectName(QStringLiteral("todo-title-field"));
    m_title->setLengthLimit(int(editor::kTitleLimit));
    m_title->setAcceptsLineBreaks(false);
    m_title->setLineRange(1, 0);
    form->addWidget(m_title);

    buildSubtaskSection(form);
    buildListSection(form);
    buildNimboSwitch(form);

    auto *updated = new QHBoxLayout;
    m_updatedLabel = new QLabel(m_formCard);
    m_updatedLabel->setTextFormat(Qt::PlainText);
    setStyleRole(m_updatedLabel, StyleRole::muted);
    m_updatedValue = new QLabel(m_formCard);
    m_updatedValue->setObjectName(QStringLiteral("todo-editor-updated-at"));
    m_updatedValue->setTextFormat(Qt::PlainText);
    setStyleRole(m_updatedValue, StyleRole::muted);
    updated->addWidget(m_updatedLabel);
    updated->addStretch(1);
    updated->addWidget(m_updatedValue);
    form->addLayout(updated);
    // The time is that of the to-do handed in at opening, not of liveTodo(). Month and day are not
    // padded here: 9 March 2026 at 07:05 reads "2026/3/9 07:05".
    if (m_args.todo) {
        const DateTime at = m_args.todo->updatedAt.toLocal();
        m_updatedValue->setText(QStringLiteral("%1/%2/%3 %4:%5")
                                    .arg(at.year())
                                    .arg(at.month())
                                    .arg(at.day())
                                    .arg(at.hour(), 2, 10, QLatin1Char('0'))
                                    .arg(at.minute(), 2, 10, QLatin1Char('0')));
    } else {
        m_updatedLabel->hide();
        m_updatedValue->hide();
    }
    // The card is for an opened to-do only, and the hook may return null to add nothing.
    if (m_args.todo && m_args.nimbo.briefCard) {
        if (QWidget *card = m_args.nimbo.briefCard(*this, m_formCard))
            form->addWidget(card);
    }

    buildMoreSection(form);
    // The scroll area takes ownership of the holder. This comes last because a scroll area expects
    // the widget's layout to be in place when it is set.
    m_scroll->setWidget(holder);
}

// Subtask rows get a layout of their own above the draft line, so rows added later stay above the
// draft and the progress text.
void TodoEditorSheet::buildSubtaskSection(QVBoxLayout *form)
{
    auto *section = new QWidget(m_formCard);
    section->setObjectName(QStringLiteral("todo-subtask-section"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(2);
    column->addLayout(m_rowsLayout);

    auto *draft = new QHBoxLayout;
    draft->setSpacing(4);
    m_addSubtask = new IconButton(kAdd, {}, section);
    m_addSubtask->setObjectName(QStringLiteral("todo-subtask-add"));
    m_subtaskDraft = new TextField({}, section);
    m_subtaskDraft->setObjectName(QStringLiteral("todo-subtask-draft"));
    // The draft has the same limit as a row's field, so its text fits when it becomes a row.
    m_subtaskDraft->setLengthLimit(int(editor::kSubtaskLimit));
    draft->addWidget(m_addSubtask);
    draft->addWidget(m_subtaskDraft, 1);
    column->addLayout(draft);
    connect(m_addSubtask, &QAbstractButton::clicked, this, [this] { addSubtaskFromDraft(true, true); });
    connect(m_subtaskDraft, &QLineEdit::returnPressed, this, [this] { addSubtaskFromDraft(false, false); });

    m_progress = new QLabel(section);
    m_progress->setObjectName(QStringLiteral("todo-subtask-progress"));
    m_progress->setTextFormat(Qt::PlainText);
    setStyleRole(m_progress, StyleRole::muted);
    column->addWidget(m_progress);
    form->addWidget(section);
}

// The selector is created even when it stays hidden, because retranslate() and refreshIcons() use
// it without asking whether it is shown.
void TodoEditorSheet::buildListSection(QVBoxLayout *form)
{
    m_listLabel = new QLabel(m_formCard);
    m_listLabel->setTextFormat(Qt::PlainText);
    setStyleRole(m_listLabel, StyleRole::title);
    m_categorySelector = new DisplayComboBox(m_formCard);
    m_categorySelector->setObjectName(QStringLiteral("todo-category-selector"));
    // The offered lists may be fewer than m_args.categories, so positions in the selector do not
    // match positions there; the list id is stored as item data for that reason.
    const QList<TodoCategory> options = editor::selectableCategories(m_args.categories);
    for (const TodoCategory &category : options) {
        m_categorySelector->addItem(category.name, category.id);
        // The lock of a private list is drawn by refreshIcons.
        m_categorySelector->setItemData(m_categorySelector->count() - 1, category.isPrivate(), kPrivateListRole);
    }
    // A list that is not offered (a blank name) shows the first one; the to-do keeps its own list
    // until the user picks another.
    m_categorySelector->setCurrentIndex(std::max(0, m_categorySelector->findData(m_categoryId)));
    connect(m_categorySelector, &QComboBox::activated, this, &TodoEditorSheet::chooseCategory);
    const bool shown = m_args.showListSelector && !options.isEmpty();
    m_listLabel->setVisible(shown);
    m_categorySelector->setVisible(shown);
    form->addWidget(m_listLabel);
    form->addWidget(m_categorySelector);
}

void TodoEditorSheet::buildNimboSwitch(QVBoxLayout *form)
{
    m_nimboRow = new QWidget(m_formCard);
    m_nimboRow->setObjectName(QStringLiteral("todo-nimbo-row"));
    auto *row = new QHBoxLayout(m_nimboRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_nimboSwitch = new Switch({}, m_nimboRow);
    // Its title comes with the language: the row spans the card as a titled switch does.
    m_nimboSwitch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_nimboSwitch->setObjectName(QStringLiteral("todo-nimbo-switch"));
    // Set before the connection below, so the starting state does not pass through setNimboTask()
    // and its hooks.
    m_nimboSwitch->setChecked(m_isNimboTask);
    row->addWidget(m_nimboSwitch, 1);
    // The help icon sits right after the switch's title.
    auto *tip = new InfoTip(QString(), m_nimboRow);
    tip->setObjectName(QStringLiteral("todo-nimbo-tip"));
    // The tip is not kept in a member: retranslate() finds it as a descendant of m_nimboRow, so it
    // has to stay inside that row.
    m_nimboSwitch->setTextCompanion(tip);
    connect(m_nimboSwitch, &QAbstractButton::toggled, this, [this](bool on) { setNimboTask(on); });
    form->addWidget(m_nimboRow);
    if (m_args.nimbo.underSwitch) {
        if (QWidget *part = m_args.nimbo.underSwitch(*this, m_formCard))
            form->addWidget(part);
    }
}

void TodoEditorSheet::buildActionRow(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    // Save and the hand-off's button take equal halves.
    row->setSpacing(12);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("todo-editor-save"));
    m_save->setIcon(glyphIcon(kHeart, 18, Qt::white));
    m_save->setMinimumHeight(44);
    m_save->setDefault(true);
    row->addWidget(m_save, 1);
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save(), QStringLiteral("editor save")); });
    // Both the hook and its result may be null, and m_queueButton is therefore tested again in
    // refresh(). Without the button, Save takes the full width.
    if (m_args.nimbo.queueButton) {
        m_queueButton = m_args.nimbo.queueButton(*this, this);
        if (m_queueButton)
            row->addWidget(m_queueButton, 1);
    }
    column->addLayout(row);
}

// The equality test makes a repeated call harmless: no second status request and no second
// switchedOn call.
void TodoEditorSheet::setNimboTask(bool on)
{
    if (m_isNimboTask == on)
        return;
    m_isNimboTask = on;
    // Switching on asks for fresh worker statuses without waiting for them; the registry's changed
    // signal brings the answer in through refresh().
    if (on && m_args.workers)
        startDetached(m_args.workers->refreshLocalWorkerStatuses(), QStringLiteral("worker statuses"));
    refresh();
    // Runs after refresh(), so the hook finds the queue button and the Save style already in their
    // new state.
    if (on && m_args.nimbo.switchedOn)
        m_args.nimbo.switchedOn(*this);
}

bool TodoEditorSheet::titleValid() const
{
    return editor::titleValid(m_title->text());
}

// Looks the to-do up again on each call, so changes made elsewhere while the editor is open are
// seen. An opened to-do that the controller no longer has falls back to the copy from opening,
// while one created by this editor gives none in that case.
std::optional<Todo> TodoEditorSheet::liveTodo() const
{
    if (m_args.todo)
        return m_args.todoController->todoById(m_args.todo->id).value_or(*m_args.todo);
    if (m_createdId)
        return m_args.todoController->todoById(*m_createdId);
    return std::nullopt;
}

// True for an opened to-do and for a new one once it has been created and the controller still
// holds it. A second save can thus count as an edit.
bool TodoEditorSheet::isEditing() const
{
    return liveTodo().has_value();
}

// Requires isEditing(): liveTodo() is dereferenced without a test, which is undefined when it
// holds nothing.
Todo TodoEditorSheet::writeBase() const
{
    return *liveTodo();
}

QList<EditableSubtask *> TodoEditorSheet::subtaskRows() const
{
    return m_rows;
}

void TodoEditorSheet::showSheetSnackBar(const QString &text)
{
    // A newer message replaces the one on screen: each answers the user's latest action.
    if (route()) {
        SnackBarOptions options;
        options.replaceCurrent = true;
        showSnackBar(text, options);
    }
}

// None hides the line. An empty string still counts as a text and leaves an empty label visible,
// so pass none to clear the error.
void TodoEditorSheet::setErrorText(std::optional<QString> text)
{
    m_errorText = std::move(text);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

// Reads the live row widgets, so edited titles count without being confirmed, and text left in the
// draft goes along as a last open subtask. The draft's id is a fresh clock reading, so two calls
// can give the same draft different ids.
QList<TodoSubtask> TodoEditorSheet::subtasksPayload() const
{
    QList<editor::SubtaskRowValue> rows;
    for (const EditableSubtask *row : m_rows)
        rows.append({row->id(), row->title(), row->completed()});
    return editor::subtasksPayload(rows, m_subtaskDraft->text(), QString::number(now().microsecondsSinceEpoch()));
}

// Gives the primary list id and the full id list for a write, or none when they cannot be settled:
// a pending id without a resolver, or no ids left.
std::optional<std::pair<QString, QStringList>> TodoEditorSheet::resolvedCategories() const
{
    QStringList ids = m_categoryIds;
    const bool pending = std::any_of(ids.begin(), ids.end(),
                                     [](const QString &id) { return id.startsWith(TodoCategory::kPendingIdPrefix); });
    if (pending) {
        if (!m_args.resolvePendingCategoryIds)
            return std::nullopt;
        // The resolver gets the whole list, settled ids included, and its answer replaces the
        // list, so the order it returns decides which id becomes the primary one.
        ids = m_args.resolvePendingCategoryIds(ids);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return std::make_pair(ids.first(), ids);
}

// Judges the theme by its page colour: a luminance below 0.5 counts as dark.
bool TodoEditorSheet::dark() const
{
    return colors::luminance(currentAppPalette().pageBackground) < 0.5;
}

// Searches all lists and not only the offered ones, so a list with a blank name still lends its
// colour. None can mean an unknown list or a list without a colour.
std::optional<Argb> TodoEditorSheet::parentListColor() const
{
    for (const TodoCategory &category : m_args.categories) {
        if (category.id == m_categoryId)
            return TodoBackgroundColorId::colorForId(category.backgroundColorId);
    }
    return std::nullopt;
}

Argb TodoEditorSheet::todoBaseColor() const
{
    return parentListColor().value_or(currentAppPalette().highlight);
}

// The to-do's own colour choice comes first, worked out from the list's colour and the theme. When
// that yields none, the palette's card surface is used at 96% opacity.
Argb TodoEditorSheet::taskCardColor() const
{
    if (auto color = TodoBackgroundColorId::todoColorFor(m_backgroundColorId, todoBaseColor(), dark()))
        return *color;
    const QColor panel = QColor::fromRgba(currentAppPalette().cardSurface);
    QColor faded = panel;
    faded.setAlphaF(0.96);
    return faded.rgba();
}

// Depends on the card colour, so a change of list or colour choice can change the outline as well
// as the fill.
Argb TodoEditorSheet::quietStrokeColor() const
{
    const AppPalette &palette = currentAppPalette();
    return editor::quietStroke(palette.pageBackground, palette.outline, taskCardColor());
}

bool TodoEditorSheet::onPopRequest()
{
    // Back and a tap outside discard the edits without asking.
    return true;
}

void TodoEditorSheet::changeEvent(QEvent *event)
{
    Page::changeEvent(event);
    // A palette change can arrive before the form card exists, hence the second test. The icons
    // are drawn in a fixed colour and would keep the old theme's if they were not made again.
    if (event->type() == QEvent::PaletteChange && m_formCard) {
        refreshColors();
        refreshSaveHeart();
        refreshIcons();
    }
}

void TodoEditorSheet::refreshIcons()
{
    // Testing the selector covers the chips too, because buildHeader() creates them before
    // buildForm() creates the selector.
    if (!m_categorySelector)
        return; // still being built
    const QColor accent = QColor::fromRgba(currentAppPalette().accent);
    m_archiveChip->setIcon(glyphIcon(kArchive, 14, accent));
    m_copyChip->setIcon(glyphIcon(kCopy, 14, accent));
    m_pasteChip->setIcon(glyphIcon(kPaste, 14, accent));
    const QIcon lock = glyphIcon(kLock, 14, QColor::fromRgba(currentAppPalette().mutedInk));
    for (int i = 0; i < m_categorySelector->count(); ++i) {
        if (m_categorySelector->itemData(i, kPrivateListRole).toBool())
            m_categorySelector->setItemIcon(i, lock);
    }
}

void TodoEditorSheet::refreshSaveHeart()
{
    // The heart is white on the filled button and in the accent on the outlined one.
    m_save->setIcon(glyphIcon(kHeart, 18, m_isNimboTask ? QColor::fromRgba(currentAppPalette().accent) : Qt::white));
}

// Sets the fixed texts again and then refreshes, as the progress line and the "More" summary also
// contain words. Accessible names are copied from the visible texts, so each text is set before
// its name.
void TodoEditorSheet::retranslate()
{
    const bool zh = chinese();
    // A title given by the opener wins over both defaults and is not translated here.
    m_headerTitle->setText(m_args.headerTitle ? *m_args.headerTitle
                           : m_args.todo      ? tr2("编辑待办", "Edit Todo")
                                              : tr2("新建待办", "New Todo"));
    m_archiveChip->setText(tr2("归档", "Archive"));
    m_copyChip->setText(tr2("复制", "Copy"));
    m_pasteChip->setText(tr2("粘贴", "Paste"));
    for (QPushButton *chip : {m_archiveChip, m_copyChip, m_pasteChip})
        chip->setAccessibleName(chip->text());
    m_closeButton->setToolTip(tr2("关闭", "Close"));
    m_closeButton->setAccessibleName(m_closeButton->toolTip());
    m_title->setPlaceholderText(tr2("写下想做的事", "Write down what you want to do"));
    m_title->setAccessibleName(m_title->placeholderText());
    m_addSubtask->setToolTip(tr2("添加子步骤", "Add a subtask"));
    m_addSubtask->setAccessibleName(m_addSubtask->toolTip());
    m_subtaskDraft->setPlaceholderText(tr2("添加子步骤", "Add a subtask"));
    m_subtaskDraft->setAccessibleName(m_subtaskDraft->placeholderText());
    for (EditableSubtask *row : std::as_const(m_rows))
        row->retranslate(zh);
    m_listLabel->setText(tr2("所属清单", "List"));
    m_categorySelector->setAccessibleName(m_listLabel->text());
    // The name comes from the preferences, or is handed on empty without them, so a rename reaches
    // this text at the next retranslate().
    const QString nimbo = nimboNameOf(zh, m_args.nimboPreferences ? m_args.nimboPreferences->nimboName() : QString());
    m_nimboSwitch->setText(zh ? QStringLiteral("交给") + nimbo + QStringLiteral("处理")
                              : QStringLiteral("Hand to ") + nimbo);
    m_nimboSwitch->setAccessibleName(m_nimboSwitch->text());
    if (auto *tip = m_nimboRow->findChild<InfoTip *>())
        tip->setMessage(tr2("移动端仅分派与查看，桌面端负责受控执行。",
                            "Mobile can assign and review only; desktop performs controlled execution."));
    m_updatedLabel->setText(tr2("最近更新", "Recently updated"));
    m_save->setText(tr2("保存待办", "Save Todo"));
    m_save->setAccessibleName(m_save->text());
    retranslateMore();
    refresh();
}

// Derives the visible state from the members and can be called at any time after construction. It
// does not write to the text fields it reads.
void TodoEditorSheet::refresh()
{
    m_save->setEnabled(titleValid() && !m_saving);
    // Filled while Save has the row to itself, outlined beside the hand-off button.
    const QVariant role = m_isNimboTask ? QVariant(QStringLiteral("outlinedButton")) : QVariant();
    // The style is applied again only when the role changes, because refresh() runs on each
    // keystroke in the title.
    if (m_save->property("styleRole") != role) {
        if (m_isNimboTask)
            setStyleRole(m_save, StyleRole::outlinedButton);
        else
            m_save->setProperty("styleRole", QVariant());
        refreshSaveHeart();
        // Style sheet rules that select on a property are not evaluated again by themselves when
        // it changes; unpolish and polish force it.
        m_save->style()->unpolish(m_save);
        m_save->style()->polish(m_save);
    }
    // Looks at how the to-do was opened and not at m_isNimboTask, so switching off does not make
    // the row vanish under the user's hand.
    const bool showsHandoff = (m_args.workers && m_args.workers->hasConfiguredNimboWorker())
                              || (m_args.todo && m_args.todo->isNimboTask) || m_args.initialIsNimboTask;
    m_nimboRow->setVisible(showsHandoff);
    if (m_nimboSwitch->isChecked() != m_isNimboTask) {
        // m_isNimboTask leads and the switch follows. Blocking its signals keeps this correction
        // from coming back as a user's toggle.
        const QSignalBlocker block(m_nimboSwitch);
        m_nimboSwitch->setChecked(m_isNimboTask);
    }
    if (m_queueButton)
        m_queueButton->setVisible(m_isNimboTask);
    refreshChips();
    refreshSubtaskProgress();
    refreshMore();
    // Emitted last, so that listeners find the sheet's own widgets already updated.
    Q_EMIT refreshed();
}

// A new to-do shows paste alone, a completed one archive and copy, an archived one none, and any
// other status copy alone.
void TodoEditorSheet::refreshChips()
{
    const std::optional<Todo> &opened = m_args.todo;
    m_archiveChip->setVisible(opened && opened->status == TodoStatus::completed);
    m_copyChip->setVisible(opened && opened->status != TodoStatus::archived);
    m_pasteChip->setVisible(!opened);
}

// Counts the rows and not the draft. With one of three rows done it reads "1 / 3 completed"; with
// no rows the line is hidden.
void TodoEditorSheet::refreshSubtaskProgress()
{
    qsizetype done = 0;
    for (const EditableSubtask *row : std::as_const(m_rows))
        done += row->completed() ? 1 : 0;
    const qsizetype total = m_rows.size();
    m_progress->setVisible(total > 0);
    m_progress->setText(chinese() ? QStringLiteral("已完成 %1 / %2").arg(done).arg(total)
                                  : QStringLiteral("%1 / %2 completed").arg(done).arg(total));
}

// Fill and outline are written together because the outline is derived from the fill.
void TodoEditorSheet::refreshColors()
{
    // Applying a style sheet or rebuilding the colour options can send change events that lead
    // back here; the flag ends such a nested call at once.
    if (m_refreshingColors)
        return;
    m_refreshingColors = true;
    m_formCard->setStyleSheet(QStringLiteral("QFrame#todo-editor-form-card { background: %1; border: 1px solid %2; "
                                             "border-radius: 16px; }")
                                  .arg(colorText(taskCardColor()), colorText(quietStrokeColor())));
    refreshColorOptions();
    m_refreshingColors = false;
}

} // namespace vellora
