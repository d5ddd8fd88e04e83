// A source's CRC-32 taken on a thread of its own: the whole source front to back, and the
// reader's error out of finish().

#include "job/errors.h"
#include "ops/checksums/plain_sums.h"
#include "run/crc_behind.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace morvane::run {
namespace {

using testing_support::Bytes;

// Memory read at positions, failing from `failFrom` on.
class Source final : public ops::patch::ByteReader {
  public:
    Source(const Bytes& bytes, std::uint64_t failFrom = ~std::uint64_t{0})
        : bytes_(bytes), failFrom_(failFrom) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (offset + into.size() > failFrom_) {
            throw JobError("read error");
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                    into.begin());
    }

  private:
    const Bytes& bytes_;
    std::uint64_t failFrom_;
};

TEST(CrcBehind, TakesTheWholeSourceFrontToBack) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{5} << 20) + 3}) {
        const Bytes bytes = testing_support::randomBytes(size, 8);
        const Source source(bytes);
        CrcBehind crc(source);
        EXPECT_EQ(crc.finish(), ops::libraryCrc32(0, bytes)) << size;
        EXPECT_EQ(crc.finish(), ops::libraryCrc32(0, bytes)) << size; // asked again
    }
}

TEST(CrcBehind, TheReadersErrorComesOutOfFinish) {
    const Bytes bytes = testing_support::randomBytes(std::size_t{3} << 20, 9);
    const Source source(bytes, std::uint64_t{2} << 20);
    CrcBehind crc(source);
    EXPECT_THROW(crc.finish(), JobError);
}

} // namespace
} // namespace morvane::run
