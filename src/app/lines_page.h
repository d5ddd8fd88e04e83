#pragma once

// The Lines page: swapped address and data lines undone (from the chip) or made (to the chip),
// given as the two lists (top line first) or as a wiring table of board line and chip pin, with
// the inverse shown, an XOR key and a check that the inverse gives the source back.

#include "app/job_page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QPushButton;

class LinesPage : public JobPage {
    Q_OBJECT

  public:
    explicit LinesPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;

    QRadioButton* lists;
    QRadioButton* wiring;
    QLineEdit* dataBits;
    QLineEdit* addressBits;
    QTableWidget* wires;
    QPushButton* addWire;
    QPushButton* removeWire;
    QCheckBox* words;
    QLineEdit* xorKey;
    QCheckBox* toChip;
    QCheckBox* verify;
    QLabel* inverseValue;

  private:
    void showInverse();
};

JobPage* createLinesPage(QWidget* parent);
