// A result written on a thread of its own: every byte in order, handed on in whole aligned
// pieces (what an unbuffered result file takes as it is), the target's error out of the
// caller's next step, and a result begun again keeping only what came after.

#include "io/platform.h"
#include "job/errors.h"
#include "run/sink_behind.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvane::run {
namespace {

using testing_support::Bytes;

class RecordingSink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        if (failAt && calls.size() == *failAt) {
            throw JobError("no space left");
        }
        calls.push_back({reinterpret_cast<std::uintptr_t>(bytes.data()), bytes.size(),
                         std::this_thread::get_id()});
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    bool restart() override {
        ++restarts;
        received.clear();
        return true;
    }
    struct Call {
        std::uintptr_t address;
        std::size_t size;
        std::thread::id thread;
    };
    std::vector<Call> calls;
    Bytes received;
    std::optional<std::size_t> failAt;
    int restarts = 0;
};

constexpr std::size_t kPiece = SinkBehind::kPieceBytes;

TEST(SinkBehind, HandsOnEveryByteInOrderInWholeAlignedPieces) {
    const Bytes bytes = testing_support::randomBytes(2 * kPiece + kPiece / 2 + 7, 3);
    for (const std::size_t write :
         {std::size_t{1000}, kPiece - 1, kPiece, kPiece + 3, bytes.size()}) {
        SCOPED_TRACE("writes of " + std::to_string(write));
        RecordingSink target;
        {
            SinkBehind behind(target);
            for (std::size_t at = 0; at < bytes.size(); at += write) {
                behind.write(std::span(bytes).subspan(at, std::min(write, bytes.size() - at)));
            }
            behind.finish();
        }
        EXPECT_EQ(target.received, bytes);
        ASSERT_EQ(target.calls.size(), 3u);
        for (std::size_t k = 0; k < target.calls.size(); ++k) {
            EXPECT_EQ(target.calls[k].address % platform::kDirectAlignment, 0u);
            EXPECT_EQ(target.calls[k].size,
                      k + 1 < target.calls.size() ? kPiece : bytes.size() - 2 * kPiece);
            EXPECT_NE(target.calls[k].thread, std::this_thread::get_id());
        }
    }
}

TEST(SinkBehind, TheTargetsErrorComesOutOfTheCallersNextStep) {
    const Bytes bytes = testing_support::randomBytes(4 * kPiece, 4);
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{2}}) {
        RecordingSink target;
        target.failAt = failAt;
        SinkBehind behind(target);
        const auto run = [&] {
            for (std::size_t at = 0; at < bytes.size(); at += kPiece / 2) {
                behind.write(std::span(bytes).subspan(at, kPiece / 2));
            }
            behind.finish();
        };
        EXPECT_THROW(
            {
                try {
                    run();
                } catch (const JobError& e) {
                    EXPECT_STREQ(e.what(), "no space left");
                    throw;
                }
            },
            JobError);
        EXPECT_EQ(target.calls.size(), failAt);
    }
}

TEST(SinkBehind, BegunAgainKeepsOnlyWhatCameAfter) {
    const Bytes early = testing_support::randomBytes(kPiece + kPiece / 3, 5);
    const Bytes late = testing_support::randomBytes(kPiece / 5, 6);
    for (const bool writeFirst : {false, true}) {
        RecordingSink target;
        SinkBehind behind(target);
        if (writeFirst) {
            behind.write(early);
        }
        EXPECT_TRUE(behind.restart());
        behind.write(late);
        behind.finish();
        EXPECT_EQ(target.received, late) << writeFirst;
        EXPECT_EQ(target.restarts, 1);
    }
}

TEST(SinkBehind, AnUnfinishedResultIsDroppedNotWritten) {
    RecordingSink target;
    {
        SinkBehind behind(target);
        behind.write(testing_support::randomBytes(kPiece / 2, 7));
    }
    EXPECT_TRUE(target.calls.empty());
}

} // namespace
} // namespace morvane::run
