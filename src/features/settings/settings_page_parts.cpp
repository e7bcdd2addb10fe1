/*
 * Builds the widgets of a settings page in one pass and hands back plain pointers, so that the
 * page can fill the cards and adjust their insets for as long as it lives.
 */
#include "features/settings/settings_page_parts.h"

#include "ui/app_bar.h"
#include "ui/screen_layout.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace vellora {

SettingsPageFrame buildSettingsPageFrame(Page *page, const QString &scrollName)
{
    SettingsPageFrame frame;
    frame.appBar = new AppBar(QString(), page);
    frame.scroll = new QScrollArea(page);
    frame.column = new QWidget;
    frame.cards = new QVBoxLayout(frame.column);
    frame.cards->setSpacing(12);

    frame.scroll->setObjectName(scrollName);
    frame.scroll->setFrameShape(QFrame::NoFrame);
    frame.scroll->setWidgetResizable(true);
    frame.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame.scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area takes ownership of the parentless column here. Widget resizing then fits the
    // column to the viewport, which matters because no horizontal bar is offered.
    frame.scroll->setWidget(frame.column);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame.appBar);
    layout->addWidget(frame.scroll, 1);
    return frame;
}

void insetColumn(const SettingsPageFrame &frame, int width)
{
    frame.cards->setContentsMargins(widePageContentPadding(width, 12));
}

} // namespace vellora
