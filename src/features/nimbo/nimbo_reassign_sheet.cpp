/*
 * Builds a bottom sheet with a row per candidate Worker and awaits the choice. Each row closes the
 * route with its own id, and that id becomes the coroutine's result. A Worker that is offline can
 * be chosen as well, since only the subtitle tells it apart.
 */
#include "features/nimbo/nimbo_reassign_sheet.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/route.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

namespace {

// The minimum height of a row; the scroll area's minimum height below is reckoned from it.
constexpr int s_rowHeight = 60;

// A row; the current target's is checked for screen readers and carries a check mark for the eye.
SettingsTile *reassignRow(const QString &title, const QString &subtitle, bool current, QWidget *parent)
{
    auto *row = new SettingsTile(title, subtitle, parent);
    row->setCheckable(true);
    row->setChecked(current);
    row->setMinimumHeight(s_rowHeight);
    if (current)
        row->setTrailing(new GlyphMark(icons::check, 22));
    return row;
}

} // namespace

QCoro::Task<std::optional<QString>> showNimboReassignSheet(QWidget *from, QList<NimboReassignCandidate> candidates,
                                                           QString currentWorkerId, bool chinese)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("nimbo-reassign-sheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    auto *heading = new QLabel(zhEn(chinese, u"改派到哪个 Worker", u"Reassign to which Worker"), content);
    heading->setObjectName(QStringLiteral("nimbo-reassign-heading"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = fontOfSize(heading->font(), 16);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setContentsMargins(SettingsTile::inset, 4, SettingsTile::inset, 4);
    column->addWidget(heading);

    auto *rows = new QWidget;
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(2);
    // Blanks around the id would otherwise keep the current row from matching. An id that matches
    // no candidate leaves every row unchecked.
    const QString current = trimText(currentWorkerId);
    for (const NimboReassignCandidate &candidate : std::as_const(candidates)) {
        const QString status = candidate.online ? zhEn(chinese, u"在线，等待任务。", u"Online, waiting for tasks.")
                                                : zhEn(chinese, u"当前不可用。", u"Currently unavailable.");
        SettingsTile *row = reassignRow(nimboWorkerNameForScreen(candidate.worker.name, chinese), status,
                                        candidate.worker.id == current, rows);
        row->setObjectName(QStringLiteral("nimbo-reassign-") + candidate.worker.id);
        // The click handler outlives this loop, so it carries its own copy of the id.
        const QString id = candidate.worker.id;
        QObject::connect(row, &QAbstractButton::clicked, content, [content, id] { closeRoute(content, id); });
        rowColumn->addWidget(row);
    }
    rowColumn->addStretch(1);

    // Many Workers scroll; a few take only the room they need.
    QScrollArea *scroll = transparentScrollArea(rows, content);
    // Each row counts 60 px plus the 2 px of spacing. Three candidates ask for 186 px, eight are
    // counted as five and ask for 310 px, and an empty list asks for 0.
    scroll->setMinimumHeight(static_cast<int>(std::min<qsizetype>(candidates.size(), 5)) * (s_rowHeight + 2));
    column->addWidget(scroll, 1);

    auto sheet = showModalBottomSheet<QString>(from, content);
    co_return co_await std::move(sheet);
}

} // namespace vellora
