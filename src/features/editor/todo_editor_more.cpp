// The "More" section of the editor: importance colour, planned date, reminder and note.

#include "features/editor/todo_editor_sheet.h"

#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/todo/todo_background_color_id.h"
#include "features/editor/todo_editor_parts.h"
#include "features/editor/todo_editor_widgets.h"
#include "features/library/todo_library_rows.h"
#include "l10n/localization_scope.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/sheets.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

namespace {

// The calendar of the planned-date picker; closes with the picked day.
class PlannedDatePicker final : public DialogFrame
{
public:
    // Limits the calendar to `bounds` and starts on its initial day. The result is a date, or
    // nothing when the dialog is cancelled.
    PlannedDatePicker(const editor::PlannedDateBounds &bounds, bool chinese)
        : DialogFrame(zhEn(chinese, u"指定一个处理日期（可选）", u"Pick a due date (optional)"))
        , m_calendar(new QCalendarWidget(this))
    {
        setObjectName(QStringLiteral("editor-date-picker"));
        m_calendar->setObjectName(QStringLiteral("editor-date-picker-calendar"));
        // Set before the selection so that the initial day is held to the range; days outside it
        // can't be picked.
        m_calendar->setDateRange(bounds.first, bounds.last);
        m_calendar->setSelectedDate(bounds.initial);
        m_calendar->setLocale(QLocale(chinese ? QLocale::Chinese : QLocale::English));
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        body()->addWidget(m_calendar);
        QPushButton *cancel = addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("editor-date-picker-cancel"),
                                        ActionStyle::text);
        QPushButton *ok =
            addAction(zhEn(chinese, u"确定", u"OK"), QStringLiteral("editor-date-picker-ok"), ActionStyle::filled);
        connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
        connect(ok, &QPushButton::clicked, this, [this] { closeWith(m_calendar->selectedDate()); });
        // Double-clicking a day or pressing Enter on it picks it at once, without the OK button. A
        // single click only selects.
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { closeWith(day); });
    }

private:
    QCalendarWidget *m_calendar;
};

// The label of a form field: the text and a leaf, or a help icon that shows `tip` on a tap.
QWidget *fieldLabel(QLabel *&label, InfoTip *&tip, QWidget *parent)
{
    // Hands the label and the tip back through the reference parameters, both still without text.
    // They share this row as their parent, and retranslateMore relies on that to find the tip from
    // the label.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    setStyleRole(label, StyleRole::title);
    tip = new InfoTip(QString(), row);
    layout->addWidget(label);
    layout->addWidget(tip);
    // Takes up the spare width, so the tip stays right beside the label.
    layout->addStretch(1);
    return row;
}

} // namespace

// Creates the widgets and their connections once, without texts or values. retranslateMore
// supplies the texts and refreshMore the state. The handlers follow one pattern: change the member
// fields, then refresh the widgets from them.
void TodoEditorSheet::buildMoreSection(QVBoxLayout *form)
{
    auto *section = new QWidget(m_formCard);
    section->setObjectName(QStringLiteral("editor-more-section"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);

    m_moreToggle = new QPushButton(section);
    m_moreToggle->setObjectName(QStringLiteral("editor-more-toggle"));
    m_moreToggle->setCheckable(true);
    m_moreToggle->setFlat(true);
    m_moreToggle->setCursor(Qt::PointingHandCursor);
    setStyleRole(m_moreToggle, StyleRole::textButton);
    auto *toggleRow = new QHBoxLayout(m_moreToggle);
    toggleRow->setContentsMargins(4, 2, 4, 2);
    toggleRow->setSpacing(6);
    auto *arrow = new QLabel(m_moreToggle);
    arrow->setObjectName(QStringLiteral("editor-more-arrow"));
    arrow->setFont(materialIconFont(18));
    // Lets clicks on the arrow pass through to the button underneath. The title and the summary
    // need the same, or most of the row would not react.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleRole(arrow, StyleRole::icon);
    m_moreTitle = new QLabel(m_moreToggle);
    m_moreTitle->setTextFormat(Qt::PlainText);
    m_moreTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleRole(m_moreTitle, StyleRole::title);
    m_moreSummary = new ElidedLabel(m_moreToggle);
    m_moreSummary->setObjectName(QStringLiteral("editor-more-summary"));
    m_moreSummary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_moreSummary->setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleRole(m_moreSummary, StyleRole::muted);
    toggleRow->addWidget(arrow);
    toggleRow->addWidget(m_moreTitle);
    toggleRow->addWidget(m_moreSummary, 1);
    // A push button takes its size from its own text and icon, both unset here, and not from a
    // layout placed inside it. Without a minimum the row could be too low for its labels.
    m_moreToggle->setMinimumHeight(36);
    column->addWidget(m_moreToggle);
    // Listens to clicked, which setChecked does not emit, so refreshMore can set the checked state
    // without coming back here. m_moreExpanded is the state that counts; the button's own follows
    // it.
    connect(m_moreToggle, &QPushButton::clicked, this, [this] {
        m_moreExpanded = !m_moreExpanded;
        refreshMore();
    });

    m_moreBody = new QWidget(section);
    m_moreBody->setObjectName(QStringLiteral("editor-more-body"));
    auto *body = new QVBoxLayout(m_moreBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    // Kept only in a local, unlike the label; retranslateMore looks the tip up again when it sets
    // its text.
    InfoTip *importanceTip = nullptr;
    body->addWidget(fieldLabel(m_importanceLabel, importanceTip, m_moreBody));
    importanceTip->setObjectName(QStringLiteral("editor-importance-tip"));
    m_colors = new TodoEditorColorSelector(m_moreBody);
    body->addWidget(m_colors);
    connect(m_colors, &TodoEditorColorSelector::chosen, this, [this](const QString &id) {
        m_backgroundColorId = id;
        refreshColors();
    });

    auto *planned = new QHBoxLayout;
    m_plannedSelector = new DisplayComboBox(m_moreBody);
    m_plannedSelector->setObjectName(QStringLiteral("editor-planned-choice"));
    m_plannedClear = new IconButton(icons::close, {}, m_moreBody);
    m_plannedClear->setObjectName(QStringLiteral("editor-planned-clear"));
    planned->addWidget(m_plannedSelector, 1);
    planned->addWidget(m_plannedClear);
    body->addLayout(planned);
    // activated comes only from the user, not from setCurrentIndex, and it also comes when the
    // current entry is picked again. That makes it possible to reopen the calendar while "Specific
    // date" is already selected.
    connect(m_plannedSelector, &QComboBox::activated, this, &TodoEditorSheet::choosePlanned);
    // Date and choice are reset together: the field's text follows the choice, while this button's
    // visibility follows the date.
    connect(m_plannedClear, &QAbstractButton::clicked, this, [this] {
        m_plannedDate.reset();
        m_plannedChoice = PlannedChoice::none;
        refreshMore();
    });

    auto *reminder = new QHBoxLayout;
    m_reminderSelector = new DisplayComboBox(m_moreBody);
    m_reminderSelector->setObjectName(QStringLiteral("editor-reminder-choice"));
    m_reminderClear = new IconButton(icons::close, {}, m_moreBody);
    m_reminderClear->setObjectName(QStringLiteral("editor-reminder-clear"));
    reminder->addWidget(m_reminderSelector, 1);
    reminder->addWidget(m_reminderClear);
    body->addLayout(reminder);
    connect(m_reminderSelector, &QComboBox::activated, this, &TodoEditorSheet::chooseReminder);
    // Resetting the choice as well hides the wheel, which is shown for a specific time only.
    connect(m_reminderClear, &QAbstractButton::clicked, this, [this] {
        m_reminderAt.reset();
        m_reminderChoice = ReminderChoice::none;
        refreshMore();
    });

    m_reminderWheel = new QDateTimeEdit(m_moreBody);
    m_reminderWheel->setObjectName(QStringLiteral("editor-reminder-wheel"));
    m_reminderWheel->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
    m_reminderWheel->setCalendarPopup(false);
    body->addWidget(m_reminderWheel);
    // This signal also fires when code sets the value, so refreshMore blocks it while it fills the
    // wheel. Otherwise a refresh would itself turn the choice into a specific time.
    connect(m_reminderWheel, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &value) {
        // Every turn sets the reminder to the minute shown; no permission check here.
        const QDateTime minute(value.date(), QTime(value.time().hour(), value.time().minute()), Qt::LocalTime);
        // The seconds are dropped, so a value of 14:05:37 becomes a reminder at 14:05:00.
        m_reminderAt = DateTime::fromQDateTime(minute);
        m_reminderChoice = ReminderChoice::specific;
        refreshMore();
    });

    m_noteLabel = new QLabel(m_moreBody);
    m_noteLabel->setTextFormat(Qt::PlainText);
    setStyleRole(m_noteLabel, StyleRole::title);
    body->addWidget(m_noteLabel);
    m_note = new TextArea({}, m_moreBody);
    m_note->setObjectName(QStringLiteral("editor-note-field"));
    m_note->setLengthLimit(int(editor::kNoteLimit));
    m_note->setLineRange(3, 5);
    body->addWidget(m_note);

    column->addWidget(m_moreBody);
    form->addWidget(section);
}

// Sets the texts in the current language and can be called again after a language change. Both
// selectors are emptied and filled anew, so their selection has to come back from the member
// fields, which refreshMore does.
void TodoEditorSheet::retranslateMore()
{
    const bool zh = chinese();
    m_moreTitle->setText(tr2("更多", "More"));
    m_moreToggle->setAccessibleName(m_moreTitle->text());
    m_importanceLabel->setText(tr2("重要程度", "Importance"));
    // The tip has no member of its own; it is found through the row it shares with the importance
    // label.
    if (auto *tip = m_importanceLabel->parentWidget()->findChild<InfoTip *>())
        tip->setMessage(tr2("颜色越深表示越重要", "Darker colors mean more important"));
    {
        // Clearing and refilling moves the current index, and the blocker keeps those steps from
        // being signalled as changes.
        const QSignalBlocker block(m_plannedSelector);
        m_plannedSelector->clear();
        // Each entry carries the name of its choice as data. Selecting and reading back go by that
        // name, so neither the language nor the order of the entries matters. There is no entry
        // for "none", which is shown by the placeholder.
        m_plannedSelector->addItem(tr2("今日", "Today"), plannedChoiceName(PlannedChoice::today));
        m_plannedSelector->addItem(tr2("明日", "Tomorrow"), plannedChoiceName(PlannedChoice::tomorrow));
        m_plannedSelector->addItem(tr2("下周一", "Next Monday"), plannedChoiceName(PlannedChoice::nextWeek));
        m_plannedSelector->addItem(tr2("指定日期", "Specific date"), plannedChoiceName(PlannedChoice::specific));
        m_plannedSelector->setPlaceholderText(tr2("指定一个处理日期（可选）", "Pick a due date (optional)"));
    }
    {
        const QSignalBlocker block(m_reminderSelector);
        m_reminderSelector->clear();
        m_reminderSelector->addItem(tr2("15分钟后", "In 15 minutes"), reminderChoiceName(ReminderChoice::in15m));
        m_reminderSelector->addItem(tr2("半小时后", "In 30 minutes"), reminderChoiceName(ReminderChoice::in30m));
        m_reminderSelector->addItem(tr2("一小时后", "In 1 hour"), reminderChoiceName(ReminderChoice::in1h));
        m_reminderSelector->addItem(tr2("指定时间", "Specific time"), reminderChoiceName(ReminderChoice::specific));
        m_reminderSelector->setPlaceholderText(tr2("设置闹钟提醒（可选）", "Set an alarm reminder (optional)"));
    }
    // Reads the placeholder back, so it must come after the texts set above. The clear buttons do
    // the same with their tool tips.
    m_plannedSelector->setAccessibleName(m_plannedSelector->placeholderText());
    m_reminderSelector->setAccessibleName(m_reminderSelector->placeholderText());
    m_plannedClear->setToolTip(tr2("清除日期", "Clear date"));
    m_plannedClear->setAccessibleName(m_plannedClear->toolTip());
    m_reminderClear->setToolTip(tr2("清除提醒", "Clear reminder"));
    m_reminderClear->setAccessibleName(m_reminderClear->toolTip());
    m_reminderWheel->setAccessibleName(tr2("提醒时间", "Reminder time"));
    m_noteLabel->setText(tr2("备注（选填）", "Note (optional)"));
    m_note->setPlaceholderText(tr2("补充一点想法或提示", "Add a thought or hint"));
    m_note->setAccessibleName(m_noteLabel->text());
    Q_UNUSED(zh);
    refreshColors();
}

// Lists the default first, then the variants of the base colour for the current light or dark
// mode, and last the present colour if it would otherwise be missing.
QList<TodoColorOption> TodoEditorSheet::colorOptions() const
{
    const bool isDark = dark();
    QList<TodoColorOption> options;
    options.append({QStringLiteral("none"), tr2("默认", "Default"), std::nullopt});
    const QList<TodoColorVariant> variants = TodoBackgroundColorId::macaronVariants(todoBaseColor(), isDark);
    for (qsizetype i = 0; i < variants.size(); ++i) {
        // Labels count from 1: the entry at index 0 is "Variant 1".
        const QString label = chinese() ? QStringLiteral("变体%1").arg(i + 1) : QStringLiteral("Variant %1").arg(i + 1);
        options.append({variants[i].id, label, variants[i].color});
    }
    const QString &current = m_backgroundColorId;
    const bool listed =
        std::any_of(options.begin(), options.end(), [&](const TodoColorOption &o) { return o.id == current; });
    // A stored colour that is neither the default nor a variant gets an entry of its own, so the
    // selector can still show it as chosen. If no colour can be found for the id, no entry is
    // added.
    if (!listed && current != u"none" && !TodoBackgroundColorId::variantIndexOf(current)) {
        if (auto color = TodoBackgroundColorId::colorForId(current, isDark))
            options.append({current, tr2("当前颜色", "Current color"), color});
    }
    return options;
}

void TodoEditorSheet::refreshColorOptions()
{
    // The options are worked out anew on each call. Once the user has moved to a listed colour,
    // the extra entry for the former one is therefore no longer offered.
    m_colors->setOptions(colorOptions(), m_backgroundColorId);
}

// Brings the whole section in line with the member fields and changes none of them. Signals are
// blocked around the selectors and the wheel, so it can be called from their handlers without
// starting another round.
void TodoEditorSheet::refreshMore()
{
    // Allows a call before buildMoreSection has created the widgets.
    if (!m_moreToggle)
        return;
    // Read once, so the summary, the date text and the wheel's limits all refer to the same
    // moment, even around midnight.
    const DateTime current = now();
    const bool zh = chinese();
    m_moreToggle->setChecked(m_moreExpanded);
    if (auto *arrow = m_moreToggle->findChild<QLabel *>(QStringLiteral("editor-more-arrow")))
        arrow->setText(QString(QChar(m_moreExpanded ? icons::expandLess.codepoint : icons::expandMore.codepoint)));
    m_moreSummary->setFullText(
        editor::moreSummary(m_plannedDate, m_plannedChoice, m_reminderAt, m_note->text(), current, zh));
    m_moreBody->setVisible(m_moreExpanded);

    {
        const QSignalBlocker block(m_plannedSelector);
        // For "none" the lookup finds nothing and gives -1, which clears the selection.
        m_plannedSelector->setCurrentIndex(m_plannedSelector->findData(plannedChoiceName(m_plannedChoice)));
    }
    // Stays empty for "none", so no plan text is shown then.
    QString plannedText;
    switch (m_plannedChoice) {
    case PlannedChoice::none:
        break;
    case PlannedChoice::today:
        plannedText = tr2("计划在【今日】处理", "Plan for Today");
        break;
    case PlannedChoice::tomorrow:
        plannedText = tr2("计划在【明日】处理", "Plan for Tomorrow");
        break;
    case PlannedChoice::nextWeek:
        plannedText = tr2("计划在【下周一】处理", "Plan for Next Monday");
        break;
    case PlannedChoice::specific:
        // The date can be missing here although the choice says specific; a general wording then
        // takes its place.
        if (m_plannedDate) {
            const QString date = editor::formatPlannedDate(*m_plannedDate, current, zh);
            plannedText =
                zh ? QStringLiteral("计划在【") + date + QStringLiteral("】处理") : QStringLiteral("Plan for ") + date;
        } else {
            plannedText = tr2("计划在【指定日期】处理", "Plan for a Specific Date");
        }
        break;
    }
    m_plannedSelector->setDisplayText(plannedText);
    // Follows the date and not the choice, so the button is there whenever there is a date to
    // remove.
    m_plannedClear->setVisible(m_plannedDate.has_value());

    {
        const QSignalBlocker block(m_reminderSelector);
        m_reminderSelector->setCurrentIndex(m_reminderSelector->findData(reminderChoiceName(m_reminderChoice)));
    }
    QString reminderText;
    // Depends on the time alone, so a reminder is shown whichever choice it came from.
    if (m_reminderAt) {
        const QString at = editor::formatReminderAt(*m_reminderAt);
        reminderText = zh ? QStringLiteral("将在") + at + QStringLiteral("闹钟提醒") : QStringLiteral("Alarm at ") + at;
    }
    m_reminderSelector->setDisplayText(reminderText);
    m_reminderClear->setVisible(m_reminderAt.has_value());

    const bool wheel = m_reminderChoice == ReminderChoice::specific;
    m_reminderWheel->setVisible(wheel);
    if (wheel) {
        // The limits are worked out again on each refresh from the reminder and the current time.
        const editor::ReminderWheelBounds bounds = editor::reminderWheelBounds(m_reminderAt, current);
        const QSignalBlocker block(m_reminderWheel);
        // The minimum goes first because the editor holds its value to the range. Raising it can
        // move the value by itself, and the blocker above keeps that step from being taken for the
        // user's input and overwriting m_reminderAt.
        m_reminderWheel->setMinimumDateTime(bounds.minimum.toQDateTime());
        m_reminderWheel->setDateTime(bounds.initial.toQDateTime());
    }
}

// The fixed choices take effect at once, with the date worked out from the current time. "Specific
// date" changes nothing yet; it only opens the calendar.
void TodoEditorSheet::choosePlanned(int index)
{
    const QString name = m_plannedSelector->itemData(index).toString();
    if (name == plannedChoiceName(PlannedChoice::specific)) {
        // The click has already moved the selector to "Specific date". This puts it back to the
        // choice in force, so cancelling the calendar leaves nothing to undo.
        refreshMore();
        startDetached(pickPlannedDate(), QStringLiteral("planned date picker"));
        return;
    }
    for (PlannedChoice choice : {PlannedChoice::today, PlannedChoice::tomorrow, PlannedChoice::nextWeek}) {
        if (name == plannedChoiceName(choice)) {
            m_plannedDate = editor::plannedDateFor(choice, now());
            m_plannedChoice = choice;
        }
    }
    refreshMore();
}

// Shows the calendar and takes over its answer. Date and choice are set only after a day has been
// picked.
QCoro::Task<void> TodoEditorSheet::pickPlannedDate()
{
    auto *picker = new PlannedDatePicker(editor::plannedDateBounds(m_plannedDate, now()), chinese());
    QCoro::Task<std::optional<QDate>> dialog = whileAlive(this, showDialog<QDate>(this, picker));
    const std::optional<QDate> picked = co_await std::move(dialog);
    // Cancelling gives no date. In that case the former plan stays as it was.
    if (!picked || !picked->isValid())
        co_return;
    // The picked day is stored as its start in local time.
    m_plannedDate = DateTime::startOfLocalDay(*picked);
    m_plannedChoice = PlannedChoice::specific;
    refreshMore();
}

// Unlike the planned date, a specific time applies immediately: the reminder is set and the wheel
// appears for adjusting it.
void TodoEditorSheet::chooseReminder(int index)
{
    const QString name = m_reminderSelector->itemData(index).toString();
    const DateTime current = now();
    for (ReminderChoice choice : {ReminderChoice::in15m, ReminderChoice::in30m, ReminderChoice::in1h}) {
        if (name == reminderChoiceName(choice)) {
            m_reminderAt = editor::reminderFor(choice, current);
            m_reminderChoice = choice;
        }
    }
    if (name == reminderChoiceName(ReminderChoice::specific)) {
        m_reminderChoice = ReminderChoice::specific;
        // Only fills a gap. Someone who first picked "In 30 minutes" and then switches to a
        // specific time keeps that time as the wheel's starting point.
        if (!m_reminderAt)
            m_reminderAt = editor::defaultSpecificReminderAt(current);
    }
    refreshMore();
    // Asked after the reminder has been set and shown, without waiting for the answer. A refusal
    // leads to a warning and does not take the reminder away.
    startDetached(ensureReminderPermission(), QStringLiteral("reminder permission"));
}

// Asks through the callback, if there is one, and speaks up only on a refusal; a granted
// permission passes without a message.
QCoro::Task<void> TodoEditorSheet::ensureReminderPermission()
{
    if (!m_args.ensureReminderPermission)
        co_return;
    // Copied first, since the sheet and its arguments may be gone before the user has answered.
    auto ask = m_args.ensureReminderPermission;
    QCoro::Task<bool> request = whileAlive(this, ask());
    const bool granted = co_await std::move(request);
    if (granted)
        co_return;
    showSheetSnackBar(tr2("未获得通知或闹钟权限，到点可能无法提醒。请在系统设置中开启。",
                          "Notification or alarm permission is missing, so reminders may not fire. Enable it in "
                          "System Settings."));
}

} // namespace vellora
