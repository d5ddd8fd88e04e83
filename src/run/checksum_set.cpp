#include "run/checksum_set.h"

namespace morvane::run {
namespace {

HashKind hashKind(ops::DigestKind kind) {
    switch (kind) {
    case ops::DigestKind::Md5:
        return HashKind::Md5;
    case ops::DigestKind::Sha1:
        return HashKind::Sha1;
    case ops::DigestKind::Sha256:
        break;
    }
    return HashKind::Sha256;
}

} // namespace

ChecksumSet::ChecksumSet(std::span<const ops::ChecksumAlgorithm* const> algorithms) {
    for (const ops::ChecksumAlgorithm* algorithm : algorithms) {
        if (algorithm->family == ops::ChecksumFamily::Digest) {
            states_.emplace_back(std::make_unique<HashDigest>(hashKind(algorithm->digest)));
        } else {
            states_.emplace_back(ops::RunningChecksum(*algorithm));
        }
    }
}

void ChecksumSet::update(std::span<const std::uint8_t> bytes) {
    for (State& state : states_) {
        if (auto* digest = std::get_if<std::unique_ptr<HashDigest>>(&state)) {
            (*digest)->update(bytes);
        } else {
            std::get<ops::RunningChecksum>(state).update(bytes);
        }
    }
}

std::vector<std::vector<std::uint8_t>> ChecksumSet::finish() {
    std::vector<std::vector<std::uint8_t>> values;
    for (State& state : states_) {
        if (auto* digest = std::get_if<std::unique_ptr<HashDigest>>(&state)) {
            values.push_back((*digest)->finish());
        } else {
            const auto& running = std::get<ops::RunningChecksum>(state);
            values.push_back(
                ops::bigEndianBytes(running.value(), running.algorithm().valueBytes()));
        }
    }
    return values;
}

std::vector<std::uint8_t> checksumValue(const ops::ChecksumAlgorithm& algorithm,
                                        std::span<const std::span<const std::uint8_t>> pieces) {
    const ops::ChecksumAlgorithm* one[] = {&algorithm};
    ChecksumSet set(one);
    for (const auto piece : pieces) {
        set.update(piece);
    }
    return set.finish().front();
}

} // namespace morvane::run
