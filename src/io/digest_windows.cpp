// MD5, SHA-1 and SHA-256 through Windows' CNG (bcrypt), which ships with every Windows since Vista.
#include "io/digest.h"

#include "job/errors.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace morvane {
namespace {

// BCryptHashData takes a 32-bit length; longer spans go in pieces.
constexpr std::size_t kLargestPiece = std::numeric_limits<ULONG>::max();

bool failed(NTSTATUS status) {
    return status < 0;
}

[[noreturn]] void throwHashError(NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(status));
    throw JobError(std::string("hashing failed (status 0x") + code + ")");
}

} // namespace

struct HashDigest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

HashDigest::HashDigest(HashKind kind) : state_(std::make_unique<State>()) {
    const wchar_t* name = kind == HashKind::Md5    ? BCRYPT_MD5_ALGORITHM
                          : kind == HashKind::Sha1 ? BCRYPT_SHA1_ALGORITHM
                                                   : BCRYPT_SHA256_ALGORITHM;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&state_->algorithm, name, nullptr, 0);
    if (failed(status)) {
        state_->algorithm = nullptr;
        throwHashError(status);
    }
    // With no object buffer given, CNG allocates and frees the hash object itself.
    status = BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0);
    if (failed(status)) {
        state_->hash = nullptr;
        throwHashError(status);
    }
}

HashDigest::~HashDigest() = default;

void HashDigest::update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kLargestPiece);
        // BCryptHashData does not write the input; its parameter is not const only by history.
        const NTSTATUS status = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()),
                                               static_cast<ULONG>(piece), 0);
        if (failed(status)) {
            throwHashError(status);
        }
        bytes = bytes.subspan(piece);
    }
}

std::vector<std::uint8_t> HashDigest::finish() {
    DWORD length = 0;
    ULONG written = 0;
    NTSTATUS status =
        BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                          sizeof length, &written, 0);
    if (failed(status)) {
        throwHashError(status);
    }
    std::vector<std::uint8_t> digest(length);
    status = BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (failed(status)) {
        throwHashError(status);
    }
    return digest;
}

} // namespace morvane
