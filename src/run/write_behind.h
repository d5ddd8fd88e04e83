#pragma once

// Writes buffers on a thread of its own while the caller fills the next: encoding or decoding
// (the caller's work) overlaps with the system's copy of the bytes into the file. A few buffers
// (two unless told), taken in turn, so memory stays at them whatever the size of the file.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace morvane::run {

// `Buffer` holds bytes: data(), size() and clear(), and is made empty by its default constructor.
// More than two `Slots` let the caller run ahead of the writer by more than one buffer, for work
// that comes in bursts.
template <typename Buffer, std::size_t Slots = 2> class BasicWriteBehind {
    static_assert(Slots >= 2);

  public:
    // Called on the writer thread with each buffer in the order submitted; what it throws comes
    // out of the next submit() or drain().
    using Write = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

    explicit BasicWriteBehind(Write write) : write_(std::move(write)), thread_([this] { run(); }) {}
    // Stops after the write under way (buffers not yet written are dropped: call drain() first
    // to have them all).
    ~BasicWriteBehind() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    BasicWriteBehind(const BasicWriteBehind&) = delete;
    BasicWriteBehind& operator=(const BasicWriteBehind&) = delete;

    // The buffer being filled; submit() hands it to the writer and starts another (empty).
    Buffer& next() { return slots_[filling_]; }
    // Queues next() to be written at `offset` (for a writer that places its bytes); waits while
    // every other buffer is still waiting or being written.
    void submit(std::uint64_t offset = 0) {
        std::unique_lock lock(mutex_);
        rethrow();
        offsets_[filling_] = offset;
        ++submitted_;
        changed_.notify_all();
        filling_ = submitted_ % Slots;
        // The next buffer is free once the writer is done with it.
        changed_.wait(lock, [&] { return failure_ || submitted_ - written_ < Slots; });
        rethrow();
        slots_[filling_].clear();
    }
    // Waits until everything submitted is written.
    void drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || written_ == submitted_; });
        rethrow();
    }

  private:
    void run() {
        for (;;) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || submitted_ > written_; });
                if (stop_) {
                    return;
                }
                slot = written_ % Slots;
            }
            try {
                const Buffer& bytes = slots_[slot];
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
    void rethrow() {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

    Write write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Buffer, Slots> slots_;
    std::array<std::uint64_t, Slots> offsets_{};
    std::size_t filling_ = 0; // the slot the caller fills: submitted_ % Slots
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest is ready
};

// Text buffers, as the record layer fills them.
using WriteBehind = BasicWriteBehind<std::string>;

} // namespace morvane::run
