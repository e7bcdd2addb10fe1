#pragma once

#include "ui/route.h"

class QScrollArea;
class QVBoxLayout;

namespace vellora {

class AppBar;

// The frame both settings pages share: the app bar over a scrolling column of cards on the page's
// background. The column's insets follow the page's width (insetColumn).
struct SettingsPageFrame
{
    AppBar *appBar = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *column = nullptr;
    QVBoxLayout *cards = nullptr;
};

SettingsPageFrame buildSettingsPageFrame(Page *page, const QString &scrollName);

// The wide-page insets for the page's width.
void insetColumn(const SettingsPageFrame &frame, int width);

} // namespace vellora
