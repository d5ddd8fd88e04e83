#pragma once

// Helpers for the Windows-only tests: files named by UTF-8 paths through the wide API (the
// narrow C and C++ library calls would take the ANSI code page), and morvane-cli.exe run with
// its output captured.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::windows_testing {

using Bytes = std::vector<std::uint8_t>;

inline std::wstring wide(std::string_view utf8) {
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                          length);
    return text;
}

inline std::string utf8(std::wstring_view text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          length, nullptr, nullptr);
    return bytes;
}

// Closes a handle at the end of a scope.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // Gives the handle up, unclosed.
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  private:
    HANDLE handle_;
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
    const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    if (!file.valid() ||
        !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put != bytes.size()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The file's bytes; nothing when it cannot be opened. Shared with writers: a program that has
// just ended may not have closed its handles yet (under wine).
inline std::optional<Bytes> readFile(const std::string& path) {
    const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file.get(), &size);
    Bytes bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
         got != bytes.size())) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

inline bool exists(const std::string& path) {
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in a directory, "." and ".." left out.
inline std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(wide(dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(utf8(name));
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh directory in the temporary directory, removed with its files at the end.
class TempDir {
  public:
    TempDir() {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, base);
        std::random_device seed;
        path_ = utf8(base) + "morvane-win-test-" + std::to_string(seed()) + std::to_string(seed());
        ::CreateDirectoryW(wide(path_).c_str(), nullptr);
    }
    ~TempDir() { removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& str() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  private:
    static void removeTree(const std::string& dir) {
        for (const std::string& name : entries(dir)) {
            const std::wstring path = wide(dir + "\\" + name);
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(dir + "\\" + name);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        }
        ::RemoveDirectoryW(wide(dir).c_str());
    }

    std::string path_;
};

// An argument quoted so that CommandLineToArgvW (and the C runtime) read it back unchanged.
inline std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

struct RunResult {
    DWORD exitCode = 0;
    std::string out; // the bytes written to standard output
    std::string err;
};

// Under wine a start can fail for wine's own reasons: the new process dies while wine sets it up
// (its loader and server race when many programs start at once on a loaded machine), which
// CreateProcessW reports as ERROR_INTERNAL_ERROR, or memory runs short for a moment. Such a start
// is tried again, a few times, after a pause; every other failure (no such program, no access, a
// bad image or parameter) is the test's, at once. Each retry is said on standard error, so that
// how often wine fails stays visible.
inline bool isPassingStartFailure(DWORD error) {
    return error == ERROR_INTERNAL_ERROR || error == ERROR_NOT_ENOUGH_MEMORY ||
           error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
}
inline constexpr int kStartTries = 5;
inline constexpr DWORD kFirstRetryPauseMs = 100;

// CreateProcessW with the retries above; throws when the program cannot be started.
inline PROCESS_INFORMATION startProcess(const std::string& program, std::wstring commandLine,
                                        const std::string& workDir, STARTUPINFOW& startup) {
    PROCESS_INFORMATION process{};
    DWORD pause = kFirstRetryPauseMs;
    for (int attempt = 1;; ++attempt) {
        // Without a console of its own: nothing to show, and it starts in half the time.
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                             nullptr, wide(workDir).c_str(), &startup, &process)) {
            return process;
        }
        const DWORD error = ::GetLastError();
        if (!isPassingStartFailure(error) || attempt == kStartTries) {
            throw std::runtime_error("cannot start " + program + ": error " +
                                     std::to_string(error) + " (try " + std::to_string(attempt) +
                                     " of " + std::to_string(kStartTries) + ")");
        }
        std::fprintf(stderr, "note: %s did not start (error %lu); trying again\n", program.c_str(),
                     static_cast<unsigned long>(error));
        ::Sleep(pause);
        pause *= 2;
        // Whatever the process that never ran left in its output files goes.
        for (const HANDLE output : {startup.hStdOutput, startup.hStdError}) {
            ::SetFilePointerEx(output, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
            ::SetEndOfFile(output);
        }
    }
}

inline std::wstring commandLineOf(const std::string& program,
                                  const std::vector<std::string>& arguments) {
    std::wstring commandLine = quoted(wide(program));
    for (const std::string& argument : arguments) {
        commandLine += L" " + quoted(wide(argument));
    }
    return commandLine;
}

// Runs `program` with UTF-8 arguments in `workDir`; standard input from `inputPath` (or an
// empty file), standard output and error into files of `scratchDir`.
inline RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workDir, const std::string& scratchDir,
                     const std::optional<std::string>& inputPath = std::nullopt) {
    const std::wstring commandLine = commandLineOf(program, arguments);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::string outPath = scratchDir + "\\run-stdout";
    const std::string errPath = scratchDir + "\\run-stderr";
    const std::string inPath = inputPath.value_or(scratchDir + "\\run-stdin");
    if (!inputPath) {
        writeFile(inPath, {});
    }
    RunResult result;
    {
        const Handle in(::CreateFileW(wide(inPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const Handle out(::CreateFileW(wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const Handle err(::CreateFileW(wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        const PROCESS_INFORMATION process = startProcess(program, commandLine, workDir, startup);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &result.exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    const Bytes out = readFile(outPath).value_or(Bytes{});
    const Bytes err = readFile(errPath).value_or(Bytes{});
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    ::DeleteFileW(wide(outPath).c_str());
    ::DeleteFileW(wide(errPath).c_str());
    if (!inputPath) {
        ::DeleteFileW(wide(inPath).c_str());
    }
    return result;
}

// Runs `program` as run() does, but with standard output into a pipe whose reader goes away:
// the test reads `readFirst` bytes from it (or as many as come before the program ends) and
// then closes its end; with 0 the end is closed before the program starts. `out` of the result
// holds the bytes read.
inline RunResult runIntoClosingPipe(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& workDir, const std::string& scratchDir,
                                    const std::string& inputPath, std::size_t readFirst) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        throw std::runtime_error("cannot make a pipe");
    }
    // Only the write end goes to the program.
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::optional<Handle> openReader;
    if (readFirst > 0) {
        openReader.emplace(readEnd);
    } else {
        ::CloseHandle(readEnd);
    }
    const std::string errPath = scratchDir + "\\run-stderr";
    RunResult result;
    {
        Handle out(writeEnd);
        const Handle in(::CreateFileW(wide(inputPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const Handle err(::CreateFileW(wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        const PROCESS_INFORMATION process =
            startProcess(program, commandLineOf(program, arguments), workDir, startup);
        ::CloseHandle(process.hThread);
        const Handle running(process.hProcess);
        // The program holds the only write end now: a read ends when it ends.
        ::CloseHandle(out.release());
        if (openReader) {
            char buffer[4096];
            while (result.out.size() < readFirst) {
                DWORD got = 0;
                const DWORD want =
                    static_cast<DWORD>(std::min(sizeof buffer, readFirst - result.out.size()));
                if (!::ReadFile(openReader->get(), buffer, want, &got, nullptr) || got == 0) {
                    break;
                }
                result.out.append(buffer, got);
            }
            openReader.reset();
        }
        ::WaitForSingleObject(running.get(), INFINITE);
        ::GetExitCodeProcess(running.get(), &result.exitCode);
    }
    const Bytes err = readFile(errPath).value_or(Bytes{});
    result.err.assign(err.begin(), err.end());
    ::DeleteFileW(wide(errPath).c_str());
    return result;
}

// morvane-cli.exe, built into the folder of the running test program.
inline std::string cliPath() {
    wchar_t self[32768] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, 32768);
    std::wstring path(self, length);
    path.resize(path.find_last_of(L"\\/") + 1);
    return utf8(path) + "morvane-cli.exe";
}

} // namespace morvane::windows_testing
