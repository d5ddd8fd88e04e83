#include "ops/patch/fgk.h"

#include "ops/patch/section_bits.h"

#include <array>
#include <vector>

namespace morvane::ops::patch {

namespace {

constexpr int kNone = -1;
constexpr int kSymbols = 256;
constexpr int kNodes = 2 * kSymbols - 1;
// Blocks (runs of nodes of one weight) come from a pool of this many, reused last freed first:
// which nodes share a block decides the tree, so the pool behaves as the encoder's does.
constexpr int kBlocks = 2 * kNodes;

// Bits that number one of `count` unseen symbols.
unsigned indexWidth(std::size_t count) {
    unsigned width = 0;
    while ((std::size_t{1} << width) < count) {
        ++width;
    }
    return width;
}

} // namespace

// The tree. Leaves 0-255 are the symbols, the inner nodes follow. Every node in the tree has a
// place in one order, from the zero leaf (which stands for all unseen symbols) at the lowest to
// the root at the highest, in which weights grow; swapping two nodes swaps their places and
// their subtrees. A node's block is the run of nodes it shares a weight with, led by the highest;
// the encoder's bookkeeping of blocks, followed here step for step since it decides the codes,
// leaves the zero leaf's sibling in the block it had as it grows.
struct FgkDecoder::Tree {
    struct Node {
        std::uint64_t weight = 0;
        int parent = kNone;
        std::array<int, 2> child{kNone, kNone}; // 0 and 1 bits; none for a leaf
        int block = kNone;
        int place = 0;
    };

    std::array<Node, kNodes> nodes;
    std::array<int, kNodes> atPlace{};
    std::array<int, kBlocks> leader{};
    std::vector<int> freeBlocks;      // the next one to take at the back
    std::vector<std::uint8_t> unseen; // symbols not seen yet, ascending; the first is the zero leaf
    int zero = 0;                     // the zero leaf, none once every symbol was seen
    int root = 0;
    int nextInner = kSymbols;
    int lowest = kNodes - 1; // the lowest place taken

    Tree() {
        freeBlocks.reserve(kBlocks);
        for (int k = kBlocks - 1; k >= 0; --k) {
            freeBlocks.push_back(k);
        }
        unseen.resize(kSymbols);
        for (int k = 0; k < kSymbols; ++k) {
            unseen[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
        }
        nodes[0].place = kNodes - 1;
        atPlace[kNodes - 1] = 0;
    }

    int left(int node) const {
        const int place = nodes[node].place;
        return place > lowest ? atPlace[place - 1] : kNone;
    }
    int right(int node) const {
        const int place = nodes[node].place;
        return place < kNodes - 1 ? atPlace[place + 1] : kNone;
    }
    int newBlock(int lead, const SectionBits& in) {
        if (freeBlocks.empty()) {
            in.fail("grows its adaptive code past what the coder holds");
        }
        const int block = freeBlocks.back();
        freeBlocks.pop_back();
        leader[block] = lead;
        return block;
    }
    void freeBlock(int block) { freeBlocks.push_back(block); }
    bool isAncestor(int node, int of) const {
        for (int at = nodes[of].parent; at != kNone; at = nodes[at].parent) {
            if (at == node) {
                return true;
            }
        }
        return false;
    }
    int slotOf(int node) const { return nodes[nodes[node].parent].child[1] == node ? 1 : 0; }

    unsigned readSymbol(SectionBits& in) const {
        int at = root;
        if (nodes[at].weight != 0) {
            do {
                at = nodes[at].child[in.bit()];
            } while (nodes[at].child[0] != kNone);
            if (nodes[at].weight != 0) {
                return static_cast<unsigned>(at);
            }
            if (unseen.size() == 1) {
                return unseen[0];
            }
        }
        // The zero leaf: the symbol's index among the unseen ones follows, high bit first.
        const std::size_t index = in.field(indexWidth(unseen.size()));
        if (index >= unseen.size()) {
            in.fail("names an unseen symbol that is not there");
        }
        return unseen[index];
    }

    // The zero leaf splits: an inner node takes its place, with the zero leaf (now the lowest
    // unseen symbol's) and the new symbol's leaf below it; the last unseen symbol takes the
    // zero leaf itself.
    int admit(int symbol, const SectionBits& in) {
        Node& leaf = nodes[symbol];
        if (unseen.size() == 1) {
            const int next = right(symbol);
            leaf.block = nodes[next].weight == 1 ? nodes[next].block : newBlock(symbol, in);
            unseen.clear();
            zero = kNone;
            return symbol;
        }
        const int inner = nextInner++;
        Node& split = nodes[inner];
        const Node& old = nodes[zero];
        split.weight = 0;
        split.parent = old.parent;
        split.child[1] = symbol;
        split.place = old.place;
        atPlace[split.place] = inner;
        if (zero == root) {
            root = inner;
            leaf.block = newBlock(symbol, in);
            split.block = newBlock(inner, in);
        } else {
            nodes[split.parent].child[slotOf(zero)] = inner;
            const int next = right(inner);
            split.block = nodes[next].weight == 1 ? nodes[next].block : newBlock(inner, in);
            leaf.block = split.block;
        }
        for (auto at = unseen.begin(); at != unseen.end(); ++at) {
            if (*at == symbol) {
                unseen.erase(at);
                break;
            }
        }
        zero = unseen.front();
        split.child[0] = zero;
        leaf.parent = inner;
        leaf.child = {kNone, kNone};
        leaf.place = split.place - 1;
        nodes[zero].parent = inner;
        nodes[zero].place = split.place - 2;
        atPlace[leaf.place] = symbol;
        atPlace[nodes[zero].place] = zero;
        lowest = nodes[zero].place;
        return symbol;
    }

    // Before its weight grows, a node trades places with its block's leader, unless it leads
    // the block, its parent does, or it weighs nothing yet.
    void moveUp(int node, const SectionBits& in) {
        const int lead = leader[nodes[node].block];
        if (lead == node || nodes[node].parent == lead || nodes[node].weight == 0) {
            return;
        }
        if (lead == root || isAncestor(lead, node) || isAncestor(node, lead)) {
            in.fail("breaks its adaptive code's tree");
        }
        Node& a = nodes[node];
        Node& b = nodes[lead];
        std::swap(atPlace[a.place], atPlace[b.place]);
        std::swap(a.place, b.place);
        const int slotA = slotOf(node);
        const int slotB = slotOf(lead);
        const int parentA = a.parent;
        const int parentB = b.parent;
        nodes[parentA].child[slotA] = lead;
        nodes[parentB].child[slotB] = node;
        a.parent = parentB;
        b.parent = parentA;
        leader[a.block] = node;
    }

    // Keeps the blocks as the node's weight is about to grow by one: it leaves its block (whose
    // lead passes to the node below it) and joins the block above it when that one weighs one
    // more, or starts a block of its own. The zero leaf's parent, with its other child just
    // below it, takes that child along.
    void promote(int node, const SectionBits& in) {
        Node& self = nodes[node];
        if (self.weight == 0) {
            return;
        }
        const int above = right(node);
        const int below = left(node);
        const int block = self.block;
        const bool joinsAbove = self.weight + 1 == nodes[above].weight && above != root;
        if (below == self.child[1] && self.child[0] != kNone && nodes[self.child[0]].weight == 0) {
            if (joinsAbove) {
                freeBlock(block);
                self.block = nodes[above].block;
                nodes[below].block = nodes[above].block;
            }
            return;
        }
        if (below == zero) {
            return;
        }
        if (below == kNone) {
            in.fail("breaks its adaptive code's tree");
        }
        if (nodes[below].block == block) {
            leader[block] = below;
        } else {
            freeBlock(block);
        }
        self.block = joinsAbove ? nodes[above].block : newBlock(node, in);
    }

    void update(int symbol, const SectionBits& in) {
        int node = nodes[symbol].weight == 0 ? admit(symbol, in) : symbol;
        while (node != root) {
            moveUp(node, in);
            promote(node, in);
            ++nodes[node].weight;
            node = nodes[node].parent;
        }
        ++nodes[root].weight;
    }
};

FgkDecoder::FgkDecoder() : tree_(std::make_unique<Tree>()) {}
FgkDecoder::~FgkDecoder() = default;

std::vector<std::uint8_t> FgkDecoder::decode(std::span<const std::uint8_t> packed,
                                             std::uint64_t size, std::uint64_t patchAt,
                                             const char* section) {
    SectionBits in(packed, patchAt, section);
    // Every byte takes one bit at least: a size beyond that is damage, refused before memory
    // is taken for it.
    if (size == 0 || size / 8 > packed.size()) {
        in.fail("claims a size that its bits cannot hold");
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    for (std::uint8_t& byte : out) {
        const unsigned symbol = tree_->readSymbol(in);
        tree_->update(static_cast<int>(symbol), in);
        byte = static_cast<std::uint8_t>(symbol);
    }
    in.expectEnd(out.size());
    return out;
}

void FgkDecoder::pass(std::span<const std::uint8_t> stored, std::uint64_t patchAt,
                      const char* section) {
    const SectionBits at(stored, patchAt, section);
    for (const std::uint8_t byte : stored) {
        tree_->update(byte, at);
    }
}

} // namespace morvane::ops::patch
