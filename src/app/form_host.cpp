#include "app/form_host.h"

#include "app/form1.h"
#include "app/form_pages.h"
#include "app/labeled_edit.h"
#include "app/message_boxes.h"
#include "app/progress_bar.h"
#include "app/select_dir_dialog.h"
#include "app/xi_panel.h"
#include "job/block.h"
#include "job/job_code.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

namespace {

// Pending events are handled this often during a run: the window stays live while the
// job loses no measurable time to event handling.
constexpr qint64 kEventIntervalMs = 20;
constexpr std::int64_t kBarLimit = std::numeric_limits<int>::max();

std::string fieldText(const LabeledEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

FormHost::FormHost(TForm1& form)
    : form_(form), timing_(qEnvironmentVariableIsSet("MORVANE_TIMING")) {
    sinceEvents_.start();
    sinceStart_.start();
}

morvane::WordJob FormHost::job(std::uint64_t sourceBytes) {
    const int index = form_.iPages->currentIndex();
    const morvane::Block block =
        morvane::blockFromTexts(fieldText(form_.iBegin), fieldText(form_.iEnd),
                                static_cast<std::size_t>(sourceBytes / morvane::kWordBytes));
    // A tab that is no page (none the window offers) names a job that no table holds.
    const FormPage* page = findFormPage(index);
    morvane::WordJob job;
    if (page != nullptr) {
        job = pageJob(form_, *page);
    } else {
        job.code = morvane::jobCode(index, 0);
    }
    job.block = {block.first * morvane::kWordBytes, block.end * morvane::kWordBytes};
    return job;
}

void FormHost::setInputLocked(bool locked) {
    form_.iBack->setEnabled(!locked);
}

std::string FormHost::lastTargetDirectory() {
    return form_.targetDir_.toStdString();
}

std::optional<std::string> FormHost::chooseTargetDirectory() {
    if (form_.closeRequested_) {
        return std::nullopt;
    }
    reportTime("job", sinceStart_);
    const std::optional<QString> dir = TSelectDirDlg::choose(&form_, form_.targetDir_);
    sinceChosen_.start();
    if (!dir) {
        return std::nullopt;
    }
    form_.targetDir_ = *dir;
    return dir->toStdString();
}

void FormHost::reportDone(const std::string&) {
    reportTime("write", sinceChosen_);
    showInformation(&form_, QStringLiteral("Done!!!"));
}

void FormHost::reportTime(const char* what, const QElapsedTimer& since) const {
    if (timing_) {
        std::fprintf(stderr, "morvane: timing %s %.6f s\n", what,
                     static_cast<double>(since.nsecsElapsed()) / 1e9);
        std::fflush(stderr);
    }
}

void FormHost::runLong(const std::function<void()>& work) {
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    QTimer ticker;
    ticker.setInterval(static_cast<int>(kEventIntervalMs));
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] { showReported(); });
    ticker.start();
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        // Wakes the wait below at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    // Events are handled until the work is done, also when the application has been asked to
    // quit meanwhile (which would end a nested event loop early).
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    ticker.stop();
    showReported();
    sinceEvents_.restart();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool FormHost::onWindowThread() const {
    return QThread::currentThread() == form_.thread();
}

void FormHost::showReported() {
    std::optional<std::int64_t> maximum;
    std::optional<std::int64_t> position;
    {
        std::lock_guard lock(reportedMutex_);
        maximum = std::exchange(reportedMaximum_, std::nullopt);
        position = std::exchange(reportedPosition_, std::nullopt);
    }
    if (maximum) {
        setBarMaximum(*maximum);
    }
    if (position) {
        form_.iBar->setPosition(static_cast<int>(std::min(*position / scale_, kBarLimit)));
    }
}

void FormHost::prepareBar(std::int64_t maximum) {
    form_.iBar->setPosition(0);
    setBarMaximum(maximum);
}

void FormHost::setBarMaximum(std::int64_t maximum) {
    scale_ = maximum > kBarLimit ? maximum / kBarLimit + 1 : 1;
    form_.iBar->setMax(static_cast<int>(maximum / scale_));
}

void FormHost::setMaximum(std::int64_t maximum) {
    if (!onWindowThread()) {
        std::lock_guard lock(reportedMutex_);
        reportedMaximum_ = maximum;
        reportedPosition_.reset(); // a position reported before belongs to the old range
        return;
    }
    setBarMaximum(maximum);
    processEventsNow();
}

void FormHost::setPosition(std::int64_t position) {
    if (!onWindowThread()) {
        std::lock_guard lock(reportedMutex_);
        reportedPosition_ = position;
        return;
    }
    form_.iBar->setPosition(static_cast<int>(std::min(position / scale_, kBarLimit)));
    if (sinceEvents_.elapsed() >= kEventIntervalMs) {
        processEventsNow();
    }
}

void FormHost::processEventsNow() {
    QCoreApplication::processEvents();
    sinceEvents_.restart();
}
