// MD5, SHA-1 and SHA-256 through nettle.
#include "io/digest.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <variant>

namespace morvane {
namespace {

// One nettle hash: its context type and functions.
template <typename Context, void (*Init)(Context*),
          void (*Update)(Context*, std::size_t, const std::uint8_t*),
          void (*Digest)(Context*, std::size_t, std::uint8_t*), std::size_t Bytes>
struct NettleHash {
    Context context;
    NettleHash() { Init(&context); }
    void update(std::span<const std::uint8_t> bytes) {
        Update(&context, bytes.size(), bytes.data());
    }
    std::vector<std::uint8_t> finish() {
        std::vector<std::uint8_t> digest(Bytes);
        Digest(&context, digest.size(), digest.data());
        return digest;
    }
};

using Md5 = NettleHash<md5_ctx, md5_init, md5_update, md5_digest, MD5_DIGEST_SIZE>;
using Sha1 = NettleHash<sha1_ctx, sha1_init, sha1_update, sha1_digest, SHA1_DIGEST_SIZE>;
using Sha2 = NettleHash<sha256_ctx, sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_SIZE>;

} // namespace

struct HashDigest::State {
    std::variant<Md5, Sha1, Sha2> hash;
};

HashDigest::HashDigest(HashKind kind) : state_(std::make_unique<State>()) {
    switch (kind) {
    case HashKind::Md5:
        state_->hash.emplace<Md5>();
        break;
    case HashKind::Sha1:
        state_->hash.emplace<Sha1>();
        break;
    case HashKind::Sha256:
        state_->hash.emplace<Sha2>();
        break;
    }
}

HashDigest::~HashDigest() = default;

void HashDigest::update(std::span<const std::uint8_t> bytes) {
    std::visit([&](auto& hash) { hash.update(bytes); }, state_->hash);
}

std::vector<std::uint8_t> HashDigest::finish() {
    return std::visit([](auto& hash) { return hash.finish(); }, state_->hash);
}

} // namespace morvane
