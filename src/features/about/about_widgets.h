#pragma once

#include "core/list_icons.h"

#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

namespace vellora {

class LocalizationScope;
class SettingsTile;

// The language of the about screens: the app's language setting where one is handed in, else the
// navigator's.
bool aboutChinese(const LocalizationScope *localization, const QWidget *inside);

// A label that never reads its text as markup.
QLabel *aboutLabel(QWidget *parent);

// A link row of the about and help pages: the icon in front, the title, a chevron at the end. One
// focusable control named by its title; `key` is its object name.
SettingsTile *aboutLinkTile(MaterialIcon icon, const QString &key, QWidget *parent);

// The transparent, vertically scrolling frame around a settings-like column.
QScrollArea *aboutScrollArea(QWidget *column, const QString &key);

} // namespace vellora
