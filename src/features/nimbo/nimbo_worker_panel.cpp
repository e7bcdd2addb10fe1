#include "features/nimbo/nimbo_worker_panel.h"

#include "application/state/nimbo_worker_registry.h"
#include "core/palette.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_editor_panel.h"
#include "features/nimbo/nimbo_editor_panel_support.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "ui/clamped_label.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

using namespace nimbo_panel;

namespace nimbo_panel {

// An 8-px round state dot in a palette colour chosen when painting.
class StateDot final : public QWidget
{
public:
    enum class Tone { online, faded, warm };

    explicit StateDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
    }
    Tone tone() const { return m_tone; }
    void setTone(Tone tone)
    {
        // Refreshes come often and mostly repeat the same tone, so an unchanged one causes no
        // repaint.
        if (m_tone != tone) {
            m_tone = tone;
            update();
        }
    }
    // Static so that WorkerChip can paint the same colours without owning a dot widget. The
    // palette is read on each call, so a repaint after a theme change picks up the new colours.
    static Argb colorOf(Tone tone)
    {
        const AppPalette &palette = currentAppPalette();
        switch (tone) {
        case Tone::online:
            return palette.softAccent;
        case Tone::warm:
            return palette.warning;
        // Leaves the switch for the shared return below. With no default label, a compiler's
        // switch warning can point out a tone that is added later.
        case Tone::faded:
            break;
        }
        return colors::withAlpha(palette.ink, 0.3);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qc(colorOf(m_tone)));
        painter.drawEllipse(rect());
    }

private:
    Tone m_tone = Tone::faded;
};

} // namespace nimbo_panel

namespace {

constexpr MaterialIcon s_check{"check", 0xe5ca};

// One Worker of the picker: the dot, the name and a check mark while selected; selected chips are
// filled warm yellow with the soft accent's border and a semibold name.
class WorkerChip final : public QAbstractButton
{
public:
    explicit WorkerChip(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the mouse comes and goes.
        setAttribute(Qt::WA_Hover);
        // The chip stays at its size hint, and the flow layout wraps whole chips instead of
        // stretching them.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void set(const QString &name, bool online, bool selected, const QString &status)
    {
        // Set outside the test below so that the property exists after the first call, even when
        // that call changes nothing.
        setProperty("selected", selected);
        // Of the values passed in, only these three affect size and look, so an unchanged chip is
        // neither laid out nor painted again. The status goes only into the description and the
        // tool tip, and is updated on each call.
        if (name != text() || online != m_online || selected != m_selected) {
            setText(name);
            m_online = online;
            m_selected = selected;
            setProperty("selected", selected);
            updateGeometry();
            update();
        }
        setAccessibleName(name);
        setAccessibleDescription(status);
        setPlainToolTip(this, status);
    }
    bool selected() const { return m_selected; }

    QSize sizeHint() const override
    {
        // Measured in the semibold weight even when not selected, so selecting a chip widens it
        // only by the check mark's 20 pixels. For a name 50 wide that is 12 + 8 + 6 + 50 + 4 + 12
        // = 92, or 112 when selected. The height is at least 32: a font height of 16 gives 32, and
        // 20 gives 34.
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        // A few pixels of slack: the fallback font of Chinese names measures a little short.
        return {12 + 8 + 6 + textWidth + 4 + (m_selected ? 4 + 16 : 0) + 12, std::max(32, fontMetrics().height() + 14)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2-pixel pen of a selected chip is centred on the outline, so one pixel of inset
        // keeps its outer half inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = box.height() / 2;
        painter.setPen(QPen(qc(m_selected ? palette.softAccent : palette.outline), m_selected ? 2 : 1));
        painter.setBrush(qc(m_selected ? warmFill(palette) : palette.cardSurface));
        painter.drawRoundedRect(box, radius, radius);
        // Hover and focus share the light tint, but only focus gets an outline, so keyboard users
        // can tell the two apart.
        if (underMouse() || hasFocus()) {
            painter.setPen(hasFocus() ? QPen(qc(palette.accent), 1.5) : Qt::NoPen);
            painter.setBrush(qc(colors::withAlpha(palette.ink, 0.05)));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
        }
        // The offsets here must match the sum in sizeHint(): the dot starts at 12 and the name at
        // 26.
        int x = 12;
        painter.setPen(Qt::NoPen);
        painter.setBrush(qc(StateDot::colorOf(m_online ? StateDot::Tone::online : StateDot::Tone::faded)));
        painter.drawEllipse(QRectF(x, height() / 2.0 - 4, 8, 8));
        x += 8 + 6;
        QFont font = this->font();
        if (m_selected)
            font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(qc(palette.ink));
        // Keeps room for the check mark, its gap and the margin. A name 50 wide ends up with the
        // same 54 pixels either way: 112 - 32 - 26 when selected and 92 - 12 - 26 when not. Names
        // are elided only if the chip gets less than its hint.
        const int right = m_selected ? width() - 12 - 16 - 4 : width() - 12;
        painter.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, right - x));
        if (m_selected)
            glyphIcon(s_check, 16, qc(palette.ink)).paint(&painter, QRect(width() - 12 - 16, height() / 2 - 8, 16, 16));
    }
    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        // The size hint depends on the font, and the layout has to be told that it is out of date.
        if (event->type() == QEvent::FontChange)
            updateGeometry();
    }

private:
    bool m_online = false;
    bool m_selected = false;
};

} // namespace

NimboWorkerPanel::NimboWorkerPanel(TodoEditorSheet &sheet, QWidget *parent)
    : QWidget(parent)
    , m_sheet(&sheet)
{
    setObjectName(QStringLiteral("nimbo-worker-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_picker = new QWidget(this);
    auto *picker = new QVBoxLayout(m_picker);
    picker->setContentsMargins(0, 2, 0, 2);
    picker->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_pickerTitle = plainLabel(m_picker);
    setStyleRole(m_pickerTitle, StyleRole::rowTitle);
    m_manage = new QPushButton(m_picker);
    m_manage->setObjectName(QStringLiteral("nimbo-worker-manage-button"));
    m_manage->setCursor(Qt::PointingHandCursor);
    setStyleRole(m_manage, StyleRole::textButton);
    header->addWidget(m_pickerTitle);
    header->addStretch(1);
    header->addWidget(m_manage);
    picker->addLayout(header);
    m_chips = new QWidget(m_picker);
    m_chips->setObjectName(QStringLiteral("nimbo-worker-chips"));
    m_flow = new FlowLayout(m_chips, 8, 8);
    m_flow->setContentsMargins(0, 0, 0, 0);
    picker->addWidget(m_chips);
    m_empty = plainLabel(m_picker, QStringLiteral("nimbo-worker-picker-empty"));
    m_empty->setWordWrap(true);
    setStyleRole(m_empty, StyleRole::muted);
    picker->addWidget(m_empty);
    m_note = plainLabel(m_picker, QStringLiteral("nimbo-worker-unavailable-note"));
    m_note->setWordWrap(true);
    setStyleRole(m_note, StyleRole::muted);
    picker->addWidget(m_note);
    column->addWidget(m_picker);

    m_line = new QFrame(this);
    m_line->setObjectName(QStringLiteral("nimbo-worker-line"));
    auto *line = new QHBoxLayout(m_line);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(8);
    m_lineDot = new StateDot(m_line);
    m_lineDot->setObjectName(QStringLiteral("nimbo-worker-line-dot"));
    m_lineTitle = plainLabel(m_line);
    setStyleRole(m_lineTitle, StyleRole::muted);
    m_lineName = new ClampedLabel({}, 1, m_line);
    m_lineName->setObjectName(QStringLiteral("nimbo-worker-line-name"));
    line->addWidget(m_lineDot, 0, Qt::AlignVCenter);
    line->addWidget(m_lineTitle, 0, Qt::AlignVCenter);
    line->addWidget(m_lineName, 1, Qt::AlignVCenter);
    column->addWidget(m_line);

    // Both the sheet and the callback are tested at the moment of the click, as the callback is
    // optional.
    connect(m_manage, &QPushButton::clicked, this, [this] {
        if (m_sheet && m_sheet->args().nimbo.openNimboSettings)
            m_sheet->args().nimbo.openNimboSettings(Navigator::of(m_sheet));
    });
    connect(&sheet, &TodoEditorSheet::refreshed, this, [this] { refresh(); });
    // Stays hidden until the first refresh has found out whether there is anything to show.
    hide();
}

void NimboWorkerPanel::paintEvent(QPaintEvent *)
{
    // The panel, not the line, paints the box, so without this test an empty frame would remain
    // while the picker is shown.
    if (!m_line->isVisible())
        return;
    // The line's rounded box.
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qc(palette.outline), 1));
    painter.setBrush(qc(colors::withAlpha(palette.cardSurface, 0.7)));
    // The line is a direct child, so its geometry is already in the panel's coordinates. The
    // half-pixel inset puts the 1-pixel outline on whole pixels.
    painter.drawRoundedRect(QRectF(m_line->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void NimboWorkerPanel::refresh()
{
    if (!m_sheet)
        return;
    TodoEditorSheet &sheet = *m_sheet;
    const NimboEditorState state = NimboEditorState::of(sheet);
    const bool picking = state.isNimboTask && state.canPickWorker();
    const bool info = state.isNimboTask && !picking && state.showsWorkerInfo();
    // One of the two carries the documented key at a time.
    m_picker->setObjectName(picking ? QStringLiteral("nimbo-worker-info") : QStringLiteral("nimbo-worker-picker"));
    m_line->setObjectName(info ? QStringLiteral("nimbo-worker-info") : QStringLiteral("nimbo-worker-line"));
    m_picker->setVisible(picking);
    m_line->setVisible(info);
    setVisible(picking || info);
    const bool chinese = chineseOf(sheet);
    const QString title = zhEn(chinese, u"目标 Worker", u"Target Worker");
    if (picking)
        refreshPicker(sheet, state, chinese, title);
    if (info)
        refreshLine(sheet, state, title);
    // The line's box belongs to the panel's own painting, so the panel must be repainted even when
    // no child widget changed.
    update();
}

void NimboWorkerPanel::refreshPicker(TodoEditorSheet &sheet, const NimboEditorState &state, bool chinese,
                                     const QString &title)
{
    m_pickerTitle->setText(title);
    m_manage->setText(zhEn(chinese, u"管理 Worker", u"Manage Workers"));
    m_manage->setAccessibleName(m_manage->text());
    NimboWorkerRegistry *registry = sheet.args().workers;
    // Without a registry the list is empty, and the picker falls back to the text about no Worker
    // being online.
    QList<NimboWorker> workers = registry ? registry->availableNimboWorkers() : QList<NimboWorker>();
    bool assignedAdded = false;
    // The assigned Worker may have gone offline since. It is then appended so that the user still
    // sees it, and the note explains its state. An id the registry does not know adds neither a
    // chip nor the note.
    if (registry && !state.assignedWorkerId.isEmpty()) {
        const bool listed = std::any_of(workers.cbegin(), workers.cend(), [&state](const NimboWorker &worker) {
            return worker.id == state.assignedWorkerId;
        });
        if (!listed) {
            if (const std::optional<NimboWorker> assigned = registry->nimboWorkerById(state.assignedWorkerId)) {
                workers.append(*assigned);
                assignedAdded = true;
            }
        }
    }
    // Worked out once for all chips, so at most the chips with this one id are shown as selected.
    const QString effective = effectiveWorkerId(sheet);

    // Chips are kept by Worker id, so a refresh keeps the focus on the one that has it.
    QHash<QString, WorkerChip *> kept;
    // Empties the layout without destroying the chips: takeAt() hands over the layout item, and
    // deleting that leaves its widget alone. The cast relies on nothing but WorkerChips being
    // added to this layout.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (auto *chip = static_cast<WorkerChip *>(item->widget()))
            kept.insert(chip->objectName(), chip);
        delete item;
    }
    for (const NimboWorker &worker : workers) {
        const QString key = QStringLiteral("nimbo-worker-chip-") + worker.id;
        // Taking the chip out of the map means that whatever is left after the loop belongs to
        // Workers no longer listed. All chips are added to the layout anew, so their order follows
        // the list.
        WorkerChip *chip = kept.take(key);
        if (!chip) {
            chip = new WorkerChip(m_chips);
            chip->setObjectName(key);
            // Connected only when the chip is created; a reused chip keeps its handler, which
            // stays right because the chip's key and the captured id name the same Worker.
            connect(chip, &QAbstractButton::clicked, this, [this, id = worker.id] {
                if (!m_sheet)
                    return;
                m_sheet->setPickedWorkerId(id);
                refresh();
            });
        }
        // The registry cannot be null here, because the list has entries only when there is one.
        const NimboWorkerStatusDescription status = registry->statusForWorker(worker);
        chip->set(nimboWorkerNameForScreen(worker.name, chinese), nimboWorkerPresenceOnline(status),
                  worker.id == effective, nimboWorkerStatusText(chinese, status, *sheet.args().clock));
        m_flow->addWidget(chip);
        // A child created under a parent that is already visible starts out hidden and has to be
        // shown explicitly.
        chip->show();
    }
    // This can run inside the click handler of one of these chips, so they are deleted later, from
    // the event loop, and not while their own signal is still being delivered.
    for (WorkerChip *gone : std::as_const(kept))
        gone->deleteLater();
    m_chips->setVisible(!workers.isEmpty());
    const QString name = nimboNameFor(sheet);
    m_empty->setText(chinese ? QStringLiteral("还没有在线的 Worker，任务会先交给") + name + QStringLiteral("等着。")
                             : QStringLiteral("No Worker is online yet — ") + name
                                   + QStringLiteral(" will hold this task for now."));
    m_empty->setVisible(workers.isEmpty());
    m_note->setText(zhEn(chinese, u"Worker 当前不可用，加入队列时会重新选择",
                         u"Worker unavailable — you'll pick another when queueing"));
    m_note->setVisible(assignedAdded);
    // Chips may have come, gone or changed width, which can alter the number of rows the container
    // needs.
    m_chips->updateGeometry();
}

void NimboWorkerPanel::refreshLine(TodoEditorSheet &sheet, const NimboEditorState &state, const QString &title)
{
    m_lineTitle->setText(title);
    const NimboWorkerRegistry *registry = sheet.args().workers;
    const std::optional<NimboWorker> worker =
        registry ? registry->nimboWorkerById(state.assignedWorkerId) : std::nullopt;
    QString label = trimText(state.live ? state.live->nimboTargetWorkerName.value_or(QString()) : QString());
    if (label.isEmpty() && worker)
        label = trimText(worker->name);
    if (label.isEmpty())
        label = state.assignedWorkerId;
    // Converted last, so that the name gets the same treatment whichever source it came from.
    label = nimboWorkerNameForScreen(label, chineseOf(sheet));
    m_lineName->setText(label);
    StateDot::Tone tone = StateDot::Tone::faded;
    // Warm marks a Worker that is unknown or disabled, and faded one that is enabled but not
    // online. The status is asked for only when the Worker was found, which also means that the
    // registry is not null.
    if (!worker || !worker->enabled)
        tone = StateDot::Tone::warm;
    else if (nimboWorkerPresenceOnline(registry->statusForWorker(*worker)))
        tone = StateDot::Tone::online;
    m_lineDot->setTone(tone);
    m_line->setAccessibleName(title + QStringLiteral(" ") + label);
}

// The user's own pick wins, even if that Worker is no longer available. Otherwise the first
// available one is preselected: with nothing picked and B and C available, the answer is B. It is
// empty when there is no registry or nobody is available.
QString NimboWorkerPanel::effectiveWorkerId(const TodoEditorSheet &sheet)
{
    if (!sheet.pickedWorkerId().isEmpty())
        return sheet.pickedWorkerId();
    const NimboWorkerRegistry *registry = sheet.args().workers;
    if (!registry)
        return {};
    const QList<NimboWorker> available = registry->availableNimboWorkers();
    return available.isEmpty() ? QString() : available.first().id;
}
} // namespace vellora
