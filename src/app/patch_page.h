#pragma once

// The Patch page: IPS, UPS, BPS, PPF and VCDIFF patches applied in order to the file taken (in
// any layout), or a patch made from the file taken (the original) to a modified image.

#include "app/job_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class PatchPage : public JobPage {
    Q_OBJECT

  public:
    explicit PatchPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QStringList sources(const QString& taken) const override;
    QString outputName() const override;
    // Apply: the patches listed applied to each file of the batch, each a ROM.
    std::variant<BatchRuns, QString> batchRuns(const QStringList& files,
                                               const QString& good) const override;

    // Appends patches (apply, in order) or the modified image (create).
    void addFiles(const QStringList& paths);

    QRadioButton* apply;
    QRadioButton* create;
    QListWidget* files;
    QPushButton* addFile;
    QPushButton* removeFile;
    QLineEdit* expectCrc;
    QCheckBox* keepLayout;
    QCheckBox* noRepair;
    QCheckBox* reverse;
    QComboBox* format;
    QCheckBox* linear;
    QLineEdit* patchName; // make: the patch's name (its extension may give the format)

  private:
    std::vector<std::string> listed() const;
};

JobPage* createPatchPage(QWidget* parent);
