#include "platform/widgets/system_pinned_list_tray.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextDocument>

namespace vellora {

namespace {

bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// A menu item's text is plain, but "&" marks a shortcut letter.
QString menuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

// A tooltip that looks like markup would be shown as markup: such a text goes as escaped rich
// text, so the to-do titles in it show as typed.
QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QIcon appIcon()
{
    const QIcon window = QGuiApplication::windowIcon();
    return window.isNull() ? QIcon(QStringLiteral(":/assets/images/app_icon.svg")) : window;
}

} // namespace

SystemPinnedListTray::SystemPinnedListTray(QObject *parent)
    : PinnedListTray(parent)
{}

SystemPinnedListTray::~SystemPinnedListTray()
{
    remove();
}

bool SystemPinnedListTray::isAvailable() const
{
    return hasWidgets() && QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemPinnedListTray::show(const PinnedListTrayMenu &menu)
{
    if (!hasWidgets())
        return;
    if (!m_icon) {
        m_menu = std::make_unique<QMenu>();
        m_menu->setObjectName(QStringLiteral("pinned-list-tray-menu"));
        m_icon = new QSystemTrayIcon(appIcon(), this);
        m_icon->setObjectName(QStringLiteral("pinned-list-tray"));
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                Q_EMIT openRequested();
        });
    }
    m_icon->setToolTip(plainToolTip(menu.toolTip));
    fillMenu(menu);
    // Shown once there is a tray; where there is none yet, Qt shows it when one appears.
    m_icon->show();
}

void SystemPinnedListTray::fillMenu(const PinnedListTrayMenu &menu)
{
    m_menu->clear();
    QAction *heading = m_menu->addAction(menuText(menu.heading));
    heading->setEnabled(false);
    m_menu->addSeparator();
    for (const QString &row : menu.rows) {
        QAction *item = m_menu->addAction(menuText(row));
        connect(item, &QAction::triggered, this, &PinnedListTray::openRequested);
    }
    if (menu.rows.isEmpty())
        m_menu->addAction(menuText(menu.emptyText))->setEnabled(false);
    m_menu->addSeparator();
    QAction *open = m_menu->addAction(menuText(menu.openLabel));
    open->setObjectName(QStringLiteral("pinned-list-tray-open"));
    connect(open, &QAction::triggered, this, &PinnedListTray::openRequested);
}

void SystemPinnedListTray::remove()
{
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
    }
    m_menu.reset();
}

} // namespace vellora
