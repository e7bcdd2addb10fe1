/*
 * Small helpers the hand-off panel's pieces share: they turn palette colours into Qt ones, read
 * language and name from an open sheet's args, and build labels.
 */
#include "features/nimbo/nimbo_editor_panel_support.h"

#include "application/state/nimbo_preferences.h"
#include "features/nimbo/nimbo_texts.h"
#include "l10n/localization_scope.h"

#include <QLabel>

namespace vellora::nimbo_panel {

Argb warmFill(const AppPalette &palette)
{
    return colors::alphaBlend(colors::withAlpha(palette.warning, 0.55), palette.cardSurface);
}

QColor qc(Argb color)
{
    // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor would drop.
    return QColor::fromRgba(color);
}

bool chineseOf(const TodoEditorSheet &sheet)
{
    return sheet.args().localization->isChinese();
}

QString nimboNameFor(const TodoEditorSheet &sheet)
{
    const NimboPreferences *preferences = sheet.args().nimboPreferences;
    return nimboNameOf(chineseOf(sheet), preferences ? preferences->nimboName() : QString());
}

std::optional<Todo> targetOf(const TodoEditorSheet &sheet)
{
    if (std::optional<Todo> live = sheet.liveTodo())
        return live;
    return sheet.args().todo;
}

QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Qt would otherwise guess the format, and a text holding markup would show as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace vellora::nimbo_panel
