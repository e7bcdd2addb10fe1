#include "features/nimbo/nimbo_editor_panel.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/ids.h"
#include "core/palette.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_note_dialog.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "features/nimbo/nimbo_worker_tile.h"
#include "l10n/localization_scope.h"
#include "ui/clamped_label.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAbstractButton>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_clock{"schedule", 0xe8b5};
constexpr MaterialIcon s_sparkles{"auto_awesome", 0xe65f};
constexpr MaterialIcon s_checkCircle{"check_circle_outline", 0xe92d};
constexpr MaterialIcon s_replay{"replay", 0xe042};
constexpr MaterialIcon s_pauseCircle{"pause_circle_outline", 0xe1a2};
constexpr MaterialIcon s_playCircle{"play_circle_outline", 0xe038};
constexpr MaterialIcon s_stopCircle{"stop_circle", 0xef71};
constexpr MaterialIcon s_speech{"chat_bubble_outline", 0xe0cb};
constexpr MaterialIcon s_dropDown{"arrow_drop_down", 0xe5c5};
constexpr MaterialIcon s_moon{"dark_mode", 0xe51c};
constexpr MaterialIcon s_check{"check", 0xe5ca};
constexpr MaterialIcon s_chevron{"chevron_right", 0xe5cc};

constexpr int s_buttonHeight = 44;
constexpr int s_arrowWidth = 40;
constexpr int s_optionGap = 8;

// The hand-off's warm yellow: the palette's warning colour washed over the card surface, so the
// ink stays readable on it in light and night schemes; the stronger one is the warning itself.
Argb warmFill(const AppPalette &palette)
{
    return colors::alphaBlend(colors::withAlpha(palette.warning, 0.55), palette.cardSurface);
}

Argb fadedInk(const AppPalette &palette)
{
    return colors::withAlpha(palette.ink, 0.3);
}

QColor qc(Argb color)
{
    return QColor::fromRgba(color);
}

bool chineseOf(const TodoEditorSheet &sheet)
{
    return sheet.args().localization->isChinese();
}

QString nimboNameFor(const TodoEditorSheet &sheet)
{
    const SettingsController *settings = sheet.args().settingsController;
    return nimboNameOf(chineseOf(sheet), settings ? settings->nimboName() : QString());
}

// The to-do a handler works on: the live one, else the one the editor was opened with.
std::optional<Todo> targetOf(const TodoEditorSheet &sheet)
{
    if (std::optional<Todo> live = sheet.liveTodo())
        return live;
    return sheet.args().todo;
}

// "已移到「label」" / "Moved to "label"".
QString movedTo(bool chinese, const QString &label)
{
    return chinese ? QStringLiteral("已移到「") + label + QStringLiteral("」")
                   : QStringLiteral("Moved to \"") + label + QStringLiteral("\"");
}

MaterialIcon glyphOf(NimboQueueActionKind kind)
{
    switch (kind) {
    case NimboQueueActionKind::scheduleOnly:
        return s_clock;
    case NimboQueueActionKind::queue:
    case NimboQueueActionKind::confirmQueue:
        return s_sparkles;
    case NimboQueueActionKind::accept:
        return s_checkCircle;
    case NimboQueueActionKind::requeue:
    case NimboQueueActionKind::requeuePaused:
        return s_replay;
    case NimboQueueActionKind::stopQueue:
        return s_pauseCircle;
    case NimboQueueActionKind::runNow:
    case NimboQueueActionKind::resume:
        return s_playCircle;
    case NimboQueueActionKind::interrupt:
        return s_stopCircle;
    case NimboQueueActionKind::steer:
        return s_speech;
    }
    return s_sparkles;
}

QLabel *plainLabel(QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The wash under the mouse and the dotted ring of keyboard focus on a button inside a shell.
void paintPressedLook(QPainter &painter, const QAbstractButton &button, const AppPalette &palette)
{
    if (!button.isEnabled() || !(button.underMouse() || button.hasFocus()))
        return;
    painter.setPen(button.hasFocus() ? QPen(qc(palette.ink), 1.2, Qt::DotLine) : Qt::NoPen);
    painter.setBrush(qc(colors::withAlpha(palette.ink, 0.06)));
    painter.drawRoundedRect(QRectF(button.rect()).adjusted(3, 3, -3, -3), 8, 8);
}

// --- Painted pieces ---------------------------------------------------------------------------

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
        if (m_tone != tone) {
            m_tone = tone;
            update();
        }
    }
    static Argb colorOf(Tone tone)
    {
        const AppPalette &palette = currentAppPalette();
        switch (tone) {
        case Tone::online:
            return palette.softAccent;
        case Tone::warm:
            return palette.warning;
        case Tone::faded:
            break;
        }
        return fadedInk(palette);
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
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void set(const QString &name, bool online, bool selected, const QString &status)
    {
        setProperty("selected", selected);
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
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = box.height() / 2;
        painter.setPen(QPen(qc(m_selected ? palette.softAccent : palette.outline), m_selected ? 2 : 1));
        painter.setBrush(qc(m_selected ? warmFill(palette) : palette.cardSurface));
        painter.drawRoundedRect(box, radius, radius);
        if (underMouse() || hasFocus()) {
            painter.setPen(hasFocus() ? QPen(qc(palette.accent), 1.5) : Qt::NoPen);
            painter.setBrush(qc(colors::withAlpha(palette.ink, 0.05)));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
        }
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
        const int right = m_selected ? width() - 12 - 16 - 4 : width() - 12;
        painter.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, right - x));
        if (m_selected)
            glyphIcon(s_check, 16, qc(palette.ink)).paint(&painter, QRect(width() - 12 - 16, height() / 2 - 8, 16, 16));
    }
    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            updateGeometry();
    }

private:
    bool m_online = false;
    bool m_selected = false;
};

// An icon and a label on one line, cut with "…" to the width it gets; the shell around it paints
// the fill. The full label is its accessible name.
class QueueActionButton final : public QAbstractButton
{
public:
    explicit QueueActionButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the mouse comes and goes.
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(s_buttonHeight - 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setAction(NimboQueueActionKind kind, const QString &label)
    {
        m_glyph = glyphOf(kind);
        setText(label);
        setAccessibleName(label);
        update();
    }

    QSize sizeHint() const override
    {
        return {18 + 6 + fontMetrics().horizontalAdvance(text()) + 16, s_buttonHeight - 4};
    }
    QSize minimumSizeHint() const override { return {18 + 16, s_buttonHeight - 4}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPressedLook(painter, *this, palette);
        const QColor ink = qc(isEnabled() ? palette.ink : colors::withAlpha(palette.ink, 0.45));
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int available = width() - 16 - 18 - 6;
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, available));
        const int contentWidth = 18 + 6 + metrics.horizontalAdvance(shown);
        int x = std::max(8, (width() - contentWidth) / 2);
        glyphIcon(m_glyph, 18, ink).paint(&painter, QRect(x, height() / 2 - 9, 18, 18));
        x += 18 + 6;
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    MaterialIcon m_glyph = s_sparkles;
};

// The arrow area: a drop-down arrow with the tool tip "More execution options".
class QueueMoreButton final : public QAbstractButton
{
public:
    explicit QueueMoreButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("nimbo-queue-more-button"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the mouse comes and goes.
        setAttribute(Qt::WA_Hover);
        setFixedWidth(s_arrowWidth);
        setMinimumHeight(s_buttonHeight - 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPressedLook(painter, *this, palette);
        const QColor ink = qc(isEnabled() ? palette.ink : colors::withAlpha(palette.ink, 0.45));
        glyphIcon(s_dropDown, 24, ink).paint(&painter, QRect(width() / 2 - 12, height() / 2 - 12, 24, 24));
    }
};

// The frame with rounded ends, a 2-px border of the stronger warm yellow and the warm fill (at 45 %
// while disabled); with `divider`, a 2-px line of the border's colour before the last 40 px.
class WarmShell : public QFrame
{
public:
    WarmShell(const QString &name, bool divider, QWidget *parent, Qt::WindowFlags flags = {})
        : QFrame(parent, flags)
        , m_divider(divider)
    {
        setObjectName(name);
        setAttribute(Qt::WA_TranslucentBackground, bool(flags & Qt::Popup));
        setAutoFillBackground(false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(divider ? 2 : 0);
        setFixedHeight(s_buttonHeight);
    }
    QHBoxLayout *row() const { return static_cast<QHBoxLayout *>(layout()); }
    void setFilled(bool enabled)
    {
        if (m_enabled != enabled) {
            m_enabled = enabled;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = std::min<qreal>(26, box.height() / 2);
        const Argb fill = m_enabled ? warmFill(palette) : colors::withAlpha(warmFill(palette), 0.45);
        painter.setPen(QPen(qc(palette.warning), 2));
        painter.setBrush(qc(fill));
        painter.drawRoundedRect(box, radius, radius);
        if (m_divider) {
            const qreal x = width() - 2 - s_arrowWidth - 1;
            painter.setPen(QPen(qc(palette.warning), 2));
            painter.drawLine(QPointF(x, 2), QPointF(x, height() - 2));
        }
    }

private:
    bool m_divider;
    bool m_enabled = true;
};

// --- The part under the switch ----------------------------------------------------------------

class WorkerPanel final : public QWidget
{
public:
    WorkerPanel(TodoEditorSheet &sheet, QWidget *parent)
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

        connect(m_manage, &QPushButton::clicked, this, [this] {
            if (m_sheet && m_sheet->args().nimbo.openNimboSettings)
                m_sheet->args().nimbo.openNimboSettings(Navigator::of(m_sheet));
        });
        connect(&sheet, &TodoEditorSheet::refreshed, this, [this] { refresh(); });
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_line->isVisible())
            return;
        // The line's rounded box.
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qc(palette.outline), 1));
        painter.setBrush(qc(colors::withAlpha(palette.cardSurface, 0.7)));
        painter.drawRoundedRect(QRectF(m_line->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    void refresh()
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
        update();
    }

    void refreshPicker(TodoEditorSheet &sheet, const NimboEditorState &state, bool chinese, const QString &title)
    {
        m_pickerTitle->setText(title);
        m_manage->setText(zhEn(chinese, u"管理 Worker", u"Manage Workers"));
        m_manage->setAccessibleName(m_manage->text());
        SettingsController *settings = sheet.args().settingsController;
        QList<NimboWorker> workers = settings ? settings->availableNimboWorkers() : QList<NimboWorker>();
        bool assignedAdded = false;
        if (settings && !state.assignedWorkerId.isEmpty()) {
            const bool listed = std::any_of(workers.cbegin(), workers.cend(), [&state](const NimboWorker &worker) {
                return worker.id == state.assignedWorkerId;
            });
            if (!listed) {
                if (const std::optional<NimboWorker> assigned = settings->nimboWorkerById(state.assignedWorkerId)) {
                    workers.append(*assigned);
                    assignedAdded = true;
                }
            }
        }
        const QString effective = effectiveWorkerId(sheet);

        // Chips are kept by Worker id, so a refresh keeps the focus on the one that has it.
        QHash<QString, WorkerChip *> kept;
        while (QLayoutItem *item = m_flow->takeAt(0)) {
            if (auto *chip = static_cast<WorkerChip *>(item->widget()))
                kept.insert(chip->objectName(), chip);
            delete item;
        }
        for (const NimboWorker &worker : workers) {
            const QString key = QStringLiteral("nimbo-worker-chip-") + worker.id;
            WorkerChip *chip = kept.take(key);
            if (!chip) {
                chip = new WorkerChip(m_chips);
                chip->setObjectName(key);
                connect(chip, &QAbstractButton::clicked, this, [this, id = worker.id] {
                    if (!m_sheet)
                        return;
                    m_sheet->setPickedWorkerId(id);
                    refresh();
                });
            }
            const NimboWorkerStatusDescription status = settings->statusForWorker(worker);
            chip->set(nimboWorkerNameForScreen(worker.name, chinese), nimboWorkerPresenceOnline(status),
                      worker.id == effective, nimboWorkerStatusText(chinese, status, *sheet.args().clock));
            m_flow->addWidget(chip);
            chip->show();
        }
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
        m_chips->updateGeometry();
    }

    void refreshLine(TodoEditorSheet &sheet, const NimboEditorState &state, const QString &title)
    {
        m_lineTitle->setText(title);
        const SettingsController *settings = sheet.args().settingsController;
        const std::optional<NimboWorker> worker =
            settings ? settings->nimboWorkerById(state.assignedWorkerId) : std::nullopt;
        QString label = trimText(state.live ? state.live->nimboTargetWorkerName.value_or(QString()) : QString());
        if (label.isEmpty() && worker)
            label = trimText(worker->name);
        if (label.isEmpty())
            label = state.assignedWorkerId;
        label = nimboWorkerNameForScreen(label, chineseOf(sheet));
        m_lineName->setText(label);
        StateDot::Tone tone = StateDot::Tone::faded;
        if (!worker || !worker->enabled)
            tone = StateDot::Tone::warm;
        else if (nimboWorkerPresenceOnline(settings->statusForWorker(*worker)))
            tone = StateDot::Tone::online;
        m_lineDot->setTone(tone);
        m_line->setAccessibleName(title + QStringLiteral(" ") + label);
    }

    QPointer<TodoEditorSheet> m_sheet;
    QWidget *m_picker = nullptr;
    QLabel *m_pickerTitle = nullptr;
    QPushButton *m_manage = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_note = nullptr;
    QFrame *m_line = nullptr;
    StateDot *m_lineDot = nullptr;
    QLabel *m_lineTitle = nullptr;
    ClampedLabel *m_lineName = nullptr;

public:
    // The picked Worker id, else the first available Worker's, else empty.
    static QString effectiveWorkerId(const TodoEditorSheet &sheet)
    {
        if (!sheet.pickedWorkerId().isEmpty())
            return sheet.pickedWorkerId();
        const SettingsController *settings = sheet.args().settingsController;
        if (!settings)
            return {};
        const QList<NimboWorker> available = settings->availableNimboWorkers();
        return available.isEmpty() ? QString() : available.first().id;
    }
};

// --- The brief card ---------------------------------------------------------------------------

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
        glyphIcon(s_moon, 14, qc(palette.ink)).paint(&painter, QRect(5, 5, 14, 14));
    }
};

class BriefCard final : public QFrame
{
public:
    BriefCard(TodoEditorSheet &sheet, QWidget *parent)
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
        buttons->addWidget(m_accept, 1);
        buttons->addWidget(m_keepWorking, 1);
        column->addLayout(buttons);

        connect(m_report, &QPushButton::clicked, this, [this] {
            if (!m_sheet || !m_sheet->args().nimbo.showReport)
                return;
            if (const std::optional<Todo> todo = targetOf(*m_sheet))
                m_sheet->args().nimbo.showReport(*m_sheet, *todo);
        });
        connect(m_accept, &QPushButton::clicked, this, [this] {
            if (m_sheet)
                startDetached(acceptNimboResult(*m_sheet), QStringLiteral("Accepting a Nimbo result"));
        });
        connect(m_keepWorking, &QPushButton::clicked, this, [this] {
            if (m_sheet)
                startDetached(keepWorkingNimboTask(*m_sheet), QStringLiteral("Sending a Nimbo task back"));
        });
        connect(&sheet, &TodoEditorSheet::refreshed, this, [this] { refresh(); });
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qc(colors::withAlpha(palette.warning, 0.7)), 1));
        painter.setBrush(qc(colors::alphaBlend(colors::withAlpha(palette.warning, 0.12), palette.cardSurface)));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

    void changeEvent(QEvent *event) override
    {
        QFrame::changeEvent(event);
        // The chevron is drawn in the accent: a theme switch repaints it.
        if (event->type() == QEvent::PaletteChange)
            refresh();
    }

private:
    void refresh()
    {
        if (!m_sheet)
            return;
        const std::optional<Todo> todo = targetOf(*m_sheet);
        const QString report = todo ? trimText(todo->nimboExecutionReport.value_or(QString())) : QString();
        const QString readable = report.isEmpty() ? QString() : NimboExecutionSummary::fullText(report);
        const QString text = readable.isEmpty()
                                 ? (todo ? trimText(todo->nimboExecutionSummary.value_or(QString())) : QString())
                                 : readable;
        setVisible(!text.isEmpty());
        if (text.isEmpty())
            return;
        const bool chinese = chineseOf(*m_sheet);
        const QString name = nimboNameFor(*m_sheet);
        m_title->setText(chinese ? name + QStringLiteral("简报") : name + QStringLiteral(" Brief"));
        m_report->setText(zhEn(chinese, u"查看完整报告", u"View Full Report"));
        m_report->setAccessibleName(m_report->text());
        m_report->setIcon(glyphIcon(s_chevron, 16, qc(currentAppPalette().accent)));
        m_report->setVisible(!readable.isEmpty());
        // A summary the system wrote shows in the editor's language.
        m_body->setText(nimboSummaryForScreen(text, chinese));
        const bool review = NimboEditorState::of(*m_sheet).showsAcceptAction();
        m_accept->setText(zhEn(chinese, u"确认完成", u"Mark done"));
        m_accept->setAccessibleName(m_accept->text());
        m_keepWorking->setText(zhEn(chinese, u"让它继续改", u"Keep working"));
        m_keepWorking->setAccessibleName(m_keepWorking->text());
        m_accept->setVisible(review);
        m_keepWorking->setVisible(review);
        update();
    }

    QPointer<TodoEditorSheet> m_sheet;
    ClampedLabel *m_title = nullptr;
    QPushButton *m_report = nullptr;
    ClampedLabel *m_body = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_keepWorking = nullptr;
};

// --- The split button -------------------------------------------------------------------------

class QueueSplitButton final : public QWidget
{
public:
    QueueSplitButton(TodoEditorSheet &sheet, QWidget *parent)
        : QWidget(parent)
        , m_sheet(&sheet)
    {
        setObjectName(QStringLiteral("nimbo-queue-split-button"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_shell = new WarmShell(QStringLiteral("nimbo-queue-shell"), true, this);
        column->addWidget(m_shell);
        m_primary = new QueueActionButton(m_shell);
        m_primary->setObjectName(QStringLiteral("nimbo-queue-button"));
        m_more = new QueueMoreButton(m_shell);
        m_shell->row()->addWidget(m_primary, 1);
        m_shell->row()->addWidget(m_more);

        // The alternative sits in a popup over the window: a click outside closes it.
        m_option = new WarmShell(QStringLiteral("nimbo-queue-option-shell"), false, this, Qt::Popup);
        m_alternative = new QueueActionButton(m_option);
        m_option->row()->addWidget(m_alternative);
        m_option->installEventFilter(this);

        connect(m_primary, &QAbstractButton::clicked, this, [this] { run(m_primaryKind); });
        connect(m_alternative, &QAbstractButton::clicked, this, [this] {
            m_option->hide();
            run(m_alternativeKind);
        });
        connect(m_more, &QAbstractButton::clicked, this, [this] { toggleOptions(); });
        connect(&sheet, &TodoEditorSheet::refreshed, this, [this] { refresh(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The press that closes the popup (it gets every press while open) must not open it again
        // on the arrow; a popup closed by Esc or by its button reopens at once.
        if (watched == m_option && event->type() == QEvent::MouseButtonPress
            && !m_option->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            m_hiddenAt.start();
        return QWidget::eventFilter(watched, event);
    }

private:
    void refresh()
    {
        if (!m_sheet)
            return;
        const NimboEditorState state = NimboEditorState::of(*m_sheet);
        m_primaryKind = primaryQueueActionKind(state);
        m_alternativeKind = alternativeQueueActionKind(m_primaryKind);
        const bool chinese = chineseOf(*m_sheet);
        const QString name = nimboNameFor(*m_sheet);
        m_primary->setAction(m_primaryKind, nimboQueueActionLabel(m_primaryKind, chinese, name));
        m_alternative->setAction(m_alternativeKind, nimboQueueActionLabel(m_alternativeKind, chinese, name));
        m_alternative->setObjectName(nimboQueueActionKey(m_alternativeKind, false));
        const QString more = zhEn(chinese, u"更多执行方式", u"More execution options");
        setPlainToolTip(m_more, more);
        m_more->setAccessibleName(more);
        const bool enabled = m_sheet->titleValid() && !m_sheet->isSaving();
        m_primary->setEnabled(enabled);
        m_more->setEnabled(enabled);
        m_alternative->setEnabled(enabled);
        m_shell->setFilled(enabled);
        m_option->setFilled(enabled);
        if (!enabled || !isVisible())
            m_option->hide();
    }

    void toggleOptions()
    {
        if (m_option->isVisible()) {
            m_option->hide();
            return;
        }
        if (m_hiddenAt.isValid() && m_hiddenAt.elapsed() < 250)
            return;
        // The geometry, not the frame's position: the popup's own area sits 8 above the button.
        const QPoint topLeft = mapToGlobal(QPoint(0, 0));
        m_option->setFixedWidth(width());
        m_option->setGeometry(topLeft.x(), topLeft.y() - s_optionGap - s_buttonHeight, width(), s_buttonHeight);
        m_option->show();
        m_alternative->setFocus(Qt::PopupFocusReason);
    }

    void run(NimboQueueActionKind kind)
    {
        if (m_sheet)
            startDetached(runNimboQueueAction(*m_sheet, kind), QStringLiteral("A queue action of the editor"));
    }

    QPointer<TodoEditorSheet> m_sheet;
    WarmShell *m_shell = nullptr;
    QueueActionButton *m_primary = nullptr;
    QueueMoreButton *m_more = nullptr;
    WarmShell *m_option = nullptr;
    QueueActionButton *m_alternative = nullptr;
    NimboQueueActionKind m_primaryKind = NimboQueueActionKind::scheduleOnly;
    NimboQueueActionKind m_alternativeKind = NimboQueueActionKind::queue;
    QElapsedTimer m_hiddenAt;
};

// --- The guide --------------------------------------------------------------------------------

// Scrolls the guide's entries when the window is too low for them; asks for 460 wide and the height
// its entries need at the width it gets, so the dialog wraps them on narrow windows.
class GuideScroll final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return widget() ? widget()->heightForWidth(width) : 0; }
    QSize sizeHint() const override { return {460, heightForWidth(460)}; }
    QSize minimumSizeHint() const override { return {200, 80}; }
};

DialogFrame *dispatchGuide(bool chinese, const QString &name)
{
    auto *frame = new DialogFrame(zhEn(chinese, u"第一次派活，就三步", u"Your first hand-off, in three steps"));
    frame->setObjectName(QStringLiteral("nimbo-dispatch-guide"));
    auto *scroll = new GuideScroll(frame);
    scroll->setObjectName(QStringLiteral("nimbo-dispatch-guide-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    content->setMaximumWidth(460);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const QList<std::pair<QString, QString>> entries{
        {zhEn(chinese, u"① 写执行目标", u"① Write the goal"),
         chinese ? QStringLiteral("标题给你看；执行目标给") + name + QStringLiteral("看——写清要改什么、要什么结果。")
                 : QStringLiteral("The title is for you; the goal is for ") + name
                       + QStringLiteral(" — what to change and what result you want.")},
        {zhEn(chinese, u"② 选 Worker", u"② Pick a Worker"),
         zhEn(chinese, u"选在线的；只有一台时自动带出。",
              u"Pick an online one; with a single Worker it is chosen for you.")},
        {zhEn(chinese, u"③ 点「加入队列」", u"③ Tap “Add to queue”"),
         chinese ? QStringLiteral("点它就派出去；只想先存，用箭头里的「") + name + QStringLiteral("待确认」。")
                 : QStringLiteral("Tap it to dispatch. To only save it, use the arrow menu.")},
        {chinese ? QStringLiteral("进度在「") + name + QStringLiteral("的待办」")
                 : QStringLiteral("Progress lives in “") + name + QStringLiteral("'s todos”"),
         zhEn(chinese, u"排队 → 执行 → 验收；跑完会通知。",
              u"Queue → run → review. You get a notification when it finishes.")},
    };
    for (const auto &[title, detail] : entries) {
        auto *entry = new QVBoxLayout;
        entry->setSpacing(2);
        QLabel *heading = plainLabel(content);
        heading->setText(title);
        heading->setWordWrap(true);
        setStyleRole(heading, StyleRole::rowTitle);
        QLabel *body = plainLabel(content);
        body->setText(detail);
        body->setWordWrap(true);
        setStyleRole(body, StyleRole::muted);
        entry->addWidget(heading);
        entry->addWidget(body);
        column->addLayout(entry);
    }
    scroll->setWidget(content);
    frame->body()->addWidget(scroll);
    QPushButton *done = frame->addAction(zhEn(chinese, u"知道了，开始写", u"Got it, let me write"),
                                         QStringLiteral("nimbo-dispatch-guide-done"), DialogFrame::ActionStyle::filled);
    QObject::connect(done, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
    return frame;
}

// --- Handlers ---------------------------------------------------------------------------------

// Runs the root's callback when there is one, else the controller's fallback; a failure of the
// callback counts as a refusal.
QCoro::Task<bool> rootOrFallback(std::function<QCoro::Task<bool>(Todo)> root, Todo todo,
                                 std::function<bool(const Todo &)> fallback)
{
    if (!root)
        co_return fallback(todo);
    try {
        auto running = root(std::move(todo));
        co_return co_await std::move(running);
    } catch (const std::exception &error) {
        qWarning() << "A Nimbo action of the editor failed:" << error.what();
    }
    co_return false;
}

QCoro::Task<void> redispatch(TodoEditorSheet &sheet)
{
    const bool chinese = chineseOf(sheet);
    YesNoQuestion question{
        .message = zhEn(chinese, u"这会作为新一次派发，确认重新执行？", u"This counts as a new dispatch. Run again?"),
        .yesText = zhEn(chinese, u"重新派发", u"Re-dispatch"),
        .noText = zhEn(chinese, u"取消", u"Cancel"),
        .yesKey = QStringLiteral("nimbo-requeue-confirm"),
        .noKey = QStringLiteral("nimbo-requeue-cancel"),
        .filled = true,
        .dialogKey = QStringLiteral("nimbo-requeue-dialog")};
    QCoro::Task<bool> asking = whileAlive(&sheet, askYesNo(&sheet, std::move(question)));
    const bool yes = co_await std::move(asking);
    if (!yes || !sheet.route())
        co_return;
    QCoro::Task<void> saving = sheet.save({.startingFocus = true});
    co_await std::move(saving);
}

QCoro::Task<void> resume(TodoEditorSheet &sheet, bool continueSession)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    if (sheet.args().todoController->requeueNimboTodo(*target, continueSession)) {
        const bool chinese = chineseOf(sheet);
        sheet.showSheetSnackBar(movedTo(chinese, continueSession ? zhEn(chinese, u"继续执行", u"Continue")
                                                                 : zhEn(chinese, u"重新排队", u"Requeue")));
    }
}

// The root's operation on the target (the controller's without it), then what came of it on the
// sheet while it is open.
QCoro::Task<void> rootActionOnTarget(TodoEditorSheet &sheet, std::function<QCoro::Task<bool>(Todo)> root,
                                     std::function<bool(TodoController &, const Todo &)> fallback,
                                     std::function<QString(bool chinese, bool done)> outcome)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    TodoController *todos = sheet.args().todoController;
    QCoro::Task<bool> acting =
        whileAlive(&sheet, rootOrFallback(std::move(root), *target,
                                          [todos, fallback](const Todo &todo) { return fallback(*todos, todo); }));
    const bool done = co_await std::move(acting);
    sheet.showSheetSnackBar(outcome(chineseOf(sheet), done));
}

QCoro::Task<void> stopQueue(TodoEditorSheet &sheet)
{
    return rootActionOnTarget(
        sheet, sheet.args().onStopNimboQueue,
        [](TodoController &todos, const Todo &todo) { return todos.stopNimboQueue(todo); },
        [](bool chinese, bool done) {
            return done ? movedTo(chinese, zhEn(chinese, u"待派发", u"To dispatch"))
                        : zhEn(chinese, u"停止排队失败，请稍后重试", u"Could not stop queueing. Please retry.");
        });
}

QCoro::Task<void> runNow(TodoEditorSheet &sheet)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    TodoController &todos = *sheet.args().todoController;
    todos.setNimboPaused(*target);
    todos.setNimboQueueOrder(todos.todoById(target->id).value_or(*target));
    // "Moved" only when the stored to-do still waits in a queue or runs: one deleted or taken out of
    // the queue meanwhile was not moved anywhere.
    const std::optional<Todo> after = todos.todoById(target->id);
    const NimboExecutionStatus status =
        after ? nimboExecutionStatusFromRaw(after->nimboExecutionStatus) : NimboExecutionStatus::waiting;
    const bool moved = after && after->isLiveNimboTask()
                       && (status == NimboExecutionStatus::queued || status == NimboExecutionStatus::running);
    const bool chinese = chineseOf(sheet);
    sheet.showSheetSnackBar(moved ? movedTo(chinese, zhEn(chinese, u"立即执行", u"Run now"))
                                  : zhEn(chinese, u"立即执行失败，请稍后重试", u"Could not run it now. Please retry."));
    co_return;
}

QCoro::Task<void> interrupt(TodoEditorSheet &sheet)
{
    return rootActionOnTarget(
        sheet, sheet.args().onRequestNimboInterrupt,
        [](TodoController &todos, const Todo &todo) { return todos.requestNimboInterrupt(todo); },
        [](bool chinese, bool done) {
            return done ? zhEn(chinese, u"已请求中断本次执行，等待 Worker 响应",
                               u"Interrupt requested; waiting for the Worker to respond")
                        : zhEn(chinese, u"中断请求发送失败，请稍后重试",
                               u"Could not send the interrupt request. Please retry.");
        });
}

QCoro::Task<void> steer(TodoEditorSheet &sheet)
{
    const auto send = sheet.args().onSteerNimboTask;
    const std::optional<Todo> target = targetOf(sheet);
    if (!send || !target)
        co_return;
    QCoro::Task<std::optional<QString>> asking =
        whileAlive(&sheet, showNimboNoteDialog(&sheet, zhEn(chineseOf(sheet), u"给正在执行的任务补一句",
                                                            u"Add a note to the running task")));
    const std::optional<QString> answer = co_await std::move(asking);
    const QString note = trimText(answer.value_or(QString()));
    if (note.isEmpty() || !sheet.route())
        co_return;
    bool sent = false;
    try {
        QCoro::Task<bool> sending = whileAlive(&sheet, send(*target, note));
        sent = co_await std::move(sending);
    } catch (const std::exception &error) {
        qWarning() << "Sending a note failed:" << error.what();
    }
    sheet.showSheetSnackBar(
        sent ? zhEn(chineseOf(sheet), u"已发送补充说明", u"Note sent")
             : zhEn(chineseOf(sheet), u"补充说明发送失败，请稍后重试", u"Could not send the note. Please retry."));
}

} // namespace

// --- State ------------------------------------------------------------------------------------

NimboEditorState NimboEditorState::of(const TodoEditorSheet &sheet)
{
    NimboEditorState state;
    state.isNimboTask = sheet.isNimboTask();
    state.openedAsNimboTask = sheet.args().todo && sheet.args().todo->isNimboTask;
    state.live = sheet.liveTodo();
    if (state.live) {
        state.status = nimboExecutionStatusFromRaw(state.live->nimboExecutionStatus);
        state.paused = state.live->nimboPaused;
        state.assignedWorkerId = trimText(state.live->nimboTargetWorkerId.value_or(QString()));
    }
    return state;
}

bool NimboEditorState::liveCompleted() const
{
    return live && live->status == TodoStatus::completed;
}

bool NimboEditorState::canPickWorker() const
{
    if (!live)
        return true;
    return !liveCompleted() && status != NimboExecutionStatus::running && status != NimboExecutionStatus::completed;
}

bool NimboEditorState::showsWorkerInfo() const
{
    return isNimboTask && !assignedWorkerId.isEmpty();
}

bool NimboEditorState::showsConfirmQueueAction() const
{
    return isNimboTask && !assignedWorkerId.isEmpty() && !liveCompleted() && status == NimboExecutionStatus::waiting;
}

bool NimboEditorState::showsQueueAction() const
{
    return isNimboTask && openedAsNimboTask && assignedWorkerId.isEmpty() && !liveCompleted()
           && status == NimboExecutionStatus::waiting;
}

bool NimboEditorState::showsAcceptAction() const
{
    return isNimboTask && !liveCompleted() && status == NimboExecutionStatus::completed;
}

NimboQueueActionKind primaryQueueActionKind(const NimboEditorState &state)
{
    if (!state.isNimboTask || state.liveCompleted())
        return NimboQueueActionKind::scheduleOnly;
    switch (state.status) {
    case NimboExecutionStatus::completed:
        return NimboQueueActionKind::accept;
    case NimboExecutionStatus::failed:
    case NimboExecutionStatus::requiresAttention:
        return NimboQueueActionKind::requeuePaused;
    case NimboExecutionStatus::running:
        return state.paused ? NimboQueueActionKind::resume : NimboQueueActionKind::interrupt;
    case NimboExecutionStatus::queued:
        return state.paused ? NimboQueueActionKind::resume : NimboQueueActionKind::stopQueue;
    case NimboExecutionStatus::waiting:
        break;
    }
    if (state.showsConfirmQueueAction())
        return NimboQueueActionKind::confirmQueue;
    if (state.showsQueueAction())
        return NimboQueueActionKind::queue;
    return NimboQueueActionKind::scheduleOnly;
}

NimboQueueActionKind alternativeQueueActionKind(NimboQueueActionKind primary)
{
    switch (primary) {
    case NimboQueueActionKind::queue:
    case NimboQueueActionKind::confirmQueue:
        return NimboQueueActionKind::scheduleOnly;
    case NimboQueueActionKind::scheduleOnly:
        return NimboQueueActionKind::queue;
    case NimboQueueActionKind::accept:
    case NimboQueueActionKind::requeuePaused:
        return NimboQueueActionKind::requeue;
    case NimboQueueActionKind::stopQueue:
        return NimboQueueActionKind::runNow;
    case NimboQueueActionKind::interrupt:
        return NimboQueueActionKind::steer;
    case NimboQueueActionKind::resume:
        return NimboQueueActionKind::requeuePaused;
    case NimboQueueActionKind::requeue:
    case NimboQueueActionKind::runNow:
    case NimboQueueActionKind::steer:
        break;
    }
    // Never primary; the arrow then offers saving as it is.
    return NimboQueueActionKind::scheduleOnly;
}

QString nimboQueueActionKey(NimboQueueActionKind kind, bool primary)
{
    if (primary)
        return QStringLiteral("nimbo-queue-button");
    if (kind == NimboQueueActionKind::scheduleOnly)
        return QStringLiteral("nimbo-queue-schedule-only");
    if (kind == NimboQueueActionKind::queue)
        return QStringLiteral("nimbo-queue-execution");
    return QStringLiteral("nimbo-queue-") + enumName(kind);
}

QString nimboQueueActionLabel(NimboQueueActionKind kind, bool chinese, const QString &nimboName)
{
    switch (kind) {
    case NimboQueueActionKind::scheduleOnly:
        return chinese ? nimboName + QStringLiteral("待确认") : QStringLiteral("Awaiting ") + nimboName;
    case NimboQueueActionKind::queue:
        return zhEn(chinese, u"加入队列", u"Add to queue");
    case NimboQueueActionKind::confirmQueue:
        return zhEn(chinese, u"确认派发", u"Confirm");
    case NimboQueueActionKind::accept:
        return zhEn(chinese, u"确认完成", u"Mark done");
    case NimboQueueActionKind::requeue:
        return zhEn(chinese, u"重新派发", u"Re-dispatch");
    case NimboQueueActionKind::requeuePaused:
        return zhEn(chinese, u"重新排队", u"Requeue");
    case NimboQueueActionKind::stopQueue:
        return zhEn(chinese, u"停止排队", u"Stop queue");
    case NimboQueueActionKind::runNow:
        return zhEn(chinese, u"立即执行", u"Run now");
    case NimboQueueActionKind::interrupt:
        return zhEn(chinese, u"中断执行", u"Interrupt");
    case NimboQueueActionKind::steer:
        return zhEn(chinese, u"补一句", u"Add a note");
    case NimboQueueActionKind::resume:
        return zhEn(chinese, u"继续执行", u"Continue");
    }
    return {};
}

// --- Handlers ---------------------------------------------------------------------------------

namespace {

// The handler of a kind, started.
QCoro::Task<void> startQueueAction(TodoEditorSheet &sheet, NimboQueueActionKind kind)
{
    switch (kind) {
    case NimboQueueActionKind::scheduleOnly:
        break;
    case NimboQueueActionKind::queue:
    case NimboQueueActionKind::confirmQueue:
        return sheet.save({.startingFocus = true});
    case NimboQueueActionKind::accept:
        return acceptNimboResult(sheet);
    case NimboQueueActionKind::requeue:
        return redispatch(sheet);
    case NimboQueueActionKind::requeuePaused:
    case NimboQueueActionKind::resume:
        return resume(sheet, kind == NimboQueueActionKind::resume);
    case NimboQueueActionKind::stopQueue:
        return stopQueue(sheet);
    case NimboQueueActionKind::runNow:
        return runNow(sheet);
    case NimboQueueActionKind::interrupt:
        return interrupt(sheet);
    case NimboQueueActionKind::steer:
        return steer(sheet);
    }
    return sheet.save({.scheduleOnly = true});
}

} // namespace

QCoro::Task<void> runNimboQueueAction(TodoEditorSheet &sheet, NimboQueueActionKind kind)
{
    QCoro::Task<void> running = startQueueAction(sheet, kind);
    co_await std::move(running);
}

QCoro::Task<void> acceptNimboResult(TodoEditorSheet &sheet)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    TodoController &todos = *sheet.args().todoController;
    // Completed, never reopened: a sync may have completed it since the card was drawn.
    todos.complete(*target);
    const bool chinese = chineseOf(sheet);
    sheet.closeAndTellPage(todos.todoById(target->id).value_or(*target),
                           zhEn(chinese, u"已收下 · 这件事告一段落了。", u"Accepted · this one is done."));
    co_return;
}

QCoro::Task<void> keepWorkingNimboTask(TodoEditorSheet &sheet)
{
    if (!targetOf(sheet))
        co_return;
    const bool chinese = chineseOf(sheet);
    QCoro::Task<std::optional<QString>> asking = whileAlive(
        &sheet, showNimboNoteDialog(&sheet, zhEn(chinese, u"让它继续改", u"Keep working"),
                                    zhEn(chinese, u"写下的要求会记成一条子步骤，确定后重新加入执行队列。",
                                         u"What you write becomes a new subtask; confirming puts the task back "
                                         u"into the queue.")));
    const std::optional<QString> answer = co_await std::move(asking);
    const QString text = trimText(answer.value_or(QString()));
    if (text.isEmpty() || !sheet.route())
        co_return;
    sheet.appendSubtaskRow({.id = IdSource::nextId(*sheet.args().clock), .title = text, .completed = false});
    QCoro::Task<void> saving = sheet.save({.startingFocus = true});
    co_await std::move(saving);
}

QCoro::Task<void> maybeShowNimboDispatchGuide(TodoEditorSheet &sheet)
{
    SettingsController *settings = sheet.args().settingsController;
    if (!settings || settings->nimboDispatchGuideAnswered() || !sheet.isNimboTask() || !sheet.route())
        co_return;
    // Marked first: closing it at once still counts as shown.
    settings->setNimboDispatchGuideAnswered();
    QCoro::Task<std::optional<std::monostate>> showing =
        showDialog<std::monostate>(&sheet, dispatchGuide(chineseOf(sheet), nimboNameFor(sheet)));
    co_await std::move(showing);
}

TodoEditorNimboHooks nimboEditorPanelHooks()
{
    TodoEditorNimboHooks hooks;
    hooks.pickedWorker = [](TodoEditorSheet &sheet, const Todo &saved) -> std::optional<NimboWorker> {
        if (!saved.isNimboTask || !NimboEditorState::of(sheet).canPickWorker() || !sheet.args().settingsController)
            return std::nullopt;
        const QString id = WorkerPanel::effectiveWorkerId(sheet);
        if (id.isEmpty())
            return std::nullopt;
        return sheet.args().settingsController->nimboWorkerById(id);
    };
    hooks.chooseWorkerForQueue = [](TodoEditorSheet &sheet, QString preferred) -> QCoro::Task<QueueWorkerChoice> {
        SettingsController *settings = sheet.args().settingsController;
        if (!settings)
            co_return QueueWorkerChoice{.kind = QueueWorkerChoice::Kind::noneAvailable};
        QCoro::Task<QueueWorkerChoice> choosing =
            chooseNimboWorkerForQueue(&sheet, *settings, *sheet.args().clock, std::move(preferred));
        co_return co_await std::move(choosing);
    };
    hooks.underSwitch = [](TodoEditorSheet &sheet, QWidget *parent) -> QWidget * {
        return new WorkerPanel(sheet, parent);
    };
    hooks.briefCard = [](TodoEditorSheet &sheet, QWidget *parent) -> QWidget * { return new BriefCard(sheet, parent); };
    hooks.queueButton = [](TodoEditorSheet &sheet, QWidget *parent) -> QWidget * {
        return new QueueSplitButton(sheet, parent);
    };
    hooks.switchedOn = [](TodoEditorSheet &sheet) {
        startDetached(maybeShowNimboDispatchGuide(sheet), QStringLiteral("The first-dispatch guide"));
    };
    return hooks;
}

} // namespace vellora
