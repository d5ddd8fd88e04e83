#include "app/compact_style.h"

int CompactStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
    switch (metric) {
    case PM_TabBarTabHSpace:
        return kTabSidePadding;
    case PM_RadioButtonLabelSpacing:
        return kRadioLabelSpacing;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
