#pragma once

// The Convert page: the image written in another format (Intel HEX, S-records, TI-TXT or a
// binary), with the record options the command line takes.

#include "app/job_page.h"
#include "cli/commands/records_terms.h"

class QComboBox;
class QLineEdit;

class RecordsPage : public JobPage {
    Q_OBJECT

  public:
    explicit RecordsPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    std::variant<morvane::run::RecordChoices, QString> recordChoices() const override;

    QComboBox* to;
    QComboBox* from;
    QComboBox* style;
    QLineEdit* recordBytes;
    QComboBox* addressBytes;
    QComboBox* eol;
    QLineEdit* fill;

  private:
    morvane::cli::RecordTexts texts() const;
};

JobPage* createRecordsPage(QWidget* parent);
