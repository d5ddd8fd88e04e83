#pragma once

// The named temporaries of this process (hidden files of results being written, a spool), so that
// a caught termination signal can remove them before the process ends. Creating or naming a
// temporary and recording it happen under one lock, and the cleanup takes that lock for good:
// no temporary appears after the cleanup has run, and none is missed.

#include <mutex>
#include <set>
#include <string>

namespace morvane::platform {

class TemporaryRegistry {
  public:
    // The process's one registry: the code that runs on a signal can reach nothing else.
    static TemporaryRegistry& instance() {
        static TemporaryRegistry registry;
        return registry;
    }

    // Runs `step` with the set of recorded paths, under the lock; `step` creates, names,
    // publishes or removes a temporary and records what it did.
    template <typename Step> decltype(auto) update(Step step) {
        const std::lock_guard guard(mutex_);
        return step(paths_);
    }

    // Takes the lock and never gives it back, then removes every recorded temporary: the
    // process is about to end, and any thread that would create another waits for good.
    template <typename Remove> void removeAllForGood(Remove remove) {
        mutex_.lock();
        for (const std::string& path : paths_) {
            remove(path);
        }
    }

  private:
    TemporaryRegistry() = default;
    std::mutex mutex_;
    std::set<std::string> paths_;
};

} // namespace morvane::platform
