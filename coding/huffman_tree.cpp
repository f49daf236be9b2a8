#include "coding/huffman_tree.h"

#include <cstddef>

namespace corvane {
namespace {

NODE& at(NodeTable& nodes, int number) { return nodes[static_cast<std::size_t>(number)]; }
const NODE& at(const NodeTable& nodes, int number) {
  return nodes[static_cast<std::size_t>(number)];
}

struct Lightest {
  int min_1 = kSentinelNode;
  int min_2 = kSentinelNode;
};

Lightest two_lightest(const NodeTable& nodes, int last_node) {
  Lightest pair;
  for (int n = 0; n <= last_node; ++n) {
    const std::uint16_t weight = at(nodes, n).count;
    if (weight == 0) continue;
    if (weight < at(nodes, pair.min_1).count) {
      pair.min_2 = pair.min_1;
      pair.min_1 = n;
    } else if (weight < at(nodes, pair.min_2).count) {
      pair.min_2 = n;
    }
  }
  return pair;
}

void merge(NodeTable& nodes, const Lightest& pair, int parent) {
  NODE& node = at(nodes, parent);
  node.count =
      static_cast<std::uint16_t>(at(nodes, pair.min_1).count + at(nodes, pair.min_2).count);
  node.child_0 = static_cast<std::int16_t>(pair.min_1);
  node.child_1 = static_cast<std::int16_t>(pair.min_2);
  at(nodes, pair.min_1).count = 0;
  at(nodes, pair.min_2).count = 0;
}

}  // namespace

void output_counts(const SymbolCounts& counts, NodeTable& nodes) {
  at(nodes, 0).count = 1;
  for (int s = 1; s < kSymbolCount; ++s) at(nodes, s).count = counts[static_cast<std::size_t>(s)];
}

// Every merge takes two live nodes away and adds at most one, and there are
// at most 255 live leaves, so at most 254 nodes are created: 255 to 508.
int build_tree(NodeTable& nodes) {
  at(nodes, kSentinelNode).count = kSentinelWeight;
  int next_free = kFirstInternalNode;
  for (;;) {
    const Lightest pair = two_lightest(nodes, next_free - 1);
    if (pair.min_2 == kSentinelNode) {
      return next_free > kFirstInternalNode ? next_free - 1 : pair.min_1;
    }
    merge(nodes, pair, next_free);
    ++next_free;
  }
}

bool convert_tree_to_code(const NodeTable& nodes, CodeTable& codes, std::uint32_t code_so_far,
                          std::int16_t bits, int node) {
  if (node < kSymbolCount) {
    codes[static_cast<std::size_t>(node)] = {code_so_far, bits};
    return true;
  }
  if (bits == kMaxCodeBits) return false;
  const auto deeper = static_cast<std::int16_t>(bits + 1);
  const NODE& parent = at(nodes, node);
  const bool zero_side =
      convert_tree_to_code(nodes, codes, code_so_far << 1, deeper, parent.child_0);
  const bool one_side =
      convert_tree_to_code(nodes, codes, (code_so_far << 1) | 1, deeper, parent.child_1);
  return zero_side && one_side;
}

}  // namespace corvane
