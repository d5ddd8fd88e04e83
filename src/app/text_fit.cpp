/*
 * Shrinks the fonts of radio items, labels and group titles until their texts fit. fitTexts goes
 * through the descendants kind by kind and hands each to shrinkUntilFits with the matching measure
 * function, which returns the width at hand and the width needed. Both can depend on the current
 * font, so they are measured again after every change.
 */
#include "app/text_fit.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace {

constexpr int kMinPixelSize = 8;

// Room for the text and the room the text needs, for each kind of control that shows one.
struct Fit {
    int available;
    int needed;
};

Fit radioFit(const QRadioButton* radio) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    const QRect contents =
        radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    // A trailing blank draws nothing, so it may be cut.
    return {contents.width(), radio->fontMetrics().horizontalAdvance(radio->text().trimmed())};
}

Fit labelFit(const QLabel* label) {
    const QWidget* parent = label->parentWidget();
    // The room runs to the parent's right edge, not just over the label's own width: at x = 30 in
    // a parent 200 wide it is 170 pixels.
    const int room = parent != nullptr ? parent->width() - label->x() : label->width();
    return {room, label->fontMetrics().horizontalAdvance(label->text().remove(u'&'))};
}

Fit groupFit(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    const int room = group->width() - label.left();
    return {room, group->fontMetrics().horizontalAdvance(group->title())};
}

template <typename W, typename Measure> void shrinkUntilFits(W* widget, Measure measure) {
    for (Fit fit = measure(widget); fit.needed > fit.available;) {
        QFont font = widget->font();
        const int size = font.pixelSize();
        // A font set in points reports pixel size -1 and so is left as it is. From 10 pixels the
        // loop tries 9, then 8, and stops there even if the text is still too wide.
        if (size <= kMinPixelSize) {
            return;
        }
        font.setPixelSize(size - 1);
        widget->setFont(font);
        fit = measure(widget);
    }
}

} // namespace

void fitTexts(QWidget* root) {
    for (QRadioButton* radio : root->findChildren<QRadioButton*>()) {
        shrinkUntilFits(radio, radioFit);
    }
    for (QLabel* label : root->findChildren<QLabel*>()) {
        shrinkUntilFits(label, labelFit);
    }
    for (QGroupBox* group : root->findChildren<QGroupBox*>()) {
        shrinkUntilFits(group, groupFit);
    }
}
