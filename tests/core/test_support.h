#pragma once

#include "io/byte_sink.h"
#include "job/errors.h"
#include "job/progress.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace morvane::testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device seed;
        // Two random numbers keep test programs that run at the same time out of each other's
        // directories.
        path_ = std::filesystem::temp_directory_path() /
                ("morvane-test-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // Restore write bits that a test removed so that everything can be deleted.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the directory while the first object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string str() const { return path_.string(); }
    // DIR/NAME; a NAME with slashes ("sub/x.bin") is spelled with the platform's separator, as
    // the program spells the paths it reports.
    std::string operator/(const std::string& name) const {
        return (path_ / std::filesystem::path(name).make_preferred()).string();
    }

  private:
    std::filesystem::path path_;
};

// Binary mode keeps line-end bytes as they are. An existing file is replaced, and empty `bytes`
// leave an empty file.
inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The C++ standard fixes this generator's sequence, so a seed gives the same bytes on every
// platform.
inline Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Records every maximum and position, in order.
class RecordingProgress final : public ProgressSink {
  public:
    // Both kinds go into one list, so their order relative to each other is kept.
    struct Event {
        bool isMaximum;
        std::int64_t value;
    };
    void setMaximum(std::int64_t maximum) override { events.push_back({true, maximum}); }
    void setPosition(std::int64_t position) override { events.push_back({false, position}); }

    std::vector<std::int64_t> positions() const {
        std::vector<std::int64_t> values;
        for (const Event& e : events) {
            if (!e.isMaximum) {
                values.push_back(e.value);
            }
        }
        return values;
    }
    std::vector<std::int64_t> maxima() const {
        std::vector<std::int64_t> values;
        for (const Event& e : events) {
            if (e.isMaximum) {
                values.push_back(e.value);
            }
        }
        return values;
    }

    std::vector<Event> events;
};

// The text of the JobError that `action` throws, or "(no error)".
template <typename Action> std::string errorOf(Action action) {
    // Exceptions of other types pass through to the caller.
    try {
        action();
    } catch (const JobError& e) {
        return e.what();
    }
    return "(no error)";
}

// The names in `dir`, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so a comparison needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

// A result kept in memory.
class MemorySink final : public ByteSink {
  public:
    // Appends, so a result written in chunks ends up as one image.
    void write(std::span<const std::uint8_t> bytes) override {
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    Bytes data;
};

// Standard output split into lines, without their line ends (LF or CR LF).
inline std::vector<std::string> outputLines(const std::string& out) {
    // A final line end adds no empty line, but empty lines in between are kept: "a\r\n\nb\n" gives
    // "a", "" and "b".
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace morvane::testing_support
