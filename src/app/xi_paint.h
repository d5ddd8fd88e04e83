#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QRect>

// Drawing steps shared by the gradient panel and the gradient button. Lines are filled
// rectangles, so every one covers exactly one row or column of pixels.
namespace xi_paint {

// Fills `area` with a vertical gradient: `top` on its first pixel row, `bottom` on its last.
inline void fillVerticalGradient(QPainter& painter, const QRect& area, const QColor& top,
                                 const QColor& bottom) {
    constexpr qreal kPixelCentre = 0.5;
    QLinearGradient gradient(0, area.top() + kPixelCentre, 0, area.bottom() + kPixelCentre);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(area, gradient);
}

// The one-pixel outline along the edge of `area`.
inline void drawFrame(QPainter& painter, const QRect& area, const QColor& color) {
    painter.fillRect(area.left(), area.top(), area.width(), 1, color);
    painter.fillRect(area.left(), area.bottom(), area.width(), 1, color);
    painter.fillRect(area.left(), area.top(), 1, area.height(), color);
    painter.fillRect(area.right(), area.top(), 1, area.height(), color);
}

// A one-pixel raised edge: `light` along the top and left, `dark` along the bottom and right
// (the dark lines own the two corners where they meet the light ones).
inline void drawBevel(QPainter& painter, const QRect& area, const QColor& light,
                      const QColor& dark) {
    painter.fillRect(area.left(), area.top(), area.width(), 1, light);
    painter.fillRect(area.left(), area.top(), 1, area.height(), light);
    painter.fillRect(area.left(), area.bottom(), area.width(), 1, dark);
    painter.fillRect(area.right(), area.top(), 1, area.height(), dark);
}

} // namespace xi_paint
