// The Huffman tree of one block group, built from its stored symbol counts by
// the same 16-bit rules in encoder and decoder, so both arrive at the same
// tree from the same table.
//
// Node array of 510 entries:
//   0..254    leaves, node number = symbol; 0 is the end of group, weight 1
//   255..508  internal nodes, in the order they are created (at most 254)
//   509       sentinel of weight 65535, never merged
// A node of weight 0 is not live: a symbol that does not occur, or a node
// already merged.
#pragma once

#include <array>
#include <cstdint>

#include "coding/tables.h"

namespace corvane {

inline constexpr int kNodeCount = 510;
inline constexpr int kFirstInternalNode = 255;
inline constexpr int kSentinelNode = 509;
inline constexpr std::uint16_t kSentinelWeight = 65535;
// Paths longer than this are not held; convert_tree_to_code reports them.
inline constexpr int kMaxCodeBits = 32;

struct tagNODE {
  std::uint16_t count;   // weight; sums wrap modulo 65536
  std::int16_t child_0;  // the lighter of the pair: bit 0
  std::int16_t child_1;  // bit 1
};
using NODE = tagNODE;

struct tagCODE {
  std::uint32_t code;      // the path, right-aligned, first step most significant
  std::int16_t code_bits;  // its length; 0 for a symbol outside the tree
};
using CODE = tagCODE;

using NodeTable = std::array<NODE, kNodeCount>;
using CodeTable = std::array<CODE, kSymbolCount>;

// Leaf weights: symbols 1 to 254 from the table, the end symbol 1 whatever
// counts[0] holds. Other nodes are left as they are.
void output_counts(const SymbolCounts& counts, NodeTable& nodes);

// Merges the two lightest live nodes until fewer than two remain and returns
// the root's node number. The two are those a scan of nodes 0 up to the last
// one created, in increasing number, with strict unsigned 16-bit comparisons
// would find, so among equal weights the lowest-numbered node wins: leaves
// before internal nodes, older internal nodes before newer ones. (They come
// from two queues kept in that order, or from a heap once a sum has wrapped:
// n log n steps at most, not the scan's n squared.) The lighter node becomes child_0 of
// the new node, whose weight is the sum modulo 65536. A node of weight 65535
// never beats the sentinel, and a sum of 0 leaves the tree; symbols beneath
// such a node get no code.
//
// The root is the last node created. When nothing was merged it is the one
// live leaf, the end symbol, which then has an empty code.
int build_tree(NodeTable& nodes);

// Fills codes[s] for every leaf s beneath `node`, whose path so far is
// `bits` bits long and holds `code_so_far`: a step to child_0 appends 0, to
// child_1 appends 1. The first call passes 0, 0 and the root. Returns false
// when some leaf lies deeper than kMaxCodeBits; leaves below that depth are
// then left without a code.
bool convert_tree_to_code(const NodeTable& nodes, CodeTable& codes, std::uint32_t code_so_far,
                          std::int16_t bits, int node);

}  // namespace corvane
