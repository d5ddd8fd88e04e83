#pragma once

// The Checksums page: the sums of the image (any of the catalogue's algorithms), a checksum
// stamped into it (at an offset, appended, or balanced to a target), or its console or platform
// header checksum fixed.

#include "app/job_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

class ChecksumsPage : public JobPage {
    Q_OBJECT

  public:
    explicit ChecksumsPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QString reportText(const morvane::run::RunReport& report) const override;

    // Selects "Fix the header checksum" with the system the content shows.
    void chooseFix();

    QRadioButton* sums;
    QRadioButton* stamp;
    QRadioButton* fix;
    QListWidget* algorithms;
    QComboBox* stampAlgorithm;
    QLineEdit* stampAt;
    QCheckBox* append;
    QCheckBox* littleEndian;
    QCheckBox* balance;
    QLineEdit* target;
    QComboBox* system;
};

JobPage* createChecksumsPage(QWidget* parent);
