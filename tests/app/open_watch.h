#pragma once

// Counts the opens of files in one directory (Linux inotify), so that a test can tell whether a
// dialog that lists the directory read any of its files.

#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>

class OpenWatch {
  public:
    explicit OpenWatch(const QString& directory) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            watch_ = ::inotify_add_watch(fd_, directory.toLocal8Bit().constData(), IN_OPEN);
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool valid() const { return fd_ >= 0 && watch_ >= 0; }

    // Opens of files (not of the directory itself, as a listing opens it) since the last call.
    int fileOpens() {
        int opens = 0;
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got <= 0) {
                return opens;
            }
            for (ssize_t at = 0; at < got;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                if ((event.mask & IN_OPEN) != 0 && (event.mask & IN_ISDIR) == 0) {
                    ++opens;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    }

  private:
    int fd_;
    int watch_ = -1;
};
