/*
 * Shows the outcome of a to-do's Nimbo run inside the editor sheet and offers the next step. The
 * constructor builds the labels and buttons once, empty and hidden; refresh() then fills them from
 * the sheet's target to-do each time the sheet emits refreshed or the palette changes. Clicks go
 * back to the sheet: the link calls its showReport callback, and the two review buttons start
 * acceptNimboResult and keepWorkingNimboTask from the editor panel. The card keeps no copy of the
 * to-do, so what it shows is as fresh as the last refresh().
 */
#include "features/nimbo/nimbo_brief_card.h"

#include "core/async.h"
#include "core/palette.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_editor_panel.h"
#include "features/nimbo/nimbo_editor_panel_support.h"
#include "ui/clamped_label.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora {

using namespace nimbo_panel;

namespace {

constexpr MaterialIcon s_moon{"dark_mode", 0xe51c};
constexpr MaterialIcon s_chevron{"chevron_right", 0xe5cc};

// The palette is read while painting and not stored, so a repaint is enough to take on a new
// theme.
class MoonBadge final : public QWidget
{
public:
    explicit MoonBadge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qc(warmFill(palette)));
        painter.drawEllipse(rect());
        // A 14-pixel glyph in the 24-pixel circle leaves (24 - 14) / 2 = 5 on each side; change
        // the three numbers together or the moon sits off centre.
        glyphIcon(s_moon, 14, qc(palette.ink)).paint(&painter, QRect(5, 5, 14, 14));
    }
};

} // namespace

NimboBriefCard::NimboBriefCard(TodoEditorSheet &sheet, QWidget *parent)
    : QFrame(parent)
    , m_sheet(&sheet)
{
    setObjectName(QStringLiteral("nimbo-brief-card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new MoonBadge(this), 0, Qt::AlignVCenter);
    m_title = new ClampedLabel({}, 1, this);
    m_title->setObjectName(QStringLiteral("nimbo-brief-title"));
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    // The title takes the spare width, which keeps the report link at the right edge.
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    m_report = new QPushButton(this);
    m_report->setObjectName(QStringLiteral("nimbo-view-full-report"));
    m_report->setCursor(Qt::PointingHandCursor);
    m_report->setLayoutDirection(Qt::RightToLeft); // the chevron after the text
    setStyleRole(m_report, StyleRole::textButton);
    header->addWidget(m_report, 0, Qt::AlignVCenter);
    column->addLayout(header);
    m_body = new ClampedLabel({}, 2, this);
    m_body->setObjectName(QStringLiteral("nimbo-brief-text"));
    column->addWidget(m_body);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_accept = new QPushButton(this);
    m_accept->setObjectName(QStringLiteral("nimbo-review-accept"));
    m_accept->setMinimumHeight(40);
    m_keepWorking = new QPushButton(this);
    m_keepWorking->setObjectName(QStringLiteral("nimbo-review-keep-working"));
    m_keepWorking->setMinimumHeight(40);
    setStyleRole(m_keepWorking, StyleRole::outlinedButton);
    // Equal stretch splits the row in half; the layout skips hidden buttons, so outside review the
    // row holds nothing.
    buttons->addWidget(m_accept, 1);
    buttons->addWidget(m_keepWorking, 1);
    column->addLayout(buttons);

    // The to-do is looked up on the click, not captured when the card was drawn, so the report
    // opens for its present state. Calling an empty showReport would throw, hence the check before
    // it.
    connect(m_report, &QPushButton::clicked, this, [this] {
        if (!m_sheet || !m_sheet->args().nimbo.showReport)
            return;
        if (const std::optional<Todo> todo = targetOf(*m_sheet))
            m_sheet->args().nimbo.showReport(*m_sheet, *todo);
    });
    // A click handler cannot await, so the coroutine is started detached; the text names the job.
    connect(m_accept, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            startDetached(acceptNimboResult(*m_sheet), QStringLiteral("Accepting a Nimbo result"));
    });
    connect(m_keepWorking, &QPushButton::clicked, this, [this] {
        if (m_sheet)
            startDetached(keepWorkingNimboTask(*m_sheet), QStringLiteral("Sending a Nimbo task back"));
    });
    connect(&sheet, &TodoEditorSheet::refreshed, this, [this] { refresh(); });
    // Nothing has been filled in yet. The explicit hide also keeps the card from appearing along
    // with its parent before refresh() has found some text.
    hide();
}

void NimboBriefCard::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qc(colors::withAlpha(palette.warning, 0.7)), 1));
    painter.setBrush(qc(colors::alphaBlend(colors::withAlpha(palette.warning, 0.12), palette.cardSurface)));
    // A 1-pixel pen is centred on its path, so the path is inset by half a pixel: on a card 300
    // wide it runs from 0.5 to 299.5 and the border covers whole pixels 0 and 299 without being
    // clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void NimboBriefCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The chevron is drawn in the accent: a theme switch repaints it.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void NimboBriefCard::refresh()
{
    if (!m_sheet)
        return;
    const std::optional<Todo> todo = targetOf(*m_sheet);
    const QString report = todo ? trimText(todo->nimboExecutionReport.value_or(QString())) : QString();
    // The report goes first, the summary second. A report of blanks trims to empty and is not
    // parsed; one that fullText turns into nothing is treated alike, and in both cases the trimmed
    // summary is used.
    const QString readable = report.isEmpty() ? QString() : NimboExecutionSummary::fullText(report);
    const QString text =
        readable.isEmpty() ? (todo ? trimText(todo->nimboExecutionSummary.value_or(QString())) : QString()) : readable;
    // Without text the card hides and returns early, leaving the old strings in place; they are
    // overwritten before it shows again.
    setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    const bool chinese = chineseOf(*m_sheet);
    const QString name = nimboNameFor(*m_sheet);
    m_title->setText(chinese ? name + QStringLiteral("简报") : name + QStringLiteral(" Brief"));
    m_report->setText(zhEn(chinese, u"查看完整报告", u"View Full Report"));
    m_report->setAccessibleName(m_report->text());
    m_report->setIcon(glyphIcon(s_chevron, 16, qc(currentAppPalette().accent)));
    // The link depends on the readable report, not on the text shown: a card that fell back to the
    // summary has no link.
    m_report->setVisible(!readable.isEmpty());
    // A summary the system wrote shows in the editor's language.
    m_body->setText(nimboSummaryForScreen(text, chinese));
    // The buttons follow the run's state and not the text, so a failed run with a summary shows
    // the brief without them.
    const bool review = NimboEditorState::of(*m_sheet).showsAcceptAction();
    m_accept->setText(zhEn(chinese, u"确认完成", u"Mark done"));
    m_accept->setAccessibleName(m_accept->text());
    m_keepWorking->setText(zhEn(chinese, u"让它继续改", u"Keep working"));
    m_keepWorking->setAccessibleName(m_keepWorking->text());
    m_accept->setVisible(review);
    m_keepWorking->setVisible(review);
    update();
}
} // namespace vellora
