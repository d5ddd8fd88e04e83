#pragma once

#include <QColor>
#include <QWidget>

// A panel filled with a vertical colour gradient, framed by a one-pixel raised edge.
class TXiPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr QRgb kDefaultStartColor = 0xA6CAF0; // sky blue at the top
    static constexpr QRgb kDefaultEndColor = 0x000080;   // navy at the bottom
    static constexpr QRgb kLightEdgeColor = 0xFFFFFF;    // top and left edge
    static constexpr QRgb kDarkEdgeColor = 0x808080;     // bottom and right edge

    explicit TXiPanel(QWidget* parent = nullptr);

    QColor startColor() const { return startColor_; }
    QColor endColor() const { return endColor_; }
    void setStartColor(const QColor& color);
    void setEndColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor startColor_{kDefaultStartColor};
    QColor endColor_{kDefaultEndColor};
};
