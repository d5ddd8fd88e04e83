/*
 * Computes a CRC-32 piece by piece on a second thread. The result and any failure are plain
 * members without a lock: finish() reads them only after joining the thread.
 */
#include "run/crc_behind.h"

#include "ops/checksums/plain_sums.h"

#include <algorithm>
#include <vector>

namespace morvane::run {

namespace {
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
}

CrcBehind::CrcBehind(const ops::patch::ByteReader& source)
    : source_(source), thread_([this] { run(); }) {}

CrcBehind::~CrcBehind() {
    stop_ = true;
    if (!joined_) {
        thread_.join();
    }
}

// An exception leaving a thread would terminate the program, so it is kept for finish() to
// rethrow.
void CrcBehind::run() {
    try {
        std::vector<std::uint8_t> piece;
        const std::uint64_t size = source_.size();
        for (std::uint64_t at = 0; at < size && !stop_; at += piece.size()) {
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - at)));
            source_.readAt(at, piece);
            crc_ = ops::libraryCrc32(crc_, piece);
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

std::uint32_t CrcBehind::finish() {
    if (!joined_) {
        thread_.join();
        // Lets finish() be called again and keeps the destructor from joining twice.
        joined_ = true;
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return crc_;
}

} // namespace morvane::run
