// What the CPU can run of the nibble shuffles. On x86 the loops are compiled for their
// instruction sets in files of their own (nibble_shuffle_ssse3.cpp, nibble_shuffle_avx2.cpp);
// elsewhere they are the stand-ins below, which nothing calls.

#include "ops/lines/nibble_shuffle.h"

namespace morvane::ops::detail {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)

bool cpuHasSsse3() {
    return __builtin_cpu_supports("ssse3");
}

bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

#else

bool cpuHasSsse3() {
    return false;
}

bool cpuHasAvx2() {
    return false;
}

// Never called where the CPU lacks them; here none has them.
std::size_t shuffleBytesSsse3(const ByteNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}
std::size_t shuffleBytesAvx2(const ByteNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}
std::size_t shuffleWordsSsse3(const WordNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}
std::size_t shuffleWordsAvx2(const WordNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}

#endif

} // namespace morvane::ops::detail
