/*
 * Pops up a QMenu built from a list of entries and turns the user's choice into a value a
 * coroutine can await. The triggered handler stores the key, the hide handler completes the wait
 * and disposes of the menu, and an empty key stands for no choice. MenuButton runs this in a
 * detached coroutine and uses m_open so that a click while it is waiting starts no second menu.
 */
#include "ui/popup_menu.h"

#include "core/async.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace vellora {

QCoro::Task<std::optional<QString>> showPopupMenu(QWidget *anchor, QList<MenuEntry> entries, MenuOptions options)
{
    if (!anchor)
        co_return std::nullopt;
    const AppPalette &palette = currentAppPalette();
    auto *menu = new QMenu(anchor);
    menu->setObjectName(options.objectName);
    if (options.minimumWidth > 0)
        menu->setMinimumWidth(options.minimumWidth);
    for (const MenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.text);
        action->setObjectName(entry.key);
        action->setEnabled(entry.enabled);
        if (entry.icon)
            action->setIcon(glyphIcon(*entry.icon, 20, QColor::fromRgba(palette.accent)));
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }

    // The menu hides before the chosen action fires; the choice is read a turn later.
    detail::Completion<QString> choice;
    // Shared by the two handlers below. It stays nullopt when nothing was triggered, which the
    // hide handler passes on as an empty key.
    auto chosen = std::make_shared<std::optional<QString>>();
    QObject::connect(menu, &QMenu::triggered, menu, [menu, chosen](QAction *action) {
        *chosen = action->objectName();
        menu->hide();
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, choice, chosen] {
        // With the menu as context the queued call is dropped if the menu dies first; the
        // destroyed handler then ends the wait.
        QMetaObject::invokeMethod(
            menu,
            [menu, choice, chosen] {
                choice.complete(*chosen ? **chosen : QString());
                menu->deleteLater();
            },
            Qt::QueuedConnection);
    });
    // Gone with its anchor: no choice.
    QObject::connect(menu, &QObject::destroyed, QCoreApplication::instance(), [choice] { choice.complete(QString()); });

    const QRect under = options.anchorRect.value_or(anchor->rect());
    // QRect::bottom() and right() name the last row and column inside, hence the + 1. For a 40 by
    // 40 anchor the menu starts at y = 40, and right-aligned with a width of 180 at x = 40 - 180 =
    // -140.
    QPoint at = under.bottomLeft() + QPoint(0, 1);
    if (options.alignRight)
        at.setX(under.right() + 1 - menu->sizeHint().width());
    menu->popup(anchor->mapToGlobal(at));
    auto wait = choice.awaiter();
    const std::optional<QString> key = co_await wait;
    // An entry that has text but an empty key also ends here, as no choice.
    if (!key || key->isEmpty())
        co_return std::nullopt;
    co_return key;
}

QMenu *openPopupMenu(const QWidget *anchor)
{
    // A closed menu stays a child until its deferred deletion runs, so visibility decides.
    for (QMenu *menu : anchor->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

MenuButton::MenuButton(const QString &toolTip, Entries entries, QWidget *parent, MaterialIcon glyph)
    : IconButton(glyph, toolTip, parent)
    , m_entries(std::move(entries))
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_open)
            startDetached(openMenu(), QStringLiteral("Menu"));
    });
}

QCoro::Task<void> MenuButton::openMenu()
{
    // The button can be deleted while the coroutine waits, so no member may be touched after the
    // co_await before this is checked.
    QPointer<MenuButton> self(this);
    m_open = true;
    auto task = showPopupMenu(this, m_entries ? m_entries() : QList<MenuEntry>{}, m_options);
    const std::optional<QString> key = co_await std::move(task);
    if (!self)
        co_return;
    m_open = false;
    if (key)
        Q_EMIT triggered(*key);
}

} // namespace vellora
