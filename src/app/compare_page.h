#pragma once

// The Compare page: dumps against a known-good image (the file taken, then each other file:
// how each differs, and what undoes it), several reads of one chip against each other (the
// unstable bits, and the majority image written), or a read-back against the image burnt.

#include "app/job_page.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

class ComparePage : public JobPage {
    Q_OBJECT

  public:
    explicit ComparePage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QStringList sources(const QString& taken) const override;
    QString reportText(const morvane::run::RunReport& report) const override;
    // With the good image, or a read-back verified: the good image (chosen on the Batch page)
    // against each file of the batch; reads of one chip: all the files, as the reads.
    std::variant<BatchRuns, QString> batchRuns(const QStringList& files,
                                               const QString& good) const override;
    QString verdictText(const morvane::run::RunReport& report) const override;

    // Appends files to compare with the one taken, in order.
    void addFiles(const QStringList& paths);

    QRadioButton* compare;
    QRadioButton* reads;
    QRadioButton* verify;
    QCheckBox* canProgram;
    QListWidget* others;
    QPushButton* addOther;
    QPushButton* removeOther;

  private:
    // The job for `files` files, the good image (or the image burnt) first.
    std::variant<morvane::JobSpec, QString> jobFor(std::size_t files) const;
};

JobPage* createComparePage(QWidget* parent);
