// Packer of one LZ-Huffman stream (format: lz_unpack.h, lz_tree.h).
#include "install/lz_pack.h"

#include <cstring>
#include <memory>

#include "install/lz_tree.h"

namespace tev::install {
namespace {

constexpr int N = kLzWindowSize;
constexpr int F = kLzLongestMatch;
constexpr int NIL = N;  // "no node" in the search trees

struct Packer {
  int literal_count = 0;
  int threshold = 0;
  LzTree tree;
  // The window, and F - 1 more bytes mirroring its first F - 1 so that a
  // string of F symbols can be compared without wrapping.
  std::uint8_t text[N + F - 1];
  // Search trees: node per window position; roots at N + 1 + first symbol.
  std::int16_t lson[N + 1];
  std::int16_t rson[N + 1 + 256];
  std::int16_t dad[N + 1];
  int match_length = 0;
  int match_position = 0;
  // Bit writer: bit_count bits waiting at the bottom of bit_buffer.
  std::uint32_t bit_buffer = 0;
  int bit_count = 0;
  std::uint16_t path[kLzMaxNodes];
};

void tree_init(Packer& p) {
  for (int i = N + 1; i <= N + p.literal_count; ++i) p.rson[i] = NIL;
  for (int i = 0; i < N; ++i) p.dad[i] = NIL;
}

// Inserts the string at r, finding the longest match (longer than T) among
// the strings already there; a match of full length takes the old node's
// place.
void insert_node(Packer& p, int r) {
  int cmp = 1;
  const std::uint8_t* key = &p.text[r];
  int q = N + 1 + key[0];
  p.rson[r] = p.lson[r] = NIL;
  p.match_length = 0;
  for (;;) {
    if (cmp >= 0) {
      if (p.rson[q] != NIL) {
        q = p.rson[q];
      } else {
        p.rson[q] = static_cast<std::int16_t>(r);
        p.dad[r] = static_cast<std::int16_t>(q);
        return;
      }
    } else {
      if (p.lson[q] != NIL) {
        q = p.lson[q];
      } else {
        p.lson[q] = static_cast<std::int16_t>(r);
        p.dad[r] = static_cast<std::int16_t>(q);
        return;
      }
    }
    int i = 1;
    const std::uint8_t* other = &p.text[q];
    for (; i < F; ++i) {
      cmp = static_cast<int>(key[i]) - static_cast<int>(other[i]);
      if (cmp != 0) break;
    }
    if (i > p.threshold) {
      const int distance = ((r - q) & (N - 1)) - 1;
      if (i > p.match_length) {
        p.match_position = distance;
        p.match_length = i;
        if (i >= F) break;
      } else if (i == p.match_length && distance < p.match_position) {
        p.match_position = distance;
      }
    }
  }
  // Full-length match: r replaces q.
  p.dad[r] = p.dad[q];
  p.lson[r] = p.lson[q];
  p.rson[r] = p.rson[q];
  p.dad[p.lson[q]] = static_cast<std::int16_t>(r);
  p.dad[p.rson[q]] = static_cast<std::int16_t>(r);
  if (p.rson[p.dad[q]] == q) {
    p.rson[p.dad[q]] = static_cast<std::int16_t>(r);
  } else {
    p.lson[p.dad[q]] = static_cast<std::int16_t>(r);
  }
  p.dad[q] = NIL;
}

void delete_node(Packer& p, int q) {
  if (p.dad[q] == NIL) return;
  int x;
  if (p.rson[q] == NIL) {
    x = p.lson[q];
  } else if (p.lson[q] == NIL) {
    x = p.rson[q];
  } else {
    x = p.lson[q];
    if (p.rson[x] != NIL) {
      do {
        x = p.rson[x];
      } while (p.rson[x] != NIL);
      p.rson[p.dad[x]] = p.lson[x];
      p.dad[p.lson[x]] = p.dad[x];
      p.lson[x] = p.lson[q];
      p.dad[p.lson[q]] = static_cast<std::int16_t>(x);
    }
    p.rson[x] = p.rson[q];
    p.dad[p.rson[q]] = static_cast<std::int16_t>(x);
  }
  p.dad[x] = p.dad[q];
  if (p.rson[p.dad[q]] == q) {
    p.rson[p.dad[q]] = static_cast<std::int16_t>(x);
  } else {
    p.lson[p.dad[q]] = static_cast<std::int16_t>(x);
  }
  p.dad[q] = NIL;
}

template <class Sink>
void put_bits(Packer& p, std::uint32_t value, int n, Sink& sink) {
  p.bit_buffer = (p.bit_buffer << n) | value;
  p.bit_count += n;
  while (p.bit_count >= 8) {
    p.bit_count -= 8;
    sink(static_cast<std::uint8_t>(p.bit_buffer >> p.bit_count));
  }
  p.bit_buffer &= (1u << p.bit_count) - 1u;
}

// A code's bits are the path from the root to its leaf, a second child
// (odd node number) being bit 1.
template <class Sink>
void encode_code(Packer& p, int code, Sink& sink) {
  const int m = p.tree.node_count;
  int depth = 0;
  for (int k = p.tree.parent[code + m]; k != m - 1; k = p.tree.parent[k]) {
    p.path[depth++] = static_cast<std::uint16_t>(k & 1);
  }
  std::uint32_t chunk = 0;
  int chunk_bits = 0;
  while (depth > 0) {
    chunk = (chunk << 1) | p.path[--depth];
    if (++chunk_bits == 16) {
      put_bits(p, chunk, 16, sink);
      chunk = 0;
      chunk_bits = 0;
    }
  }
  if (chunk_bits != 0) put_bits(p, chunk, chunk_bits, sink);
  lz_tree_update(p.tree, code);
}

// The packing loop. source(c) gives the next symbol in c and returns false
// when none is left; it returns false and sets *bad for a symbol out of
// range.
template <class Source, class Sink>
bool pack_stream(Packer& p, std::uint32_t count, Source& source, Sink& sink) {
  if (count == 0) return true;
  lz_tree_start(p.tree, lz_symbol_count(p.literal_count, p.threshold));
  tree_init(p);
  std::memset(p.text, 0, sizeof p.text);
  int s = 0;
  int r = N - F;
  std::uint32_t left = count;
  int len = 0;
  bool bad = false;
  auto next = [&](std::uint8_t& c) {
    if (left == 0 || bad) return false;
    if (!source(c)) {
      bad = true;
      return false;
    }
    if (c >= p.literal_count) {
      bad = true;
      return false;
    }
    --left;
    return true;
  };
  for (std::uint8_t c; len < F && next(c); ++len) {
    p.text[r + len] = c;
  }
  if (bad) return false;
  for (int i = 1; i <= F; ++i) insert_node(p, r - i);
  insert_node(p, r);
  while (len > 0) {
    if (p.match_length > len) p.match_length = len;
    if (p.match_length <= p.threshold) {
      p.match_length = 1;
      encode_code(p, p.text[r], sink);
    } else {
      encode_code(p, p.literal_count - 1 - p.threshold + p.match_length, sink);
      put_bits(p, static_cast<std::uint32_t>(p.match_position >> 8), 4, sink);
      put_bits(p, static_cast<std::uint32_t>(p.match_position & 0xFF), 8, sink);
    }
    const int last_match_length = p.match_length;
    int i = 0;
    for (std::uint8_t c; i < last_match_length && next(c); ++i) {
      delete_node(p, s);
      p.text[s] = c;
      if (s < F - 1) p.text[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      insert_node(p, r);
    }
    if (bad) return false;
    for (; i < last_match_length; ++i) {
      delete_node(p, s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) insert_node(p, r);
    }
  }
  if (p.bit_count > 0) {
    sink(static_cast<std::uint8_t>(p.bit_buffer << (8 - p.bit_count)));
    p.bit_count = 0;
    p.bit_buffer = 0;
  }
  return true;
}

std::unique_ptr<Packer> new_packer(int literal_count, int threshold) {
  auto p = std::make_unique<Packer>();
  p->literal_count = literal_count;
  p->threshold = threshold;
  return p;
}

}  // namespace

bool lz_pack(const std::uint8_t* symbols, std::size_t count, int literal_count,
             int threshold, std::vector<std::uint8_t>& out) {
  if (!lz_params_valid(literal_count, threshold)) return false;
  if (count > 0xFFFFFFFFu) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (symbols[i] >= literal_count) return false;
  }
  auto p = new_packer(literal_count, threshold);
  std::size_t at = 0;
  auto source = [&](std::uint8_t& c) {
    c = symbols[at++];
    return true;
  };
  auto sink = [&](std::uint8_t b) { out.push_back(b); };
  return pack_stream(*p, static_cast<std::uint32_t>(count), source, sink);
}

bool lz_pack(std::uint32_t count, int literal_count, int threshold,
             const std::function<std::uint8_t()>& get_symbol,
             const std::function<void(std::uint8_t)>& put_byte) {
  if (!lz_params_valid(literal_count, threshold)) return false;
  auto p = new_packer(literal_count, threshold);
  auto source = [&](std::uint8_t& c) {
    c = get_symbol();
    return true;
  };
  auto sink = [&](std::uint8_t b) { put_byte(b); };
  return pack_stream(*p, count, source, sink);
}

}  // namespace tev::install
