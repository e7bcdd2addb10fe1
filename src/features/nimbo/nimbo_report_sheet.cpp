/*
 * Shows a to-do's agent runs as cards, one per session, and takes follow-up subtasks below them.
 * nimboReportContentOf() reduces the to-do to its content, groupsForDisplay() turns that into
 * groups, and buildSessionCards() makes the widgets. When a controller and a to-do are given,
 * followTodo() compares a snapshot on each change and rebuilds the cards if it differs. submit()
 * closes the route with the number of saved subtasks, which showNimboReportSheet() awaits and
 * passes on. m_openingSession is shared by openCliSession() and the session buttons and rings, and
 * lets one session open at a time.
 */
#include "features/nimbo/nimbo_report_sheet.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/ids.h"
#include "core/method_channel.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/todo/nimbo_execution_status.h"
#include "features/nimbo/nimbo_note_dialog.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/error_texts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/progress_ring.h"
#include "ui/readable_markdown.h"
#include "ui/screen_layout.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_terminal{"terminal", 0xeb8e};
constexpr MaterialIcon s_emptyCircle{"radio_button_unchecked", 0xe836};
constexpr MaterialIcon s_add{"add", 0xe145};
constexpr MaterialIcon s_heart{"favorite_border", 0xe87e};
constexpr qsizetype s_sessionIdShown = 12;

QLabel *plainLabel(const QString &name, const QString &text, QWidget *parent, std::optional<StyleRole> role = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // QLabel guesses the format by default, so text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    if (role)
        setStyleRole(label, *role);
    return label;
}

// A card's or section's own title: smaller than the sheet's.
QLabel *boldLabel(const QString &name, const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(name, text, parent);
    QFont font = fontOfSize(label->font(), 15);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// A conversation's header: its line ("Conversation · 3/5 09:07 · Completed") and a chevron that
// points up while the block is open. The whole strip is the button.
class BlockHeader final : public QAbstractButton
{
public:
    BlockHeader(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("nimbo-report-block-header"));
        setText(text);
        // The painted line may be cut with "…", while the accessible name keeps it whole.
        setAccessibleName(text);
        // The checked state is the open state: ConversationBlock shows its text by it, and a
        // rebuild of the cards reads it back.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont bold = fontOfSize(font(), 14);
        bold.setWeight(QFont::DemiBold);
        setFont(bold);
    }

    QSize sizeHint() const override { return {200, fontMetrics().height() + 16}; }
    QSize minimumSizeHint() const override { return {80, fontMetrics().height() + 16}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        const int chevron = 22;
        // Leaves 22 px for the chevron and 6 px between: in a header 300 px wide the text ends at
        // 272 and the chevron starts at 278.
        const QRect textArea = rect().adjusted(0, 0, -chevron - 6, 0);
        painter.setPen(QColor::fromRgba(palette.ink));
        painter.setFont(font());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.setFont(materialIconFont(chevron));
        painter.drawText(QRect(width() - chevron, 0, chevron, height()), Qt::AlignCenter,
                         (isChecked() ? icons::expandLess : icons::expandMore).glyph());
        if (hasFocus()) {
            painter.setPen(QPen(QColor::fromRgba(palette.accent), 1));
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1-px outline on whole pixels, inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
};

// "Completed" for a finished run; what the to-do does for the made-up run of one that waits or
// runs; "Failed" for the rest (interrupted runs included).
QString runStatusText(const QString &status, bool chinese)
{
    const QString trimmed = trimText(status);
    if (trimmed == u"completed")
        return zhEn(chinese, u"已完成", u"Completed");
    if (trimmed == u"queued")
        return zhEn(chinese, u"排队中", u"Queued");
    if (trimmed == u"running")
        return zhEn(chinese, u"执行中", u"Running");
    return zhEn(chinese, u"执行失败", u"Failed");
}

// One run inside a session card: the header, and the readable text while open.
class ConversationBlock final : public QWidget
{
public:
    ConversationBlock(const NimboExecutionRun &run, const QString &fallback, bool expanded, bool chinese,
                      const Clock &clock, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("nimbo-report-block"));
        // buildSessionCards() reads this property to give a run its open or closed state again.
        setProperty("conversationId", run.conversationId);
        const QString line = zhEn(chinese, u"对话 · ", u"Conversation · ")
                             + NimboReportSheet::formatDateTime(run.finishedAt, chinese, clock) + QStringLiteral(" · ")
                             + runStatusText(run.status, chinese);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 2, 0, 6);
        column->setSpacing(4);
        m_header = new BlockHeader(line, this);
        column->addWidget(m_header);

        // The to-do's full report stands in for the run's own text when it says more. A summary
        // the system wrote shows in the sheet's language.
        const QString own = nimboSummaryForScreen(trimText(NimboExecutionSummary::fullText(run.summary)), chinese);
        // "Says more" is decided by length: a run's text of 40 characters gives way to a report of
        // 900, and at equal length the run's own text stays. An empty fallback can't win.
        const QString trimmedFallback = nimboSummaryForScreen(trimText(fallback), chinese);
        auto *text = new ReadableMarkdownText(trimmedFallback.size() > own.size() ? trimmedFallback : own, this);
        text->setObjectName(QStringLiteral("nimbo-report-block-text"));
        text->setBaseFont(fontOfSize(text->font(), 14));
        column->addWidget(text);

        // Checked before the signal is connected, so the text's first visibility is set by the
        // next line and not by the handler.
        m_header->setChecked(expanded);
        text->setVisible(expanded);
        connect(m_header, &QAbstractButton::toggled, text, [this, text](bool open) {
            text->setVisible(open);
            // Tells the layouts above that the block's height has changed, so the cards below
            // move.
            updateGeometry();
        });
    }

    bool isExpanded() const { return m_header->isChecked(); }

private:
    BlockHeader *m_header;
};

// The thin line between two runs, in the palette on screen.
class RunDivider final : public QWidget
{
public:
    explicit RunDivider(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("nimbo-report-divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor::fromRgba(currentAppPalette().outlineSoft));
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // The colour is looked up at paint time, so a repaint is enough to follow a new palette.
        if (event->type() == QEvent::PaletteChange)
            update();
    }
};

} // namespace

NimboReportSheet::NimboReportSheet(NimboReportServices services, NimboReportContent content, bool chinese,
                                   QWidget *parent)
    : Page(parent)
    , m_services(services)
    , m_content(std::move(content))
    , m_chinese(chinese)
{
    // These three are dereferenced without a further check. The controller and the channels may be
    // null: the first then leaves out the follow-up area, the second is replaced in
    // openCliSession().
    Q_ASSERT(m_services.nimbo && m_services.workers && m_services.clock);
    setObjectName(QStringLiteral("nimbo-report-sheet"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    // The scroll area runs to the sheet's edges, so its bar sits at the edge and not on the cards.
    auto *column = new QVBoxLayout(this);
    const QMargins padding = fullscreenSheetContentPadding(this);
    column->setContentsMargins(0, padding.top(), 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(padding.left(), 0, padding.right(), 0);
    const QString name = nimboNameOf(chinese, *m_services.nimbo);
    QLabel *title = plainLabel(QStringLiteral("nimbo-report-title"),
                               chinese ? name + QStringLiteral("执行报告") : name + QStringLiteral(" Execution Report"),
                               this, StyleRole::title);
    title->setWordWrap(true);
    auto *done = new QPushButton(zhEn(chinese, u"完成", u"Done"), this);
    done->setObjectName(QStringLiteral("nimbo-report-done"));
    setStyleRole(done, StyleRole::textButton);
    header->addWidget(title, 1);
    header->addWidget(done);
    column->addLayout(header);
    connect(done, &QPushButton::clicked, this, [this] { dismiss(); });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("nimbo-report-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The child selectors reach the scroll area and the body but stop there, so the cards keep
    // their own background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget(scroll);
    auto *cards = new QVBoxLayout(body);
    cards->setContentsMargins(padding.left(), 4, padding.right(), 24);
    cards->setSpacing(16);

    // buildSessionCards() inserts into this layout, so the member has to be set before the call.
    // The cards come first, then the follow-up area, then the stretch that keeps everything at the
    // top.
    m_cards = cards;
    buildSessionCards();
    if (canFollowUp())
        cards->addWidget(buildFollowUp());
    cards->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // Comes after the session buttons and the save button exist, since they are created without
    // icons.
    refreshIcons();
    if (canFollowUp()) {
        // The snapshot followTodo() compares with, taken before the signal is connected so that
        // the first change already has something to be measured against.
        m_followed = Followed::of(m_services.todos->todoById(m_content.todo->id).value_or(*m_content.todo));
        connect(m_services.todos, &TodoController::changed, this, &NimboReportSheet::followTodo);
    }
}

NimboReportSheet::~NimboReportSheet() = default;

// The session cards, in place of any shown before; a run that was shown keeps its block open or
// closed.
void NimboReportSheet::buildSessionCards()
{
    // The open states are gathered by conversation id from the old cards before these go, and
    // looked up again while the new blocks are made.
    QHash<QString, bool> expanded;
    for (QWidget *card : std::as_const(m_sessionCards)) {
        // The name is matched exactly, so the header and text inside a block aren't found. The
        // cast below relies on this name being given to ConversationBlock only.
        for (QWidget *block : card->findChildren<QWidget *>(QStringLiteral("nimbo-report-block")))
            expanded.insert(block->property("conversationId").toString(),
                            static_cast<ConversationBlock *>(block)->isExpanded());
        // Out of the sheet at once (a search finds only what is shown), deleted once control is back.
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    // The lists hold plain pointers into the cards just given up, so they are emptied before
    // anything else can use them.
    m_sessionCards.clear();
    m_sessionButtons.clear();
    m_sessionRings.clear();
    const Clock &clock = *m_services.clock;
    m_groups = groupsForDisplay(m_content.runs, m_content.reportText, m_content.endedAt, clock,
                                madeUpRunStatus(m_content.todo));
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const NimboSessionReportGroup &group = m_groups.at(i);
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("nimbo-report-session"));
        card->setProperty("sessionId", group.sessionId);
        setStyleRole(card, StyleRole::card);
        auto *inside = new QVBoxLayout(card);
        inside->setContentsMargins(16, 12, 16, 10);
        inside->setSpacing(6);

        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        QLabel *sessionTitleLabel =
            boldLabel(QStringLiteral("nimbo-report-session-title"), sessionTitle(group.sessionId, m_chinese), card);
        // The whole id, which comes from the agent, as plain text.
        if (!group.sessionId.isEmpty())
            setPlainToolTip(sessionTitleLabel, group.sessionId);
        QLabel *count = plainLabel(QStringLiteral("nimbo-report-run-count"), QString::number(group.runs.size()), card,
                                   StyleRole::muted);
        count->setAccessibleName(zhEn(m_chinese, u"对话数 ", u"Conversations: ") + count->text());
        titleLine->addWidget(sessionTitleLabel, 0, Qt::AlignVCenter);
        titleLine->addWidget(count);
        titleLine->addStretch(1);
        // Without a session id there is nothing to open, so independent runs and the made-up run
        // get a card with no button or ring.
        if (!trimText(group.sessionId).isEmpty()) {
            auto *ring = new ProgressRing(card);
            ring->setObjectName(QStringLiteral("nimbo-report-opening"));
            ring->setSizes(16, 2);
            ring->setAccessibleName(zhEn(m_chinese, u"正在打开会话", u"Opening the session"));
            ring->hide();
            auto *open = new QPushButton(zhEn(m_chinese, u"打开会话", u"Open Session"), card);
            open->setObjectName(QStringLiteral("nimbo-report-open-session"));
            setStyleRole(open, StyleRole::textButton);
            titleLine->addWidget(ring);
            titleLine->addWidget(open);
            m_sessionButtons.append({group.sessionId, open});
            m_sessionRings.append({group.sessionId, ring});
            // The group is copied into the handler, because m_groups is replaced whenever the
            // cards are rebuilt.
            connect(open, &QPushButton::clicked, this, [this, group] {
                startDetached(openCliSession(group), QStringLiteral("Opening an agent session from the run report"));
            });
        }
        inside->addLayout(titleLine);

        // A divider goes before each run but the first, so three runs get two.
        for (qsizetype r = 0; r < group.runs.size(); ++r) {
            if (r > 0)
                inside->addWidget(new RunDivider(card));
            // Only the first card's first block may show the to-do's whole report.
            const QString fallback = i == 0 && r == 0 ? m_content.reportText : QString();
            const NimboExecutionRun &run = group.runs.at(r);
            // A run that was on screen keeps its state. One that is new opens if it is the first
            // of its card and starts closed otherwise.
            inside->addWidget(new ConversationBlock(run, fallback, expanded.value(run.conversationId, r == 0),
                                                    m_chinese, clock, card));
        }
        // The number of cards made so far is the next position: the first goes to 0, the second to
        // 1, and both stay above the follow-up area. On a rebuild this holds because taking a
        // card's parent away also removed it from the layout.
        m_cards->insertWidget(static_cast<int>(m_sessionCards.size()), card);
        m_sessionCards.append(card);
    }
}

// Connected only when canFollowUp() is true, so the to-do and the controller can be used without a
// check.
void NimboReportSheet::followTodo()
{
    const std::optional<Todo> live = m_services.todos->todoById(m_content.todo->id);
    // A to-do deleted meanwhile keeps what the sheet showed last.
    if (!live)
        return;
    Followed now = Followed::of(*live);
    // The controller's signal also comes for changes that don't touch the report; rebuilding for
    // those would replace the cards for nothing.
    if (m_followed == now)
        return;
    m_followed = std::move(now);
    // Only the content and the cards are replaced. Steps typed into the follow-up area live in
    // widgets of their own and stay as they are.
    m_content = nimboReportContentOf(*live);
    buildSessionCards();
    // Fresh buttons have no icon and are enabled. This call gives them their look and, if a
    // session is still being opened, shows its ring again.
    refreshSessionButtons();
}

// Lists the fields the cards are made from. A field that nimboReportContentOf() or
// madeUpRunStatus() starts to use for them has to be added here too, or a change to it won't reach
// an open sheet.
NimboReportSheet::Followed NimboReportSheet::Followed::of(const Todo &todo)
{
    return {.report = todo.nimboExecutionReport,
            .summary = todo.nimboExecutionSummary,
            .runs = todo.nimboExecutionRuns,
            .endedAt = todo.nimboExecutionEndedAt,
            .startedAt = todo.nimboExecutionStartedAt,
            .status = todo.nimboExecutionStatus};
}

QList<NimboSessionReportGroup> NimboReportSheet::groupsForDisplay(const QList<NimboExecutionRun> &runs,
                                                                  const QString &reportText,
                                                                  const std::optional<DateTime> &endedAt,
                                                                  const Clock &clock, const QString &madeUpStatus)
{
    // Recorded runs win over the report text. With no runs but a text, one run is made up to carry
    // it; with neither, the list is empty and no card is shown.
    QList<NimboSessionReportGroup> groups = groupNimboRunsBySession(runs);
    if (!groups.isEmpty())
        return groups;
    const QString report = trimText(reportText);
    if (report.isEmpty())
        return {};
    // The empty session id gives this run the title of an independent session. Without an end time
    // the present moment is shown as its time.
    NimboExecutionRun madeUp{
        .conversationId = QStringLiteral("_fallback"),
        .sessionId = QString(),
        .status = madeUpStatus,
        .summary = report,
        .finishedAt = endedAt.value_or(clock.now()),
    };
    return {NimboSessionReportGroup{.sessionId = QString(), .runs = {madeUp}}};
}

QString NimboReportSheet::madeUpRunStatus(const std::optional<Todo> &todo)
{
    // The words returned are among those runStatusText() knows; one it doesn't know would be shown
    // as a failure. Without a to-do the run counts as completed.
    if (todo) {
        switch (nimboExecutionStatusFromRaw(todo->nimboExecutionStatus)) {
        case NimboExecutionStatus::queued:
            return QStringLiteral("queued");
        case NimboExecutionStatus::running:
            return QStringLiteral("running");
        default:
            break;
        }
    }
    return QStringLiteral("completed");
}

QString NimboReportSheet::formatDateTime(const DateTime &time, bool chinese, const Clock &clock)
{
    // Both the run's time and the present go through local time before their years are compared;
    // around New Year the UTC year can differ from the one the user sees.
    const DateTime local = time.toLocal();
    const QDate day = local.date();
    // Hours and minutes are padded to two digits and the date isn't: 5 March at 9:07 reads "3/5
    // 09:07" this year and "3/5/2023 09:07" for a run of 2023. In Chinese the first is "3月5日
    // 09:07".
    const QString clockTime =
        QStringLiteral("%1:%2").arg(local.hour(), 2, 10, QLatin1Char('0')).arg(local.minute(), 2, 10, QLatin1Char('0'));
    const bool thisYear = day.year() == clock.now().toLocal().year();
    QString date;
    if (chinese) {
        date = thisYear ? QStringLiteral("%1月%2日").arg(day.month()).arg(day.day())
                        : QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
    } else {
        date = thisYear ? QStringLiteral("%1/%2").arg(day.month()).arg(day.day())
                        : QStringLiteral("%1/%2/%3").arg(day.month()).arg(day.day()).arg(day.year());
    }
    return date + u' ' + clockTime;
}

QString NimboReportSheet::sessionTitle(const QString &sessionId, bool chinese)
{
    if (sessionId.isEmpty())
        return zhEn(chinese, u"独立会话", u"Independent session");
    // The limit counts UTF-16 units: an id of 12 is shown whole, one of 13 is cut at 12 and gets
    // "…". The title's tool tip has the full id.
    const QString shown =
        sessionId.size() > s_sessionIdShown ? cutUtf16(sessionId, s_sessionIdShown) + u'…' : sessionId;
    return zhEn(chinese, u"Agent 会话 ", u"Agent session ") + shown;
}

// Guards every use of the to-do and the controller in the follow-up code, which dereferences both.
// followTodo() keeps it true, as the content it stores has a to-do again.
bool NimboReportSheet::canFollowUp() const
{
    return m_content.todo.has_value() && m_services.todos != nullptr;
}

// --- Follow-up ------------------------------------------------------------------------------

QWidget *NimboReportSheet::buildFollowUp()
{
    const bool zh = m_chinese;
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("nimbo-report-follow-up"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    QLabel *heading = boldLabel(QStringLiteral("nimbo-report-follow-up-title"),
                                zhEn(zh, u"根据报告补充子步骤", u"Add subtasks from the report"), area);
    column->addWidget(heading);

    // Starts empty and sits between the heading and the draft, so addEntryRow() can simply append
    // and the rows appear in the order they were added.
    m_entryRows = new QVBoxLayout;
    m_entryRows->setSpacing(8);
    column->addLayout(m_entryRows);

    auto *draftRow = new QHBoxLayout;
    draftRow->setSpacing(6);
    auto *add = new IconButton(s_add, zhEn(zh, u"添加子步骤", u"Add a subtask"), area);
    add->setObjectName(QStringLiteral("nimbo-report-add-step"));
    add->setSizes(32, 22);
    m_draft = new TextField(zhEn(zh, u"添加子步骤", u"Add a subtask"), area);
    m_draft->setObjectName(QStringLiteral("nimbo-report-draft"));
    m_draft->setLengthLimit(kMaxStepLength);
    applyFreeTextInputStyle(m_draft);
    draftRow->addWidget(add);
    draftRow->addWidget(m_draft, 1);
    // The width of a row's delete button and the gap before it keeps the draft under the rows.
    draftRow->addSpacing(38);
    column->addLayout(draftRow);
    // The button adds a row even for a blank draft and moves the focus into it. Enter in the draft
    // ignores a blank one and keeps the focus there, so several steps can be typed one after
    // another.
    connect(add, &QAbstractButton::clicked, this, [this] { addEntryFromDraft(true, true); });
    connect(m_draft, &QLineEdit::returnPressed, this, [this] { addEntryFromDraft(); });

    m_save = new QPushButton(zhEn(zh, u"保存待办", u"Save Todo"), area);
    m_save->setObjectName(QStringLiteral("nimbo-report-save"));
    setStyleRole(m_save, StyleRole::outlinedButton);
    m_save->setMinimumHeight(40);
    column->addSpacing(4);
    column->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    return area;
}

// Returns the row's text field, not the row, so that the caller can put the focus in it.
QWidget *NimboReportSheet::addEntryRow(const QString &id, const QString &text)
{
    const bool zh = m_chinese;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("nimbo-report-step"));
    row->setProperty("entryId", id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *mark = new GlyphMark(s_emptyCircle, 20, row);
    // As wide as the draft's add button, so the fields line up.
    mark->setFixedSize(32, 32);
    auto *field = new TextField(zhEn(zh, u"步骤内容", u"Step content"), row);
    field->setObjectName(QStringLiteral("nimbo-report-step-field"));
    field->setLengthLimit(kMaxStepLength);
    field->setText(text);
    applyFreeTextInputStyle(field);
    auto *remove = new IconButton(icons::close, zhEn(zh, u"删除", u"Delete"), row);
    remove->setObjectName(QStringLiteral("nimbo-report-step-delete"));
    remove->setSizes(32, 20);
    remove->setColorRole(&AppPalette::mutedInk);
    line->addWidget(mark);
    line->addWidget(field, 1);
    line->addWidget(remove);
    m_entryRows->addWidget(row);
    // The list is what entryTitles() reads, so a row counts for saving as long as it is in here,
    // whatever its widget does.
    m_entries.append({id, row, field});
    // Enter leads on to the draft only when this step has text; in a blank row the focus stays.
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        if (!trimText(field->text()).isEmpty())
            focusLater(m_draft);
    });
    // Bound to the id and not to a position, since positions shift when an earlier row is deleted.
    connect(remove, &QAbstractButton::clicked, this, [this, id] { removeEntry(id); });
    return field;
}

void NimboReportSheet::removeEntry(const QString &id)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id) {
            // Out of the list first, so the step is no longer saved. The widget is hidden at once
            // but deleted later, because this runs inside the click of a button that belongs to
            // the row.
            QWidget *row = m_entries.takeAt(i).row;
            row->hide();
            row->deleteLater();
            return;
        }
    }
}

void NimboReportSheet::focusLater(QWidget *field)
{
    // Waits for the next turn of the event loop, when the click or key press has been dealt with
    // and a new row is in place. The field may have been deleted by then, hence the QPointer.
    QTimer::singleShot(0, this, [target = QPointer<QWidget>(field)] {
        if (target)
            target->setFocus();
    });
}

void NimboReportSheet::addEntryFromDraft(bool allowEmpty, bool focusNewRow)
{
    // The draft exists only if the follow-up area was built.
    if (!m_draft)
        return;
    const QString draft = trimText(m_draft->text());
    if (draft.isEmpty() && !allowEmpty)
        return;
    // The trimmed draft becomes the new row's text before the draft is cleared. The id serves to
    // find the row again on deletion and isn't passed on when the steps are saved.
    QWidget *field = addEntryRow(QString::number(IdSource::nextMicroseconds(*m_services.clock)), draft);
    m_draft->clear();
    focusLater(focusNewRow ? field : m_draft);
}

// Rows in order, then the draft, all trimmed and without the blank ones. Rows "A" and "  " with a
// draft " B " give "A" and "B", so a step typed but not yet added is saved as well.
QStringList NimboReportSheet::entryTitles() const
{
    QStringList titles;
    for (const Entry &entry : m_entries) {
        const QString text = trimText(entry.field->text());
        if (!text.isEmpty())
            titles.append(text);
    }
    const QString draft = m_draft ? trimText(m_draft->text()) : QString();
    if (!draft.isEmpty())
        titles.append(draft);
    return titles;
}

void NimboReportSheet::submit()
{
    if (!canFollowUp())
        return;
    const bool zh = m_chinese;
    const QStringList titles = entryTitles();
    if (titles.isEmpty()) {
        showSnack(zhEn(zh, u"请先填写步骤内容", u"Enter the step content first"));
        return;
    }
    // All titles are checked before anything is stored, so one that is too long stops the whole
    // save and leaves the entries to be corrected.
    for (const QString &title : titles) {
        if (title.size() > kMaxStepLength) {
            showSnack(zhEn(zh, u"步骤内容超过待办标题字数，请先缩短",
                           u"Step content is longer than the todo title limit; shorten it first"));
            return;
        }
    }
    TodoController &todos = *m_services.todos;
    // The stored version carries subtasks added since the sheet opened.
    const Todo target = todos.todoById(m_content.todo->id).value_or(*m_content.todo);
    if (!todos.appendSubtasks(target, titles)) {
        // A to-do has no subtask limit: the refusal is the controller's (a deleted to-do, a title
        // it will not take), and the entries stay for another try.
        const AppLocalizations &l10n = zh ? AppLocalizations::chinese() : AppLocalizations::english();
        showSnack(localizedAppError(l10n, todos.lastError().value_or(QString()),
                                    zhEn(zh, u"保存失败，请稍后重试。", u"Save failed. Please try again.")));
        return;
    }
    // The count is the route's result and includes the draft: two filled rows and a draft close
    // the sheet with 3.
    closeWith<int>(static_cast<int>(titles.size()));
}

// --- Sessions -------------------------------------------------------------------------------

void NimboReportSheet::refreshSessionButtons()
{
    const QIcon terminal = glyphIcon(s_terminal, 18, QColor::fromRgba(currentAppPalette().accent));
    for (const auto &[sessionId, button] : std::as_const(m_sessionButtons)) {
        // m_openingSession holds a trimmed id, so the stored ids are trimmed for the comparison.
        // While its session opens, a button is off and loses its icon, and the ring beside it
        // shows instead.
        const bool opening = m_openingSession && *m_openingSession == trimText(sessionId);
        button->setEnabled(!opening);
        button->setIcon(opening ? QIcon() : terminal);
    }
    for (const auto &[sessionId, ring] : std::as_const(m_sessionRings))
        ring->setVisible(m_openingSession && *m_openingSession == trimText(sessionId));
}

QCoro::Task<void> NimboReportSheet::openCliSession(NimboSessionReportGroup group)
{
    // The group was passed by value, so the coroutine keeps its own copy even if the cards are
    // rebuilt while it waits.
    const QString sessionId = trimText(group.sessionId);
    // A second request is dropped while one is under way, including one from another session's
    // button, which stays enabled.
    if (sessionId.isEmpty() || m_openingSession)
        co_return;
    const bool zh = m_chinese;
    std::optional<QString> provider;
    // The first run in the group that names a provider decides. Only if none does is the to-do's
    // target provider taken, and without a to-do the provider stays unset.
    for (const NimboExecutionRun &run : std::as_const(group.runs)) {
        if (!trimText(run.agentProvider.value_or(QString())).isEmpty()) {
            provider = run.agentProvider;
            break;
        }
    }
    if (!provider && m_content.todo)
        provider = m_content.todo->nimboTargetAgentProvider;
    const std::optional<NimboWorker> worker = NimboWorker::resolveForLocalCli(
        m_services.workers->nimboWorkers(),
        {.providerText = provider,
         .preferredWorkerId = m_content.todo ? m_content.todo->nimboTargetWorkerId : std::nullopt});
    // Nothing has been marked as opening yet, so this way out needs no reset.
    if (!worker) {
        showSnack(zhEn(zh, u"无法打开会话：找不到本机对应 Worker，或尚未绑定工作区。",
                       u"Can't open the session: no matching local Worker, or the workspace isn't bound."));
        co_return;
    }

    // Set before the first wait, so the button is off and the ring on for as long as the launch
    // takes.
    m_openingSession = sessionId;
    refreshSessionButtons();
    // An empty registry for when no channels were given. It is static because the reference to it
    // has to last through the wait below.
    static MethodChannelRegistry s_noHost;
    MethodChannelRegistry &channels = m_services.channels ? *m_services.channels : s_noHost;
    const NimboAgentProvider agent = worker->agentProvider;
    // The code after the wait uses members of the sheet, so the launch is tied to the sheet's
    // life. Failure comes back as a value to test, which lets the reset below run in both cases;
    // without it no session could be opened again.
    QCoro::Task<TaskOutcome<void>> opening =
        whileAlive(this, outcomeOf(openAgentSessionInWorkspace(channels, worker->id, agent, sessionId, zh)));
    const TaskOutcome<void> opened = co_await std::move(opening);
    if (opened.failed())
        showSnack(zhEn(zh, u"启动失败：", u"Launch failed: ") + nimboFailureText(zh, opened.error));
    m_openingSession.reset();
    refreshSessionButtons();
}

void NimboReportSheet::changeEvent(QEvent *event)
{
    Page::changeEvent(event);
    // An icon's colour is fixed when it is drawn, so a new palette needs new icons and not just a
    // repaint.
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

// The icons are drawn in the accent of the palette they were made in.
void NimboReportSheet::refreshIcons()
{
    refreshSessionButtons();
    // There is no save button on a sheet without the follow-up area.
    if (m_save)
        m_save->setIcon(glyphIcon(s_heart, 18, QColor::fromRgba(currentAppPalette().accent)));
}

void NimboReportSheet::showSnack(const QString &text)
{
    showSnackBar(text, {.persistent = false});
}

// --- Openers --------------------------------------------------------------------------------

QCoro::Task<std::optional<int>> showNimboReportSheet(QWidget *from, NimboReportServices services,
                                                     NimboReportContent content)
{
    // The page can be destroyed while the sheet is open, so it is tested again before the message
    // is shown on it.
    const QPointer<QWidget> page(from);
    // Read once before the wait, so the message at the end is in the same language as the sheet.
    const bool chinese = kitChinese(from);
    auto *sheet = new NimboReportSheet(services, std::move(content), chinese);
    QCoro::Task<std::optional<int>> showing = showFullscreenBottomSheet<int>(from, sheet, {.cardOnWideScreen = true});
    const std::optional<int> saved = co_await std::move(showing);
    // Said on the page under the sheet, which is what the user sees next.
    if (saved && page)
        showSnackBar(page,
                     chinese ? QStringLiteral("已保存 %1 条子步骤").arg(*saved)
                             : QStringLiteral("Saved %1 subtasks").arg(*saved),
                     {.persistent = false});
    co_return saved;
}

NimboReportContent nimboReportContentOf(Todo todo)
{
    // The full text of the report comes first. If the report is blank, or its full text turns out
    // blank, the trimmed summary is used; with neither, the text is empty.
    const QString report = trimText(todo.nimboExecutionReport.value_or(QString()));
    QString text = report.isEmpty() ? QString() : NimboExecutionSummary::fullText(report);
    if (trimText(text).isEmpty())
        text = trimText(todo.nimboExecutionSummary.value_or(QString()));
    // Initializers run in the order written, so the runs and times are copied before the to-do is
    // moved from; it has to stay last. A run with no end time is dated by its start.
    return {
        .reportText = text,
        .runs = todo.nimboExecutionRuns,
        .endedAt = todo.nimboExecutionEndedAt ? todo.nimboExecutionEndedAt : todo.nimboExecutionStartedAt,
        .todo = std::move(todo),
    };
}

QCoro::Task<std::optional<int>> showNimboReportForTodo(QWidget *from, Todo todo, NimboReportServices services)
{
    QCoro::Task<std::optional<int>> showing =
        showNimboReportSheet(from, services, nimboReportContentOf(std::move(todo)));
    co_return co_await std::move(showing);
}

} // namespace vellora
