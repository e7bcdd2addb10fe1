/*
 * Presents one Worker as a clickable card and runs its launch from a button that locks itself
 * meanwhile. display() stores the content it is given, then sets texts, visibility and colours
 * from it; the menu and later theme changes read that stored copy. The card decides nothing about
 * the Worker: clicks and menu choices leave as signals. The launch is the exception, as the button
 * awaits a callback set from outside and keeps its own busy flag, which display() respects when it
 * hides or shows the button.
 */
#include "features/nimbo/nimbo_worker_tile.h"

#include "core/async.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "domain/nimbo/nimbo_worker_check.h"
#include "features/nimbo/nimbo_texts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/popup_menu.h"
#include "ui/progress_ring.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_refresh{"refresh", 0xe5d5};
constexpr MaterialIcon s_play{"play_arrow", 0xe037};
constexpr int s_dotSize = 10;

// A palette colour as a style sheet takes it, its alpha kept.
QString cssColor(QRgb color)
{
    // HexArgb puts alpha first, the order Qt style sheets expect: 0x80ff0000 becomes "#80ff0000".
    return QColor::fromRgba(color).name(QColor::HexArgb);
}

QRgb presenceColor(const AppPalette &palette, NimboWorkerPresence presence)
{
    // There is no default label, so a compiler can warn when a new presence value is left out.
    // Offline and unknown share the muted colour after the switch.
    switch (presence) {
    case NimboWorkerPresence::onlineIdle:
    case NimboWorkerPresence::onlineRunning:
        return palette.accent;
    case NimboWorkerPresence::stale:
        return palette.warning;
    case NimboWorkerPresence::offline:
    case NimboWorkerPresence::unknown:
        break;
    }
    return palette.mutedInk;
}

QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Worker names and labels are data; as plain text, markup characters in them appear literally
    // instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

bool nimboWorkerPresenceOnline(const NimboWorkerStatusDescription &status)
{
    return status.presence == NimboWorkerPresence::onlineIdle || status.presence == NimboWorkerPresence::onlineRunning;
}

// --- LaunchWorkerButton -----------------------------------------------------------------------

LaunchWorkerButton::LaunchWorkerButton(QWidget *parent)
    : QPushButton(parent)
    , m_spinner(new ProgressRing(this))
{
    setObjectName(QStringLiteral("nimbo-worker-launch"));
    setStyleRole(this, StyleRole::outlinedButton);
    setCursor(Qt::PointingHandCursor);
    m_spinner->setSizes(16, 2);
    // The ring lies over the button, so mouse events have to pass through it to reach the button.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    connect(this, &QPushButton::clicked, this,
            [this] { startDetached(run(), QStringLiteral("Starting a Worker from its card")); });
    refresh();
}

void LaunchWorkerButton::setLabels(const QString &label, const QString &busyLabel)
{
    // Both texts are kept, so a language change during a launch updates the visible one at once
    // and the other is ready when the launch ends.
    m_label = label;
    m_busyLabel = busyLabel;
    refresh();
}

QCoro::Task<void> LaunchWorkerButton::run()
{
    // The disabled button already stops clicks during a launch; this check also covers direct
    // callers of run(). Without a callback the call ends with no busy state shown.
    if (m_busy || !m_onLaunch)
        co_return;
    // The button may be destroyed while the launch is awaited. After the await, members are
    // touched only if this pointer is still set; the failure lives in the coroutine itself and can
    // be passed on either way.
    const QPointer<LaunchWorkerButton> self(this);
    m_busy = true;
    refresh();
    std::exception_ptr failure;
    // Covers the callback throwing before it returns a task as well as the awaited task failing.
    // The exception is stored so that the busy state ends before it is rethrown.
    try {
        QCoro::Task<void> launching = m_onLaunch();
        co_await std::move(launching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_busy = false;
        refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void LaunchWorkerButton::refresh()
{
    // Derives the whole look from m_busy and the labels, so each change of either has to be
    // followed by a call to this.
    setText(m_busy ? m_busyLabel : m_label);
    setAccessibleName(text());
    setEnabled(!m_busy);
    const QColor ink = QColor::fromRgba(currentAppPalette().accent);
    // While busy the spinner stands where the play icon was.
    setIcon(m_busy ? QIcon() : glyphIcon(s_play, 18, ink));
    setIconSize(QSize(18, 18));
    m_spinner->setVisible(m_busy);
    // The ring is outside any layout and is centred vertically by hand: in a button 36 high, a
    // ring 16 high gets y = 10.
    m_spinner->move(10, (height() - m_spinner->height()) / 2);
}

void LaunchWorkerButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The glyph is drawn in a fixed ink, so a new palette needs a new icon. During a launch it
    // stays empty to leave room for the ring.
    if (event->type() == QEvent::PaletteChange)
        setIcon(m_busy ? QIcon() : glyphIcon(s_play, 18, QColor::fromRgba(currentAppPalette().accent)));
}

void LaunchWorkerButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The height used in refresh() may predate the layout's sizing, so the ring is centred again
    // on each resize.
    m_spinner->move(10, (height() - m_spinner->height()) / 2);
}

// --- NimboWorkerTile --------------------------------------------------------------------------

NimboWorkerTile::NimboWorkerTile(const QString &workerId, QWidget *parent)
    : QFrame(parent)
    , m_dot(new QWidget(this))
    , m_name(plainLabel(this, QStringLiteral("nimbo-worker-name")))
    , m_facts(plainLabel(this, QStringLiteral("nimbo-worker-facts")))
    , m_status(plainLabel(this, QStringLiteral("nimbo-worker-status")))
    , m_checks(new QPushButton(this))
    , m_launch(new LaunchWorkerButton(this))
    , m_refresh(new IconButton(s_refresh, QString(), this))
    , m_spinner(new ProgressRing(this))
    , m_menu(new MenuButton(QString(), {}, this))
{
    setObjectName(QStringLiteral("nimbo-worker-row-") + workerId);
    setStyleRole(this, StyleRole::card);
    setFocusPolicy(Qt::StrongFocus);
    pressLikeAButton(this);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QString());

    m_dot->setObjectName(QStringLiteral("nimbo-worker-dot"));
    m_dot->setFixedSize(s_dotSize, s_dotSize);
    setSettingsRowTitleStyle(m_name);
    setSettingsHintStyle(m_facts);
    setSettingsHintStyle(m_status);
    m_checks->setObjectName(QStringLiteral("nimbo-worker-checks-entry"));
    m_checks->setFlat(true);
    m_checks->setCursor(Qt::PointingHandCursor);
    m_refresh->setObjectName(QStringLiteral("nimbo-worker-refresh"));
    m_spinner->setObjectName(QStringLiteral("nimbo-worker-checking"));
    m_spinner->setSizes(16, 2);
    m_spinner->hide();
    m_menu->setObjectName(QStringLiteral("nimbo-worker-menu"));
    m_menu->setMenuOptions({.objectName = QStringLiteral("nimbo-worker-menu-popup"), .alignRight = true});

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 6, 10);
    row->setSpacing(10);
    auto *dotColumn = new QVBoxLayout;
    // The top margin lowers the dot towards the first line of the name, and the stretch below
    // holds it there when the texts wrap and the card grows.
    dotColumn->setContentsMargins(0, 6, 0, 0);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_facts);
    texts->addWidget(m_status);
    texts->addWidget(m_checks, 0, Qt::AlignLeft);
    // The texts take all spare width, which keeps the controls at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(m_launch, 0, Qt::AlignVCenter);
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);

    connect(m_checks, &QPushButton::clicked, this, &NimboWorkerTile::checksRequested);
    connect(m_refresh, &QAbstractButton::clicked, this, &NimboWorkerTile::refreshRequested);
    connect(m_menu, &MenuButton::triggered, this, &NimboWorkerTile::actionChosen);
    // Built when the menu opens, from what the card shows then.
    m_menu->setEntries([this] {
        const bool zh = m_content.chinese;
        QList<MenuEntry> entries;
        if (m_content.viewLogs)
            entries.append(
                {.key = nimbo_worker_actions::viewLogs, .text = zhEn(zh, u"查看执行日志", u"View execution logs")});
        entries.append({.key = nimbo_worker_actions::openChecks, .text = zhEn(zh, u"自检与修复", u"Self-check & fix")});
        // Depends on the offer alone, whereas the Start button also looks at the presence.
        if (m_content.launch)
            entries.append({.key = nimbo_worker_actions::launch, .text = zhEn(zh, u"启动 Worker", u"Launch Worker")});
        if (m_content.releaseTasks) {
            entries.append({.key = nimbo_worker_actions::releaseTasks,
                            .text = zhEn(zh, u"把排队任务改为未指派", u"Unassign queued tasks")});
        }
        entries.append({.key = nimbo_worker_actions::remove, .text = zhEn(zh, u"删除", u"Delete")});
        return entries;
    });
}

void NimboWorkerTile::display(const NimboWorkerTileContent &content)
{
    // Stored before anything else, because applyColors() at the end reads m_content and not the
    // argument.
    m_content = content;
    const bool zh = content.chinese;
    const NimboWorker &worker = content.worker;
    const QString name = nimboWorkerNameForScreen(worker.name, zh);
    m_name->setText(name);
    setAccessibleName(name);

    QStringList facts{nimboAgentLabel(worker.agentProvider)};
    // A missing label counts as empty here, so the optional is dereferenced only when it holds
    // text. A disabled Worker labelled "docs" with a local workspace reads as agent, "docs" and
    // "Disabled", joined by dots.
    if (!worker.workspaceLabel.value_or(QString()).isEmpty())
        facts.append(*worker.workspaceLabel);
    if (!worker.enabled)
        facts.append(zhEn(zh, u"已停用", u"Disabled"));
    if (!worker.hasLocalWorkspace())
        facts.append(zhEn(zh, u"未绑定本机工作区", u"No local workspace bound"));
    m_facts->setText(facts.join(QStringLiteral(" · ")));
    m_status->setText(content.statusText);

    const qsizetype toFix = nimboWorkerChecksToFix(buildNimboWorkerChecks(content.status, worker));
    // Two open checks give "2 to fix · tap"; none gives the passed text. The line stays visible in
    // both cases, since it is also the way into the self-check.
    m_checks->setText(toFix > 0 ? (zh ? QStringLiteral("%1 项待修 · 点击查看").arg(toFix)
                                      : QStringLiteral("%1 to fix · tap").arg(toFix))
                                : zhEn(zh, u"自检通过", u"Self-check passed"));
    m_checks->setAccessibleName(m_checks->text());

    m_launch->setLabels(zhEn(zh, u"启动", u"Start"), zhEn(zh, u"正在启动…", u"Starting…"));
    // A busy button stays until its launch ends, even when the heartbeat arrived meanwhile.
    m_launch->setVisible(content.launch && (!nimboWorkerPresenceOnline(content.status) || m_launch->isBusy()));

    m_refresh->setToolTipText(zhEn(zh, u"检查执行状态", u"Check execution status"));
    m_spinner->setAccessibleName(m_refresh->toolTip());
    // While this Worker's check runs the spinner stands in the button's place.
    m_refresh->setVisible(content.refreshStatus && !content.checking);
    // Follows checking alone, so a running check is visible even when the card does not offer to
    // start one.
    m_spinner->setVisible(content.checking);
    m_menu->setToolTipText(zhEn(zh, u"更多 Worker 操作", u"More Worker actions"));
    applyColors();
}

void NimboWorkerTile::applyColors()
{
    const AppPalette &palette = currentAppPalette();
    const QRgb presence = presenceColor(palette, m_content.status.presence);
    // Half of the 10 px dot gives a radius of 5 px, which makes the square widget a circle.
    m_dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(cssColor(presence)).arg(s_dotSize / 2));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(presence)));
    // Counted again from the stored content, since a palette change calls this without going
    // through display(). It must use the same count as the text there, or colour and wording would
    // disagree.
    const bool passed = nimboWorkerChecksToFix(buildNimboWorkerChecks(m_content.status, m_content.worker)) == 0;
    m_checks->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-weight: 600; text-decoration: underline; border: none;"
                       " background: transparent; padding: 2px 0; text-align: left; }")
            .arg(cssColor(passed ? palette.accent : palette.warning)));
}

void NimboWorkerTile::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the card cancels the click, as with a button, and other mouse buttons do
    // not edit. Releases on the plain labels arrive here too, because QLabel ignores them.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit editRequested();
}

void NimboWorkerTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        emit editRequested();
        // Returning here leaves the event accepted; the base class would ignore it and pass Space
        // on to the parent.
        return;
    }
    QFrame::keyPressEvent(event);
}

void NimboWorkerTile::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The style sheets hold literal colour values, so they have to be written again for the new
    // palette.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace vellora
