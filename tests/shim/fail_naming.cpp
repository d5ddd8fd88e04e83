// Preloaded into morvane-cli by tests (LD_PRELOAD): giving a name that ends with the text of
// MORVANE_FAIL_NAMING fails with EIO, as a failing disk or network file system would, whether
// the name is given by a rename or by a link. Other names are given as usual. With
// MORVANE_FAIL_DIRECTORY_FLUSH set, flushing a directory (the last step of naming) fails with
// EIO too, after the name was given.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool failsAt(const char* path) {
    const char* suffix = std::getenv("MORVANE_FAIL_NAMING");
    if (suffix == nullptr || path == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(path);
    const std::size_t tail = std::strlen(suffix);
    return tail > 0 && length >= tail && std::strcmp(path + length - tail, suffix) == 0;
}

template <typename Fn> Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to) {
    if (failsAt(to)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (failsAt(to)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

extern "C" int link(const char* from, const char* to) {
    if (failsAt(to)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("link")(from, to);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (failsAt(to)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir,
                                                                            to, flags);
}

extern "C" int fsync(int fd) {
    struct stat status {};
    if (std::getenv("MORVANE_FAIL_DIRECTORY_FLUSH") != nullptr && ::fstat(fd, &status) == 0 &&
        S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}
