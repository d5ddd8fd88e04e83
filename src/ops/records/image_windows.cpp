/*
 * Gathers image writes in windows held in memory and passes them to the store in longer runs.
 * write() copies bytes into the window that covers them and marks each one in a bitmap; read()
 * takes marked bytes from the window and the others from the store. Flushing turns the bitmap back
 * into runs, joins those with short holes between them, and notes in stored_ what was written.
 * Nothing is flushed on destruction, so the owner must call flush() after the last write.
 */
#include "ops/records/image_windows.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morvane::ops {
namespace {

constexpr std::size_t kWordBits = 64;

void setBits(std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
    while (from < to) {
        const std::size_t word = from / kWordBits;
        const std::size_t first = from % kWordBits;
        const std::size_t n = std::min(to - from, kWordBits - first);
        // Shifting by 64 is undefined, so a full word gets its mask directly. Bits 60 to 70 take
        // two steps: 4 bits from bit 60 of one word, then 6 bits from bit 0 of the next.
        const std::uint64_t mask =
            n == kWordBits ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1) << first;
        bits[word] |= mask;
        from += n;
    }
}

bool isSet(const std::vector<std::uint64_t>& bits, std::size_t at) {
    return ((bits[at / kWordBits] >> (at % kWordBits)) & 1U) != 0;
}

// The first bit at or after `from` below `limit` that is `set` (else `limit`).
std::size_t nextBit(const std::vector<std::uint64_t>& bits, std::size_t from, std::size_t limit,
                    bool set) {
    while (from < limit) {
        std::uint64_t word = bits[from / kWordBits];
        if (!set) {
            // Inverting before the shift lets one search serve both cases, and the zeros shifted
            // in at the top never count as a match.
            word = ~word;
        }
        word >>= from % kWordBits;
        if (word != 0) {
            // The shift dropped the bits below `from`, so the count is relative to it. The match
            // may lie past `limit`, hence the min.
            return std::min(limit, from + static_cast<std::size_t>(std::countr_zero(word)));
        }
        from = (from / kWordBits + 1) * kWordBits;
    }
    return limit;
}

} // namespace

ImageWindows::Window* ImageWindows::find(std::uint64_t index) {
    // The last window may have been flushed since. That does no harm: its cleared bitmap sends
    // reads to the store, and write() sets low and high afresh.
    if (last_ != nullptr && last_->index == index) {
        return last_;
    }
    for (Window& window : windows_) {
        // An emptied window keeps its old index, so the index alone does not prove that it holds
        // anything.
        if (window.index == index && window.high > window.low) {
            return &window;
        }
    }
    return nullptr;
}

ImageWindows::Window& ImageWindows::take(std::uint64_t index) {
    Window* window = find(index);
    if (window == nullptr) {
        // An empty window first, else a new one, else the one used least recently.
        for (Window& w : windows_) {
            if (w.high == w.low) {
                window = &w;
                break;
            }
        }
        // Windows are allocated only when needed, up to 16 of 512 KiB, which is 8 MiB and the
        // bitmaps.
        if (window == nullptr && windows_.size() < kWindows) {
            windows_.reserve(kWindows); // the windows never move
            Window& w = windows_.emplace_back();
            w.bytes.resize(kWindowBytes);
            w.held.resize(kWindowBytes / kWordBits);
            window = &w;
        }
        if (window == nullptr) {
            window = &*std::min_element(
                windows_.begin(), windows_.end(),
                [](const Window& a, const Window& b) { return a.used < b.used; });
            // Must happen before the index changes, since flushing works out the store offset from
            // it.
            flush(*window);
        }
        window->index = index;
    }
    // Only take() moves the clock, so reads do not keep a window from being chosen for reuse.
    window->used = ++clock_;
    last_ = window;
    return *window;
}

void ImageWindows::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Bytes that cross a window's end are split: 0x100 bytes at offset 0x7FF80 put 0x80 at the
        // end of window 0 and 0x80 at the start of window 1.
        const auto at = static_cast<std::size_t>(offset % kWindowBytes);
        const std::size_t n = std::min(bytes.size(), kWindowBytes - at);
        Window& window = take(offset / kWindowBytes);
        std::memcpy(window.bytes.data() + at, bytes.data(), n);
        setBits(window.held, at, at + n);
        // An empty window has low at 0, and min() would keep it there, so the first write sets
        // both ends.
        if (window.high == window.low) {
            window.low = at;
            window.high = at + n;
        } else {
            window.low = std::min(window.low, at);
            window.high = std::max(window.high, at + n);
        }
        offset += n;
        bytes = bytes.subspan(n);
    }
}

void ImageWindows::read(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto at = static_cast<std::size_t>(offset % kWindowBytes);
        const std::size_t n = std::min(bytes.size(), kWindowBytes - at);
        // find() rather than take(), so that a read never allocates a window or pushes one out.
        const Window* window = find(offset / kWindowBytes);
        if (window == nullptr) {
            store_.read(offset, bytes.first(n));
        } else {
            // Runs held by the window, and runs only the store holds.
            for (std::size_t i = 0; i < n;) {
                const bool held = isSet(window->held, at + i);
                // Looks for the first bit that differs from the current one, so each turn copies
                // one whole run.
                const std::size_t end = nextBit(window->held, at + i, at + n, !held) - at;
                if (held) {
                    std::memcpy(bytes.data() + i, window->bytes.data() + at + i, end - i);
                } else {
                    store_.read(offset + i, bytes.subspan(i, end - i));
                }
                i = end;
            }
        }
        offset += n;
        bytes = bytes.subspan(n);
    }
}

void ImageWindows::fillHole(Window& window, std::size_t from, std::size_t to) {
    // A clear bit does not mean the byte was never written, as the window may have been flushed
    // and taken again. The fill goes in first and the stored parts are laid over it.
    std::memset(window.bytes.data() + from, fill_, to - from);
    // What an earlier write put there stays.
    const std::uint64_t origin = window.index * kWindowBytes;
    stored_.forEachPart(origin + from, origin + to, [&](std::uint64_t begin, std::uint64_t end) {
        store_.read(begin, std::span(window.bytes).subspan(begin - origin, end - begin));
    });
}

void ImageWindows::flush(Window& window) {
    const std::uint64_t origin = window.index * kWindowBytes;
    std::size_t at = window.low;
    while (at < window.high) {
        std::size_t end = nextBit(window.held, at, window.high, false);
        // Extends the run over short holes. With bytes held in [0, 16), [32, 48) and [8192, 8208),
        // the 16-byte hole is joined and the 8144-byte one is not, which gives the writes [0, 48)
        // and [8192, 8208).
        for (;;) {
            const std::size_t next = nextBit(window.held, end, window.high, true);
            if (next >= window.high || next - end > kHoleBytes) {
                break;
            }
            fillHole(window, end, next);
            end = nextBit(window.held, next, window.high, false);
        }
        store_.write(origin + at, std::span(window.bytes).subspan(at, end - at));
        // The joined holes are included, so they are not filled a second time later.
        stored_.add(origin + at, origin + end);
        at = nextBit(window.held, end, window.high, true);
    }
    // Clears only the words the written bytes touch, rounding up at the end: a high of 70 reaches
    // into the second word.
    std::fill(window.held.begin() + static_cast<std::ptrdiff_t>(window.low / kWordBits),
              window.held.begin() +
                  static_cast<std::ptrdiff_t>((window.high + kWordBits - 1) / kWordBits),
              0);
    window.low = window.high = 0;
}

void ImageWindows::flush() {
    // In address order, so the store is written front to back.
    std::vector<Window*> order;
    for (Window& window : windows_) {
        if (window.high > window.low) {
            order.push_back(&window);
        }
    }
    std::sort(order.begin(), order.end(),
              [](const Window* a, const Window* b) { return a->index < b->index; });
    for (Window* window : order) {
        flush(*window);
    }
}

} // namespace morvane::ops
