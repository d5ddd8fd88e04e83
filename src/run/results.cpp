#include "run/results.h"

#include "io/paths.h"

#include <algorithm>
#include <utility>

namespace morvane::run {
namespace {

// A file name with ASCII letters in lower case: names that some file systems take for the same
// compare equal.
std::string foldedName(std::string_view path) {
    std::string name(fileNamePart(path));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

bool isSymlink(const std::string& path) {
    try {
        const std::optional<FileStatus> entry = platform::pathStatus(path);
        return entry && entry->kind == FileKind::Symlink;
    } catch (const JobError&) {
        return false; // opening the source will tell what is wrong with it
    }
}

// Bytes written to a stream the result's path names (a character device, a FIFO, standard
// error): as they come, never flushed as a file is.
class StreamSink final : public ByteSink {
  public:
    StreamSink(platform::File file, std::string path)
        : file_(std::move(file)), path_(std::move(path)) {}
    void write(std::span<const std::uint8_t> bytes) override {
        platform::writeAll(file_, bytes, path_);
    }

  private:
    platform::File file_;
    std::string path_;
};

} // namespace

TargetError::TargetError(Reason reason, std::string path, std::string other, FileKind kind,
                         int descriptor)
    : JobError(std::string(error_text::kAccessDenied)), reason(reason), path(std::move(path)),
      other(std::move(other)), kind(kind), descriptor(descriptor) {}

std::optional<std::string> ResultRegistry::earlierSourceOf(const std::string& target) {
    const auto [first, last] = produced_.equal_range(foldedName(target));
    if (first == last) {
        return std::nullopt;
    }
    const std::string key = resultKey(target);
    for (auto it = first; it != last; ++it) {
        Produced& earlier = it->second;
        if (!earlier.key) {
            earlier.key = resultKey(earlier.result);
        }
        if (!key.empty() && *earlier.key == key) {
            return earlier.source;
        }
    }
    return std::nullopt;
}

bool ResultRegistry::namesWaitingResult(const std::string& path) {
    if (waiting_.empty() || path == kStandardStream) {
        return false;
    }
    // A path names a result's entry only through the result's own file name (whatever spelling
    // its directory has) or through a symlink; only then are the paths resolved and compared,
    // which costs several system calls per path.
    const std::string name = foldedName(path);
    const bool nameMatches = waitingNames_.contains(name);
    if (!nameMatches && !isSymlink(path)) {
        return false;
    }
    const std::string key = sameFileKey(path);
    if (key.empty()) {
        return false;
    }
    return std::any_of(waiting_.begin(), waiting_.end(), [&](Waiting& w) {
        if (nameMatches && foldedName(w.result) != name) {
            return false;
        }
        if (!w.key) {
            w.key = sameFileKey(w.result);
        }
        return *w.key == key;
    });
}

void ResultRegistry::recordWaiting(const std::string& target) {
    waitingNames_.insert(foldedName(target));
    waiting_.push_back({target, std::nullopt});
}

void ResultRegistry::recordProduced(const std::string& target, const std::string& source) {
    produced_.emplace(foldedName(target), Produced{target, source, std::nullopt});
}

void ResultRegistry::clearWaiting() {
    waitingNames_.clear();
    waiting_.clear();
}

ResultSet::ResultSet(std::vector<std::string> targets, std::vector<const SourceFile*> sources,
                     Clobber clobber, ResultRegistry& registry, ByteSink& standardOutput)
    : targets_(std::move(targets)), sources_(std::move(sources)), clobber_(clobber),
      registry_(registry), standardOutput_(standardOutput), state_(targets_.size()),
      sinks_(targets_.size(), nullptr) {}

ResultSet::~ResultSet() = default;

void ResultSet::classify(std::size_t k) {
    const std::string& target = targets_[k];
    Target& state = state_[k];
    if (target == kStandardStream) {
        state.kind = Kind::StandardOutput;
        try {
            refuseSourceBehind(k, platform::status(platform::standardOutput(), target));
        } catch (const FileError&) {
            // A closed standard output: the host's sink tells when it cannot write.
        }
        return;
    }
    state.existing = platform::pathStatus(target);
    state.kind = Kind::File;
    // The program's own streams by name, whatever they lead to: the name (a link, or nothing
    // where /proc is missing) is never replaced by a file.
    if (!state.existing || state.existing->kind == FileKind::Symlink ||
        state.existing->kind == FileKind::Stream) {
        if (const std::optional<int> number = platform::ownDescriptorNamed(target)) {
            state.existing.reset();
            openDescriptor(k, *number);
            return;
        }
    }
    if (!state.existing) {
        return;
    }
    switch (state.existing->kind) {
    case FileKind::Stream:
        // Opened as dd's of= opens it; a FIFO's open waits for its reader.
        state.stream = std::make_unique<StreamSink>(platform::openStreamForWriting(target), target);
        state.kind = Kind::Stream;
        return;
    case FileKind::BlockDevice:
    case FileKind::Socket:
    case FileKind::Other:
        throw TargetError(TargetError::Reason::Unwritable, target, {}, state.existing->kind);
    case FileKind::Symlink:
        break;
    default:
        return;
    }
    // A link to the file that is the program's own standard output or error writes to it; any
    // other link is replaced by the result, never followed.
    const std::optional<FileStatus> linked = platform::targetStatus(target);
    if (!linked) {
        return;
    }
    try {
        if (platform::status(platform::standardOutput(), "-").identity == linked->identity) {
            state.kind = Kind::StandardOutput;
            return;
        }
        platform::File error = platform::standardError();
        if (platform::status(error, "-").identity == linked->identity) {
            state.stream = std::make_unique<StreamSink>(std::move(error), target);
            state.kind = Kind::Stream;
        }
    } catch (const JobError&) {
        // A closed standard stream is no stream to write to.
    }
}

void ResultSet::openDescriptor(std::size_t k, int number) {
    const std::string& target = targets_[k];
    Target& state = state_[k];
    const platform::DescriptorAccess access = platform::descriptorAccess(number);
    if (access == platform::DescriptorAccess::Closed) {
        throw TargetError(TargetError::Reason::ClosedDescriptor, target, {}, FileKind::Other,
                          number);
    }
    platform::File file = platform::duplicateDescriptor(number, target);
    refuseSourceBehind(k, platform::status(file, target));
    if (access == platform::DescriptorAccess::ReadOnly) {
        throw TargetError(TargetError::Reason::ReadOnlyDescriptor, target, {}, FileKind::Other,
                          number);
    }
    if (number == platform::kStandardOutputNumber) {
        // As "-": through the host's sink for it.
        state.kind = Kind::StandardOutput;
        return;
    }
    state.stream = std::make_unique<StreamSink>(std::move(file), target);
    state.kind = Kind::Stream;
}

void ResultSet::refuseSourceBehind(std::size_t k, const FileStatus& stream) const {
    if (stream.kind != FileKind::Regular) {
        return;
    }
    for (const SourceFile* source : sources_) {
        if (stream.identity == source->identity()) {
            throw TargetError(TargetError::Reason::SourceItself, targets_[k], source->path());
        }
    }
}

bool ResultSet::open() {
    if (!checked_) {
        std::vector<std::optional<std::string>> earlier(targets_.size());
        for (current_ = 0; current_ < targets_.size(); ++current_) {
            classify(current_);
            if (state_[current_].kind == Kind::File) {
                earlier[current_] = registry_.earlierSourceOf(targets_[current_]);
            }
        }
        taken_.assign(targets_.size(), false);
        for (current_ = 0; current_ < targets_.size(); ++current_) {
            const Target& state = state_[current_];
            taken_[current_] = state.kind == Kind::File && (state.existing || earlier[current_]);
        }
        if (clobber_ == Clobber::Keep &&
            std::find(taken_.begin(), taken_.end(), true) != taken_.end()) {
            current_ = 0;
            return false;
        }
        for (current_ = 0; current_ < targets_.size(); ++current_) {
            const Target& state = state_[current_];
            if (state.kind != Kind::File) {
                continue;
            }
            if (earlier[current_]) {
                throw TargetError(TargetError::Reason::SameNameTwice, targets_[current_],
                                  *earlier[current_]);
            }
            for (const SourceFile* source : sources_) {
                if (state.existing && state.existing->kind != FileKind::Symlink &&
                    state.existing->identity == source->identity()) {
                    // A second name of a source at a result's name: replacing it would destroy
                    // the source.
                    throw TargetError(TargetError::Reason::SourceItself, targets_[current_],
                                      source->path());
                }
            }
        }
        checked_ = true;
        current_ = 0;
    }
    for (; current_ < targets_.size(); ++current_) {
        Target& state = state_[current_];
        if (state.watched) {
            continue;
        }
        ByteSink* sink = &standardOutput_;
        if (state.kind == Kind::Stream) {
            sink = state.stream.get();
        } else if (state.kind == Kind::File) {
            const platform::ExistingEntry existing = clobber_ == Clobber::Keep
                                                         ? platform::ExistingEntry::Keep
                                                         : platform::ExistingEntry::Replace;
            state.file = std::make_unique<ResultFile>(
                targets_[current_],
                sources_.empty() ? std::nullopt : std::optional(sources_[0]->identity()), existing);
            sink = state.file.get();
        }
        state.watched = std::make_unique<WatchedSink>(*sink);
        sinks_[current_] = state.watched.get();
    }
    current_ = 0;
    return true;
}

std::optional<std::size_t> ResultSet::failedSink() const {
    for (std::size_t k = 0; k < state_.size(); ++k) {
        if (state_[k].watched && state_[k].watched->failed()) {
            return k;
        }
    }
    return std::nullopt;
}

bool ResultSet::streamed(std::size_t k) const {
    return state_[k].kind == Kind::Stream ||
           (state_[k].kind == Kind::StandardOutput && targets_[k] != kStandardStream);
}

void ResultSet::produced(const std::string& source) {
    for (std::size_t k = 0; k < state_.size(); ++k) {
        if (state_[k].stream) {
            state_[k].watched.reset();
            state_[k].stream.reset();
        }
        if (state_[k].file) {
            registry_.recordWaiting(targets_[k]);
            registry_.recordProduced(targets_[k], source);
        }
    }
}

std::vector<ResultFile*> ResultSet::files() const {
    std::vector<ResultFile*> files;
    for (const Target& state : state_) {
        if (state.file) {
            files.push_back(state.file.get());
        }
    }
    return files;
}

std::uint64_t ResultSet::fileBytes() const {
    std::uint64_t bytes = 0;
    for (const Target& state : state_) {
        if (state.file) {
            bytes += state.file->bytesWritten();
        }
    }
    return bytes;
}

} // namespace morvane::run
