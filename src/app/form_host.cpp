#include "app/form_host.h"

#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/message_boxes.h"
#include "app/progress_bar.h"
#include "app/radio_group.h"
#include "app/select_dir_dialog.h"
#include "app/xi_panel.h"
#include "ops/job_table.h"

#include <QComboBox>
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

namespace ops = morvane::ops;

// Pending events are handled this often during a run: the window stays live while the
// job loses no measurable time to event handling.
constexpr qint64 kEventIntervalMs = 20;
constexpr std::int64_t kBarLimit = std::numeric_limits<int>::max();

std::string text(const LabeledEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

WindowHost::WindowHost(TForm1& form)
    : form_(form), timing_(qEnvironmentVariableIsSet("MORVANE_TIMING")) {
    sinceEvents_.start();
    sinceStart_.start();
}

std::string WindowHost::sourcePath() {
    return text(form_.iPath);
}
std::string WindowHost::beginText() {
    return text(form_.iBegin);
}
std::string WindowHost::endText() {
    return text(form_.iEnd);
}
int WindowHost::pageIndex() {
    return form_.iPages->currentIndex();
}

int WindowHost::optionIndex(int page) {
    const RadioGroup* groups[] = {form_.iJob1, form_.iJob2, form_.iJob3, form_.iJob4,
                                  form_.iJob5, form_.iJob6, form_.iJob7};
    return page >= 0 && page < ops::kPageCount ? groups[page]->itemIndex() : 0;
}

int WindowHost::modeIndex(int page) {
    switch (page) {
    case ops::kBit15:
        return form_.iMode1->itemIndex();
    case ops::kShift:
        return form_.iMode2->itemIndex();
    default:
        return 0;
    }
}

std::string WindowHost::logicDataText() {
    return text(form_.iData1);
}
int WindowHost::shiftCount() {
    return form_.iBits->currentIndex() + ops::kMinShift;
}

void WindowHost::normaliseReplaceData() {
    form_.iData2->runLeaveHook();
    form_.iData3->runLeaveHook();
}

std::string WindowHost::replaceOldText() {
    return text(form_.iData2);
}
std::string WindowHost::replaceNewText() {
    return text(form_.iData3);
}

void WindowHost::setInputLocked(bool locked) {
    form_.iBack->setEnabled(!locked);
}

std::string WindowHost::lastTargetDirectory() {
    return form_.targetDir_.toStdString();
}

std::optional<std::string> WindowHost::chooseTargetDirectory() {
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

void WindowHost::reportDone(const std::string&) {
    reportTime("write", sinceChosen_);
    showInformation(&form_, QStringLiteral("Done!!!"));
}

void WindowHost::reportTime(const char* what, const QElapsedTimer& since) const {
    if (timing_) {
        std::fprintf(stderr, "morvane: timing %s %.6f s\n", what,
                     static_cast<double>(since.nsecsElapsed()) / 1e9);
        std::fflush(stderr);
    }
}

void WindowHost::runLong(const std::function<void()>& work) {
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

bool WindowHost::onWindowThread() const {
    return QThread::currentThread() == form_.thread();
}

void WindowHost::showReported() {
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

void WindowHost::prepareBar(std::int64_t maximum) {
    form_.iBar->setPosition(0);
    setBarMaximum(maximum);
}

void WindowHost::setBarMaximum(std::int64_t maximum) {
    scale_ = maximum > kBarLimit ? maximum / kBarLimit + 1 : 1;
    form_.iBar->setMax(static_cast<int>(maximum / scale_));
}

void WindowHost::setMaximum(std::int64_t maximum) {
    if (!onWindowThread()) {
        std::lock_guard lock(reportedMutex_);
        reportedMaximum_ = maximum;
        reportedPosition_.reset(); // a position reported before belongs to the old range
        return;
    }
    setBarMaximum(maximum);
    processEventsNow();
}

void WindowHost::setPosition(std::int64_t position) {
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

void WindowHost::processEventsNow() {
    QCoreApplication::processEvents();
    sinceEvents_.restart();
}
