#pragma once

// Work for the window on a thread of its own: the answer comes back on the window's thread, and
// a newer start cancels the one before (whose answer is dropped), so the window never waits for
// a file to be read.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class BackgroundTask : public QObject {
    Q_OBJECT

  public:
    explicit BackgroundTask(QObject* parent = nullptr);
    // Cancels the work and waits for its thread (work checks for cancelling often).
    ~BackgroundTask() override;

    // Runs `work(cancelled)` on a thread; on the window's thread then calls `done` with its
    // answer, or `failed` with the text of its error. Nothing is called for work that was
    // cancelled or replaced. Work that ends with a cancel throws anything (its answer is
    // dropped either way).
    template <typename Result>
    void start(std::function<Result(const std::atomic<bool>&)> work,
               std::function<void(const Result&)> done,
               std::function<void(const QString&)> failed) {
        launch(
            [work = std::move(work),
             done = std::move(done)](const std::atomic<bool>& cancelled) -> std::function<void()> {
                auto result = std::make_shared<Result>(work(cancelled));
                return [done, result] { done(*result); };
            },
            std::move(failed));
    }

    // Cancels the running work; its answer is dropped.
    void cancel();
    // Asks the running work to stop and waits for it: work that gives up (it throws) answers
    // nothing, work that ends anyway (it was past the point where it could stop: a result
    // already published) answers as ever, so that what it did is told.
    void stop();
    bool busy() const { return running_ != nullptr; }

  signals:
    // A work's thread ended (answered, failed or cancelled) and no newer work runs.
    void idle();

  private:
    struct Run {
        std::atomic<bool> cancelled = false;
        std::atomic<bool> stopOnly = false; // asked to stop, its answer still wanted
        std::atomic<bool> finished = false;
        std::thread thread;
    };
    // The work gives back what to call on the window's thread.
    void launch(std::function<std::function<void()>(const std::atomic<bool>&)> work,
                std::function<void(const QString&)> failed);
    // Joins the threads of runs that have ended.
    void reap(bool all);

    std::shared_ptr<Run> running_;
    std::vector<std::shared_ptr<Run>> retired_;
};
