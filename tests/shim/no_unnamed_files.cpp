// Preloaded into morvane-cli by tests (LD_PRELOAD): open() refuses O_TMPFILE as file systems
// without unnamed files do (FUSE mounts, some network file systems), so the program takes its
// named temporaries there, as it would on such a file system.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenCall = int (*)(const char*, int, ...);

int openThrough(const char* name, const char* path, int flags, va_list rest) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        mode = static_cast<mode_t>(va_arg(rest, int));
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const auto real = reinterpret_cast<OpenCall>(::dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int result = openThrough("open", path, flags, rest);
    va_end(rest);
    return result;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int result = openThrough("open64", path, flags, rest);
    va_end(rest);
    return result;
}
