#include "run/records/write_behind.h"

namespace morvane::run {

WriteBehind::WriteBehind(Write write) : write_(std::move(write)), thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void WriteBehind::run() {
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || submitted_ > written_; });
            if (stop_) {
                return;
            }
            slot = written_ % 2;
        }
        try {
            const std::string& bytes = slots_[slot];
            write_(offsets_[slot],
                   {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        ++written_;
        changed_.notify_all();
    }
}

void WriteBehind::rethrow() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void WriteBehind::submit(std::uint64_t offset) {
    std::unique_lock lock(mutex_);
    rethrow();
    offsets_[filling_] = offset;
    ++submitted_;
    changed_.notify_all();
    filling_ = submitted_ % 2;
    // The other buffer is free once the writer is done with it.
    changed_.wait(lock, [&] { return failure_ || submitted_ - written_ < 2; });
    rethrow();
    slots_[filling_].clear();
}

void WriteBehind::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || written_ == submitted_; });
    rethrow();
}

} // namespace morvane::run
