#pragma once

// morvane-cli run in the background while a POSIX test sets the scene: feeding a FIFO, making a
// name appear, putting a directory in a result's place.

#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morvane::testing_support {

using Args = std::vector<std::string>;

// morvane-cli started in the background, with standard output to `out` (a descriptor of the
// test's) and standard error to `errPath`; `environment` is added to the test's own. The
// termination signals start with their default action, whatever the test runner has.
inline pid_t startCli(const Args& args, int out, const std::string& errPath,
                      const Args& environment = {}) {
    std::vector<std::string> words{MORVANE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

// The wait status of `pid`, which is killed (and the test fails) when it takes over a minute.
inline int waitFor(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "morvane-cli did not end";
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// The environment that takes unnamed files away from morvane-cli (see tests/shim).
inline Args withoutUnnamedFiles() {
    Args environment{std::string("LD_PRELOAD=") + MORVANE_NO_UNNAMED_FILES};
#if MORVANE_SANITIZE
    environment.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    return environment;
}

// A FIFO's write end, opened once morvane-cli opens it for reading.
struct FifoWriter {
    explicit FifoWriter(const std::string& path) : fd(::open(path.c_str(), O_WRONLY)) {}
    ~FifoWriter() { close(); }
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    void write(const Bytes& bytes) const {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int fd;
};

} // namespace morvane::testing_support
