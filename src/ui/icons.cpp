/*
 * Supplies the icon font at a given size and renders single glyphs into icons. glyphIcon draws
 * with the font from materialIconFont, whose first call makes sure the family is loaded.
 */
#include "ui/icons.h"

#include "core/logging.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace vellora {

QFont materialIconFont(int pixelSize)
{
    // A static initialiser runs once, so the font lookup and the warning do not repeat with each
    // painted icon.
    static const bool available = [] {
        const QString family = QString::fromLatin1(MaterialIcon::fontFamily);
        if (QFontDatabase::hasFamily(family))
            return true;
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        if (id < 0)
            qCWarning(lcUi) << "The Material Design icon font is not installed; icons show as boxes";
        return id >= 0;
    }();
    Q_UNUSED(available);
    QFont font(QString::fromLatin1(MaterialIcon::fontFamily));
    font.setPixelSize(pixelSize);
    // Without merging, a glyph the font lacks is not taken from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon glyphIcon(MaterialIcon icon, int pixelSize, QColor color)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels and drawn in logical ones: size 24 at ratio 2 gives 48
    // × 48 pixels, still painted as 24 × 24. The colour is fixed in it, so a new theme needs a new
    // icon.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.setFont(materialIconFont(pixelSize));
    painter.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, icon.glyph());
    return QIcon(pixmap);
}

} // namespace vellora
