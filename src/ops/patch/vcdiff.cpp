/*
 * Decodes VCDIFF patches, with xdelta3's extensions, window by window. Each window names an
 * optional segment of the source or of the earlier result and carries three sections: data,
 * instructions and addresses. These are unpacked where needed, and each opcode is looked up in the
 * code table to give ADD, RUN and COPY steps that build the window in memory. A window is put out
 * only after its length, leftovers and checksum have been checked. Secondary decoders keep state
 * between windows, so sections must be met in patch order. A separate walk over the window headers
 * finds how far back into the result the patch reads.
 */
#include "ops/checksums/plain_sums.h"
#include "ops/patch/djw.h"
#include "ops/patch/fgk.h"
#include "ops/patch/formats.h"
#include "ops/patch/patch_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#ifdef MORVANE_HAVE_LZMA
#include <lzma.h>
#endif

namespace morvane::ops::patch {

namespace {

// The magic and version bytes; the header indicator comes right after them.
constexpr std::uint64_t kHeaderBytes = 4;
constexpr std::uint8_t kDecompress = 0x01; // Hdr_Indicator: a secondary compressor's ID follows
constexpr std::uint8_t kCodeTable = 0x02;  // an application-defined code table follows
constexpr std::uint8_t kAppHeader = 0x04;  // xdelta3: an application header follows
constexpr std::uint8_t kSource = 0x01;     // Win_Indicator: the segment is of the source
constexpr std::uint8_t kTarget = 0x02;     // of the target written so far
constexpr std::uint8_t kAdler = 0x04;      // xdelta3: the window's Adler-32 follows
// The cache sizes fix the address modes: 0 and 1 are direct, 2 to 5 use the near cache and 6 to 8
// the same cache, nine in all, as the default code table assumes.
constexpr std::size_t kNearSize = 4;
constexpr std::size_t kSameSize = 3;
constexpr std::uint64_t kMaxAppHeaderBytes = 4096;
// xdelta3 tries its secondary compressor on sections this long and longer.
constexpr std::size_t kSecondaryMinBytes = 10;

enum Op : std::uint8_t { Noop = 0, Add = 1, Run = 2, Copy = 3 };

// One instruction of an opcode. A size of 0 means that the real size follows as an integer in the
// instructions section; mode matters for COPY alone.
struct Half {
    Op op = Noop;
    std::uint8_t size = 0;
    std::uint8_t mode = 0;
};
// An opcode stands for one or two instructions; a single one leaves the second half a Noop, which
// execution passes over.
struct Code {
    Half first;
    Half second;
};

// The default code table of RFC 3284, section 5.6.
std::array<Code, 256> defaultCodeTable() {
    std::array<Code, 256> table{};
    // The order of these loops is the opcode numbering, so it must not change: RUN is 0, ADD 1 to
    // 18, COPY 19 to 162, ADD with COPY 163 to 246, and COPY with ADD 247 to 255.
    std::size_t k = 0;
    table[k++] = {{Run, 0, 0}, {}};
    for (std::uint8_t size = 0; size <= 17; ++size) {
        table[k++] = {{Add, size, 0}, {}};
    }
    // Each mode takes 16 opcodes, the explicit-size form first. COPY of size 5 in mode 2 is 19 + 2
    // * 16 + 2 = 53.
    for (std::uint8_t mode = 0; mode < 9; ++mode) {
        table[k++] = {{Copy, 0, mode}, {}};
        for (std::uint8_t size = 4; size <= 18; ++size) {
            table[k++] = {{Copy, size, mode}, {}};
        }
    }
    // Twelve opcodes for each mode: ADD 2 with COPY 5 in mode 1 is 163 + 12 + 3 + 1 = 179.
    for (std::uint8_t mode = 0; mode < 6; ++mode) {
        for (std::uint8_t add = 1; add <= 4; ++add) {
            for (std::uint8_t copy = 4; copy <= 6; ++copy) {
                table[k++] = {{Add, add, 0}, {Copy, copy, mode}};
            }
        }
    }
    // The same-cache modes pair with a COPY of 4 only, so each takes four opcodes and not twelve.
    for (std::uint8_t mode = 6; mode < 9; ++mode) {
        for (std::uint8_t add = 1; add <= 4; ++add) {
            table[k++] = {{Add, add, 0}, {Copy, 4, mode}};
        }
    }
    for (std::uint8_t mode = 0; mode < 9; ++mode) {
        table[k++] = {{Copy, 4, mode}, {Add, 1, 0}};
    }
    return table;
}

const std::array<Code, 256>& codeTable() {
    // Built on the first call and shared from then on; the language makes that initialization
    // happen once even with several threads.
    static const std::array<Code, 256> table = defaultCodeTable();
    return table;
}

// A section held in memory, read front to back.
class Section {
  public:
    // Takes ownership of the bytes. patchAt is where errors are reported, so a fault inside a
    // decompressed section still points to a place in the patch.
    Section(std::vector<std::uint8_t> bytes, std::uint64_t patchAt, const char* name)
        : bytes_(std::move(bytes)), patchAt_(patchAt), name_(name) {}
    bool atEnd() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() {
        need(1);
        return bytes_[at_++];
    }
    // The span borrows from this section's storage and must be used while the section lives.
    std::span<const std::uint8_t> take(std::uint64_t count) {
        need(count);
        const auto part = std::span(bytes_).subspan(at_, static_cast<std::size_t>(count));
        at_ += static_cast<std::size_t>(count);
        return part;
    }
    std::span<const std::uint8_t> rest() const { return std::span(bytes_).subspan(at_); }
    const char* name() const { return name_; }
    // Seven bits per byte, highest group first, the top bit saying that more follow: 81 00 gives 1
    // * 128 + 0 = 128.
    std::uint64_t integer() {
        std::uint64_t value = 0;
        for (int k = 0; k < 10; ++k) {
            const std::uint8_t x = byte();
            // Shifting left by 7 loses nothing only while the top seven bits are clear, that is,
            // while value is below 2^57. Otherwise the loop is left for the error below.
            if (value >> 57 != 0) {
                break;
            }
            value = value << 7 | (x & 0x7Fu);
            if (!(x & 0x80)) {
                return value;
            }
        }
        throw PatchError(PatchError::Fault::Malformed, patchAt_,
                         std::string("an integer longer than 64 bits in the ") + name_ +
                             " section");
    }

  private:
    void need(std::uint64_t count) const {
        // at_ never exceeds the size, so the subtraction cannot wrap, whereas at_ + count could
        // for a huge count from the patch.
        if (count > bytes_.size() - at_) {
            throw PatchError(PatchError::Fault::Malformed, patchAt_,
                             std::string("the ") + name_ + " section ends early");
        }
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::uint64_t patchAt_;
    const char* name_;
};

// xdelta3's compressed sections. LZMA: one stream per section kind for the whole file, each
// section flushed but the stream never ended, so the decoders live from window to window; FGK:
// one adaptive coder per section kind, which lives as long and sees the stored sections too;
// DJW: each section stands alone.
class SecondaryDecoders {
  public:
    SecondaryDecoders() = default;
    ~SecondaryDecoders() {
#ifdef MORVANE_HAVE_LZMA
        for (auto& stream : streams_) {
            // The stream's index is recovered from its address, and only streams that were started
            // are ended.
            if (started_[&stream - streams_.data()]) {
                lzma_end(&stream);
            }
        }
#endif
    }
    // A copied lzma_stream would share its internal state with the first, and both destructors
    // would free it.
    SecondaryDecoders(const SecondaryDecoders&) = delete;
    SecondaryDecoders& operator=(const SecondaryDecoders&) = delete;

    // kind is 0 for data, 1 for instructions and 2 for addresses, and picks the decoder whose
    // state carries over. An id that is neither DJW nor FGK goes to LZMA, so the caller must rule
    // out None beforehand.
    std::vector<std::uint8_t> decode(Secondary id, std::size_t kind,
                                     std::span<const std::uint8_t> packed, std::uint64_t size,
                                     std::uint64_t patchAt, const char* name) {
        if (id == Secondary::Djw) {
            return decodeDjw(packed, size, patchAt, name);
        }
        if (id == Secondary::Fgk) {
            return fgk(kind).decode(packed, size, patchAt, name);
        }
        return decodeLzma(kind, packed, size, patchAt);
    }

    // Runs stored bytes through the kind's FGK decoder for the sake of its adaptive state; the
    // window itself uses the bytes as they are.
    void passStored(std::size_t kind, std::span<const std::uint8_t> stored, std::uint64_t patchAt,
                    const char* name) {
        fgk(kind).pass(stored, patchAt, name);
    }

  private:
    FgkDecoder& fgk(std::size_t kind) {
        // Created on first use, whether by a coded or by a stored section, and then kept for all
        // later windows.
        if (!fgk_[kind]) {
            fgk_[kind] = std::make_unique<FgkDecoder>();
        }
        return *fgk_[kind];
    }

    std::vector<std::uint8_t> decodeLzma(std::size_t kind, std::span<const std::uint8_t> packed,
                                         std::uint64_t size, std::uint64_t patchAt) {
#ifdef MORVANE_HAVE_LZMA
        lzma_stream& stream = streams_[kind];
        // The stream is set up only for the first section of its kind. Later sections continue it,
        // since starting again would lose the dictionary and expect a new stream header.
        if (!started_[kind]) {
            stream = LZMA_STREAM_INIT;
            if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) {
                throw PatchError(PatchError::Fault::Unsupported, patchAt,
                                 "the LZMA decoder could not start");
            }
            // Set only after a successful start, so the destructor and later calls can rely on it.
            started_[kind] = true;
        }
        // The size is the patch's claim; applyVcdiff bounds it before calling, which limits this
        // allocation.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
        stream.next_in = packed.data();
        stream.avail_in = packed.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        while (stream.avail_out > 0) {
            const lzma_ret ret = lzma_code(&stream, LZMA_RUN);
            if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
                throw PatchError(PatchError::Fault::Malformed, patchAt,
                                 "an LZMA section does not decode (damaged patch)");
            }
            // With no input left another call could make no progress. Stopping here reports a
            // short section as such and not as a decoder error.
            if (stream.avail_in == 0 && stream.avail_out > 0) {
                throw PatchError(PatchError::Fault::Malformed, patchAt,
                                 "an LZMA section decodes to fewer bytes than it says");
            }
            // The stream may end before the output is full; the check after the loop turns that
            // into an error.
            if (ret == LZMA_STREAM_END) {
                break;
            }
        }
        if (stream.avail_out > 0) {
            throw PatchError(PatchError::Fault::Malformed, patchAt,
                             "an LZMA section decodes to fewer bytes than it says");
        }
        return out;
#else
        (void)kind;
        (void)packed;
        (void)size;
        throw PatchError(
            PatchError::Fault::Unsupported, patchAt,
            "the patch's sections are LZMA-compressed, which this build does not read");
#endif
    }

#ifdef MORVANE_HAVE_LZMA
    std::array<lzma_stream, 3> streams_{};
#endif
    // One entry per section kind, with the same index as the streams.
    std::array<bool, 3> started_{};
    std::array<std::unique_ptr<FgkDecoder>, 3> fgk_;
};

} // namespace

PatchFacts readVcdiffFacts(const ByteReader& patch, Format format) {
    PatchFacts facts;
    facts.format = format;
    PatchCursor cursor(patch, kHeaderBytes, patch.size());
    const std::uint64_t indicatorAt = cursor.offset();
    const std::uint8_t indicator = cursor.byte("the header");
    // An unknown bit could mean further header fields of unknown length, and everything after them
    // would be misread.
    if (indicator & ~(kDecompress | kCodeTable | kAppHeader)) {
        throw PatchError(PatchError::Fault::Malformed, indicatorAt,
                         "unknown header indicator bits " + hexOffset(indicator));
    }
    if (indicator & kDecompress) {
        const std::uint64_t at = cursor.offset();
        const std::uint8_t id = cursor.byte("the header");
        // Only these values may reach the cast below, as decode relies on the id being a known
        // one.
        if (id != 1 && id != 2 && id != 16) {
            throw PatchError(PatchError::Fault::Unsupported, at,
                             "secondary compressor " + std::to_string(id) +
                                 " is unknown (1 DJW, 2 LZMA, 16 FGK)");
        }
        facts.secondary = static_cast<Secondary>(id);
    }
    // Refused before the application header is read, because the table's data would lie in front
    // of it.
    if (indicator & kCodeTable) {
        throw PatchError(PatchError::Fault::Unsupported, indicatorAt,
                         "an application-defined code table is not supported");
    }
    if (indicator & kAppHeader) {
        const std::uint64_t length = cursor.vcdiffInteger("the application header");
        // Tested against what is left before any text is allocated, so a false length gives a
        // truncation error.
        if (length > cursor.left()) {
            cursor.truncated(cursor.offset(), "the application header");
        }
        std::string text(static_cast<std::size_t>(std::min(length, kMaxAppHeaderBytes)), '\0');
        cursor.bytes(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()),
                     "the application header");
        // Skips whatever exceeds the kept part, so the cursor lands on the first window: of 10000
        // bytes, 4096 are kept and 5904 skipped.
        cursor.skip(length - text.size(), "the application header");
        facts.appHeader = text;
    }
    facts.bodyBegin = cursor.offset();
    facts.bodyEnd = patch.size();
    return facts;
}

ApplyResult applyVcdiff(const PatchFacts& facts, const ByteReader& patch, const ByteReader& source,
                        ByteOut* sink, const ApplyOptions& options) {
    const auto& table = codeTable();
    BlockCache input(source);
    OutStream out(sink, options.historyBytes, options.far, options.compare);
    // Lives outside the window loop because the LZMA and FGK states must carry over from one
    // window to the next.
    SecondaryDecoders decoders;
    ApplyResult result;
    // Holds until a window without a checksum clears it, so at the end it says whether every
    // window was covered.
    result.adler32 = true;
    PatchCursor cursor(patch, facts.bodyBegin, facts.bodyEnd);
    std::vector<std::uint8_t> window;
    std::vector<std::uint8_t> segment; // a VCD_TARGET segment, read back from the result
    while (!cursor.atEnd()) {
        const std::uint64_t windowAt = cursor.offset();
        const std::uint8_t indicator = cursor.byte("a window");
        // Rejects unknown bits, and also both segment bits at once, since a window has at most one
        // segment.
        if (indicator & ~(kSource | kTarget | kAdler) ||
            (indicator & (kSource | kTarget)) == (kSource | kTarget)) {
            throw PatchError(PatchError::Fault::Malformed, windowAt,
                             "window " + std::to_string(result.windows + 1) +
                                 ": unknown window indicator " + hexOffset(indicator));
        }
        // Without a segment both stay 0, and COPY addresses then refer to the window alone.
        std::uint64_t segmentLength = 0;
        std::uint64_t segmentPosition = 0;
        if (indicator & (kSource | kTarget)) {
            segmentLength = cursor.vcdiffInteger("a window");
            segmentPosition = cursor.vcdiffInteger("a window");
        }
        const std::uint64_t deltaLength = cursor.vcdiffInteger("a window");
        // The delta's length counts from just after the length field itself, so the offset is
        // taken here.
        const std::uint64_t deltaAt = cursor.offset();
        const std::uint64_t targetLength = cursor.vcdiffInteger("a window");
        const std::uint8_t deltaIndicator = cursor.byte("a window");
        const std::uint64_t dataLength = cursor.vcdiffInteger("a window");
        const std::uint64_t instLength = cursor.vcdiffInteger("a window");
        const std::uint64_t addrLength = cursor.vcdiffInteger("a window");
        std::optional<std::uint32_t> adler;
        if (indicator & kAdler) {
            adler = static_cast<std::uint32_t>(cursor.bigEndian(4, "a window's checksum"));
        } else {
            result.adler32 = false;
        }
        const std::uint64_t sectionsAt = cursor.offset();
        // The delta covers its own header fields as well as the sections. With 6 bytes of fields,
        // a 4-byte Adler-32 and sections of 20, 5 and 3, it must be 38.
        if (sectionsAt - deltaAt + dataLength + instLength + addrLength != deltaLength) {
            throw PatchError(PatchError::Fault::Malformed, windowAt,
                             "window " + std::to_string(result.windows + 1) +
                                 ": the section lengths do not add up to the delta's length");
        }
        // Checked before the window's memory is reserved, since the length comes from the patch.
        if (targetLength > options.maxWindowBytes) {
            throw PatchError(PatchError::Fault::TooLarge, windowAt,
                             "window " + std::to_string(result.windows + 1) + " is " +
                                 bytesText(targetLength) + ", more than the " +
                                 bytesText(options.maxWindowBytes) + " allowed");
        }
        // Where this window begins in the result; a target segment has to lie wholly before it.
        const std::uint64_t here0 = out.written();
        if (indicator & kSource) {
            // Compared in two steps so that position plus length is not summed in the test, where
            // it could wrap and seem to fit.
            if (segmentPosition > source.size() ||
                segmentLength > source.size() - segmentPosition) {
                throw PatchError(PatchError::Fault::SourceMismatch, windowAt,
                                 bytesText(source.size()) + "; window " +
                                     std::to_string(result.windows + 1) +
                                     " reads the source up to " +
                                     hexOffset(segmentPosition + segmentLength - 1));
            }
        } else if (indicator & kTarget) {
            // The size limit applies here because a target segment is loaded whole, while a source
            // segment is read piecemeal through the cache.
            if (segmentPosition > here0 || segmentLength > here0 - segmentPosition ||
                segmentLength > options.maxWindowBytes) {
                throw PatchError(PatchError::Fault::OutOfBounds, windowAt,
                                 "window " + std::to_string(result.windows + 1) +
                                     " reads the target beyond what was written");
            }
            segment.resize(static_cast<std::size_t>(segmentLength));
            out.readBack(segmentPosition, segment);
        }
        // The three sections, each decompressed where its Delta_Indicator bit says so.
        const char* names[3] = {"data", "instructions", "addresses"};
        // The order is that of the sections in the patch, and also that of the Delta_Indicator
        // bits and the decoders' slots.
        const std::uint64_t lengths[3] = {dataLength, instLength, addrLength};
        std::vector<Section> sections;
        for (std::size_t kind = 0; kind < 3; ++kind) {
            const std::uint64_t at = cursor.offset();
            if (lengths[kind] > cursor.left()) {
                cursor.truncated(at, "a window's sections");
            }
            std::vector<std::uint8_t> raw(static_cast<std::size_t>(lengths[kind]));
            cursor.bytes(raw, "a window's sections");
            // This has to come while raw still holds the stored bytes, and before the next section
            // of this kind is decoded.
            if (!(deltaIndicator & (1u << kind)) && facts.secondary == Secondary::Fgk &&
                raw.size() >= kSecondaryMinBytes) {
                // Coded by xdelta3 and then stored, as the coding saved too little: its FGK
                // coder saw it all the same. (xdelta3's own decoder misses this, and cannot read
                // back such patches.)
                decoders.passStored(kind, raw, at, names[kind]);
            }
            if (deltaIndicator & (1u << kind)) {
                if (facts.secondary == Secondary::None) {
                    throw PatchError(PatchError::Fault::Malformed, windowAt,
                                     "window " + std::to_string(result.windows + 1) +
                                         ": a compressed section, but the header names no "
                                         "secondary compressor");
                }
                // A compressed section opens with its unpacked size as an integer. Wrapping it in
                // a Section reads that integer and leaves the coded bytes as rest().
                Section packed(std::move(raw), at, names[kind]);
                const std::uint64_t size = packed.integer();
                // The decoded size is only a claim, so it is capped before a decoder acts on it.
                if (size > options.maxWindowBytes * 4) {
                    throw PatchError(PatchError::Fault::Malformed, at,
                                     std::string("the ") + names[kind] +
                                         " section claims an impossible size");
                }
                // Where the coded bytes begin: a 100-byte section at 5000 with a 2-byte size
                // leaves 98, so they start at 5000 + 2 = 5002.
                const std::uint64_t packedAt = at + (lengths[kind] - packed.rest().size());
                // packed owns the coded bytes now, so raw can take the result while the decoder's
                // input stays valid.
                raw = decoders.decode(facts.secondary, kind, packed.rest(), size, packedAt,
                                      names[kind]);
            }
            sections.emplace_back(std::move(raw), at, names[kind]);
        }
        // These references are taken after the last emplace_back; taken earlier, they could dangle
        // when the vector grows.
        Section& data = sections[0];
        Section& inst = sections[1];
        Section& addr = sections[2];
        window.clear();
        window.reserve(static_cast<std::size_t>(targetLength));
        // Both address caches start from zero in every window, so no window's addresses depend on
        // the COPYs of another.
        std::array<std::uint64_t, kNearSize> near{};
        std::array<std::uint64_t, kSameSize * 256> same{};
        std::size_t nextNear = 0;
        const auto fault = [&](const std::string& text) {
            return PatchError(PatchError::Fault::OutOfBounds, sectionsAt,
                              "window " + std::to_string(result.windows + 1) + ": " + text);
        };
        const auto execute = [&](const Half& half) {
            if (half.op == Noop) {
                return;
            }
            // A zero in the table means that the size is in the instructions section, and it must
            // be read before any address or data.
            const std::uint64_t size = half.size ? half.size : inst.integer();
            // The window never exceeds targetLength, as this test precedes each growth, so the
            // subtraction cannot wrap.
            if (size > targetLength - window.size()) {
                throw fault("an instruction writes past the window's " + bytesText(targetLength));
            }
            ++result.actions;
            if (half.op == Add) {
                const auto bytes = data.take(size);
                window.insert(window.end(), bytes.begin(), bytes.end());
            } else if (half.op == Run) {
                // A RUN takes one data byte, however long it is.
                window.insert(window.end(), static_cast<std::size_t>(size), data.byte());
            } else {
                // Addresses count through the segment first and then the window. With a segment of
                // 1000 and 50 bytes made, here is 1050, and address 1020 means byte 20 of the
                // window.
                const std::uint64_t here = segmentLength + window.size();
                std::uint64_t address = 0;
                if (half.mode == 0) {
                    address = addr.integer();
                } else if (half.mode == 1) {
                    // A distance back from here: 30 at 1050 gives 1020. A distance greater than
                    // here wraps to a value above it, which the check below rejects.
                    address = here - addr.integer();
                } else if (half.mode < 2 + kNearSize) {
                    address = near[half.mode - 2] + addr.integer();
                } else {
                    // The same cache takes a single byte and not an integer. Address 1300 sits in
                    // slot 1300 % 768 = 532, which is mode 8 with byte 20.
                    address = same[(half.mode - 2 - kNearSize) * 256 + addr.byte()];
                }
                // A COPY must start at a byte that exists already; it may run on into bytes it
                // makes itself.
                if (address >= here) {
                    throw fault("a COPY from " + hexOffset(address) + " reads ahead of " +
                                hexOffset(here));
                }
                // Every valid COPY updates both caches, whatever its mode and even with a size of
                // 0, which is why this precedes the early return. Skipping one would shift what
                // later addresses resolve to.
                near[nextNear] = address;
                nextNear = (nextNear + 1) % kNearSize;
                same[address % same.size()] = address;
                if (size == 0) {
                    return;
                }
                const std::size_t start = window.size();
                // Wholly inside the segment, so one block is enough: from memory for a target
                // segment, through the cache for a source one.
                if (address + size <= segmentLength) {
                    window.resize(start + static_cast<std::size_t>(size));
                    const auto into = std::span(window).subspan(start);
                    if (indicator & kTarget) {
                        std::memcpy(into.data(), segment.data() + address, into.size());
                    } else {
                        input.read(segmentPosition + address, into);
                    }
                    return;
                }
                // Source and destination are both in the window but do not overlap, as the copy
                // ends by here; memcpy requires that.
                if (address >= segmentLength && address + size <= here) {
                    const std::size_t from = static_cast<std::size_t>(address - segmentLength);
                    window.resize(start + static_cast<std::size_t>(size));
                    std::memcpy(window.data() + start, window.data() + from,
                                static_cast<std::size_t>(size));
                    return;
                }
                // What remains crosses from the segment into the window or overlaps its own
                // output, so it goes byte by byte. With no segment and a window of ab, a COPY of 4
                // from address 0 reads a, b and then the two bytes just added, giving ababab.
                for (std::uint64_t k = 0; k < size; ++k) {
                    const std::uint64_t from = address + k;
                    std::uint8_t byte = 0;
                    if (from < segmentLength) {
                        byte = (indicator & kTarget) ? segment[static_cast<std::size_t>(from)]
                                                     : input.at(segmentPosition + from);
                    } else {
                        byte = window[static_cast<std::size_t>(from - segmentLength)];
                    }
                    window.push_back(byte);
                }
            }
        };
        while (!inst.atEnd()) {
            const Code& code = table[inst.byte()];
            execute(code.first);
            // Must follow the first half, since its address and sizes depend on the window, caches
            // and section positions that half leaves behind.
            execute(code.second);
        }
        // Too many bytes are caught in execute, so what this finds is a window that fell short.
        if (window.size() != targetLength) {
            throw fault("the instructions make " + bytesText(window.size()) + " of a window of " +
                        bytesText(targetLength));
        }
        // What the instructions leave of the data and address sections is damage (xdelta3
        // refuses it too): a section that decoded to more than its window uses.
        for (const Section* section : {&data, &addr}) {
            // The instructions section needs no such test, because the loop above runs until it is
            // used up.
            if (!section->atEnd()) {
                throw PatchError(PatchError::Fault::Malformed, sectionsAt,
                                 "window " + std::to_string(result.windows + 1) + ": " +
                                     std::to_string(section->rest().size()) + " bytes of the " +
                                     section->name() + " section are left over");
            }
        }
        if (adler) {
            // Computed over the finished window before it is put out, so a window that fails its
            // checksum does not reach the output.
            const std::uint32_t actual = libraryAdler32(kAdler32Start, window);
            if (actual != *adler) {
                throw PatchError(PatchError::Fault::SourceMismatch, windowAt,
                                 "window " + std::to_string(result.windows + 1) + " (target " +
                                     hexOffset(here0) + "-" +
                                     hexOffset(here0 + targetLength - (targetLength ? 1 : 0)) +
                                     "): Adler-32 mismatch; the source is not the one the patch "
                                     "was made from");
            }
        }
        // Only now does the window join the result, where the target segments of later windows can
        // refer to it.
        out.put(window);
        ++result.windows;
    }
    out.finish();
    result.bytes = out.written();
    result.crc32 = out.crc32();
    // Moved out after finish, when nothing more is added to the output.
    result.changes = std::move(out.changes());
    result.grown = result.bytes > source.size() ? result.bytes - source.size() : 0;
    return result;
}

} // namespace morvane::ops::patch

namespace morvane::ops::patch {

// Finds the greatest distance from a window's start back to its target segment, reading window
// headers only and decoding no section. A window starting at 2000 with a target segment at 500
// gives 1500; a patch without target segments gives 0.
std::uint64_t vcdiffReachBack(const PatchFacts& facts, const ByteReader& patch) {
    PatchCursor cursor(patch, facts.bodyBegin, facts.bodyEnd);
    std::uint64_t here = 0;
    std::uint64_t farthest = 0;
    while (!cursor.atEnd()) {
        const std::uint8_t indicator = cursor.byte("a window");
        std::uint64_t position = 0;
        if (indicator & (kSource | kTarget)) {
            // The segment's length is read only to reach its position, since the distance back
            // depends on where the segment begins.
            cursor.vcdiffInteger("a window");
            position = cursor.vcdiffInteger("a window");
        }
        const std::uint64_t deltaLength = cursor.vcdiffInteger("a window");
        const std::uint64_t deltaAt = cursor.offset();
        const std::uint64_t targetLength = cursor.vcdiffInteger("a window");
        // Compared before here grows by this window's length, because the distance is measured
        // from the window's start. A position at or beyond here adds nothing.
        if ((indicator & kTarget) && position < here) {
            farthest = std::max(farthest, here - position);
        }
        // A delta shorter than the fields already read from it cannot be stepped over. The largest
        // value is returned in place of a distance, and it also keeps the subtraction below from
        // wrapping.
        if (deltaLength < cursor.offset() - deltaAt) {
            return ~std::uint64_t{0};
        }
        // The target length just read is part of the delta, so it is taken off before skipping to
        // the next window.
        cursor.skip(deltaLength - (cursor.offset() - deltaAt), "a window");
        here += targetLength;
    }
    return farthest;
}

} // namespace morvane::ops::patch
