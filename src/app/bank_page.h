#pragma once

// The Bank page: several images in one larger chip, each in its bank (an ordered table of
// images, each with where its bank begins, mirrored or word-swapped), written as one image, as
// the chips of a bus or as programmer chunks; or a chip's image cut into its banks.

#include "app/job_page.h"
#include "cli/commands/bank_terms.h"

#include <vector>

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
    QString outputName() const override;
    // Images into one chip takes the batch's files as its images, in order, each in the next
    // bank.
    std::variant<BatchRuns, QString> batchRuns(const QStringList& files,
                                               const QString& good) const override;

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
    QLineEdit* imageName; // images into one chip: the chip's image's name

  private:
    void moveImage(int by);
    // The images of the table, in bank order.
    std::vector<morvane::cli::BankImageText> tableImages() const;
    std::variant<morvane::JobSpec, QString>
    jobFor(std::vector<morvane::cli::BankImageText> images) const;
};

JobPage* createBankPage(QWidget* parent);
