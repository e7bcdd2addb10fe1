/*
 * Renders the pinned list as tray texts and turns an open request from the entry back into a list
 * link. publish() shows or removes the entry and keeps m_shownListId in step with it, which
 * onOpenRequested() reads to build the link.
 */
#include "app/tray_pinned_list_bridge.h"

namespace vellora {

PinnedListTrayMenu pinnedListTrayMenu(const PinnedListContent &content)
{
    PinnedListTrayMenu menu;
    menu.heading = content.title.value_or(QString());
    // Title "Work" with 2 of 5 done gives "Work · 2/5"; if either count is missing, the title
    // stands alone.
    if (content.doneCount && content.totalCount)
        menu.heading += QStringLiteral(" · %1/%2").arg(*content.doneCount).arg(*content.totalCount);
    for (const PinnedWidgetTodoItem &row : content.rows)
        menu.rows.append((row.done ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + row.title);
    menu.emptyText = content.emptyTodos;
    menu.openLabel = content.openLabel;
    QStringList lines{content.appName, menu.heading};
    lines += menu.rows.isEmpty() ? QStringList{menu.emptyText} : menu.rows;
    menu.toolTip = lines.join(u'\n');
    return menu;
}

TrayPinnedListBridge::TrayPinnedListBridge(std::unique_ptr<PinnedListTray> tray, QObject *parent)
    : QObject(parent)
    , m_tray(std::move(tray))
{
    Q_ASSERT(m_tray);
    connect(m_tray.get(), &PinnedListTray::openRequested, this, &TrayPinnedListBridge::onOpenRequested);
}

QCoro::Task<void> TrayPinnedListBridge::publish(PinnedListContent content)
{
    if (!content.title || !content.pinnedListId) {
        // Without an id, an open request that still arrives does nothing.
        m_shownListId.reset();
        m_tray->remove();
        co_return;
    }
    m_shownListId = content.pinnedListId;
    m_tray->show(pinnedListTrayMenu(content));
}

PinnedListPlace TrayPinnedListBridge::place() const
{
    return m_tray->isAvailable() ? PinnedListPlace::systemTray : PinnedListPlace::none;
}

void TrayPinnedListBridge::onOpenRequested()
{
    if (m_shownListId && m_openHandler)
        m_openHandler(listLink(*m_shownListId));
}

} // namespace vellora
