// Walking DAT paths: files, folders and zips (through minizip, zlib's own zip reader).
#include "io/dat_files.h"

#include "io/paths.h"
#include "io/source_file.h"

#if defined(MORVANE_HAVE_MINIZIP)
#include <minizip/unzip.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace morvane {
namespace {

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif
constexpr std::uint8_t kZipMagic[] = {'P', 'K', 3, 4};
constexpr std::size_t kPeekBytes = 64 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool endsWithAny(std::string_view name, std::initializer_list<std::string_view> endings) {
    const std::string low = lower(name);
    return std::any_of(endings.begin(), endings.end(),
                       [&](std::string_view ending) { return low.ends_with(ending); });
}

// A source read on after a first part of it was taken to see what it is.
class PeekedStream : public DatStream {
  public:
    PeekedStream(SourceFile& file, std::vector<std::uint8_t> peeked)
        : file_(file), peeked_(std::move(peeked)) {}

    std::size_t read(std::span<std::uint8_t> into) override {
        if (at_ < peeked_.size()) {
            const std::size_t take = std::min(into.size(), peeked_.size() - at_);
            std::memcpy(into.data(), peeked_.data() + at_, take);
            at_ += take;
            return take;
        }
        return file_.read(into);
    }

  private:
    SourceFile& file_;
    std::vector<std::uint8_t> peeked_;
    std::size_t at_ = 0;
};

#if defined(MORVANE_HAVE_MINIZIP)

class ZipMember : public DatStream {
  public:
    ZipMember(unzFile zip, std::string source) : zip_(zip), source_(std::move(source)) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        constexpr std::size_t kMaxRead = std::size_t{1} << 30; // minizip takes unsigned lengths
        const int got = unzReadCurrentFile(zip_, into.data(),
                                           static_cast<unsigned>(std::min(into.size(), kMaxRead)));
        if (got < 0) {
            throw JobError(source_ + ": the zip member cannot be inflated (error " +
                           std::to_string(got) + ")");
        }
        return static_cast<std::size_t>(got);
    }

  private:
    unzFile zip_;
    std::string source_;
};

bool wantedMember(const std::string& name) {
    if (name.empty() || name.back() == '/' || name.starts_with("__MACOSX/")) {
        return false;
    }
    const std::string_view leaf = fileNamePart(name);
    if (leaf.empty() || leaf.front() == '.') {
        return false;
    }
    return endsWithAny(name, {".dat", ".xml"});
}

void forEachMember(const std::string& path, const std::function<void(DatDocument&)>& each,
                   const std::function<void(const DatSkipped&)>& skipped) {
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        skipped({path, "not a zip archive that can be read"});
        return;
    }
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            skipped({path, "a member's entry cannot be read"});
            continue;
        }
        const std::string member(name);
        if (!wantedMember(member)) {
            continue;
        }
        const std::string source = path + "/" + member;
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            skipped({source, "the member cannot be opened (encrypted, or a method zip lacks)"});
            continue;
        }
        ZipMember stream(zip, source);
        DatDocument document{source, "", stream};
        try {
            each(document);
        } catch (...) {
            unzCloseCurrentFile(zip);
            throw;
        }
        if (unzCloseCurrentFile(zip) == UNZ_CRCERROR) {
            skipped({source, "the member's CRC-32 does not match its data: the zip is damaged"});
        }
    }
}

#else

void forEachMember(const std::string& path, const std::function<void(DatDocument&)>&,
                   const std::function<void(const DatSkipped&)>& skipped) {
    skipped({path, "zip archives cannot be read: this build has no zip reader"});
}

#endif

void forEachInFile(const std::string& path, const std::function<void(DatDocument&)>& each,
                   const std::function<void(const DatSkipped&)>& skipped) {
    SourceFile file = SourceFile::open(path);
    std::vector<std::uint8_t> peeked(kPeekBytes);
    std::size_t have = 0;
    while (have < peeked.size()) {
        const std::size_t got = file.read(std::span(peeked).subspan(have));
        if (got == 0) {
            break;
        }
        have += got;
    }
    peeked.resize(have);
    if (have >= sizeof kZipMagic &&
        std::equal(std::begin(kZipMagic), std::end(kZipMagic), peeked.begin())) {
        if (!file.seekable()) {
            skipped({path, "a zip of DATs must be a file, not a stream"});
            return;
        }
        forEachMember(path, each, skipped);
        return;
    }
    PeekedStream stream(file, std::move(peeked));
    DatDocument document{path, directoryPart(path), stream};
    each(document);
}

} // namespace

void forEachDat(const std::string& path, const std::function<void(DatDocument&)>& each,
                const std::function<void(const DatSkipped&)>& skipped) {
    std::error_code error;
    const std::filesystem::path fsPath = toFsPath(path);
    if (!std::filesystem::is_directory(fsPath, error)) {
        forEachInFile(path, each, skipped);
        return;
    }
    std::vector<std::string> files;
    auto walk = std::filesystem::recursive_directory_iterator(
        fsPath, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        throwFileError(error.value(), FileAction::Open, path);
    }
    for (auto it = std::filesystem::begin(walk); it != std::filesystem::end(walk);
         it.increment(error)) {
        if (error) {
            skipped({path, error.message()});
            break;
        }
        const std::string name = fromFsPath(it->path().filename());
        if (!name.empty() && name.front() == '.') {
            if (it->is_directory(error)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (it->is_regular_file(error) && endsWithAny(name, {".dat", ".xml", ".zip"})) {
            files.push_back(fromFsPath(it->path()));
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        try {
            forEachInFile(file, each, skipped);
        } catch (const FileError& fault) {
            skipped({file, fault.what()});
        }
    }
}

bool readsZips() {
#if defined(MORVANE_HAVE_MINIZIP)
    return true;
#else
    return false;
#endif
}

std::vector<std::string> splitPathList(const std::string& list) {
    std::vector<std::string> paths;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(kListSeparator, begin);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > begin) {
            paths.push_back(list.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return paths;
}

std::vector<std::string> datPathsFromEnvironment() {
    const char* value = std::getenv(kDatPathVariable);
    return value == nullptr ? std::vector<std::string>{} : splitPathList(value);
}

} // namespace morvane
