#pragma once

#include "app/root_actions.h"
#include "domain/nimbo/nimbo_queue_group.h"
#include "features/lists/todo_list_page_nimbo.h"
#include "features/nimbo/nimbo_report_opener.h"
#include "features/todos/todo_card_model.h"
#include "ui/icon_button.h"

#include <QPointer>

#include <array>
#include <functional>

namespace vellora {

class Clock;
class LocalizationScope;
class NimboWorkerRegistry;

// The board's groups in the order they are shown.
inline constexpr std::array<NimboQueueGroup, 6> kNimboBoardGroups{
    NimboQueueGroup::pending,        NimboQueueGroup::queued, NimboQueueGroup::running,
    NimboQueueGroup::needsAttention, NimboQueueGroup::review, NimboQueueGroup::completed,
};

// "pending", "queued", ...: what the collapse buttons and header keys are named after.
QString nimboQueueGroupName(NimboQueueGroup group);
// "待派发" / "To dispatch", ...
QString nimboQueueGroupTitle(NimboQueueGroup group, bool chinese);
// The group a to-do is shown in: an unknown or missing status waits, "succeeded" is awaiting
// review, a completed to-do is done whatever it ran.
NimboQueueGroup nimboBoardGroupOf(const Todo &todo);

// The chip naming the to-do's target Worker: "Unassigned" without one; else the stored name (or
// the id), cut after 8 UTF-16 units, with the dot of an unavailable (unknown or disabled), online
// or offline Worker, and the pause mark while an interrupt of a run is pending.
TodoCardWorkerTag nimboWorkerTagFor(const Todo &todo, const NimboWorkerRegistry &workers, bool chinese);

// The Worker entry's tool tip for the Workers online (and enabled) and those configured.
QString nimboWorkerEntryToolTip(qsizetype online, qsizetype configured, bool chinese);

// The Nimbo list's app-bar button: a devices glyph with a dot that lights in the accent while a
// Worker is online; its tool tip says how many. Follows the settings and the language by itself.
class NimboWorkerEntryButton final : public IconButton
{
    Q_OBJECT

public:
    NimboWorkerEntryButton(const NimboWorkerRegistry &workers, const LocalizationScope *localization,
                           QWidget *parent = nullptr);

    // Some Worker is online: the dot is lit.
    bool isLit() const { return m_lit; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    QPointer<const NimboWorkerRegistry> m_settings;
    const LocalizationScope *m_localization;
    bool m_lit = false;
};

// What the board reaches outside the list page.
struct NimboBoardServices
{
    // The language; none: the navigator's.
    const LocalizationScope *localization = nullptr;
    // "Now" of the Worker chooser's status texts; required.
    const Clock *clock = nullptr;
    // The Nimbo settings page (the Worker entry).
    std::function<void(ActionContext)> openSettings{};
    // The run report (a card's Nimbo badge).
    NimboReportOpener openReport{};
};

// The Nimbo members of a list page: the Nimbo list's grouped board with its Worker tags and the
// reassign sheet, the Worker entry, and the Nimbo actions of every card.
TodoListNimboHooksFactory nimboBoardHooks(NimboBoardServices services);

} // namespace vellora
