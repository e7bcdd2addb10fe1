/*
 * Lays out a back button, a title and trailing widgets in one row, and keeps the back button in
 * step with the route the bar sits in. The decision lives in refreshBack, which runs from the
 * constructor, after a change to the leading widget or the automatic flag, on each show, and on
 * the navigator's signals. A click on the button only asks the route to pop.
 */
#include "ui/app_bar.h"

#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vellora {

AppBar::AppBar(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_back(new IconButton(icons::arrowBack, QString(), this))
    , m_title(new QLabel(title, this))
    , m_trailing(new QHBoxLayout)
{
    setObjectName(QStringLiteral("app-bar"));
    setFixedHeight(height);
    m_row->setContentsMargins(4, 0, 8, 0);
    m_row->setSpacing(4);
    m_back->setObjectName(QStringLiteral("app-bar-back"));
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (Route *route = Route::of(this))
            route->requestPop();
    });
    m_row->addWidget(m_back);
    m_title->setObjectName(QStringLiteral("app-bar-title"));
    m_title->setTextFormat(Qt::PlainText);
    setStyleRole(m_title, StyleRole::appBarTitle);
    m_row->addWidget(m_title, 1);
    m_trailing->setSpacing(0);
    m_row->addLayout(m_trailing);
    refreshBack();
}

void AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

void AppBar::setLeading(QWidget *leading)
{
    if (m_leading)
        m_leading->deleteLater();
    m_leading = leading;
    // Index 1 lies right behind the back button, which stays in the row and is merely hidden.
    if (leading)
        m_row->insertWidget(1, leading);
    refreshBack();
}

void AppBar::setTitleWidget(QWidget *widget)
{
    if (m_titleWidget == widget)
        return;
    // The caller keeps the widget it replaces (it may show it again).
    if (m_titleWidget) {
        m_row->removeWidget(m_titleWidget);
        m_titleWidget->hide();
    }
    m_titleWidget = widget;
    if (widget) {
        m_row->removeWidget(widget);
        // The title label stays in the row while hidden, so its index marks the place; it is read
        // after the removal above, which may have shifted it.
        m_row->insertWidget(m_row->indexOf(m_title), widget, 1);
        widget->show();
    }
    m_title->setVisible(!widget);
}

void AppBar::setAutomaticBack(bool on)
{
    m_automaticBack = on;
    refreshBack();
}

void AppBar::addTrailing(QWidget *widget)
{
    m_trailing->addWidget(widget);
}

void AppBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The navigator is looked up at each show until one is found; the flag then prevents later
    // shows from connecting a second time.
    if (!m_watching) {
        if (Navigator *navigator = Navigator::of(this)) {
            m_watching = true;
            connect(navigator, &Navigator::routesChanged, this, &AppBar::refreshBack);
            connect(navigator, &Navigator::languageChanged, this, &AppBar::refreshBack);
        }
    }
    refreshBack();
}

void AppBar::refreshBack()
{
    m_back->setToolTipText(kitChinese(this) ? QStringLiteral("返回") : QStringLiteral("Back"));
    const Route *route = Route::of(this);
    m_back->setVisible(m_automaticBack && !m_leading && route && route->isOpen() && !route->isFirst());
}

} // namespace vellora
