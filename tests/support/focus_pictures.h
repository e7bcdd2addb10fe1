#pragma once

#include "core/palette.h"
#include "support/build_paths.h"
#include "ui/navigator.h"
#include "ui/route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace vellora::test {

// How far around a control its pictures reach: the ring and a little of the surface.
inline constexpr int focusPictureMargin = 10;

// What is drawn in and just around `control`, on the surface of its route (the focus ring is drawn
// there, over the control's neighbours): the control stands `focusPictureMargin` in from each side
// where the surface allows.
struct FocusPicture
{
    QImage image;
    // The control's rectangle in the image.
    QRect control;
};

// `inset`: where the control paints its shape inside its widget (room for a shadow).
inline FocusPicture pictureAround(QWidget *control, QMargins inset = {})
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    Route *route = Route::of(control);
    QWidget *surface = route ? route->surface() : control->window();
    const QRect where(control->mapTo(surface, QPoint()), control->size());
    const int m = focusPictureMargin;
    const QRect area = where.adjusted(-m, -m, m, m) & surface->rect();
    return {surface->grab(area).toImage(), where.marginsRemoved(inset).translated(-area.topLeft())};
}

// How far the focused picture stands out of the unfocused one just outside the control's shape: along a
// line through the middle of each side, the strongest contrast of a pixel 1 to 5 pixels out with
// the same pixel unfocused, and of the four sides the weakest. 1 when nothing changed.
inline double ringContrast(const FocusPicture &before, const FocusPicture &after)
{
    const QRect c = before.control;
    const QImage &a = before.image;
    const QImage &b = after.image;
    const auto sideContrast = [&](QPoint from, QPoint step) {
        double best = 1;
        for (int d = 1; d <= 5; ++d) {
            const QPoint p = from + step * d;
            if (!a.rect().contains(p) || !b.rect().contains(p))
                continue;
            best = std::max(best, colors::contrast(a.pixel(p) | 0xFF000000u, b.pixel(p) | 0xFF000000u));
        }
        return best;
    };
    const QPoint mid = c.center();
    return std::min({sideContrast({mid.x(), c.top()}, {0, -1}), sideContrast({mid.x(), c.bottom()}, {0, 1}),
                     sideContrast({c.left(), mid.y()}, {-1, 0}), sideContrast({c.right(), mid.y()}, {1, 0})});
}

// Tabs through the controls of the screen on top of `window`'s navigator, from its first, and saves
// a picture of each one focused, side by side with its name, as
// <build>/screenshots/<area>/<name>-focus.png. At most `limit` stops.
inline void saveFocusTour(QWidget &window, const QString &area, const QString &name, int limit = 30)
{
    auto *navigator = window.findChild<Navigator *>();
    Route *top = navigator ? navigator->currentRoute() : nullptr;
    if (!top)
        qFatal("no screen to tour for %s", qPrintable(name));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        qFatal("the window for %s does not become active", qPrintable(name));
    top->setFocus(Qt::OtherFocusReason);
    QList<std::pair<QString, QImage>> stops;
    QSet<QWidget *> seen;
    for (int i = 0; i < limit; ++i) {
        QWidget *from = QApplication::focusWidget();
        QTest::keyClick(from ? from : top, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        if (!focused || seen.contains(focused))
            break;
        seen.insert(focused);
        QString label = focused->accessibleName();
        if (const auto *button = qobject_cast<const QAbstractButton *>(focused); button && label.isEmpty())
            label = button->text();
        if (label.isEmpty())
            label = focused->objectName();
        stops.append({label.left(48), pictureAround(focused).image});
    }
    // Rows of pictures, each under its name, on a neutral grey that is neither theme's page.
    constexpr int width = 1100;
    constexpr int gap = 14;
    constexpr int caption = 18;
    QList<QPoint> places;
    int x = gap;
    int y = gap;
    int rowHeight = 0;
    for (const auto &[label, image] : stops) {
        const int w = std::min(std::max(image.width(), 120), width - 2 * gap);
        if (x + w > width - gap && x > gap) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        places.append({x, y});
        x += std::max(w, 120) + gap;
        rowHeight = std::max(rowHeight, caption + image.height());
    }
    QImage sheet(width, y + rowHeight + gap, QImage::Format_ARGB32);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (qsizetype i = 0; i < stops.size(); ++i) {
        const int room = std::max(120, stops[i].second.width());
        const QString text = QStringLiteral("%1. %2").arg(i + 1).arg(stops[i].first);
        painter.drawText(QRect(places[i].x(), places[i].y(), room, caption), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, room));
        painter.drawImage(places[i] + QPoint(0, caption), stops[i].second);
    }
    painter.end();
    const QString folder = buildPath(u"/screenshots/") + area;
    QDir().mkpath(folder);
    if (!sheet.save(folder + u'/' + name + QStringLiteral("-focus.png")))
        qFatal("could not save the focus pictures %s", qPrintable(name));
}

} // namespace vellora::test
