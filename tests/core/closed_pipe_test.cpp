// A write to a pipe whose reader has gone is known by its native code on every system, so that
// morvane-cli can end quietly there instead of reporting an I/O error.

#include "io/file_error.h"
#include "io/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace morvane {
namespace {

// The write end of a pipe whose read end is already closed.
platform::File pipeWithoutReader() {
#ifdef _WIN32
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        return {};
    }
    ::CloseHandle(readEnd);
    return platform::File(reinterpret_cast<std::intptr_t>(writeEnd));
#else
    int ends[2];
    if (::pipe(ends) != 0) {
        return {};
    }
    ::close(ends[0]);
    return platform::File(ends[1]);
#endif
}

#ifndef _WIN32
// SIGPIPE ignored for the scope, so that the write fails instead of ending the test program.
class SigpipeIgnored {
  public:
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~SigpipeIgnored() { ::sigaction(SIGPIPE, &saved_, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

  private:
    struct sigaction saved_ {};
};
#endif

TEST(ClosedPipe, AWriteToAPipeWithoutAReaderFailsWithACodeThatSaysSo) {
#ifndef _WIN32
    const SigpipeIgnored ignored;
#endif
    const platform::File out = pipeWithoutReader();
    ASSERT_TRUE(out.isOpen());
    const std::vector<std::uint8_t> bytes(100, 0x5A);
    try {
        platform::writeAll(out, bytes, "standard output");
        FAIL() << "a write without a reader succeeded";
    } catch (const FileError& e) {
        EXPECT_TRUE(platform::meansClosedPipe(e.code)) << e.code << ": " << e.what();
        EXPECT_EQ(e.path, "standard output");
    }
}

// Only a closed pipe: a full disk, a refusal or any other failure is still reported.
TEST(ClosedPipe, OtherWriteFailuresAreNotTakenForOne) {
#ifdef _WIN32
    const std::pair<int, bool> codes[] = {{ERROR_NO_DATA, true},
                                          {ERROR_BROKEN_PIPE, true},
                                          {ERROR_PIPE_NOT_CONNECTED, true},
                                          {ERROR_DISK_FULL, false},
                                          {ERROR_HANDLE_DISK_FULL, false},
                                          {ERROR_ACCESS_DENIED, false},
                                          {ERROR_INVALID_PARAMETER, false},
                                          {ERROR_INVALID_HANDLE, false},
                                          {0, false}};
#else
    const std::pair<int, bool> codes[] = {{EPIPE, true},   {ENOSPC, false}, {EIO, false},
                                          {EACCES, false}, {EINVAL, false}, {EBADF, false},
                                          {0, false}};
#endif
    for (const auto& [code, closed] : codes) {
        EXPECT_EQ(platform::meansClosedPipe(code), closed) << code;
    }
}

} // namespace
} // namespace morvane
