/*
 * Feeds the same bytes to several checksum algorithms and returns their values in the order the
 * algorithms were given. Each algorithm has one state, either a running checksum or a platform
 * digest, and every piece passes through all the states before update() returns. A large piece is
 * shared out: the caller's thread takes the first state while the worker threads, kept from one
 * piece to the next, take one of the others each. Because no two threads touch the same state, the
 * mutex guards only the hand-off: the piece, its counter, the busy count, the stop flag and the
 * first failure.
 */
#include "run/checksum_set.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace morvane::run {
namespace {

// Pieces smaller than this are taken on the caller's thread: a hand-off would cost more.
constexpr std::size_t kSharedPieceBytes = std::size_t{256} << 10;

HashKind hashKind(ops::DigestKind kind) {
    switch (kind) {
    case ops::DigestKind::Md5:
        return HashKind::Md5;
    case ops::DigestKind::Sha1:
        return HashKind::Sha1;
    // Leaves the switch for the final return, so a kind not listed here would also give Sha256.
    case ops::DigestKind::Sha256:
        break;
    }
    return HashKind::Sha256;
}

} // namespace

ChecksumSet::ChecksumSet(std::span<const ops::ChecksumAlgorithm* const> algorithms) {
    for (const ops::ChecksumAlgorithm* algorithm : algorithms) {
        if (algorithm->family == ops::ChecksumFamily::Digest) {
            states_.emplace_back(std::make_unique<HashDigest>(hashKind(algorithm->digest)));
        } else {
            states_.emplace_back(ops::RunningChecksum(*algorithm));
        }
    }
}

// One thread for each algorithm after the first (which the caller takes), each given the same
// piece and waited for before update() returns, so the caller's buffer is free again.
class ChecksumSet::Workers {
  public:
    explicit Workers(std::span<State> states) {
        // Starts at 1, as state 0 is the caller's. The threads hold references into the set's
        // vector, which must therefore not grow or move while they live.
        for (std::size_t i = 1; i < states.size(); ++i) {
            threads_.emplace_back([this, &state = states[i]] { work(state); });
        }
    }
    ~Workers() {
        {
            // Set under the lock, so a worker cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Hands `bytes` to every worker; wait() waits until all have taken it.
    void start(std::span<const std::uint8_t> bytes) {
        {
            std::lock_guard lock(mutex_);
            bytes_ = bytes;
            busy_ = threads_.size();
            ++piece_;
        }
        start_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        // failure_ is never cleared: once a worker has failed, each later wait() throws the same
        // exception again.
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

  private:
    void work(State& state) {
        std::uint64_t taken = 0;
        for (;;) {
            std::span<const std::uint8_t> bytes;
            {
                std::unique_lock lock(mutex_);
                // Comparing counters keeps a worker from taking a piece twice: after piece 1 it
                // sleeps with taken == 1 until start() raises piece_ to 2.
                start_.wait(lock, [&] { return stop_ || piece_ != taken; });
                if (stop_) {
                    return;
                }
                taken = piece_;
                bytes = bytes_;
            }
            // An exception leaving a thread's function would end the program, so it is kept for
            // wait() to rethrow; busy_ still goes down, or wait() would never return.
            std::exception_ptr failure;
            try {
                ChecksumSet::update(state, bytes);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            if (failure && !failure_) {
                failure_ = failure;
            }
            if (--busy_ == 0) {
                done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    std::span<const std::uint8_t> bytes_;
    std::uint64_t piece_ = 0; // pieces handed out
    std::size_t busy_ = 0;    // workers still on the current piece
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_; // last: they start once the rest is ready
};

// Defined here, where Workers is complete, as unique_ptr needs. workers_ is declared after states_
// and so destroyed first, joining the threads before their states go.
ChecksumSet::~ChecksumSet() = default;

void ChecksumSet::update(State& state, std::span<const std::uint8_t> bytes) {
    if (auto* digest = std::get_if<std::unique_ptr<HashDigest>>(&state)) {
        (*digest)->update(bytes);
    } else {
        std::get<ops::RunningChecksum>(state).update(bytes);
    }
}

void ChecksumSet::update(std::span<const std::uint8_t> bytes) {
    // hardware_concurrency() may return 0 when the count is unknown; the piece then stays on this
    // thread. With three algorithms, a 1 MiB piece occupies two workers and the caller.
    if (states_.size() > 1 && bytes.size() >= kSharedPieceBytes &&
        std::thread::hardware_concurrency() > 1) {
        if (!workers_) {
            workers_ = std::make_unique<Workers>(states_);
        }
        workers_->start(bytes);
        try {
            update(states_.front(), bytes);
        } catch (...) {
            workers_->wait(); // the workers read `bytes` until then
            throw;
        }
        workers_->wait();
        return;
    }
    for (State& state : states_) {
        update(state, bytes);
    }
}

std::vector<std::vector<std::uint8_t>> ChecksumSet::finish() {
    std::vector<std::vector<std::uint8_t>> values;
    for (State& state : states_) {
        if (auto* digest = std::get_if<std::unique_ptr<HashDigest>>(&state)) {
            values.push_back((*digest)->finish());
        } else {
            const auto& running = std::get<ops::RunningChecksum>(state);
            values.push_back(
                ops::bigEndianBytes(running.value(), running.algorithm().valueBytes()));
        }
    }
    return values;
}

std::vector<std::uint8_t> checksumValue(const ops::ChecksumAlgorithm& algorithm,
                                        std::span<const std::span<const std::uint8_t>> pieces) {
    const ops::ChecksumAlgorithm* one[] = {&algorithm};
    ChecksumSet set(one);
    for (const auto piece : pieces) {
        set.update(piece);
    }
    return set.finish().front();
}

} // namespace morvane::run
