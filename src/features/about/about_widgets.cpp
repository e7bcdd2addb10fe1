/*
 * Small helpers for the about screens: picking the language, and building plain-text labels, link
 * rows and a scrolling frame. Labels and rows come back without text, for the caller to fill.
 */
#include "features/about/about_widgets.h"

#include "l10n/localization_scope.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace vellora {

bool aboutChinese(const LocalizationScope *localization, const QWidget *inside)
{
    return localization ? localization->isChinese() : kitChinese(inside);
}

QLabel *aboutLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel's default would guess from the content whether it is rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

SettingsTile *aboutLinkTile(MaterialIcon icon, const QString &key, QWidget *parent)
{
    auto *tile = new SettingsTile(QString(), QString(), parent);
    tile->setObjectName(key);
    // The tile's own row: the icon goes in front of its texts.
    if (auto *row = qobject_cast<QBoxLayout *>(tile->layout()))
        row->insertWidget(0, new GlyphMark(icon, 22, tile), 0, Qt::AlignVCenter);
    tile->setTrailing(new GlyphMark(icons::chevronRight, 20));
    return tile;
}

QScrollArea *aboutScrollArea(QWidget *column, const QString &key)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Covers the area, its viewport and the column inside, so what lies behind shows through all
    // three.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area takes ownership of the column; it has no parent itself until the caller
    // places it.
    scroll->setWidget(column);
    return scroll;
}

} // namespace vellora
