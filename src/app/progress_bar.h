#pragma once

#include <QProgressBar>

#include <string>

// A continuous progress bar with a fixed minimum of 0. A maximum below the minimum is refused
// with morvane::JobError; positions outside the range are clamped into it.
class TProgressBar : public QProgressBar {
    Q_OBJECT

  public:
    static constexpr int kMin = 0;
    static constexpr int kInitialMax = 100;

    explicit TProgressBar(QWidget* parent = nullptr);

    // What the bar says when asked for a maximum below its minimum; also the window's words for
    // an empty block, whose negative size is what it would ask of the bar.
    static std::string rangeErrorText();

    int max() const { return max_; }
    // Throws morvane::JobError and keeps the old range when `max` is below 0.
    void setMax(int max);

    int position() const { return position_; }
    // Clamps `position` to 0 .. max.
    void setPosition(int position);

  private:
    void showPosition();

    int max_ = kInitialMax;
    int position_ = kMin;
};
