/*
 * Paints a vertical gradient and then a one-pixel edge over it; in the other order the gradient
 * would cover the edge. The colour setters store their value and schedule a repaint, which picks
 * it up in paintEvent.
 */
#include "app/xi_panel.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/xi_paint.h"

TXiPanel::TXiPanel(QWidget* parent) : QWidget(parent) {
    // The gradient covers every pixel, so nothing behind the panel needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TXiPanel::setStartColor(const QColor& color) {
    startColor_ = color;
    update();
}

void TXiPanel::setEndColor(const QColor& color) {
    endColor_ = color;
    update();
}

void TXiPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    xi_paint::fillVerticalGradient(painter, area, startColor_, endColor_);
    xi_paint::drawBevel(painter, area, QColor(kLightEdgeColor), QColor(kDarkEdgeColor));
}
