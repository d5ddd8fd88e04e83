#pragma once

// What a face asks for: one value per job, built alike by the window, the command line and the
// tests, and run by the one engine entry (run/execute.h). One place names the results.
//
// NEWJOB: a new job is one more struct here, added to JobSpec, with its resultCount and
// resultExtension overloads below (see docs/adding-a-job.md).

#include "job/block.h"
#include "job/image_format.h"
#include "job/line_map.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvane {

// The values a word job takes from its page besides the selected items.
struct Operands {
    std::uint16_t data = 0;     // Logic immediate
    std::uint32_t oldValue = 0; // Replace: value searched for (low 16 bits in word mode)
    std::uint32_t newValue = 0; // Replace: value written
    unsigned shift = 1;         // Shift count, 1 to 15
};

// One of the seven word operations (a job code: page x 256 + option) on a block of the source.
struct WordJob {
    std::uint16_t code = 0;
    Operands operands;
    ByteRange block; // an odd begin falls back to its word
};

// The chips of a bus: chip k gets the `width`-byte groups k, k + ways, ... of the image.
struct SplitJob {
    std::size_t ways = 2;
    std::size_t width = 1;
    ByteRange image;
};

// The inverse of split: the chips (the sources, in bus order) gathered into one image.
struct InterleaveJob {
    std::size_t width = 1;
};

// The image grown to `size` bytes: the rest filled with `fill`, or the image repeated.
struct FitJob {
    std::uint64_t size = 0;
    std::uint8_t fill = 0xFF; // an erased EPROM reads FF
    bool mirror = false;      // repeat the image instead; size a multiple of the image's
    bool crop = false;        // cut an image larger than size instead of refusing it
    ByteRange image;
};

// A part of the image written in another format (a record file as a binary, a binary as
// records). `lastAddress` is the result's last address, which the S-record extension names.
struct ConvertJob {
    ImageFormat to = ImageFormat::Binary;
    std::uint64_t lastAddress = 0;
    ByteRange image;
};

// Swapped address and data lines undone in a block of the source (from the chip), or made for
// a board that swaps them (to the chip); the bytes around the block stay as they are.
struct LinesJob {
    LineMap map;
    std::uint16_t key = 0; // XOR after the data lines from the chip, as many bits as they
    LineDirection direction = LineDirection::FromChip;
    bool verify = false; // run the inverse on the result and compare it with the source
    ByteRange block;     // exact bytes; with 16 data lines an odd begin falls back to its word
};

// Checksums of a part of the source, reported; nothing is written. The algorithms by their
// canonical names (ops/checksum_catalogue.h).
struct SumJob {
    std::vector<std::string> algorithms;
    ByteRange part;
};

// The image with a checksum written into it at `at` (nothing: appended), over `part` without
// the field; or, with a balance target, the field solved so the value equals the target.
struct StampJob {
    std::string algorithm;
    std::optional<std::uint64_t> at;
    bool littleEndian = false;
    ByteRange part;
    bool partGiven = false; // the part was asked for, not the whole image
    std::optional<std::uint64_t> balanceTarget;
};

// The image with a console's or platform's header checksum fixed, the system by its name
// (ops/header_checksums.h; empty: the content decides). `check` only compares, writing nothing.
struct FixsumJob {
    std::string system;
    bool check = false;
};

// Which transform makes the image right, reported; with `apply`, the image after the winner,
// written only when the guess answered.
struct GuessJob {
    bool apply = false;
    ByteRange part; // the bytes judged (and, with apply, written)
};

// What a run does when two patches wrote one byte with different values.
enum class PatchOverlap { Refuse, Last };

// Patches applied in order to a ROM: the first `patches` sources are the patches, the rest the
// ROM or, with `chips` > 0, the chips of its interleaved image (`chipWidth` bytes of each bus
// word per chip), which the result is split into again. When the ROM is not what the first
// patch wants (its size and CRC-32, or `expectCrc`), its layouts are tried (`repair`); the
// result is in the patch's layout, or with `keepLayout` in the ROM's.
struct PatchApplyJob {
    std::size_t patches = 1;
    std::size_t chips = 0;
    std::size_t chipWidth = 1;
    std::optional<std::uint32_t> expectCrc;
    bool repair = true;
    bool keepLayout = false;
    PatchOverlap overlap = PatchOverlap::Refuse;
    bool reverse = false; // UPS: the patched image back to the original
    bool undo = false;    // PPF3: the undo bytes written instead
    std::uint64_t maxWindowBytes = std::uint64_t{64} << 20; // VCDIFF: a larger window is refused
    // The byte order ("z64", "v64", "n64") a repaired result is in when it is not the ROM's,
    // known before the run so that the result is named after it; empty: named as the ROM.
    std::string resultOrder;
};

// The patch formats a patch is made in, and how a BPS patch finds its copies.
enum class PatchKind { Ips, Ips32, Ups, Bps };
enum class PatchSearch {
    Linear, // in place only: streamed, at a copy's speed
    Delta,  // copies anywhere in either image, through a hash index
    Best,   // a denser index and lazy matching: smaller, several times slower
};

// A patch from the first source (the original) to the second (the modified image).
struct PatchCreateJob {
    PatchKind kind = PatchKind::Bps;
    PatchSearch search = PatchSearch::Delta;
    std::string metadata; // BPS
};

// One image of a bank job: where its bank begins (nothing: the next of equal banks), and how it
// fills its bank (the rest filled, or the image repeated; its 16-bit words swapped first).
struct BankSlot {
    std::optional<std::uint64_t> offset;
    bool mirror = false;
    bool swapWord = false;
};

// Several images (the sources, in order) in one chip of `size` bytes, each in a bank of its own,
// written as one image, as the chips of a bus (split's rules), or as programmer chunks.
struct BankJob {
    std::uint64_t size = 0;
    bool wordWide = false;  // the chip's address lines count 16-bit words (A0 is byte bit 1)
    bool activeLow = false; // the board's switches pull the selecting lines to ground
    std::uint8_t fill = 0xFF;
    std::vector<BankSlot> images; // one per source
    std::size_t ways = 0;         // the chips of a bus; 0: not split
    std::size_t width = 1;
    std::uint64_t chunk = 0; // chunks of this many bytes; 0: not cut
};

// The inverse: a chip's image cut into `banks` equal banks, one result each, each bank's
// mirrors found.
struct BankSplitJob {
    std::uint64_t size = 0;
    std::size_t banks = 2;
    bool wordWide = false;
    bool activeLow = false;
};

// How reads of a chip (the sources after the first) differ from a known-good image (the first):
// for each, the first explanation that fits and what remains, with the jobs that undo it;
// reported, nothing written. The part of every source compared.
struct CompareJob {
    ByteRange part;
};

// Several reads of one chip (every source) against each other: the unstable addresses and bits,
// and the image each bit's majority gives, written.
struct ReadsJob {
    ByteRange part;
};

// A read-back after burning (the second source, the Device) against the image burnt (the
// first, the Buffer); with `canProgram`, whether a chip holding the read-back takes the image
// without erasing. Reported, nothing written.
struct VerifyJob {
    bool canProgram = false;
    ByteRange part;
};

// At least a known-good image and one read; at least two reads.
inline constexpr std::size_t kMinCompareSources = 2;
inline constexpr std::size_t kMinReads = 2;
inline constexpr std::size_t kVerifySources = 2;

// The DATs of an identify job once read (its index), shared by the runs of one command so that
// they are read once: made and read by the engine (run/identify/dat_collection.h); a face only
// passes it on.
class LoadedDatsHandle {
  public:
    virtual ~LoadedDatsHandle() = default;
};

// Which entry of the DATs each dump is, and through which view of it (a header stripped, a byte
// order, a half, padding, chip lanes), reported; with `apply`, the answering view written.
struct IdentifyJob {
    std::vector<std::string> dats;                  // DAT files, folders of them, zips of them
    std::shared_ptr<const LoadedDatsHandle> loaded; // the same, read; nullptr: read by the run
    bool apply = false;
    bool nameFromDat = false; // the written view named as the DAT names its entry
    bool all = false;         // every entry of a hit, not the first and a count
    std::string nearSet;      // a set whose entries of the dump's size are listed on no match
};

// NEWJOB: the new job's struct joins the variant.
using JobSpec = std::variant<WordJob, SplitJob, InterleaveJob, FitJob, SumJob, StampJob, FixsumJob,
                             ConvertJob, LinesJob, GuessJob, BankJob, BankSplitJob, CompareJob,
                             ReadsJob, VerifyJob, IdentifyJob, PatchApplyJob, PatchCreateJob>;

// The chips a bus takes: at least two; at most kMaxWays, since each chip is an open result
// until the set is published, which must stay within the system's limit of open files.
inline constexpr std::size_t kMinWays = 2;
inline constexpr std::size_t kMaxWays = 256;
// The bytes a chip holds of each bus word.
inline constexpr std::size_t kChipWidths[] = {1, 2, 4};

// How many results a job writes for one run: 1, or `ways` for split. NEWJOB: one overload.
inline std::size_t resultCount(const WordJob&) {
    return 1;
}
inline std::size_t resultCount(const SplitJob& job) {
    return job.ways;
}
inline std::size_t resultCount(const InterleaveJob&) {
    return 1;
}
inline std::size_t resultCount(const FitJob&) {
    return 1;
}
inline std::size_t resultCount(const ConvertJob&) {
    return 1;
}
inline std::size_t resultCount(const LinesJob&) {
    return 1;
}
inline std::size_t resultCount(const SumJob&) {
    return 0;
}
inline std::size_t resultCount(const StampJob&) {
    return 1;
}
inline std::size_t resultCount(const FixsumJob& job) {
    return job.check ? 0 : 1;
}
inline std::size_t resultCount(const GuessJob& job) {
    return job.apply ? 1 : 0;
}
inline std::size_t resultCount(const PatchApplyJob& job) {
    return job.chips > 0 ? job.chips : 1;
}
inline std::size_t resultCount(const PatchCreateJob&) {
    return 1;
}
inline std::size_t resultCount(const BankJob& job) {
    if (job.ways != 0) {
        return job.ways;
    }
    return job.chunk != 0 ? static_cast<std::size_t>((job.size + job.chunk - 1) / job.chunk) : 1;
}
inline std::size_t resultCount(const BankSplitJob& job) {
    return job.banks;
}
inline std::size_t resultCount(const CompareJob&) {
    return 0;
}
inline std::size_t resultCount(const ReadsJob&) {
    return 1;
}
inline std::size_t resultCount(const VerifyJob&) {
    return 0;
}
inline std::size_t resultCount(const IdentifyJob& job) {
    return job.apply ? 1 : 0;
}
std::size_t resultCount(const JobSpec& job);

// The extension of result `index` (NAME.EXT): the job code ("101"); "even" and "odd" for a pair
// of byte chips (the high and the low byte of each big-endian word), else the chip's number in
// bus order ("3"); "fit"; "lin". NEWJOB: one overload.
std::string resultExtension(const WordJob& job, std::size_t index);
std::string resultExtension(const SplitJob& job, std::size_t index);
std::string resultExtension(const InterleaveJob& job, std::size_t index);
std::string resultExtension(const FitJob& job, std::size_t index);
// The format's: hex, s19/s28/s37, txt, bin.
std::string resultExtension(const ConvertJob& job, std::size_t index);
std::string resultExtension(const LinesJob& job, std::size_t index);
std::string resultExtension(const SumJob& job, std::size_t index);
std::string resultExtension(const StampJob& job, std::size_t index);
std::string resultExtension(const FixsumJob& job, std::size_t index);
std::string resultExtension(const GuessJob& job, std::size_t index);
// The ROM's own extension is the face's to keep (a patched ROM opens by it): "bin" here; the
// chips as split names them.
std::string resultExtension(const PatchApplyJob& job, std::size_t index);
// "bps", "ips", "ups".
std::string resultExtension(const PatchCreateJob& job, std::size_t index);
// "bank"; as chips, split's; as chunks "chunk0", "chunk1", ...
std::string resultExtension(const BankJob& job, std::size_t index);
// "bank0", "bank1", ...
std::string resultExtension(const BankSplitJob& job, std::size_t index);
std::string resultExtension(const CompareJob& job, std::size_t index);
// "maj": the majority of the reads.
std::string resultExtension(const ReadsJob& job, std::size_t index);
std::string resultExtension(const VerifyJob& job, std::size_t index);
std::string resultExtension(const IdentifyJob& job, std::size_t index);
std::string resultExtension(const JobSpec& job, std::size_t index);

// Whether a run of the job takes all its sources at once (interleave: the chips) rather than
// one source per run (every other job, on each FILE in turn). NEWJOB: one overload.
inline bool takesAllSources(const WordJob&) {
    return false;
}
inline bool takesAllSources(const SplitJob&) {
    return false;
}
inline bool takesAllSources(const InterleaveJob&) {
    return true;
}
inline bool takesAllSources(const PatchApplyJob&) {
    return true;
}
inline bool takesAllSources(const PatchCreateJob&) {
    return true;
}
inline bool takesAllSources(const auto&) {
    return false;
}
inline bool takesAllSources(const BankJob&) {
    return true;
}
inline bool takesAllSources(const BankSplitJob&) {
    return false;
}
inline bool takesAllSources(const FitJob&) {
    return false;
}
inline bool takesAllSources(const ConvertJob&) {
    return false;
}
inline bool takesAllSources(const LinesJob&) {
    return false;
}
inline bool takesAllSources(const SumJob&) {
    return false;
}
inline bool takesAllSources(const StampJob&) {
    return false;
}
inline bool takesAllSources(const FixsumJob&) {
    return false;
}
inline bool takesAllSources(const GuessJob&) {
    return false;
}
inline bool takesAllSources(const CompareJob&) {
    return true;
}
inline bool takesAllSources(const ReadsJob&) {
    return true;
}
inline bool takesAllSources(const VerifyJob&) {
    return true;
}
inline bool takesAllSources(const IdentifyJob&) {
    return false;
}
bool takesAllSources(const JobSpec& job);

// The part of its source a job works on (its block, image or part), in the job's offsets;
// nullptr for a job that always takes the whole of its sources. A record file's addresses are
// taken to image offsets through this. NEWJOB: one overload.
inline ByteRange* range(WordJob& job) {
    return &job.block;
}
inline ByteRange* range(SplitJob& job) {
    return &job.image;
}
inline ByteRange* range(InterleaveJob&) {
    return nullptr;
}
inline ByteRange* range(FitJob& job) {
    return &job.image;
}
inline ByteRange* range(ConvertJob& job) {
    return &job.image;
}
inline ByteRange* range(LinesJob& job) {
    return &job.block;
}
inline ByteRange* range(SumJob& job) {
    return &job.part;
}
inline ByteRange* range(StampJob& job) {
    return &job.part;
}
inline ByteRange* range(FixsumJob&) {
    return nullptr;
}
inline ByteRange* range(GuessJob& job) {
    return &job.part;
}
inline ByteRange* range(PatchApplyJob&) {
    return nullptr;
}
inline ByteRange* range(PatchCreateJob&) {
    return nullptr;
}
inline ByteRange* range(BankJob&) {
    return nullptr;
}
inline ByteRange* range(BankSplitJob&) {
    return nullptr;
}
inline ByteRange* range(CompareJob& job) {
    return &job.part;
}
inline ByteRange* range(ReadsJob& job) {
    return &job.part;
}
inline ByteRange* range(VerifyJob& job) {
    return &job.part;
}
inline ByteRange* range(IdentifyJob&) {
    return nullptr;
}

// Whether the job reads its one image once, from start to end, and nothing else: a record file
// whose records come in order is then decoded straight into it, with no flat image written
// first (convert). NEWJOB: one overload.
inline bool readsOnceInOrder(const WordJob&) {
    return false;
}
inline bool readsOnceInOrder(const SplitJob&) {
    return false;
}
inline bool readsOnceInOrder(const InterleaveJob&) {
    return false;
}
inline bool readsOnceInOrder(const FitJob&) {
    return false;
}
inline bool readsOnceInOrder(const ConvertJob&) {
    return true;
}
inline bool readsOnceInOrder(const LinesJob&) {
    return false;
}
inline bool readsOnceInOrder(const SumJob&) {
    return false;
}
inline bool readsOnceInOrder(const StampJob&) {
    return false;
}
inline bool readsOnceInOrder(const FixsumJob&) {
    return false;
}
inline bool readsOnceInOrder(const GuessJob&) {
    return false;
}
inline bool readsOnceInOrder(const PatchApplyJob&) {
    return false;
}
inline bool readsOnceInOrder(const PatchCreateJob&) {
    return false;
}
inline bool readsOnceInOrder(const BankJob&) {
    return false;
}
inline bool readsOnceInOrder(const BankSplitJob&) {
    return false;
}
inline bool readsOnceInOrder(const CompareJob&) {
    return false;
}
inline bool readsOnceInOrder(const ReadsJob&) {
    return false;
}
inline bool readsOnceInOrder(const VerifyJob&) {
    return false;
}
inline bool readsOnceInOrder(const IdentifyJob&) {
    return false;
}
bool readsOnceInOrder(const JobSpec& job);

// The format of the job's results when nothing else is asked for (nor named by the results'
// names), the first source being in `source`: a record file gives results in its own format,
// a chip is burned from a binary (split's chips, fit's chip image), and convert writes the
// format it names. NEWJOB: one overload.
inline ImageFormat resultFormat(const WordJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const SplitJob&, ImageFormat) {
    return ImageFormat::Binary;
}
inline ImageFormat resultFormat(const InterleaveJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const FitJob&, ImageFormat) {
    return ImageFormat::Binary;
}
inline ImageFormat resultFormat(const ConvertJob& job, ImageFormat) {
    return job.to;
}
inline ImageFormat resultFormat(const LinesJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const SumJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const StampJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const FixsumJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const GuessJob&, ImageFormat source) {
    return source;
}
// A patched ROM (an emulator opens it by its extension) and a patch are binaries.
inline ImageFormat resultFormat(const PatchApplyJob&, ImageFormat) {
    return ImageFormat::Binary;
}
inline ImageFormat resultFormat(const PatchCreateJob&, ImageFormat) {
    return ImageFormat::Binary;
}
// A chip is burned from a binary.
inline ImageFormat resultFormat(const BankJob&, ImageFormat) {
    return ImageFormat::Binary;
}
inline ImageFormat resultFormat(const BankSplitJob&, ImageFormat) {
    return ImageFormat::Binary;
}
inline ImageFormat resultFormat(const CompareJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const ReadsJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const VerifyJob&, ImageFormat source) {
    return source;
}
inline ImageFormat resultFormat(const IdentifyJob&, ImageFormat source) {
    return source;
}
ImageFormat resultFormat(const JobSpec& job, ImageFormat source);

// The part of the image that is all a job's results (or report) are made of, when that is not
// the whole image: convert's, split's and fit's image, sum's part. Nothing where the result is
// the whole image with a block changed. NEWJOB: one overload.
inline std::optional<ByteRange> resultPart(const WordJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const SplitJob& job) {
    return job.image;
}
inline std::optional<ByteRange> resultPart(const InterleaveJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const FitJob& job) {
    return job.image;
}
inline std::optional<ByteRange> resultPart(const ConvertJob& job) {
    return job.image;
}
inline std::optional<ByteRange> resultPart(const LinesJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const SumJob& job) {
    return job.part;
}
inline std::optional<ByteRange> resultPart(const StampJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const FixsumJob&) {
    return std::nullopt;
}
// The part guess judges (and writes, with apply).
inline std::optional<ByteRange> resultPart(const GuessJob& job) {
    return job.part;
}
// The bank jobs' results are whole chips; the reads are compared over their whole images.
inline std::optional<ByteRange> resultPart(const BankJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const BankSplitJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const CompareJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const ReadsJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const VerifyJob&) {
    return std::nullopt;
}
// identify looks at whole dumps; a patch is applied to the whole ROM and made of whole images.
inline std::optional<ByteRange> resultPart(const IdentifyJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const PatchApplyJob&) {
    return std::nullopt;
}
inline std::optional<ByteRange> resultPart(const PatchCreateJob&) {
    return std::nullopt;
}
// A job without an overload of its own is an error here, not a call of the JobSpec one.
template <typename Job> std::optional<ByteRange> resultPart(const Job&) = delete;
std::optional<ByteRange> resultPart(const JobSpec& job);

} // namespace morvane
