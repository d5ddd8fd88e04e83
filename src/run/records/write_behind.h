#pragma once

// Writes buffers on a thread of its own while the caller fills the next: encoding or decoding
// (the caller's work) overlaps with the system's copy of the bytes into the file. Two buffers,
// taken in turn, so memory stays at two of them whatever the size of the file.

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

class WriteBehind {
  public:
    // Called on the writer thread with each buffer in the order submitted; what it throws comes
    // out of the next submit() or drain().
    using Write = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

    explicit WriteBehind(Write write);
    // Stops after the write under way (buffers not yet written are dropped: call drain() first
    // to have them all).
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // The buffer being filled; submit() hands it to the writer and starts another (empty).
    std::string& next() { return slots_[filling_]; }
    // Queues next() to be written at `offset` (for a writer that places its bytes); waits while
    // the other buffer is still being written.
    void submit(std::uint64_t offset = 0);
    // Waits until everything submitted is written.
    void drain();

  private:
    void run();
    void rethrow();

    Write write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::string, 2> slots_;
    std::array<std::uint64_t, 2> offsets_{};
    std::size_t filling_ = 0; // the slot the caller fills: submitted_ % 2
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace morvane::run
