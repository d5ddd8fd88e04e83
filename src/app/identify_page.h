#pragma once

// The Identify page: the file taken looked up in the DATs of the folders set here (No-Intro,
// Redump, MAME, TOSEC; a setting the inspector's Identify row uses too), with the view that
// answers (the dump without its header, in another byte order, ...) written on request.

#include "app/job_page.h"

#include "ops/identify/dat_index.h"
#include "run/identify/chip_set.h"
#include "run/identify/identify_run.h"

// Files found together to be one entry, in words: "SET: NAME (DAT), as their interleave (...)".
QString chipFilesText(const morvane::run::ChipFilesMatch& found);

class QCheckBox;
class QLineEdit;
class QPushButton;

// The answer of an identification in words: "SET: NAME (DAT)", or why there is none.
QString identificationText(const morvane::ops::identify::DatIndex& index,
                           const morvane::run::DumpIdentity& identity);

class IdentifyPage : public JobPage {
    Q_OBJECT

  public:
    explicit IdentifyPage(QWidget* parent = nullptr);

    std::variant<morvane::JobSpec, QString> job() const override;
    QString reportText(const morvane::run::RunReport& report) const override;

    // The DAT files and folders, in order.
    QStringList datFolders() const;
    void setDatFolders(const QStringList& folders);

    QLineEdit* dats;
    QPushButton* chooseDats;
    QCheckBox* apply;
    QCheckBox* nameFromDat;

  signals:
    // The DAT folders changed (typed or chosen).
    void datFoldersChanged(const QStringList& folders);
};

JobPage* createIdentifyPage(QWidget* parent);
