#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A group box of mutually exclusive radio items, arranged in one or more columns that are
// filled top to bottom. The selected item is known by its index.
class RadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    explicit RadioGroup(QWidget* parent = nullptr);
    explicit RadioGroup(const QString& caption, QWidget* parent = nullptr);

    // Replaces all items; afterwards none is selected.
    void setItems(const QStringList& items);
    QStringList items() const;
    int count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* button(int index) const;

    // -1 when no item is selected.
    int itemIndex() const;
    // Selects the item; -1 (or any index outside the items) selects none.
    void setItemIndex(int index);

    int columns() const { return columns_; }
    void setColumns(int columns);

  signals:
    void itemIndexChanged(int index);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void arrangeItems();

    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
    int columns_ = 1;
};
