#pragma once

#include "platform/widgets/pinned_list_tray.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace vellora {

// The entry as a QSystemTrayIcon: a StatusNotifierItem where the desktop has a host for them, an
// XEmbed tray icon on an X11 tray. Made when first shown; in a program without widgets (no
// QApplication) there is no tray.
class SystemPinnedListTray final : public PinnedListTray
{
    Q_OBJECT

public:
    explicit SystemPinnedListTray(QObject *parent = nullptr);
    ~SystemPinnedListTray() override;

    bool isAvailable() const override;
    void show(const PinnedListTrayMenu &menu) override;
    void remove() override;

    // The icon while an entry is shown, else none.
    QSystemTrayIcon *icon() const { return m_icon; }

private:
    void fillMenu(const PinnedListTrayMenu &menu);

    std::unique_ptr<QMenu> m_menu;
    QPointer<QSystemTrayIcon> m_icon;
};

} // namespace vellora
