#pragma once

// The CRC-32 of a whole source taken on a thread of its own, front to back, while the caller
// reads the same source as it needs (a patch applied to it): checking the source then costs the
// caller nothing, whatever order its reads come in.

#include "ops/patch/byte_io.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

namespace morvane::run {

class CrcBehind {
  public:
    // `source` must allow reads from two threads at once (files read at positions do).
    explicit CrcBehind(const ops::patch::ByteReader& source);
    // Stops after the piece under way.
    ~CrcBehind();
    CrcBehind(const CrcBehind&) = delete;
    CrcBehind& operator=(const CrcBehind&) = delete;

    // Waits for the last byte; what reading the source threw comes out here.
    std::uint32_t finish();

  private:
    void run();

    const ops::patch::ByteReader& source_;
    std::atomic<bool> stop_{false};
    std::uint32_t crc_ = 0;
    std::exception_ptr failure_;
    bool joined_ = false;
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace morvane::run
