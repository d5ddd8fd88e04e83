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

#include <span>
#include <variant>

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

  signals:
    // An option changed: the preview is made again.
    void optionsChanged();
};

struct JobPageRow {
    const char* key;     // the page's name for other parts of the window ("checksums")
    const char* caption; // its tab
    JobPage* (*create)(QWidget* parent);
};

// Every page of the row, in tab order.
std::span<const JobPageRow> jobPageRows();
