#include "app/status_strip.h"

#include "app/background_task.h"
#include "run/file_facts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

StatusStrip::StatusStrip(QWidget* parent) : QFrame(parent), task_(new BackgroundTask(this)) {
    setObjectName(QStringLiteral("statusStrip"));
    setAccessibleName(QStringLiteral("Status"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    resultValue = new QLabel(QStringLiteral("No result yet."), this);
    resultValue->setAccessibleName(QStringLiteral("Last result"));
    resultValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hintValue = new QLabel(
        QStringLiteral("Drop files anywhere: one is inspected; several go to the Batch page."),
        this);
    hintValue->setAccessibleName(QStringLiteral("Hint"));
    openFolder = new QPushButton(QStringLiteral("Open folder"), this);
    openFolder->setAccessibleName(QStringLiteral("Open the result's folder"));
    openFolder->setAutoDefault(false);
    openFolder->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(resultValue, 1);
    top->addWidget(openFolder);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 3, 8, 3);
    column->setSpacing(1);
    column->addLayout(top);
    column->addWidget(hintValue);

    connect(openFolder, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(result_).absolutePath()));
    });
}

bool StatusStrip::busy() const {
    return task_->busy();
}

void StatusStrip::showResult(const QString& source, const QString& result) {
    result_ = result;
    const QString shown = QDir::toNativeSeparators(result);
    resultValue->setText(QStringLiteral("Last result: %1").arg(shown));
    openFolder->setEnabled(true);
    const std::string before = source.toStdString();
    const std::string after = result.toStdString();
    task_->start<morvane::run::ResultSummary>(
        [before, after](const std::atomic<bool>& cancelled) {
            return morvane::run::summarizeResult(before, after, cancelled);
        },
        [this, shown](const morvane::run::ResultSummary& summary) {
            resultValue->setText(QStringLiteral("Last result: %1    %2 words changed    CRC-32 %3")
                                     .arg(shown)
                                     .arg(summary.wordsChanged)
                                     .arg(QString::fromStdString(summary.crc32)));
            emit summarized();
        },
        [this, shown](const QString& error) {
            resultValue->setText(QStringLiteral("Last result: %1 (%2)").arg(shown, error));
            emit summarized();
        });
}
