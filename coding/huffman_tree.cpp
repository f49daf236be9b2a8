#include "coding/huffman_tree.h"

#include <algorithm>
#include <cstddef>
#include <functional>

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

// The nodes that can still be merged, lightest first and, among equal
// weights, lowest-numbered first: the order in which a scan of every node
// with strict comparisons against the sentinel takes them. Weights 1 to 65534
// only, since a node of 0 is not live and one of 65535 never beats the
// sentinel. Each key holds the weight above the node number, so that plain
// integer order is that order.
class LiveNodes {
 public:
  void add(const NodeTable& nodes, int number) {
    const std::uint16_t weight = at(nodes, number).count;
    if (weight == 0 || weight == kSentinelWeight) return;
    keys_[size_++] = std::uint32_t{weight} << 16 | static_cast<std::uint32_t>(number);
    std::push_heap(keys_.data(), keys_.data() + size_, std::greater<>{});
  }
  std::size_t size() const { return size_; }
  int takeLightest() {
    std::pop_heap(keys_.data(), keys_.data() + size_, std::greater<>{});
    return static_cast<int>(keys_[--size_] & 0xFFFF);
  }

 private:
  // Every merge takes two keys and adds at most one, so the leaves' number
  // bounds it.
  std::array<std::uint32_t, kSymbolCount> keys_;
  std::size_t size_ = 0;
};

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
  LiveNodes live;
  for (int leaf = 0; leaf < kFirstInternalNode; ++leaf) live.add(nodes, leaf);
  int next_free = kFirstInternalNode;
  while (live.size() >= 2) {
    Lightest pair;
    pair.min_1 = live.takeLightest();
    pair.min_2 = live.takeLightest();
    merge(nodes, pair, next_free);
    live.add(nodes, next_free);
    ++next_free;
  }
  if (next_free > kFirstInternalNode) return next_free - 1;
  return live.size() == 1 ? live.takeLightest() : kSentinelNode;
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
