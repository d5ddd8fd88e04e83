#pragma once

// A page of the "More jobs" row: a family's options as widgets and the job value they ask for.
// The row (more_jobs.h) gives every page its Run button, its "Will write" preview (from a dry
// run) and the run itself, through the directory chooser and the safe result writer. A family
// adds one page file and one row of jobPageRows().

#include "job/job_value.h"
#include "run/execute.h"
#include "run/records/image_source.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <span>
#include <variant>
#include <vector>

class QLineEdit;

// One run of a batch: its sources, and the file of the batch it is for (the one its row shows).
struct BatchRun {
    QStringList sources;
    QString file;
};

// A page's job over a batch of files: the job and its runs.
struct BatchRuns {
    morvane::JobSpec job;
    std::vector<BatchRun> runs;
};

class JobPage : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    // The job the page's options ask for, or the words of what is wrong with them.
    virtual std::variant<morvane::JobSpec, QString> job() const = 0;
    // What a run of the job found besides its results (a sum's values), in words; empty when
    // it found nothing to tell.
    virtual QString reportText(const morvane::run::RunReport& report) const;
    // The files a run reads: the one taken (`taken`), or the page's own list (the chips of
    // interleave, in bus order).
    virtual QStringList sources(const QString& taken) const;
    // How record files are read and results written; the words of what is wrong otherwise.
    virtual std::variant<morvane::run::RecordChoices, QString> recordChoices() const;
    // The results' name as -o gives it (interleave's image, a bank's chip, a patch made), from
    // the page's name field; empty where the job's own rules name its results.
    virtual QString outputName() const;
    // The page's job over a batch of `files`, each weighed against `good` where the job compares
    // two files: by default the page's job, over all the files in one run where it takes all its
    // sources (the chips of interleave), else over each file.
    virtual std::variant<BatchRuns, QString> batchRuns(const QStringList& files,
                                                       const QString& good) const;
    // What a run found, in one line (a batch's row where no result is written).
    virtual QString verdictText(const morvane::run::RunReport& report) const;

  signals:
    // An option changed: the preview is made again.
    void optionsChanged();
};

struct JobPageRow {
    const char* key;     // the page's name for other parts of the window ("checksums")
    const char* caption; // its tab
    JobPage* (*create)(QWidget* parent);
};

// A field for the results' name, as -o gives it: a file name in the folder chosen at Run.
QLineEdit* resultNameField(const QString& accessibleName, const QString& placeholder,
                           QWidget* parent);
// What is wrong with a name typed there (`what`: "the image"), or nothing; `needed`: whether
// the job needs one.
std::optional<QString> resultNameFault(const QString& name, const QString& what, bool needed);

// Every page of the row, in tab order.
std::span<const JobPageRow> jobPageRows();
