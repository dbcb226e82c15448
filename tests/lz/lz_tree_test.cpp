// The adaptive tree: its invariants under updates, and the rebuild at the
// weight limit after exactly the number of codes the format fixes.
#include <gtest/gtest.h>

#include <random>

#include "install/lz_tree.h"
#include "install/lz_unpack.h"
#include "tests/lz/lz_test_util.h"

namespace {

using namespace tev::install;
using namespace tev::lztest;

// Weights in order, every internal weight the sum of its children, first
// children at even nodes, parent links matching the child links, every
// symbol at exactly one leaf.
void expect_well_formed(const LzTree& t) {
  const int m = t.node_count;
  const int s_count = t.symbol_count;
  ASSERT_EQ(m, 2 * s_count - 1);
  std::vector<int> seen(static_cast<std::size_t>(s_count), 0);
  for (int i = 0; i < m; ++i) {
    if (i + 1 < m) {
      ASSERT_LE(t.frequency[i], t.frequency[i + 1]) << "node " << i;
    }
    const int c = t.child[i];
    if (c >= m) {
      ASSERT_LT(c - m, s_count);
      ++seen[static_cast<std::size_t>(c - m)];
      ASSERT_EQ(t.parent[c], i);
    } else {
      ASSERT_EQ(c % 2, 0);
      ASSERT_EQ(t.parent[c], i);
      ASSERT_EQ(t.parent[c + 1], i);
      ASSERT_EQ(t.frequency[i], t.frequency[c] + t.frequency[c + 1]);
    }
  }
  for (int s = 0; s < s_count; ++s) ASSERT_EQ(seen[static_cast<std::size_t>(s)], 1);
  ASSERT_EQ(t.frequency[m], 0xFFFF);
}

TEST(LzTree, StaysWellFormedUnderSkewedUpdates) {
  for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
    LzTree t;
    const int s_count = lz_symbol_count(p.literal_count, p.threshold);
    lz_tree_start(t, s_count);
    expect_well_formed(t);
    std::mt19937 rng(5);
    std::geometric_distribution<int> skew(0.05);
    for (int i = 0; i < 70000; ++i) {
      lz_tree_update(t, skew(rng) % s_count);
      if (i % 9973 == 0) expect_well_formed(t);
    }
    expect_well_formed(t);
  }
}

TEST(LzTree, RebuildsAtTheLimitAfterTheFixedNumberOfCodes) {
  // The root starts at S and grows by one per code: 32,768 after 32,454
  // codes of a (256, 2) stream and 32,647 of a (64, 3) stream; the next
  // update rebuilds first.
  struct Row {
    LzParams p;
    int codes;
  };
  for (const Row& r : {Row{kLzByteStream, 32454}, Row{kLzSixBitStream, 32647}}) {
    LzTree t;
    lz_tree_start(t, lz_symbol_count(r.p.literal_count, r.p.threshold));
    const int root = t.node_count - 1;
    for (int i = 0; i < r.codes; ++i) lz_tree_update(t, i % 3);
    EXPECT_EQ(t.frequency[root], 0x8000);
    lz_tree_update(t, 0);
    EXPECT_LT(t.frequency[root], 0x4000 + t.symbol_count);
    expect_well_formed(t);
  }
}

TEST(LzTree, RebuildHalvesRoundingUpAndKeepsOrder) {
  LzTree t;
  lz_tree_start(t, 121);
  for (int i = 0; i < 999; ++i) lz_tree_update(t, 7);
  for (int i = 0; i < 10; ++i) lz_tree_update(t, 8);
  lz_tree_rebuild(t);
  expect_well_formed(t);
  const int m = t.node_count;
  const int leaf7 = t.parent[7 + m], leaf8 = t.parent[8 + m], leaf9 = t.parent[9 + m];
  EXPECT_EQ(t.frequency[leaf7], 500);  // (1 + 999 + 1) / 2
  EXPECT_EQ(t.frequency[leaf8], 6);    // (11 + 1) / 2
  EXPECT_EQ(t.frequency[leaf9], 1);
}

TEST(LzTree, StreamAcrossSeveralRebuildsDecodesIdenticallyInPieces) {
  // About 100,000 literal codes: the decoder rebuilds three times.
  const Bytes in = random_symbols(100000, 64, 31);
  const Bytes stream = pack(in, kLzSixBitStream);
  std::size_t a = 0, b = 0;
  EXPECT_EQ(decode_pieces(stream, 100000, kLzSixBitStream, 4096, 61440, &a, nullptr), in);
  EXPECT_EQ(decode_pieces(stream, 100000, kLzSixBitStream, 509, 1000, &b, nullptr), in);
  EXPECT_EQ(a, b);
}

}  // namespace
