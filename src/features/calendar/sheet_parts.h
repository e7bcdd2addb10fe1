#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace vellora {

class IconButton;

// Pieces the calendar and the daily report sheet share.
namespace calendar_parts {

// A back button (closes the sheet it sits in), the centred title with a short rule under it, and
// the trailing controls at the right. The title stays centred whatever the two sides hold.
QWidget *sheetHeader(bool chinese, const QString &title, const QString &backKey, const QList<QWidget *> &trailing,
                     QWidget *parent);

// A label of plain text in `pixelSize` (scaled with the text size) and `weight`.
QLabel *plainLabel(const QString &text, double pixelSize, int weight, QWidget *parent);

} // namespace calendar_parts

} // namespace vellora
