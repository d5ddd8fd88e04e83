/*
 * Runs work on a std::thread and posts its answer to the task's own thread as a queued call.
 * Starting a run retires the current one, and the posted call compares its run with running_ to
 * decide whether the answer still counts. Retired runs stay listed until reap() joins their
 * threads. Neither running_ nor retired_ has a lock, so callers belong on the task's thread;
 * workers share only a Run's atomic flags.
 */
#include "app/background_task.h"

#include "app/error_words.h"

#include "job/errors.h"

#include <QMetaObject>

#include <exception>
#include <new>

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask() {
    cancel();
    reap(true);
}

// Does not wait: the run moves to retired_ because its thread must still be joined.
void BackgroundTask::cancel() {
    if (running_) {
        running_->cancelled = true;
        retired_.push_back(std::move(running_));
        running_.reset();
    }
}

// Returns at once and leaves the run in running_, so its posted call still counts as current.
void BackgroundTask::stop() {
    if (running_) {
        running_->stopOnly = true;
        running_->cancelled = true;
    }
}

void BackgroundTask::reap(bool all) {
    std::erase_if(retired_, [all](const std::shared_ptr<Run>& run) {
        if (!all && !run->finished) {
            return false;
        }
        if (run->thread.joinable()) {
            run->thread.join();
        }
        return true;
    });
}

void BackgroundTask::launch(std::function<std::function<void()>(const std::atomic<bool>&)> work,
                            std::function<void(const QString&)> failed) {
    cancel();
    reap(false);
    auto run = std::make_shared<Run>();
    running_ = run;
    run->thread = std::thread([this, run, work = std::move(work), failed = std::move(failed)] {
        std::function<void()> answer;
        bool returned = false;
        try {
            answer = work(run->cancelled);
            returned = true;
        } catch (const morvane::JobError& e) {
            answer = [failed, text = errorWords(e)] { failed(text); };
        } catch (const std::bad_alloc&) {
            answer = [failed] { failed(QStringLiteral("Out of memory")); };
        } catch (const std::exception& e) {
            answer = [failed, text = QString::fromStdString(e.what())] { failed(text); };
        } catch (...) {
            // A cancel's own signal.
        }
        // Set before posting, so the reap(false) in the posted call can join this thread.
        run->finished = true;
        // Delivered on the window's thread; dropped with the task once it is gone (its
        // destructor joins this thread first, so `this` is alive while the call is queued).
        QMetaObject::invokeMethod(
            this,
            [this, run, returned, answer = std::move(answer)] {
                if (running_ == run) {
                    running_.reset();
                    retired_.push_back(run);
                    reap(false);
                    // A stopped run that threw has an answer but returned is false, so its error
                    // stays silent.
                    if (answer && (!run->cancelled || (run->stopOnly && returned))) {
                        answer();
                    }
                } else {
                    reap(false);
                }
                // The answer may have started new work, which holds idle() back.
                if (!running_) {
                    emit idle();
                }
            },
            Qt::QueuedConnection);
    });
}
