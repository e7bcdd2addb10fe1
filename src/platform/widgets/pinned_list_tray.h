#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vellora {

// What the tray entry of the pinned list shows, every text final (in the app's language, the
// done rows already marked).
struct PinnedListTrayMenu
{
    // The icon's tooltip: the app's name, the heading and the rows (or the empty text).
    QString toolTip{};
    // The list's title and progress: the menu's first, inert line.
    QString heading{};
    // At most six rows.
    QStringList rows{};
    // Shown, inert, when there are no rows.
    QString emptyText{};
    QString openLabel{};

    friend bool operator==(const PinnedListTrayMenu &, const PinnedListTrayMenu &) = default;
};

// The desktop's system tray, as far as the pinned list needs it: one entry with a tooltip and a
// menu, shown while a list is pinned.
class PinnedListTray : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether this desktop has a tray to show the entry in (at the time of asking).
    virtual bool isAvailable() const = 0;
    // Shows the entry with these texts, or updates the one shown.
    virtual void show(const PinnedListTrayMenu &menu) = 0;
    // Takes the entry away; nothing when none is shown.
    virtual void remove() = 0;

Q_SIGNALS:
    // The user asked to open the pinned list (its "Open list" item, a row, a click on the icon).
    void openRequested();
};

} // namespace vellora
