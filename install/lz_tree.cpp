// The adaptive Huffman tree of the LZ-Huffman streams: initial build and
// the rebuild at the weight limit (the update is inline in lz_tree.h).
#include "install/lz_tree.h"

#include <cstring>

namespace tev::install {

bool lz_params_valid(int literal_count, int threshold) {
  return literal_count >= 2 && literal_count <= 256 && threshold >= 1 &&
         threshold < kLzLongestMatch &&
         lz_symbol_count(literal_count, threshold) <= kLzMaxSymbols;
}

void lz_tree_start(LzTree& t, int symbol_count) {
  const int s_count = symbol_count;
  const int m = 2 * s_count - 1;
  t.symbol_count = static_cast<std::uint16_t>(s_count);
  t.node_count = static_cast<std::uint16_t>(m);
  for (int s = 0; s < s_count; ++s) {
    t.frequency[s] = 1;
    t.child[s] = static_cast<std::uint16_t>(s + m);
    t.parent[s + m] = static_cast<std::uint16_t>(s);
  }
  int i = 0;
  for (int j = s_count; j < m; ++j) {
    t.frequency[j] =
        static_cast<std::uint16_t>(t.frequency[i] + t.frequency[i + 1]);
    t.child[j] = static_cast<std::uint16_t>(i);
    t.parent[i] = t.parent[i + 1] = static_cast<std::uint16_t>(j);
    i += 2;
  }
  t.frequency[m] = 0xFFFF;
  t.parent[m - 1] = 0;
}

void lz_tree_rebuild(LzTree& t) {
  const int s_count = t.symbol_count;
  const int m = t.node_count;
  // Leaves, in node order, into the first S nodes with halved weights.
  int j = 0;
  for (int i = 0; i < m; ++i) {
    if (t.child[i] >= m) {
      t.frequency[j] = static_cast<std::uint16_t>((t.frequency[i] + 1u) / 2u);
      t.child[j] = t.child[i];
      ++j;
    }
  }
  // Internal nodes: join neighbours pairwise, each new node placed where
  // its weight keeps the order.
  int i = 0;
  for (j = s_count; j < m; ++j, i += 2) {
    const unsigned f = static_cast<unsigned>(t.frequency[i]) + t.frequency[i + 1];
    int k = j - 1;
    while (f < t.frequency[k]) --k;
    ++k;
    const std::size_t n = static_cast<std::size_t>(j - k);
    std::memmove(&t.frequency[k + 1], &t.frequency[k], n * sizeof t.frequency[0]);
    std::memmove(&t.child[k + 1], &t.child[k], n * sizeof t.child[0]);
    t.frequency[k] = static_cast<std::uint16_t>(f);
    t.child[k] = static_cast<std::uint16_t>(i);
  }
  for (i = 0; i < m; ++i) {
    const int k = t.child[i];
    if (k >= m) {
      t.parent[k] = static_cast<std::uint16_t>(i);
    } else {
      t.parent[k] = t.parent[k + 1] = static_cast<std::uint16_t>(i);
    }
  }
}

}  // namespace tev::install
