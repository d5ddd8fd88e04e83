/*
 * Finds the layout change that gives a ROM the size and CRC-32 a patch wants, and maps a result in
 * the patch's layout back to the ROM's. searchViews collects candidates from repairViews, opens
 * them in turn with openView and checksums them until one matches; openInverse later undoes that
 * view. An opened view is a stack of small readers, each computing its bytes on request from the
 * one below. openView applies header, byte order and size in that order, and openInverse undoes
 * them in reverse. The readers borrow the ROM and the result, so both must outlive what these two
 * functions return.
 */
#include "ops/patch/views.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvane::ops::patch {

namespace {

using guess::Step;

// Copier headers by the bytes they add: SMC/SWC/FIG, iNES and FDS, A78, LNX.
constexpr std::array<std::uint64_t, 4> kHeaderSizes = {512, 16, 128, 64};
constexpr std::size_t kSmcUnitBytes = 8192;

enum class N64Order { Unknown, Z64, V64, N64 };

N64Order n64Order(std::span<const std::uint8_t> head) {
    if (head.size() < 4) {
        return N64Order::Unknown;
    }
    // Built big-endian, so the constants below read as the file's bytes in order. 80 37 12 40 is
    // Z64, the same bytes swapped in pairs, 37 80 40 12, are V64, and all four reversed, 40 12 37
    // 80, are N64.
    const std::uint32_t word = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                               std::uint32_t{head[2]} << 8 | head[3];
    switch (word) {
    case 0x80371240:
        return N64Order::Z64;
    case 0x37804012:
        return N64Order::V64;
    case 0x40123780:
        return N64Order::N64;
    default:
        return N64Order::Unknown;
    }
}

// The steps of the byte-order search for this ROM, most likely first: the N64 orders that turn
// it into another order (z64 first), then the guess's other candidates.
std::vector<Step> orderSteps(std::span<const std::uint8_t> head) {
    // The list starts with the two steps that lead from the detected order to the other two. For
    // V64, Swap16 turns 37 80 40 12 into 80 37 12 40 (Z64) and Wswap32 turns it into 40 12 37 80
    // (N64).
    std::vector<Step> steps;
    switch (n64Order(head)) {
    case N64Order::V64:
        steps = {Step::Swap16, Step::Wswap32};
        break;
    case N64Order::N64:
        steps = {Step::Rev32, Step::Wswap32};
        break;
    case N64Order::Z64:
        steps = {Step::Swap16, Step::Rev32};
        break;
    case N64Order::Unknown:
        break;
    }
    // Appends the steps not listed yet, so the result holds all five exactly once. With an unknown
    // head this order is the whole list.
    for (const Step step :
         {Step::Swap16, Step::Rev32, Step::Wswap32, Step::Deint2, Step::Halfswap}) {
        if (std::find(steps.begin(), steps.end(), step) == steps.end()) {
            steps.push_back(step);
        }
    }
    return steps;
}

// Counts the header change alone; the caller applies the size change. Strip needs romSize to be at
// least headerBytes, or the unsigned subtraction wraps; repairViews builds strip views only for
// ROMs longer than the header.
std::uint64_t sizeAfterHeader(const View& view, std::uint64_t romSize) {
    switch (view.header) {
    case HeaderChange::Strip:
        return romSize - view.headerBytes;
    case HeaderChange::AddZeros:
    case HeaderChange::AddSmc:
        return romSize + kSmcHeaderBytes;
    case HeaderChange::None:
        break;
    }
    return romSize;
}

// Reads that fill spans in pieces from parts, each a reader or bytes.
class SliceReader final : public ByteReader {
  public:
    SliceReader(const ByteReader& base, std::uint64_t begin, std::uint64_t size)
        : base_(base), begin_(begin), size_(size) {}
    std::uint64_t size() const override { return size_; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        base_.readAt(begin_ + offset, into);
    }

  private:
    const ByteReader& base_;
    std::uint64_t begin_;
    std::uint64_t size_;
};

// `head` bytes, then `base`, then `tail` (either may be empty); beyond `base`, `fill` up to
// size when given.
class JoinReader final : public ByteReader {
  public:
    JoinReader(std::vector<std::uint8_t> head, const ByteReader* base, std::uint64_t size,
               std::uint8_t fill)
        : head_(std::move(head)), base_(base), size_(size), fill_(fill) {}
    std::uint64_t size() const override { return size_; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        // Each pass serves the request from one source and moves on, so a read may cross the
        // joins. With a 512-byte head, 100 bytes at offset 500 take 12 from the head and 88 from
        // the start of the base.
        while (!into.empty()) {
            std::size_t take = 0;
            if (offset < head_.size()) {
                take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(into.size(), head_.size() - offset));
                std::memcpy(into.data(), head_.data() + offset, take);
            } else {
                const std::uint64_t at = offset - head_.size();
                // A null base counts as empty, which makes everything after the head fill.
                const std::uint64_t baseSize = base_ ? base_->size() : 0;
                if (at < baseSize) {
                    take = static_cast<std::size_t>(
                        std::min<std::uint64_t>(into.size(), baseSize - at));
                    base_->readAt(at, into.first(take));
                } else {
                    // Past the base the rest of the request is fill, whatever size_ says, so this
                    // pass ends the loop.
                    take = into.size();
                    std::memset(into.data(), fill_, take);
                }
            }
            offset += take;
            into = into.subspan(take);
        }
    }

  private:
    std::vector<std::uint8_t> head_;
    const ByteReader* base_;
    std::uint64_t size_;
    std::uint8_t fill_;
};

// `first` followed by `second`.
class ConcatReader final : public ByteReader {
  public:
    ConcatReader(const ByteReader& first, const ByteReader& second) : a_(first), b_(second) {}
    std::uint64_t size() const override { return a_.size() + b_.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        // A read across the seam is split. With 100 bytes in the first reader, 20 bytes at offset
        // 90 take 10 from its end and 10 from the start of the second. A request that ends before
        // the seam leaves `into` empty and skips the second read.
        if (offset < a_.size()) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), a_.size() - offset));
            a_.readAt(offset, into.first(take));
            offset += take;
            into = into.subspan(take);
        }
        if (!into.empty()) {
            b_.readAt(offset - a_.size(), into);
        }
    }

  private:
    const ByteReader& a_;
    const ByteReader& b_;
};

// A byte-order step (or its inverse) over a reader.
class StepReader final : public ByteReader {
  public:
    StepReader(const ByteReader& base, Step step, bool undo)
        : base_(base), step_(step), undo_(undo) {}
    std::uint64_t size() const override { return base_.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (into.empty()) {
            return;
        }
        const std::uint64_t size = base_.size();
        const std::uint64_t half = size / 2;
        if (step_ == Step::Halfswap) {
            // Copies in runs that stop where the source position jumps, at half and at 2 * half.
            // For 7 bytes, half is 3: positions 0-2 read 3-5, positions 3-5 read 0-2, and the odd
            // last byte at 6 reads itself.
            for (std::size_t k = 0; k < into.size();) {
                const std::uint64_t p = offset + k;
                std::uint64_t from = p;
                std::uint64_t runEnd = offset + into.size();
                if (p < half) {
                    from = p + half;
                    runEnd = std::min(runEnd, half);
                } else if (p < 2 * half) {
                    from = p - half;
                    runEnd = std::min(runEnd, 2 * half);
                }
                base_.readAt(from, into.subspan(k, static_cast<std::size_t>(runEnd - p)));
                k += static_cast<std::size_t>(runEnd - p);
            }
            return;
        }
        if (step_ == Step::Deint2) {
            readDeint2(offset, into, half);
            return;
        }
        // Steps within 4-byte groups: read whole groups, step them, keep the part asked for.
        const std::uint64_t begin = offset & ~std::uint64_t{3};
        // Capped at the size so that a last group of fewer than 4 bytes does not read past the
        // base.
        const std::uint64_t end = std::min(size, (offset + into.size() + 3) & ~std::uint64_t{3});
        std::vector<std::uint8_t> groups(static_cast<std::size_t>(end - begin));
        base_.readAt(begin, groups);
        guess::applyLocal(step_, groups);
        std::memcpy(into.data(), groups.data() + (offset - begin), into.size());
    }

  private:
    // Forward: out[2i] = in[i], out[2i + 1] = in[half + i]; undo: the other way; a last odd
    // byte stays. The base is read in whole runs (a read per byte made a search of the views
    // of a 16 MiB ROM take seconds), then dealt.
    void readDeint2(std::uint64_t offset, std::span<std::uint8_t> into, std::uint64_t half) const {
        const std::uint64_t end = offset + into.size();
        // Positions below 2 * half take part in the interleaving; for an odd size the one after
        // them is copied as it is.
        const std::uint64_t paired = std::min(end, 2 * half);
        std::vector<std::uint8_t> run;
        // Bytes [from, to) of the result taken from every other byte of the base from `at`.
        const auto everyOther = [&](std::uint64_t from, std::uint64_t to, std::uint64_t at) {
            // Besides saving a read, this keeps the length below from wrapping when the range is
            // empty, as happens when a request lies wholly in one half.
            if (from >= to) {
                return;
            }
            // n bytes taken two apart span 2n - 1 bytes, so 3 results need a run of 5. One byte
            // more could go past the end of the base when the last odd position is wanted.
            run.resize(static_cast<std::size_t>(2 * (to - from) - 1));
            base_.readAt(at, run);
            for (std::uint64_t p = from; p < to; ++p) {
                into[static_cast<std::size_t>(p - offset)] =
                    run[static_cast<std::size_t>(2 * (p - from))];
            }
        };
        if (offset < paired) {
            if (undo_) {
                // The first half of the result collects the base's even positions and the second
                // half its odd ones. A request may touch either or both, and each call is limited
                // to its own half. Result position half + 3 comes from base position 7.
                everyOther(offset, std::min(paired, half), 2 * offset);
                const std::uint64_t high = std::max(offset, half);
                everyOther(high, paired, 2 * (high - half) + 1);
            } else {
                // The even bytes from the first half, the odd ones from the second.
                const std::uint64_t first = offset / 2;
                // Rounded up so that a request ending on an even position still includes its pair.
                // For positions 3 to 5, first is 1 and last is 3: position 3 is high[0], 4 is
                // low[1] and 5 is high[1]. Since paired is at most 2 * half, last stays within
                // half and both reads stay within their halves.
                const std::uint64_t last = (paired + 1) / 2;
                std::vector<std::uint8_t> low(static_cast<std::size_t>(last - first));
                std::vector<std::uint8_t> high(low.size());
                base_.readAt(first, low);
                base_.readAt(half + first, high);
                for (std::uint64_t p = offset; p < paired; ++p) {
                    into[static_cast<std::size_t>(p - offset)] =
                        (p % 2 == 0 ? low : high)[static_cast<std::size_t>(p / 2 - first)];
                }
            }
        }
        if (end > paired) {
            // The request may begin before the odd byte or on it, so the copy starts at whichever
            // comes later.
            const std::uint64_t from = std::max(offset, paired);
            base_.readAt(from, into.subspan(static_cast<std::size_t>(from - offset)));
        }
    }

    const ByteReader& base_;
    Step step_;
    bool undo_;
};

// A chain of readers, each over the one before, owned together.
class ChainReader final : public ByteReader {
  public:
    explicit ChainReader(const ByteReader& base) : top_(&base) {}
    // Arguments are evaluated before top_ moves, so passing chain->top() hands the new reader the
    // one it should sit on.
    template <typename R, typename... Args> void add(Args&&... args) {
        auto next = std::make_unique<R>(std::forward<Args>(args)...);
        top_ = next.get();
        owned_.push_back(std::move(next));
    }
    const ByteReader& top() const { return *top_; }
    std::uint64_t size() const override { return top_->size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        top_->readAt(offset, into);
    }

  private:
    const ByteReader* top_;
    std::vector<std::unique_ptr<ByteReader>> owned_;
};

std::vector<std::uint8_t> addedHeader(const View& view, std::uint64_t romSize) {
    std::vector<std::uint8_t> header(kSmcHeaderBytes, 0);
    if (view.header == HeaderChange::AddSmc) {
        // Whole 8 KiB units, rounded down, stored low byte first in 16 bits. A 4 MiB ROM has 512
        // units, giving header[0] = 0 and header[1] = 2. AddZeros skips this and keeps the header
        // blank.
        const std::uint64_t units = romSize / kSmcUnitBytes;
        header[0] = static_cast<std::uint8_t>(units);
        header[1] = static_cast<std::uint8_t>(units >> 8);
    }
    return header;
}

} // namespace

std::string viewId(const View& view) {
    std::string id;
    // Puts a plus sign before every part but the first. The parts follow the order in which
    // openView applies them, and an empty id at the end means no change at all.
    const auto join = [&](const std::string& part) { id += (id.empty() ? "" : "+") + part; };
    switch (view.header) {
    case HeaderChange::Strip:
        join("strip-header" + std::to_string(view.headerBytes));
        break;
    case HeaderChange::AddZeros:
        join("add-header512");
        break;
    case HeaderChange::AddSmc:
        join("add-smc-header");
        break;
    case HeaderChange::None:
        break;
    }
    if (view.step != Step::Id) {
        join(std::string(guess::stepId(view.step)));
    }
    switch (view.size) {
    case SizeChange::FirstHalf:
        join("first-half");
        break;
    case SizeChange::PadFF:
        join("pad-ff");
        break;
    case SizeChange::Pad00:
        join("pad-00");
        break;
    case SizeChange::Cut:
        join("cut");
        break;
    case SizeChange::None:
        break;
    }
    return id.empty() ? "as-is" : id;
}

std::string viewText(const View& view, std::span<const std::uint8_t> head) {
    std::vector<std::string> parts;
    switch (view.header) {
    case HeaderChange::Strip:
        parts.push_back("without the " + std::to_string(view.headerBytes) + "-byte header");
        break;
    case HeaderChange::AddZeros:
        parts.push_back("with a 512-byte header of zeros");
        break;
    case HeaderChange::AddSmc:
        parts.push_back("with an SMC header");
        break;
    case HeaderChange::None:
        break;
    }
    if (view.step != Step::Id) {
        std::string text(guess::stepId(view.step));
        // `head` is compared as given, not as it looks after the header change. The target order
        // is named only when these bytes are a known N64 start and the step leads to one of the
        // other two orders; Deint2 and Halfswap get their plain id.
        const N64Order order = n64Order(head);
        if (order != N64Order::Unknown) {
            const bool toZ64 = (order == N64Order::V64 && view.step == Step::Swap16) ||
                               (order == N64Order::N64 && view.step == Step::Rev32);
            const bool toV64 = (order == N64Order::Z64 && view.step == Step::Swap16) ||
                               (order == N64Order::N64 && view.step == Step::Wswap32);
            const bool toN64 = (order == N64Order::Z64 && view.step == Step::Rev32) ||
                               (order == N64Order::V64 && view.step == Step::Wswap32);
            text += toZ64 ? " (z64 order)" : toV64 ? " (v64 order)" : toN64 ? " (n64 order)" : "";
        }
        parts.push_back(text);
    }
    switch (view.size) {
    case SizeChange::FirstHalf:
        parts.push_back("the first half");
        break;
    case SizeChange::PadFF:
        parts.push_back("padded with FF to " + std::to_string(view.sizeTo) + " bytes");
        break;
    case SizeChange::Pad00:
        parts.push_back("padded with 00 to " + std::to_string(view.sizeTo) + " bytes");
        break;
    case SizeChange::Cut:
        parts.push_back("cut to " + std::to_string(view.sizeTo) + " bytes");
        break;
    case SizeChange::None:
        break;
    }
    if (parts.empty()) {
        return "as is";
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : " + ") + part;
    }
    return text;
}

std::vector<View> repairViews(std::uint64_t romSize, std::uint64_t wanted,
                              std::span<const std::uint8_t> head) {
    std::vector<View> views;
    // Keeps a view only if its resulting size is the wanted one and it is not listed yet.
    // Byte-order steps do not enter the sum because they leave the size alone. Insertion order is
    // search order, so moving the calls below changes which view wins when several would match.
    const auto offer = [&](const View& view) {
        std::uint64_t size = sizeAfterHeader(view, romSize);
        if (view.size == SizeChange::FirstHalf) {
            size /= 2;
        } else if (view.size != SizeChange::None) {
            size = view.sizeTo;
        }
        if (size == wanted && std::find(views.begin(), views.end(), view) == views.end()) {
            views.push_back(view);
        }
    };
    offer(View{});
    std::vector<View> headers;
    for (const std::uint64_t bytes : kHeaderSizes) {
        // Strictly longer, so stripping leaves at least one byte.
        if (romSize > bytes) {
            headers.push_back({HeaderChange::Strip, bytes});
        }
    }
    headers.push_back({HeaderChange::AddZeros, kSmcHeaderBytes});
    headers.push_back({HeaderChange::AddSmc, kSmcHeaderBytes});
    for (const View& header : headers) {
        offer(header);
    }
    const std::vector<Step> steps = orderSteps(head);
    for (const Step step : steps) {
        offer(View{HeaderChange::None, 0, step});
    }
    // An odd size has no exact half. For a 2 MiB ROM and 1 MiB wanted, this view comes before the
    // cut to the same size, and both are listed because they differ as views.
    if (romSize % 2 == 0) {
        offer(View{HeaderChange::None, 0, Step::Id, SizeChange::FirstHalf});
    }
    // Padding and cutting take the wanted size as their target, so they pass the size check
    // whenever they are offered. They are combined with neither headers nor steps, and openInverse
    // relies on that when it works from rom.size().
    if (romSize < wanted) {
        offer(View{HeaderChange::None, 0, Step::Id, SizeChange::PadFF, wanted});
        offer(View{HeaderChange::None, 0, Step::Id, SizeChange::Pad00, wanted});
    } else if (romSize > wanted) {
        offer(View{HeaderChange::None, 0, Step::Id, SizeChange::Cut, wanted});
    }
    // Header and step together come last. `header` is a copy, so setting its step leaves the list
    // as it was.
    for (View header : headers) {
        for (const Step step : steps) {
            header.step = step;
            offer(header);
        }
    }
    return views;
}

// The view must suit this ROM's size, as those from repairViews do: Strip and Cut subtract or
// slice without checking.
std::unique_ptr<ByteReader> openView(const ByteReader& rom, const View& view) {
    auto chain = std::make_unique<ChainReader>(rom);
    switch (view.header) {
    case HeaderChange::Strip:
        chain->add<SliceReader>(chain->top(), view.headerBytes, rom.size() - view.headerBytes);
        break;
    case HeaderChange::AddZeros:
    case HeaderChange::AddSmc:
        chain->add<JoinReader>(addedHeader(view, rom.size()), &chain->top(),
                               rom.size() + kSmcHeaderBytes, 0);
        break;
    case HeaderChange::None:
        break;
    }
    if (view.step != Step::Id) {
        chain->add<StepReader>(chain->top(), view.step, false);
    }
    switch (view.size) {
    case SizeChange::FirstHalf:
        chain->add<SliceReader>(chain->top(), 0, chain->top().size() / 2);
        break;
    case SizeChange::PadFF:
    case SizeChange::Pad00:
        // An empty head puts the base at offset 0, and the reader fills from the base's end up to
        // sizeTo.
        chain->add<JoinReader>(std::vector<std::uint8_t>{}, &chain->top(), view.sizeTo,
                               view.size == SizeChange::PadFF ? 0xFF : 0x00);
        break;
    case SizeChange::Cut:
        chain->add<SliceReader>(chain->top(), 0, view.sizeTo);
        break;
    case SizeChange::None:
        break;
    }
    return chain;
}

// The result may differ in length from the view, since a patch can grow or shrink it, so sizes
// here come from the result where possible.
std::unique_ptr<ByteReader> openInverse(const ByteReader& result, const ByteReader& rom,
                                        const View& view) {
    auto chain = std::make_unique<ChainReader>(result);
    switch (view.size) {
    case SizeChange::FirstHalf:
        chain->add<ConcatReader>(result, result); // the overdump again
        break;
    case SizeChange::PadFF:
    case SizeChange::Pad00: {
        // Removes as many bytes as the view added, counted from the end of the result. A 1000-byte
        // ROM padded to 1024 has 24 bytes of padding, so a result of 1100 bytes keeps 1076. A
        // result no longer than the padding becomes empty.
        const std::uint64_t padding = view.sizeTo - rom.size();
        const std::uint64_t keep = result.size() > padding ? result.size() - padding : 0;
        chain->add<SliceReader>(result, 0, keep);
        break;
    }
    case SizeChange::Cut:
        // The slice of the ROM's tail must be added first, because the concatenation refers to it
        // as the chain's top.
        chain->add<SliceReader>(rom, view.sizeTo, rom.size() - view.sizeTo);
        chain->add<ConcatReader>(result, chain->top());
        break;
    case SizeChange::None:
        break;
    }
    if (view.step != Step::Id) {
        chain->add<StepReader>(chain->top(), view.step, true);
    }
    switch (view.header) {
    case HeaderChange::Strip: {
        // The header is copied out of the ROM now and owned by the reader; the body is still read
        // on demand.
        std::vector<std::uint8_t> header(static_cast<std::size_t>(view.headerBytes));
        rom.readAt(0, header);
        const ByteReader& body = chain->top();
        chain->add<JoinReader>(std::move(header), &body, view.headerBytes + body.size(), 0);
        break;
    }
    case HeaderChange::AddZeros:
    case HeaderChange::AddSmc: {
        const ByteReader& body = chain->top();
        // Drops the first 512 bytes: a body of 1049088 bytes keeps 1048576, starting at 512. A
        // body of 512 bytes or fewer gives an empty slice at its end instead of a wrapped size.
        const std::uint64_t keep =
            body.size() > kSmcHeaderBytes ? body.size() - kSmcHeaderBytes : 0;
        chain->add<SliceReader>(body, body.size() - keep, keep);
        break;
    }
    case HeaderChange::None:
        break;
    }
    return chain;
}

ViewSearch searchViews(const ByteReader& rom, std::optional<std::uint64_t> wantedSize,
                       std::uint32_t wantedCrc, bool repair) {
    std::array<std::uint8_t, 4> head{};
    // A ROM shorter than 4 bytes gives a shorter span, which n64Order reports as Unknown.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(rom.size(), 4));
    rom.readAt(0, std::span(head).first(have));
    const auto shown = std::span<const std::uint8_t>(head).first(have);
    std::vector<View> views{View{}}; // as is is always tried and reported, whatever its size
    if (repair) {
        std::vector<std::uint64_t> sizes;
        if (wantedSize) {
            sizes.push_back(*wantedSize);
        } else {
            // The ROM's own size comes first, which puts the pure byte-order views ahead of those
            // that change the size.
            sizes.push_back(rom.size());
            for (const std::uint64_t bytes : kHeaderSizes) {
                if (rom.size() > bytes) {
                    sizes.push_back(rom.size() - bytes);
                }
            }
            sizes.push_back(rom.size() + kSmcHeaderBytes);
            sizes.push_back(rom.size() / 2);
        }
        for (const std::uint64_t size : sizes) {
            for (const View& view : repairViews(rom.size(), size, shown)) {
                // Different sizes can yield the same view: for a 1024-byte ROM, 1024 - 512 and
                // 1024 / 2 are both 512.
                if (std::find(views.begin(), views.end(), view) == views.end()) {
                    views.push_back(view);
                }
            }
        }
    }
    ViewSearch search;
    for (const View& view : views) {
        const auto reader = openView(rom, view);
        // Each view tried is read through once in full, so the time grows with the number of
        // candidates. The view is recorded before the test, so `tried` ends with the match when
        // there is one.
        ViewTried tried{view, reader->size(), crc32Of(*reader, 0, reader->size())};
        search.tried.push_back(tried);
        // The size is checked again because the as-is view skipped the size filter.
        if ((!wantedSize || tried.size == *wantedSize) && tried.crc32 == wantedCrc) {
            search.match = view;
            break;
        }
    }
    return search;
}

} // namespace morvane::ops::patch
