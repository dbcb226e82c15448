// The adaptive Huffman tree shared by the LZ-Huffman stream decoder and its
// packer, and the constants of the stream format.
//
// A stream codes S = L - T + 60 codes: codes 0..L-1 are literal symbols, code
// c >= L is a match of length c - L + T + 1 (T + 1 .. 60) followed by a
// 12-bit window position. The tree has M = 2S - 1 nodes, the root is node
// M - 1, and nodes are kept in order of non-decreasing weight so that the two
// children of a node are neighbours (the first one at an even node number).
// Every stream starts the tree afresh with all leaf weights 1; when the
// root's weight reaches 0x8000 the tree is rebuilt with halved weights.
#pragma once

#include <cstdint>

namespace tev::install {

inline constexpr int kLzWindowSize = 4096;       // ring of the last symbols
inline constexpr int kLzLongestMatch = 60;       // also the packer's look-ahead
inline constexpr int kLzStartPosition = 4036;    // 4096 - 60
inline constexpr std::uint16_t kLzFrequencyLimit = 0x8000;
inline constexpr int kLzMaxSymbols = 314;        // S of a (256, 2) stream
inline constexpr int kLzMaxNodes = 2 * kLzMaxSymbols - 1;

// The two parameter sets of the packed data: byte streams and six-bit
// symbol streams.
struct LzParams {
  int literal_count;  // L: codes 0..L-1 are literals
  int threshold;      // T: matches of length T or less go out as literals
};
inline constexpr LzParams kLzByteStream{256, 2};
inline constexpr LzParams kLzSixBitStream{64, 3};

// True for parameters the fixed tables can hold: 2 <= L <= 256,
// 1 <= T <= 59 and L - T + 60 <= 314.
bool lz_params_valid(int literal_count, int threshold);

inline int lz_symbol_count(int literal_count, int threshold) {
  return literal_count - threshold + kLzLongestMatch;
}

struct LzTree {
  std::uint16_t symbol_count;  // S
  std::uint16_t node_count;    // M
  // One weight per node, and frequency[M] = 0xFFFF as a sentinel.
  std::uint16_t frequency[kLzMaxNodes + 1];
  // For node i: >= M means the leaf of symbol child[i] - M; below M means
  // the two children child[i] and child[i] + 1.
  std::uint16_t child[kLzMaxNodes];
  // parent[i] is the parent of node i; parent[M + s] the leaf node of s.
  std::uint16_t parent[kLzMaxNodes + kLzMaxSymbols];
};

// Builds the initial tree for S symbols (2 <= S <= kLzMaxSymbols).
void lz_tree_start(LzTree& tree, int symbol_count);

// Halves every leaf weight (rounding up) and rebuilds the nodes in weight
// order.
void lz_tree_rebuild(LzTree& tree);

// Counts one more occurrence of symbol s (0 <= s < S), rebuilding the tree
// first when the root's weight has reached the limit. Each node on the way
// to the root gains one; a node that now outweighs its right neighbour
// changes places with the last node lighter than it, so the weights stay in
// order. Inline: it runs once per code in the decoder's inner loop.
inline void lz_tree_update(LzTree& t, int symbol) {
  const int m = t.node_count;
  if (t.frequency[m - 1] == kLzFrequencyLimit) lz_tree_rebuild(t);
  int c = t.parent[symbol + m];
  do {
    const std::uint16_t k = ++t.frequency[c];
    if (k > t.frequency[c + 1]) {
      int l = c + 1;
      while (k > t.frequency[l + 1]) ++l;
      t.frequency[c] = t.frequency[l];
      t.frequency[l] = k;
      const int i = t.child[c];
      t.parent[i] = static_cast<std::uint16_t>(l);
      if (i < m) t.parent[i + 1] = static_cast<std::uint16_t>(l);
      const int j = t.child[l];
      t.child[l] = static_cast<std::uint16_t>(i);
      t.parent[j] = static_cast<std::uint16_t>(c);
      if (j < m) t.parent[j + 1] = static_cast<std::uint16_t>(c);
      t.child[c] = static_cast<std::uint16_t>(j);
      c = l;
    }
    c = t.parent[c];
  } while (c != 0);
}

}  // namespace tev::install
