#pragma once

#include <QAbstractButton>
#include <QColor>

#include <array>
#include <cstddef>

enum class XiColorScheme { csNeoDesert, csNeoGrass, csNeoRose };

// The colours of one look of the gradient button.
struct XiLook {
    QRgb face;     // gradient colour at the top
    QRgb gradient; // gradient colour at the bottom
    QRgb light;    // line inside the border along the top and left
    QRgb dark;     // line inside the border along the bottom and right
    QRgb border;   // one-pixel line along the edge
};

// The looks of one colour scheme while the button is enabled.
struct XiSchemeColors {
    XiLook normal;
    XiLook mouseOver;
    XiLook pressed;
    QRgb focus; // rectangle drawn inside the edge while the button has the focus
};

// Indexed by XiColorScheme.
inline constexpr std::array<XiSchemeColors, 3> kXiSchemes{{
    // csNeoDesert
    {{0xFFECC6, 0xFFBE37, 0xFFE7B9, 0xE89C00, 0x805600},
     {0xFFE7B3, 0xF0A300, 0xFFDA95, 0xD28E00, 0x805600},
     {0xFFBA2B, 0xFFD277, 0xB77700, 0xFFD98A, 0xA67000},
     0xFF8040},
    // csNeoGrass
    {{0xE8F9DD, 0x8EDF5E, 0xDBF5CB, 0x5CB924, 0x376F15},
     {0xD2F2BF, 0x77D83D, 0xCBF0B5, 0x59B423, 0x3D7917},
     {0x83DC4E, 0xA6E680, 0x3E7D17, 0xACE789, 0x397416},
     0x5CB924},
    // csNeoRose
    {{0xFFE8E8, 0xFF9595, 0xFFDDDD, 0xFF8282, 0x9D0000},
     {0xFFDFDF, 0xFF7777, 0xFFD7D7, 0xFF6A6A, 0x9D0000},
     {0xFFA6A6, 0xFFB9B9, 0xFF5E5E, 0xFFCECE, 0x9D0000},
     0xFF5E5E},
}};

static_assert(kXiSchemes.size() == static_cast<std::size_t>(XiColorScheme::csNeoRose) + 1,
              "one row of colours per scheme");

// Shared by every scheme while the button is disabled; its text takes the border colour.
inline constexpr XiLook kXiDisabledLook{0xEEEEEE, 0xFFFFFF, 0xFFFFFF, 0xD2D2D2, 0x808080};
inline constexpr QRgb kXiEnabledTextColor = 0x000000;
inline constexpr QRgb kXiDisabledTextColor = kXiDisabledLook.border;

constexpr const XiSchemeColors& xiSchemeColors(XiColorScheme scheme) {
    return kXiSchemes[static_cast<std::size_t>(scheme)];
}

// A push button drawn with colour gradients. It changes its look while the mouse is over it
// and while it is held, shows a focus rectangle, takes the focus on mouse-down and by Tab,
// and is activated by Enter on key down or by Space on key up.
class TXiButton : public QAbstractButton {
    Q_OBJECT

  public:
    // Distance of the focus rectangle from the button's edge.
    static constexpr int kFocusInset = 3;

    explicit TXiButton(QWidget* parent = nullptr);
    explicit TXiButton(const QString& text, QWidget* parent = nullptr);

    XiColorScheme colorScheme() const { return scheme_; }
    void setColorScheme(XiColorScheme scheme);

    bool isBold() const { return bold_; }
    void setBold(bool bold);

    // Whether the mouse is over the button (hot tracking).
    bool isMouseOver() const { return mouseOver_; }

    // The look the button paints in its current state.
    const XiLook& currentLook() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QFont textFont() const;

    XiColorScheme scheme_ = XiColorScheme::csNeoDesert;
    bool bold_ = false;
    bool mouseOver_ = false;
};
