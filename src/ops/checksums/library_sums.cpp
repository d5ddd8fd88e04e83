// CRC-32 and Adler-32 through the compression library the build found.
#include "ops/checksums/plain_sums.h"

#include <algorithm>
#include <limits>

#if defined(MORVANE_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace morvane::ops {

#if defined(MORVANE_HAVE_LIBDEFLATE)

std::uint32_t libraryCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::uint32_t libraryAdler32(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    return libdeflate_adler32(adler, bytes.data(), bytes.size());
}

#else

// crc32_z and adler32_z take a size_t length, so chunks of any size go in whole.
std::uint32_t libraryCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::uint32_t libraryAdler32(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(adler32_z(adler, bytes.data(), bytes.size()));
}

#endif

} // namespace morvane::ops
