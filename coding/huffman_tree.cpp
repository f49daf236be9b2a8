#include "coding/huffman_tree.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>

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

// A node's weight above its number, so that integer order is the order in
// which a scan of every node with strict comparisons takes them: lightest
// first and, among equal weights, lowest-numbered first.
using Key = std::uint32_t;
constexpr Key kNoKey = UINT32_MAX;  // after every real key

Key KeyOf(const NodeTable& nodes, int number) {
  return Key{at(nodes, number).count} << 16 | static_cast<Key>(number);
}
int NodeOf(Key key) { return static_cast<int>(key & 0xFFFF); }

// A node of weight 0 is not live, and one of 65535 never beats the sentinel.
bool Mergeable(const NodeTable& nodes, int number) {
  const std::uint16_t weight = at(nodes, number).count;
  return weight != 0 && weight != kSentinelWeight;
}

// The live nodes in key order as two queues: the leaves, sorted once, and the
// internal nodes in the order they are created. While no sum wraps, each new
// node weighs at least as much as the one before (the two lightest nodes only
// grow heavier) and is numbered above it, so the second queue stays in key
// order by itself, and the lighter front of the two is the lightest node.
class TwoQueues {
 public:
  explicit TwoQueues(const NodeTable& nodes) {
    std::array<Key, kSymbolCount> numbered;
    std::size_t count = 0;
    for (int leaf = 0; leaf < kFirstInternalNode; ++leaf)
      if (Mergeable(nodes, leaf)) numbered[count++] = KeyOf(nodes, leaf);
    SortByWeight({numbered.data(), count}, leaves_.data());
    leafEnd_ = count;
    leaves_[leafEnd_] = kNoKey;
    internal_[0] = kNoKey;
  }

  std::size_t size() const { return leafEnd_ - leafNext_ + internalEnd_ - internalNext_; }

  // The lighter of the two fronts, chosen without a branch: the choice
  // follows the data, which a branch would mispredict half the time. A
  // drained queue fronts kNoKey, which never wins.
  int take() {
    const Key leaf = leaves_[leafNext_];
    const Key internal = internal_[internalNext_];
    const bool fromLeaves = leaf < internal;
    leafNext_ += fromLeaves ? 1 : 0;
    internalNext_ += fromLeaves ? 0 : 1;
    return NodeOf(fromLeaves ? leaf : internal);
  }

  void addInternal(const NodeTable& nodes, int number) {
    if (!Mergeable(nodes, number)) return;
    internal_[internalEnd_++] = KeyOf(nodes, number);
    internal_[internalEnd_] = kNoKey;
  }

  std::span<const Key> queuedLeaves() const { return {&leaves_[leafNext_], leafEnd_ - leafNext_}; }
  std::span<const Key> queuedInternal() const {
    return {&internal_[internalNext_], internalEnd_ - internalNext_};
  }

 private:
  // Stable by weight in two passes of a byte: the keys come in number order,
  // so equal weights keep it.
  static void SortByWeight(std::span<Key> keys, Key* sorted) {
    std::array<Key, kSymbolCount> between;
    SortByByte(keys, between.data(), 16);
    SortByByte({between.data(), keys.size()}, sorted, 24);
  }
  static void SortByByte(std::span<const Key> keys, Key* out, unsigned shift) {
    std::array<std::size_t, 257> starts{};
    for (const Key key : keys) ++starts[((key >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    for (const Key key : keys) out[starts[(key >> shift) & 0xFF]++] = key;
  }

  // One slot past the last key holds kNoKey. At most 255 leaves are live and
  // at most 254 internal nodes are created.
  std::array<Key, kSymbolCount + 1> leaves_;
  std::array<Key, kSymbolCount + 1> internal_;
  std::size_t leafNext_ = 0, leafEnd_ = 0;
  std::size_t internalNext_ = 0, internalEnd_ = 0;
};

// The live nodes in key order as a heap: after a sum has wrapped, a new node
// can weigh less than older ones.
class LiveHeap {
 public:
  void add(Key key) {
    keys_[size_++] = key;
    std::push_heap(keys_.data(), keys_.data() + size_, std::greater<>{});
  }
  void add(const NodeTable& nodes, int number) {
    if (Mergeable(nodes, number)) add(KeyOf(nodes, number));
  }
  std::size_t size() const { return size_; }
  int take() {
    std::pop_heap(keys_.data(), keys_.data() + size_, std::greater<>{});
    return NodeOf(keys_[--size_]);
  }

 private:
  std::array<Key, kSymbolCount> keys_;  // every merge takes two and adds one at most
  std::size_t size_ = 0;
};

// Creates node `parent` over the pair; true when its weight wrapped past
// 65536 to a live one, lighter than the pair.
bool merge(NodeTable& nodes, const Lightest& pair, int parent) {
  const std::uint32_t sum =
      std::uint32_t{at(nodes, pair.min_1).count} + at(nodes, pair.min_2).count;
  NODE& node = at(nodes, parent);
  node.count = static_cast<std::uint16_t>(sum);
  node.child_0 = static_cast<std::int16_t>(pair.min_1);
  node.child_1 = static_cast<std::int16_t>(pair.min_2);
  at(nodes, pair.min_1).count = 0;
  at(nodes, pair.min_2).count = 0;
  return sum > 65536;
}

// The rest of the tree from a heap of what the queues still hold and the node
// just created, whose weight wrapped.
int FinishWithHeap(NodeTable& nodes, const TwoQueues& queues, int created) {
  LiveHeap live;
  for (const Key key : queues.queuedLeaves()) live.add(key);
  for (const Key key : queues.queuedInternal()) live.add(key);
  live.add(nodes, created);
  int next_free = created + 1;
  while (live.size() >= 2) {
    const int min_1 = live.take();
    const int min_2 = live.take();
    merge(nodes, {min_1, min_2}, next_free);
    live.add(nodes, next_free);
    ++next_free;
  }
  return next_free - 1;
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
  TwoQueues live(nodes);
  int next_free = kFirstInternalNode;
  while (live.size() >= 2) {
    const int min_1 = live.take();
    const int min_2 = live.take();
    if (merge(nodes, {min_1, min_2}, next_free)) return FinishWithHeap(nodes, live, next_free);
    live.addInternal(nodes, next_free);
    ++next_free;
  }
  if (next_free > kFirstInternalNode) return next_free - 1;
  return live.size() == 1 ? live.take() : kSentinelNode;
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
