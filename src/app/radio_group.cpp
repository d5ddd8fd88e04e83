#include "app/radio_group.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Space between the group's frame (below its caption) and the items. Items start about 8
// pixels from the group's outer edge and reach its frame on the right, as the classic radio
// group places them, so that the longest items (Replace's) fit at the window's font size.
constexpr int kItemMarginLeft = 5;
constexpr int kItemMarginRight = 0;
constexpr int kItemMarginTop = 1;
constexpr int kItemMarginBottom = 2;

} // namespace

RadioGroup::RadioGroup(QWidget* parent) : RadioGroup(QString(), parent) {}

RadioGroup::RadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            emit itemIndexChanged(id);
        }
    });
}

void RadioGroup::setItems(const QStringList& items) {
    qDeleteAll(buttons_);
    buttons_.clear();
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        group_->addButton(button, static_cast<int>(buttons_.size()));
        buttons_.append(button);
        button->show();
    }
    arrangeItems();
}

QStringList RadioGroup::items() const {
    QStringList result;
    for (const QRadioButton* button : buttons_) {
        result.append(button->text());
    }
    return result;
}

QRadioButton* RadioGroup::button(int index) const {
    return index >= 0 && index < count() ? buttons_[index] : nullptr;
}

int RadioGroup::itemIndex() const {
    return group_->checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (QRadioButton* wanted = button(index)) {
        wanted->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last checked button.
    group_->setExclusive(false);
    for (QRadioButton* item : std::as_const(buttons_)) {
        item->setChecked(false);
    }
    group_->setExclusive(true);
}

void RadioGroup::setColumns(int columns) {
    columns_ = std::max(1, columns);
    arrangeItems();
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    arrangeItems();
}

void RadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        arrangeItems();
    }
}

// Rows share the height evenly; items sit in the vertical middle of their row. Columns share
// the width evenly when every column's widest item fits its share; otherwise each column
// takes its widest item's width and what is left is spread evenly over the columns.
void RadioGroup::arrangeItems() {
    if (buttons_.isEmpty()) {
        return;
    }
    const QRect area = contentsRect().adjusted(kItemMarginLeft, kItemMarginTop, -kItemMarginRight,
                                               -kItemMarginBottom);
    const int itemCount = count();
    const int columnCount = std::min(columns_, itemCount);
    const int rowsPerColumn = (itemCount + columnCount - 1) / columnCount;
    const int rowHeight = std::max(1, area.height() / rowsPerColumn);

    std::vector<int> needed(columnCount, 0);
    for (int i = 0; i < itemCount; ++i) {
        int& width = needed[i / rowsPerColumn];
        width = std::max(width, buttons_[i]->sizeHint().width());
    }
    const int share = area.width() / columnCount;
    std::vector<int> widths(columnCount, share);
    if (*std::max_element(needed.begin(), needed.end()) > share) {
        const int spare =
            std::max(0, area.width() - std::accumulate(needed.begin(), needed.end(), 0));
        for (int c = 0; c < columnCount; ++c) {
            widths[c] = needed[c] + spare / columnCount;
        }
    }

    int columnLeft = area.left();
    for (int c = 0; c < columnCount; ++c) {
        // The last column ends at the group's edge whatever the items need.
        const int width = c + 1 == columnCount ? area.right() + 1 - columnLeft : widths[c];
        for (int r = 0; r < rowsPerColumn; ++r) {
            const int i = c * rowsPerColumn + r;
            if (i >= itemCount) {
                break;
            }
            QRadioButton* item = buttons_[i];
            const int height = std::min(item->sizeHint().height(), rowHeight);
            const int top = area.top() + r * rowHeight + (rowHeight - height) / 2;
            item->setGeometry(columnLeft, top, std::max(0, width), height);
        }
        columnLeft += widths[c];
    }
}
