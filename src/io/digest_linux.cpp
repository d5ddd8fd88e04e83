// SHA-256 through nettle.
#include "io/digest.h"

#include <nettle/sha2.h>

namespace morvane {

struct Sha256::State {
    sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    sha256_init(&state_->context);
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    sha256_update(&state_->context, bytes.size(), bytes.data());
}

std::array<std::uint8_t, Sha256::kDigestBytes> Sha256::finish() {
    std::array<std::uint8_t, kDigestBytes> digest{};
    sha256_digest(&state_->context, digest.size(), digest.data());
    return digest;
}

} // namespace morvane
