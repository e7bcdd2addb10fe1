#pragma once

#include "ui/completion.h"
#include "ui/icon_button.h"
#include "ui/icons.h"

#include <QCoroTask>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace vellora {

// One row of a pop-up menu. `key` is the action's objectName and the value the menu yields.
struct MenuEntry
{
    QString key = {};
    QString text = {};
    std::optional<MaterialIcon> icon = std::nullopt;
    // A check mark (the current choice of a setting).
    bool checked = false;
    bool enabled = true;

    static MenuEntry separator() { return MenuEntry{}; }
    bool isSeparator() const { return key.isEmpty() && text.isEmpty(); }
};

struct MenuOptions
{
    int minimumWidth = 0;
    // The menu's objectName.
    QString objectName = QStringLiteral("popup-menu");
    // Opens under this part of the anchor (in its coordinates) instead of under the whole anchor:
    // for a widget that draws its own buttons.
    std::optional<QRect> anchorRect = std::nullopt;
    // Lines the menu's right edge up with the anchor's (a button at the end of a row) instead of
    // its left edge.
    bool alignRight = false;
};

// Opens a menu under `anchor` (aligned to its left edge, or its right; the screen edge moves it) and waits for
// the choice: the chosen entry's key, or none when the menu was closed without one (or `anchor`
// went away). Nothing nests an event loop. The menu is built anew each time, so entries reflect
// the state when it opens, and a background update of the screen leaves an open menu alone.
QCoro::Task<std::optional<QString>> showPopupMenu(QWidget *anchor, QList<MenuEntry> entries, MenuOptions options = {});

// The menu showPopupMenu() opened under `anchor`, while it is open (for tests).
QMenu *openPopupMenu(const QWidget *anchor);

// An icon button ("more" by default) that opens a menu of entries built when it opens and
// reports the chosen key through triggered().
class MenuButton final : public IconButton
{
    Q_OBJECT

public:
    using Entries = std::function<QList<MenuEntry>()>;

    MenuButton(const QString &toolTip, Entries entries, QWidget *parent = nullptr,
               MaterialIcon glyph = icons::moreVert);

    void setEntries(Entries entries) { m_entries = std::move(entries); }
    void setMenuOptions(MenuOptions options) { m_options = std::move(options); }
    bool isMenuOpen() const { return m_open; }

Q_SIGNALS:
    void triggered(const QString &key);

private:
    QCoro::Task<void> openMenu();

    Entries m_entries;
    MenuOptions m_options;
    bool m_open = false;
};

} // namespace vellora
