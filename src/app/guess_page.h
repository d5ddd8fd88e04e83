#pragma once

// The Byte order page: the image after the transform the byte-order guess finds (a swap, a
// reversal, an inversion), written only when the guess answers; for the transforms no classic
// page applies.

#include "app/job_page.h"

class GuessPage : public JobPage {
    Q_OBJECT

  public:
    explicit GuessPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QString reportText(const morvane::run::RunReport& report) const override;
};

JobPage* createGuessPage(QWidget* parent);
