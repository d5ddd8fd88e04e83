#pragma once

#include <QProxyStyle>

// The narrow paddings of classic controls: tabs with little side room, so that all seven page
// tabs fit beside the "?" button, and radio items with a small gap after the indicator, so
// that long items fit their groups.
class CompactStyle : public QProxyStyle {
    Q_OBJECT

  public:
    static constexpr int kTabSidePadding = 10;   // both sides together, in pixels
    static constexpr int kRadioLabelSpacing = 3; // between indicator and text

    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};
