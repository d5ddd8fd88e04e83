#pragma once

// The Chips page: the image split into the chips of a bus, chips interleaved back into one
// image (an ordered list of chips), or the image fitted to a part's size.

#include "app/job_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class ChipsPage : public JobPage {
    Q_OBJECT

  public:
    explicit ChipsPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QStringList sources(const QString& taken) const override;
    QString outputName() const override;
    // Interleave takes the batch's files as its chips, in order.
    std::variant<BatchRuns, QString> batchRuns(const QStringList& files,
                                               const QString& good) const override;

    // Appends chips to the list of interleave, in bus order.
    void addChips(const QStringList& paths);

    QRadioButton* split;
    QRadioButton* interleave;
    QRadioButton* fit;
    QComboBox* ways;
    QComboBox* width;
    QComboBox* part;
    QLineEdit* fill;
    QCheckBox* mirror;
    QCheckBox* crop;
    QListWidget* chips;
    QPushButton* addChip;
    QPushButton* chipUp;
    QPushButton* chipDown;
    QPushButton* removeChip;
    QLineEdit* imageName; // interleave: the image's name

  private:
    void moveChip(int by);
    // The job for `chips` chips to interleave (the other jobs take the file taken).
    std::variant<morvane::JobSpec, QString> jobFor(std::size_t chips) const;
};

JobPage* createChipsPage(QWidget* parent);
