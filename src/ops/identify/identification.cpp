// Matching the views against the index.
#include "ops/identify/identification.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace morvane::ops::identify {
namespace {

// Looks each view's size and CRC up in the index, then checks the candidates by digest: an entry's
// SHA-1 decides if it has one, otherwise its MD5, and an entry with neither stands on its CRC.
// Candidates whose digest disagrees are kept apart as refuted. The surviving hits choose the
// answer, the first matching view that is not a lane, and are then gathered across lane views into
// sets that supply a chip for each lane.
std::optional<Confirmation> confirm(const RomView& rom, const ViewDigests& digests) {
    if (rom.sha1 != nullptr) {
        return *rom.sha1 == digests.sha1 ? std::optional(Confirmation::Sha1) : std::nullopt;
    }
    if (rom.md5 != nullptr) {
        return digests.md5 && *rom.md5 == *digests.md5 ? std::optional(Confirmation::Md5)
                                                       : std::nullopt;
    }
    return Confirmation::CrcOnly;
}

// A set as lanes are gathered by: its DAT and name.
using SetKey = std::tuple<const DatInfo*, std::string_view>;

// Works on pointers into result.views, so it must run once that vector is complete; it adds only
// to result.lanes.
void gatherLanes(const DatIndex& index, Identification& result) {
    // For each layout and bank count, the hits of each lane view by set.
    struct Slot {
        LaneLayout layout;
        std::uint8_t banks;
    };
    std::vector<std::pair<Slot, std::vector<const ViewResult*>>> groups;
    for (const ViewResult& view : result.views) {
        const View& v = view.view.view;
        if (v.kind != ViewKind::Lane) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.first.layout.ways == v.ways && g.first.layout.width == v.width &&
                   g.first.layout.swapped == v.swapped && g.first.banks == v.banks;
        });
        if (group == groups.end()) {
            groups.push_back({Slot{{v.ways, v.width, v.swapped}, v.banks}, {}});
            // push_back may have moved the vector's storage, so the iterator is taken afresh.
            group = groups.end() - 1;
        }
        group->second.push_back(&view);
    }
    for (const auto& [slot, views] : groups) {
        // One lane without a hit means no set can cover the whole layout.
        if (std::any_of(views.begin(), views.end(),
                        [](const ViewResult* v) { return v->hits.empty(); })) {
            continue;
        }
        // The sets every lane view has a hit in.
        std::map<SetKey, std::vector<Hit>> sets;
        for (std::size_t k = 0; k < views.size(); ++k) {
            for (const Hit& hit : views[k]->hits) {
                const RomView rom = index.rom(hit.rom);
                std::vector<Hit>& chips = sets[{rom.dat, rom.set}];
                // The size equals k only if the set had a hit in every earlier view and none yet
                // in this one. A set missing from view 1 stays at size 1 and takes nothing at k =
                // 2; a second hit in the same view finds k + 1 and is dropped, so the lowest id
                // wins.
                if (chips.size() == k) {
                    chips.push_back(hit);
                }
            }
        }
        for (const auto& [set, chips] : sets) {
            if (chips.size() == views.size()) {
                LaneAnswer answer;
                answer.layout = slot.layout;
                answer.banks = slot.banks;
                for (std::size_t k = 0; k < views.size(); ++k) {
                    // The views come bank by bank, lane by lane within a bank.
                    answer.chips.push_back(chips[k]);
                }
                result.lanes.push_back(std::move(answer));
            }
        }
    }
}

} // namespace

// The order of `views` matters: among views that are not lanes, the first with a confirmed hit
// becomes the answer. Digests are requested only for views that have candidates in the index.
Identification identify(const DatIndex& index, std::vector<ViewCrc> views,
                        std::optional<std::uint8_t> blank, const DigestsOf& digestsOf) {
    Identification result;
    result.size = views.empty() ? 0 : views.front().size;
    result.blank = blank;
    for (ViewCrc& view : views) {
        ViewResult entry;
        const std::vector<std::uint32_t> ids = index.find(view.size, view.crc);
        if (!ids.empty()) {
            // MD5 is requested only if a candidate has nothing stronger. confirm() treats a
            // missing MD5 as a mismatch, so leaving it out here would refute such entries.
            const bool md5 = std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
                const RomView rom = index.rom(id);
                return rom.sha1 == nullptr && rom.md5 != nullptr;
            });
            entry.digests = digestsOf(view.view, md5);
            for (const std::uint32_t id : ids) {
                if (const std::optional<Confirmation> confirmed =
                        confirm(index.rom(id), *entry.digests)) {
                    entry.hits.push_back({id, *confirmed});
                } else {
                    entry.refuted.push_back(id);
                }
            }
        }
        // Moved last, because the lookup and digestsOf() above still read the view.
        entry.view = std::move(view);
        result.views.push_back(std::move(entry));
    }
    for (std::size_t k = 0; k < result.views.size(); ++k) {
        const ViewResult& view = result.views[k];
        if (!view.hits.empty() && view.view.view.kind != ViewKind::Lane) {
            result.answer = k;
            break;
        }
    }
    gatherLanes(index, result);
    // Reached with no answer, any remaining hit belongs to a lane view. It is reported by itself
    // only when no set covered a full layout, so a single matching chip is not lost.
    if (!result.answer && result.lanes.empty()) {
        for (std::size_t k = 0; k < result.views.size(); ++k) {
            if (!result.views[k].hits.empty()) {
                result.answer = k;
                break;
            }
        }
    }
    return result;
}

} // namespace morvane::ops::identify
