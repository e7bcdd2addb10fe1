#pragma once

#include "app/pinned_list_content.h"
#include "app/root_services.h"
#include "platform/widgets/pinned_list_tray.h"

#include <QObject>

#include <memory>

namespace vellora {

// The pinned list's texts for the tray entry: the heading "title · done/total", the rows marked
// open ("☐") or done ("☑"), the empty-list text when there are none, "Open list", and a tooltip
// of the app's name, the heading and the same lines.
PinnedListTrayMenu pinnedListTrayMenu(const PinnedListContent &content);

// A Linux desktop has no home-screen widget; its nearest surface is the system tray. While a list
// is pinned the tray shows an entry for it, updated with every published change (texts in the
// app's language); with nothing pinned (or the pinned list gone) the entry is removed. Opening the
// list from the entry hands its link to the open handler, the same way a list link arrives.
class TrayPinnedListBridge final
    : public QObject
    , public PinnedListWidgetBridge
{
    Q_OBJECT

public:
    explicit TrayPinnedListBridge(std::unique_ptr<PinnedListTray> tray, QObject *parent = nullptr);

    bool publishes() const override { return true; }
    QCoro::Task<void> publish(PinnedListContent content) override;
    PinnedListPlace place() const override;
    void setOpenHandler(std::function<void(const QUrl &link)> handler) override { m_openHandler = std::move(handler); }

    PinnedListTray &tray() const { return *m_tray; }

private:
    void onOpenRequested();

    std::unique_ptr<PinnedListTray> m_tray;
    std::function<void(const QUrl &)> m_openHandler;
    // The list the entry shows; none while no entry is shown.
    std::optional<QString> m_shownListId;
};

} // namespace vellora
