#pragma once

// The Checksums page: the sums of the image (any of the catalogue's algorithms), or its console
// or platform header checksum fixed.

#include "app/job_page.h"

class QComboBox;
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
    QRadioButton* fix;
    QListWidget* algorithms;
    QComboBox* system;
};

JobPage* createChecksumsPage(QWidget* parent);
