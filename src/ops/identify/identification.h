#pragma once

// Which DAT entries the views of a dump match: each view's (size, CRC-32) looked up, each hit
// confirmed by the view's SHA-1 (or MD5, when the DAT gives no SHA-1), and the lanes of a
// layout gathered when they are all chips of one set.

#include "ops/identify/dat_index.h"
#include "ops/identify/view_hasher.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane::ops::identify {

enum class Confirmation : std::uint8_t { Sha1, Md5, CrcOnly };

struct Hit {
    std::uint32_t rom = 0;
    Confirmation confirmed = Confirmation::CrcOnly;
};

struct ViewDigests {
    Sha1Digest sha1{};
    std::optional<Md5Digest> md5; // only when an entry with an MD5 and no SHA-1 needs it
};

struct ViewResult {
    ViewCrc view;
    std::optional<ViewDigests> digests; // computed only for a view with a CRC hit
    std::vector<Hit> hits;
    std::vector<std::uint32_t> refuted; // the CRC matched, the SHA-1 or MD5 did not
};

// The chips of one set that the lanes of a layout are, bank by bank.
struct LaneAnswer {
    LaneLayout layout{};
    std::uint8_t banks = 1;
    // chips[bank * ways + lane]: the entry that lane of that bank is.
    std::vector<Hit> chips;
};

struct Identification {
    std::uint64_t size = 0;
    std::vector<ViewResult> views; // every view, in the order of report
    // The view that answers (the first with a hit, whole views before lanes), if any.
    std::optional<std::size_t> answer;
    std::vector<LaneAnswer> lanes; // complete lane layouts of one set
    // All bytes are this one: hits are blank-chip entries, not an identification.
    std::optional<std::uint8_t> blank;
};

// The SHA-1 of a view (and its MD5 when `md5` is set), read again from the dump (or, for the
// view as-is, from the pass).
using DigestsOf = std::function<ViewDigests(const View& view, bool md5)>;

Identification identify(const DatIndex& index, std::vector<ViewCrc> views,
                        std::optional<std::uint8_t> blank, const DigestsOf& digestsOf);

} // namespace morvane::ops::identify
