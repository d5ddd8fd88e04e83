#pragma once

// The layouts a ROM may be in when it is not the one a patch was made for: a copier header too
// many or too few, another byte order (the N64's three, the guess's other transforms), an
// overdump, a trimmed or padded image. Each is a view of the ROM, read at positions without
// copying it; the search tries them in a fixed order and takes the first whose size and
// CRC-32 are what the patch wants. A view's inverse puts a result back into the ROM's layout.

#include "ops/guess/transform.h"
#include "ops/patch/byte_io.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::ops::patch {

enum class HeaderChange : std::uint8_t {
    None,
    Strip,    // `headerBytes` removed from the start
    AddZeros, // 512 zero bytes put before it
    AddSmc,   // the common SMC header: the size in 8 KiB units in bytes 0-1, zeros elsewhere
};

enum class SizeChange : std::uint8_t { None, FirstHalf, PadFF, Pad00, Cut };

struct View {
    HeaderChange header = HeaderChange::None;
    std::uint64_t headerBytes = 0;
    guess::Step step = guess::Step::Id; // after the header change
    SizeChange size = SizeChange::None;
    std::uint64_t sizeTo = 0; // PadFF, Pad00, Cut

    bool asIs() const {
        return header == HeaderChange::None && step == guess::Step::Id && size == SizeChange::None;
    }
    friend bool operator==(const View&, const View&) = default;
};

inline constexpr std::uint64_t kSmcHeaderBytes = 512;

// "as-is", "strip-header512", "add-header512", "add-smc-header", "swap16",
// "strip-header512+swap16", "first-half", "pad-ff", "pad-00", "cut".
std::string viewId(const View& view);
// "as is", "without the 512-byte header", "swap16 (z64 order)", ...
std::string viewText(const View& view, std::span<const std::uint8_t> head);

// The views worth trying for a ROM of `romSize` bytes that starts with `head` (at least 4
// bytes where the ROM has them), when the patch wants `wanted` bytes: only views of that size,
// in the order of the search.
std::vector<View> repairViews(std::uint64_t romSize, std::uint64_t wanted,
                              std::span<const std::uint8_t> head);

// The ROM seen through a view.
std::unique_ptr<ByteReader> openView(const ByteReader& rom, const View& view);

// A result in the patch's layout put back into the ROM's: the inverse of `view` (the header
// that was stripped comes from `rom`, and so does a tail that was cut).
std::unique_ptr<ByteReader> openInverse(const ByteReader& result, const ByteReader& rom,
                                        const View& view);

// The search: the first view whose CRC-32 is `wantedCrc`, and every view tried with its CRC.
struct ViewTried {
    View view;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};
struct ViewSearch {
    std::optional<View> match;
    std::vector<ViewTried> tried;
};
// Without a wanted size (a CRC the user expects), the views of every size a header or an
// overdump gives are tried.
ViewSearch searchViews(const ByteReader& rom, std::optional<std::uint64_t> wantedSize,
                       std::uint32_t wantedCrc, bool repair);

} // namespace morvane::ops::patch
