// SHA-256 through Windows' CNG (bcrypt), which ships with every Windows since Vista.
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
    throw JobError(std::string("SHA-256 failed (status 0x") + code + ")");
}

} // namespace

struct Sha256::State {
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

Sha256::Sha256() : state_(std::make_unique<State>()) {
    NTSTATUS status =
        BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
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

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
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

std::array<std::uint8_t, Sha256::kDigestBytes> Sha256::finish() {
    std::array<std::uint8_t, kDigestBytes> digest{};
    const NTSTATUS status =
        BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (failed(status)) {
        throwHashError(status);
    }
    return digest;
}

} // namespace morvane
