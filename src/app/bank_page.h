#pragma once

// The Bank page: several images in one larger chip, each in its bank (an ordered table of
// images, each with where its bank begins, mirrored or word-swapped), written as one image, as
// the chips of a bus or as programmer chunks; or a chip's image cut into its banks.

#include "app/job_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

class BankPage : public JobPage {
    Q_OBJECT

  public:
    explicit BankPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QStringList sources(const QString& taken) const override;

    // Appends images to the table, in bank order.
    void addImages(const QStringList& paths);

    QRadioButton* combine;
    QRadioButton* cut;
    QTableWidget* images;
    QPushButton* addImage;
    QPushButton* imageUp;
    QPushButton* imageDown;
    QPushButton* removeImage;
    QComboBox* size;
    QLineEdit* fill;
    QCheckBox* activeLow;
    QLineEdit* ways;
    QComboBox* width;
    QLineEdit* chunk;
    QLineEdit* banks;

  private:
    void moveImage(int by);
};

JobPage* createBankPage(QWidget* parent);
