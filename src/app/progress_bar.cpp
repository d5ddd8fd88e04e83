#include "app/progress_bar.h"

#include <algorithm>

#include "job/errors.h"

namespace {

constexpr const char* kClassName = "TProgressBar";

} // namespace

std::string TProgressBar::rangeErrorText() {
    return std::string(kClassName) + " property out of range";
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    showPosition();
}

void TProgressBar::setMax(int max) {
    if (max < kMin) {
        throw morvane::JobError(rangeErrorText());
    }
    max_ = max;
    position_ = std::min(position_, max_);
    showPosition();
}

void TProgressBar::setPosition(int position) {
    position_ = std::clamp(position, kMin, max_);
    showPosition();
}

void TProgressBar::showPosition() {
    // An empty range would make the base class draw a busy indicator instead of an empty
    // bar, so a maximum of 0 is shown as the range 0 .. 1 at position 0.
    setRange(kMin, std::max(max_, kMin + 1));
    setValue(position_);
}
