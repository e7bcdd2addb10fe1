/*
 * Shows one day's completed and created to-dos in a sheet, with a list filter, copying and sharing
 * as an image. refresh() is the hub: it runs at construction, on the controller's changed signal
 * and after a filter is applied, and derives what is on screen from the controller's to-dos, the
 * day and the selected ids. The filter dialog edits its own copy of the selection and hands it
 * back only on OK. Dialog, preview and sheet are awaited as coroutines, so the to-dos may have
 * changed by the time an await returns.
 */
#include "features/calendar/daily_report_sheet.h"

#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/calendar/calendar_dates.h"
#include "features/calendar/daily_report_model.h"
#include "features/calendar/sheet_parts.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/readable_markdown.h"
#include "ui/screen_layout.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_share{"share", 0xe80d};
constexpr MaterialIcon s_filterActive{"filter_alt", 0xef4f};
constexpr MaterialIcon s_filterIdle{"filter_list", 0xe152};
constexpr MaterialIcon s_copy{"content_copy", 0xe14d};
constexpr MaterialIcon s_dropDown{"arrow_drop_down", 0xe5c5};
constexpr MaterialIcon s_dropUp{"arrow_drop_up", 0xe5c7};

// The day's groups are asked at noon: a day whose midnight a clock change skips still has one.
DateTime momentOf(QDate day)
{
    return DateTime::local(day.year(), day.month(), day.day(), 12);
}

// A scroll area as large as its content up to a limit, over the surface it sits on.
class FittedScrollArea final : public QScrollArea
{
public:
    FittedScrollArea(QSize limit, QWidget *parent)
        : QScrollArea(parent)
        , m_limit(limit)
    {
        // The content follows the viewport's width, so long texts wrap; with the horizontal bar
        // switched off, anything wider could not be scrolled to.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The selectors cover the scroll area, its viewport and the content widget; one of them
        // left opaque would hide the surface below.
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        // The width always comes out as the limit's, and only the height follows the content. With
        // a limit of 360 x 420, content of 200 x 150 gives 360 x 150 and content of 200 x 600
        // gives 360 x 420.
        return widget()->sizeHint().expandedTo(QSize(m_limit.width(), 0)).boundedTo(m_limit);
    }

private:
    QSize m_limit;
};

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    setStyleRole(label, StyleRole::muted);
    return label;
}

} // namespace

DailyReportSection::DailyReportSection(bool chinese, const QString &key, const QString &title, const QString &emptyText,
                                       QWidget *parent)
    : QFrame(parent)
    , m_chinese(chinese)
    , m_title(title)
    , m_heading(calendar_parts::plainLabel(title, 16, QFont::DemiBold, this))
    , m_copy(new IconButton(s_copy, zhEn(chinese, u"复制到剪贴板", u"Copy to clipboard"), this))
    , m_collapse(new IconButton(icons::expandLess, zhEn(chinese, u"折叠", u"Collapse"), this))
    , m_text(new ReadableMarkdownText(QString(), this))
    , m_empty(mutedLabel(emptyText, this))
{
    // The key prefixes the object names of the section's parts, for example
    // "daily-report-completed-copy". The fallback keeps those names well formed when no key is
    // given.
    const QString sectionKey = key.isEmpty() ? QStringLiteral("daily-report-section") : key;
    setObjectName(sectionKey);
    setStyleRole(this, StyleRole::card);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 14);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(2);
    m_heading->setObjectName(sectionKey + QStringLiteral("-title"));
    header->addWidget(m_heading, 1);
    m_copy->setObjectName(sectionKey + QStringLiteral("-copy"));
    m_copy->setSizes(36, 20);
    m_collapse->setObjectName(sectionKey + QStringLiteral("-collapse"));
    m_collapse->setSizes(36, 22);
    header->addWidget(m_copy);
    header->addWidget(m_collapse);
    column->addLayout(header);

    m_text->setObjectName(sectionKey + QStringLiteral("-text"));
    m_text->setContentsMargins(0, 0, 8, 0);
    column->addWidget(m_text);
    m_empty->setObjectName(sectionKey + QStringLiteral("-empty"));
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);

    connect(m_copy, &QAbstractButton::clicked, this, &DailyReportSection::copy);
    connect(m_collapse, &QAbstractButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
}

// Replaces the section's content without touching whether it is folded, so a refresh does not open
// a collapsed section.
void DailyReportSection::setTodos(const QList<Todo> &todos, bool includeSubtasks)
{
    // The formatted report is kept because copy() puts this same string on the clipboard, with
    // subtasks in or out as in the text shown.
    m_body = formatDailyReport(todos, includeSubtasks);
    const qsizetype count = todos.size();
    // The count is added to the bare title each time, giving for example "Completed · 3", so
    // repeated calls do not pile up counts.
    m_heading->setText(count > 0 ? m_title + QStringLiteral(" · %1").arg(count) : m_title);
    // The button's enabled state doubles as the record of whether there are to-dos: setCollapsed()
    // reads it back to choose between the report and the empty text.
    m_copy->setEnabled(count > 0);
    // Each change in the controller leads here, also those that leave this report as it was; the
    // text widget is then not set again.
    if (m_text->text() != m_body)
        m_text->setText(m_body);
    // While expanded, exactly one of the report and the empty text is visible; while collapsed,
    // neither is. setCollapsed() applies the same rule, so the two must be changed together.
    m_text->setVisible(!m_collapsed && count > 0);
    m_empty->setVisible(!m_collapsed && count == 0);
}

void DailyReportSection::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    m_collapse->setGlyph(collapsed ? icons::expandMore : icons::expandLess);
    // The tooltip names what the next click will do, not the present state.
    m_collapse->setToolTipText(collapsed ? zhEn(m_chinese, u"展开", u"Expand") : zhEn(m_chinese, u"折叠", u"Collapse"));
    const bool any = m_copy->isEnabled();
    m_text->setVisible(!collapsed && any);
    m_empty->setVisible(!collapsed && !any);
}

void DailyReportSection::copy()
{
    if (m_body.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_body);
    showSnackBar(this, zhEn(m_chinese, u"内容已复制到剪贴板", u"Copied to clipboard"));
}

namespace {

// The filter dialog's content: the working selection lives here until OK.
class DailyReportFilterDialog final : public DialogFrame
{
public:
    // Options and ticks are taken by value: the boxes change only the dialog's own set, so
    // cancelling leaves the caller's selection as it was.
    DailyReportFilterDialog(bool chinese, QList<TodoCategory> options, QSet<QString> ticked, bool includeSubtasks)
        : DialogFrame(zhEn(chinese, u"筛选清单", u"Filter Lists"))
        , m_chinese(chinese)
        , m_options(std::move(options))
        , m_ticked(std::move(ticked))
    {
        setObjectName(QStringLiteral("daily-report-filter-dialog"));
        auto *scroll = new FittedScrollArea(QSize(360, 420), this);
        m_scroll = scroll;
        auto *content = new QWidget(scroll);
        content->setAutoFillBackground(false);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        column->addWidget(mutedLabel(zhEn(chinese, u"清单", u"Lists"), content));
        m_field = new QPushButton(content);
        m_field->setObjectName(QStringLiteral("daily-report-filter-category-dropdown"));
        setStyleRole(m_field, StyleRole::outlinedButton);
        m_field->setStyleSheet(QStringLiteral("text-align: left;"));
        // A button puts its icon on the leading side, so the reversed direction moves the arrow to
        // the right of the text.
        m_field->setLayoutDirection(Qt::RightToLeft);
        column->addWidget(m_field);

        m_listBox = new QFrame(content);
        m_listBox->setObjectName(QStringLiteral("daily-report-filter-lists"));
        setStyleRole(m_listBox, StyleRole::card);
        auto *boxes = new QVBoxLayout(m_listBox);
        boxes->setContentsMargins(12, 8, 12, 8);
        boxes->setSpacing(6);
        for (const TodoCategory &option : std::as_const(m_options)) {
            auto *box = new QCheckBox(option.name, m_listBox);
            box->setObjectName(QStringLiteral("daily-report-filter-") + option.id);
            // Ticked before the signal is connected, so the initial state does not run the handler
            // below.
            box->setChecked(m_ticked.contains(option.id));
            // The handler runs long after the loop has ended, so it captures its own copy of the
            // id, not the loop's reference.
            const QString id = option.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                if (on)
                    m_ticked.insert(id);
                else
                    m_ticked.remove(id);
                updateField();
            });
            boxes->addWidget(box);
        }
        // Has to agree with m_expanded, which starts as false; the field's click handler flips
        // both together.
        m_listBox->setVisible(false);
        column->addWidget(m_listBox);

        m_subtasks = new QCheckBox(zhEn(chinese, u"输出子任务", u"Include subtasks"), content);
        m_subtasks->setObjectName(QStringLiteral("daily-report-filter-include-subtasks"));
        m_subtasks->setChecked(includeSubtasks);
        column->addSpacing(4);
        column->addWidget(m_subtasks);
        QLabel *explanation = mutedLabel(
            zhEn(chinese, u"关闭后正文只保留父待办", u"When off, only parent todos appear in the report"), content);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
        column->addStretch(1);
        scroll->setWidget(content);
        body()->addWidget(scroll);

        // Showing the boxes changes the content's size hint, from which the scroll area derives
        // its own. The content is therefore resized first, and then the dialog's layout is told to
        // ask the scroll area again, so that it can grow up to its limit.
        connect(m_field, &QPushButton::clicked, this, [this] {
            m_expanded = !m_expanded;
            m_listBox->setVisible(m_expanded);
            updateField();
            m_scroll->widget()->adjustSize();
            m_scroll->updateGeometry();
        });
        connect(addAction(zhEn(chinese, u"取消", u"Cancel"), QStringLiteral("daily-report-filter-cancel")),
                &QPushButton::clicked, this, [this] { dismiss(); });
        connect(addAction(zhEn(chinese, u"确定", u"OK"), QStringLiteral("daily-report-filter-confirm"),
                          ActionStyle::filled),
                &QPushButton::clicked, this, [this] {
                    // The subtasks box has no handler of its own; its state is read only here,
                    // while the list ticks have been collected in m_ticked all along.
                    closeWith(
                        DailyReportFilterResult{.categoryIds = m_ticked, .includeSubtasks = m_subtasks->isChecked()});
                });
        // Gives the field its first text and arrow, since setting the initial ticks ran no
        // handler.
        updateField();
    }

private:
    // Brings the field's text, arrow and accessible name in line with the ticks and the folding
    // state. It has to run after each change to either, because nothing else updates the field.
    void updateField()
    {
        const QString summary = daily_report::categorySummary(m_chinese, m_options, m_ticked);
        m_field->setText(summary);
        m_field->setIcon(
            glyphIcon(m_expanded ? s_dropUp : s_dropDown, 22, QColor::fromRgba(currentAppPalette().mutedInk)));
        m_field->setAccessibleName(zhEn(m_chinese, u"清单", u"Lists") + QStringLiteral(": ") + summary);
    }

    const bool m_chinese;
    const QList<TodoCategory> m_options;
    QSet<QString> m_ticked;
    bool m_expanded = false;
    QPushButton *m_field;
    QFrame *m_listBox;
    QCheckBox *m_subtasks;
    QScrollArea *m_scroll = nullptr;
};

} // namespace

// The parameters are taken by value because a coroutine keeps them in its frame; references to a
// caller's temporaries could dangle once it suspends.
QCoro::Task<std::optional<DailyReportFilterResult>> showDailyReportFilterDialog(QWidget *from,
                                                                                QList<TodoCategory> options,
                                                                                std::optional<QSet<QString>> selected,
                                                                                bool includeSubtasks)
{
    // No selection means all lists, so each option starts ticked, while an empty set starts with
    // none. selectionFromTicks() is the way back: if all stay ticked, the result is no selection
    // again.
    QSet<QString> ticked;
    if (selected) {
        ticked = *selected;
    } else {
        for (const TodoCategory &option : options)
            ticked.insert(option.id);
    }
    auto *dialog = new DailyReportFilterDialog(kitChinese(from), std::move(options), ticked, includeSubtasks);
    auto showing = showDialog<DailyReportFilterResult>(from, dialog);
    co_return co_await std::move(showing);
}

// The clock is read once, here, so "today" in the heading and in the shared image stays the day on
// which the sheet was built, even if it is open past midnight.
TodoDailyReportSheet::TodoDailyReportSheet(bool chinese, QDate day, TodoController &controller,
                                           QList<TodoCategory> categories, const Clock &clock,
                                           ShowTodoSharePreview sharePreview, QWidget *parent)
    : QWidget(parent)
    , m_chinese(chinese)
    , m_day(day)
    , m_today(clock.now().toLocal().date())
    , m_controller(&controller)
    , m_categories(std::move(categories))
    , m_sharePreview(std::move(sharePreview))
    , m_share(new IconButton(s_share, zhEn(chinese, u"分享日报图片", u"Share daily report image"), this))
    , m_filter(new IconButton(s_filterIdle, zhEn(chinese, u"筛选清单", u"Filter Lists"), this))
    , m_count(mutedLabel(QString(), this))
    , m_body(new QStackedWidget(this))
    , m_empty(new QLabel(this))
    , m_sections(new QScrollArea(this))
{
    setObjectName(QStringLiteral("daily-report-sheet"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(fullscreenSheetContentPadding(this));
    column->setSpacing(0);

    m_share->setObjectName(QStringLiteral("daily-report-share"));
    m_filter->setObjectName(QStringLiteral("daily-report-filter"));
    column->addWidget(calendar_parts::sheetHeader(chinese, zhEn(chinese, u"日报", u"Daily Report"),
                                                  QStringLiteral("daily-report-back"), {m_share, m_filter}, this));
    column->addSpacing(12);

    QLabel *heading =
        calendar_parts::plainLabel(calendar::dayHeadingText(chinese, day, m_today), 16, QFont::DemiBold, this);
    heading->setObjectName(QStringLiteral("daily-report-day"));
    column->addWidget(heading);
    column->addSpacing(4);
    m_count->setObjectName(QStringLiteral("daily-report-count"));
    column->addWidget(m_count);
    column->addSpacing(12);

    m_empty->setObjectName(QStringLiteral("daily-report-empty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    setStyleRole(m_empty, StyleRole::muted);
    // The stack has two pages, this message and the scrolled sections; refresh() decides which one
    // is shown.
    m_body->addWidget(m_empty);

    auto *sections = new QWidget(m_sections);
    auto *sectionColumn = new QVBoxLayout(sections);
    sectionColumn->setContentsMargins(0, 0, 0, 12);
    sectionColumn->setSpacing(12);
    // Each section has an empty text of its own for a day on which only the other group has
    // entries. When both are empty, the whole page gives way to m_empty.
    m_completed = new DailyReportSection(
        chinese, QStringLiteral("daily-report-completed"), zhEn(chinese, u"当天完成", u"Completed"),
        zhEn(chinese, u"这一天还没有完成的事项。", u"Nothing was completed on this day."), sections);
    m_created =
        new DailyReportSection(chinese, QStringLiteral("daily-report-created"), zhEn(chinese, u"新创建", u"Created"),
                               zhEn(chinese, u"这一天没有新建的事项。", u"Nothing was created on this day."), sections);
    sectionColumn->addWidget(m_completed);
    sectionColumn->addWidget(m_created);
    // Takes up the spare height, so short or collapsed sections stay at the top instead of
    // spreading out.
    sectionColumn->addStretch(1);
    m_sections->setWidget(sections);
    m_sections->setWidgetResizable(true);
    m_sections->setFrameShape(QFrame::NoFrame);
    m_sections->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_sections->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches this property on for its content, so it has to be turned
    // off after that call.
    sections->setAutoFillBackground(false);
    m_sections->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_sections);
    column->addWidget(m_body, 1);

    // A click handler cannot await, so the coroutine is started detached; the text describes the
    // work it belongs to. The share button does the same.
    connect(m_filter, &QAbstractButton::clicked, this,
            [this] { startDetached(openFilter(), QStringLiteral("Filtering the daily report")); });
    connect(m_share, &QAbstractButton::clicked, this,
            [this] { startDetached(openSharePreview(), QStringLiteral("Sharing the daily report")); });
    // With the sheet as receiver, Qt drops the connection when the sheet is destroyed.
    connect(&controller, &TodoController::changed, this, &TodoDailyReportSheet::refresh);
    // Comes last because it writes to both sections, the stack and the header buttons, which must
    // all exist by then.
    refresh();
}

QList<TodoCategory> TodoDailyReportSheet::filterOptions() const
{
    if (!m_controller)
        return {};
    // The groups are taken without the selected ids on purpose. Had they been filtered, an
    // unticked list would vanish from the options and could not be ticked again.
    return daily_report::filterOptions(dailyReportGroups(momentOf(m_day), m_controller->todos().toList()),
                                       m_categories);
}

DailyReportGroups TodoDailyReportSheet::groups() const
{
    if (!m_controller)
        return {};
    return dailyReportGroups(momentOf(m_day), m_controller->todos().toList(), m_selectedIds);
}

void TodoDailyReportSheet::applyFilter(const DailyReportFilterResult &result)
{
    // Ticks are compared with the options as they are at this moment, whereas openFilter()
    // compares with those its dialog was opened with.
    m_selectedIds = daily_report::selectionFromTicks(result.categoryIds, filterOptions());
    m_includeSubtasks = result.includeSubtasks;
    refresh();
}

void TodoDailyReportSheet::refresh()
{
    const DailyReportGroups shown = groups();
    m_share->setEnabled(!shown.isEmpty());
    // Depends on the unfiltered day, not on what is shown: a filter that hides everything leaves
    // the button enabled, so it can still be undone. Sharing, by contrast, needs something
    // visible.
    m_filter->setEnabled(!filterOptions().isEmpty());
    const bool active = filterActive();
    m_filter->setGlyph(active ? s_filterActive : s_filterIdle);
    m_filter->setColorRole(active ? &AppPalette::accent : &AppPalette::ink);

    if (shown.isEmpty()) {
        // With a selection in force the day may well have entries in other lists, so the text
        // blames the filter and not the day.
        const QString empty = m_selectedIds ? zhEn(m_chinese, u"当前筛选下没有完成或新建的事项",
                                                   u"No completed or created items under the current filter")
                                            : zhEn(m_chinese, u"这一天没有完成或新建的事项",
                                                   u"Nothing was completed or created on this day");
        m_count->setText(empty);
        m_empty->setText(empty);
        m_body->setCurrentWidget(m_empty);
        // The sections keep their previous content here, out of sight on the other page; the next
        // refresh with entries fills them again before that page is shown.
        return;
    }
    m_count->setText(daily_report::countLine(m_chinese, shown.completed.size(), shown.created.size()));
    m_completed->setTodos(shown.completed, m_includeSubtasks);
    m_created->setTodos(shown.created, m_includeSubtasks);
    m_body->setCurrentWidget(m_sections);
}

QCoro::Task<void> TodoDailyReportSheet::openFilter()
{
    // This copy stays in the coroutine's frame, so the dialog and the reading of its result use
    // the same options even if the to-dos change while it is open.
    const QList<TodoCategory> options = filterOptions();
    if (options.isEmpty())
        co_return;
    // The lines after the await use members of the sheet, which the user may close in the
    // meantime, so the wait is tied to this widget.
    QCoro::Task<std::optional<DailyReportFilterResult>> asking =
        whileAlive(this, showDailyReportFilterDialog(this, options, m_selectedIds, m_includeSubtasks));
    const std::optional<DailyReportFilterResult> result = co_await std::move(asking);
    // Without a result the earlier selection and subtask setting stay in force, and nothing needs
    // redrawing.
    if (!result)
        co_return;
    // All-ids are the options the dialog was opened with.
    m_selectedIds = daily_report::selectionFromTicks(result->categoryIds, options);
    m_includeSubtasks = result->includeSubtasks;
    refresh();
}

QCoro::Task<void> TodoDailyReportSheet::openSharePreview()
{
    const DailyReportGroups shown = groups();
    if (!m_sharePreview || shown.isEmpty())
        co_return;
    // The request is complete before the preview opens, so later changes to the to-dos do not
    // reach it. Its subtitle counts both groups in full while the to-dos are merged: 2 completed
    // and 3 created with one in common hold 4 to-dos.
    TodoSharePreviewRequest request{
        .includeSubtasksDefault = m_includeSubtasks,
        .kind = QStringLiteral("daily_report"),
        .showsIncludeCompleted = false,
        .title = zhEn(m_chinese, u"日报", u"Daily Report"),
        .todos = daily_report::shareTodos(shown),
        .dateText = calendar::dayHeadingText(m_chinese, m_day, m_today),
        .subtitle = daily_report::countLine(m_chinese, shown.completed.size(), shown.created.size()),
    };
    // The hook is copied into the work: the sheet may close while the preview is open.
    const ShowTodoSharePreview share = m_sharePreview;
    auto sharing = share(this, std::move(request));
    // Nothing after this touches a member, so unlike openFilter() it needs no tie to the sheet's
    // lifetime.
    co_await std::move(sharing);
}

// Builds the sheet and finishes once its showing has ended, so a caller can await the closing. The
// clock is used only while the sheet is constructed; the controller is used for as long as the
// sheet is open.
QCoro::Task<void> showTodoDailyReportSheet(QWidget *from, QDate day, TodoController &controller,
                                           QList<TodoCategory> categories, const Clock &clock,
                                           ShowTodoSharePreview sharePreview)
{
    auto *sheet = new TodoDailyReportSheet(kitChinese(from), day, controller, std::move(categories), clock,
                                           std::move(sharePreview));
    auto showing = showFullscreenBottomSheet(from, sheet, {.cardOnWideScreen = true});
    co_await std::move(showing);
}

} // namespace vellora
