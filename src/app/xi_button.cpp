#include "app/xi_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/xi_paint.h"

namespace {

// Room around the text in the size hint.
constexpr int kHintPaddingX = 12;
constexpr int kHintPaddingY = 6;

} // namespace

TXiButton::TXiButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

TXiButton::TXiButton(const QString& text, QWidget* parent) : TXiButton(parent) {
    setText(text);
}

void TXiButton::setColorScheme(XiColorScheme scheme) {
    scheme_ = scheme;
    update();
}

void TXiButton::setBold(bool bold) {
    bold_ = bold;
    updateGeometry();
    update();
}

const XiLook& TXiButton::currentLook() const {
    if (!isEnabled()) {
        return kXiDisabledLook;
    }
    const XiSchemeColors& colors = xiSchemeColors(scheme_);
    if (isDown()) {
        return colors.pressed;
    }
    return mouseOver_ ? colors.mouseOver : colors.normal;
}

QFont TXiButton::textFont() const {
    // Bold is applied while drawing only, so the button keeps following its parent's font.
    QFont result = font();
    result.setBold(bold_);
    return result;
}

QSize TXiButton::sizeHint() const {
    const QFontMetrics metrics(textFont());
    const QSize textSize = metrics.size(Qt::TextShowMnemonic, text());
    return {textSize.width() + 2 * kHintPaddingX, textSize.height() + 2 * kHintPaddingY};
}

void TXiButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const XiLook& look = currentLook();
    const QRect area = rect();

    xi_paint::fillVerticalGradient(painter, area, QColor(look.face), QColor(look.gradient));
    xi_paint::drawFrame(painter, area, QColor(look.border));
    xi_paint::drawBevel(painter, area.adjusted(1, 1, -1, -1), QColor(look.light),
                        QColor(look.dark));
    if (hasFocus() && isEnabled()) {
        xi_paint::drawFrame(painter,
                            area.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset),
                            QColor(xiSchemeColors(scheme_).focus));
    }

    painter.setFont(textFont());
    painter.setPen(QColor(isEnabled() ? kXiEnabledTextColor : kXiDisabledTextColor));
    painter.drawText(area, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void TXiButton::enterEvent(QEnterEvent* event) {
    mouseOver_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TXiButton::leaveEvent(QEvent* event) {
    mouseOver_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TXiButton::mousePressEvent(QMouseEvent* event) {
    // The application gives the focus on a real click already; this also covers presses
    // that a program sends, so a field being edited is always left before the click.
    if (event->button() == Qt::LeftButton && (focusPolicy() & Qt::ClickFocus)) {
        setFocus(Qt::MouseFocusReason);
    }
    QAbstractButton::mousePressEvent(event);
}

void TXiButton::keyPressEvent(QKeyEvent* event) {
    // Space is the base class's: pressed look on key down, click on key up.
    // A held Enter repeats its key-down; only the first one activates.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
