/*
 * Produces the symbols and streams that the coder tests compare, and drives the decoder in the
 * ways they need. Generated input goes through pack, or a test spells out its codes with
 * StreamBuilder, whose tree must change in step with the decoder's. The stream then returns
 * through decode_pieces, which feeds and drains the decoder in chosen piece sizes, or through
 * decode_callbacks, which lets it pull single bytes. Both count the bytes taken alike, zeros past
 * the end included, so their counts can be compared.
 */
#include "tests/lz/lz_test_util.h"

#include <algorithm>
#include <random>
#include <string>

#include "install/lz_pack.h"
#include "install/lz_unpack.h"

namespace tev::lztest {

using namespace tev::install;

Bytes random_symbols(std::size_t n, int literal_count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, literal_count - 1);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(d(rng));
  return out;
}

Bytes record_like_text(std::size_t n, std::uint32_t seed) {
  static const char* const kSurnames[] = {"SMITH", "JOHNSON", "WILLIAMS", "BROWN",
                                          "JONES", "MILLER", "DAVIS", "GARCIA",
                                          "WILSON", "ANDERSON", "TAYLOR", "MOORE"};
  static const char* const kGiven[] = {"JAMES", "MARY", "JOHN", "PATRICIA", "ROBERT",
                                       "LINDA", "MICHAEL", "BARBARA", "WILLIAM"};
  static const char* const kTowns[] = {"SPRINGFIELD", "RIVERSIDE", "FRANKLIN",
                                       "GREENVILLE", "BRISTOL", "CLINTON", "SALEM"};
  static const char* const kStates[] = {"CA", "TX", "NY", "FL", "OH", "MA", "WA"};
  static const char* const kStreets[] = {"MAIN ST", "OAK AVE", "PINE RD", "ELM ST",
                                         "MAPLE DR", "CEDAR LN"};
  std::mt19937 rng(seed);
  // The table is taken by reference so that it stays an array and sizeof can give its number of
  // entries.
  auto pick = [&](auto& table) {
    return std::string(table[rng() % (sizeof table / sizeof table[0])]);
  };
  std::string s;
  while (s.size() < n) {
    std::string call;
    call += static_cast<char>('A' + rng() % 26);
    if (rng() % 2) call += static_cast<char>('A' + rng() % 26);
    call += static_cast<char>('0' + rng() % 10);
    // k is drawn once, in the initializer, so the suffix has a fixed length of 1 to 3 letters.
    for (int i = 0, k = 1 + static_cast<int>(rng() % 3); i < k; ++i)
      call += static_cast<char>('A' + rng() % 26);
    s += call + "," + pick(kSurnames) + "," + pick(kGiven) + "," +
         std::to_string(1 + rng() % 9999) + " " + pick(kStreets) + "," +
         pick(kTowns) + "," + pick(kStates) + "," +
         std::to_string(10000 + rng() % 89999) + "\r\n";
  }
  // The last line is usually cut short, since the length must be exactly n.
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Low bits go first: bytes 65, 66, 67 become 1, 9, 52, 16. A short last group is filled with zero
// bytes, so the result is a multiple of four symbols, and one byte still gives four.
Bytes six_bit_symbols(const Bytes& bytes) {
  Bytes out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const unsigned b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    out.push_back(static_cast<std::uint8_t>(b0 % 64));
    out.push_back(static_cast<std::uint8_t>((b0 / 64 + b1 * 4) % 64));
    out.push_back(static_cast<std::uint8_t>((b1 / 16 + b2 * 16) % 64));
    out.push_back(static_cast<std::uint8_t>(b2 / 4));
  }
  return out;
}

StreamBuilder::StreamBuilder(int literal_count, int threshold)
    : literal_count_(literal_count), threshold_(threshold) {
  lz_tree_start(tree_, lz_symbol_count(literal_count, threshold));
}

// Sends the low n bits of value, highest first: bits(5, 3) writes 1, 0, 1. Full bytes go to out_,
// and the rest waits in acc_ for the next call.
void StreamBuilder::bits(std::uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((value >> i) & 1u);
    if (++acc_bits_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ = 0;
      acc_bits_ = 0;
    }
  }
}

void StreamBuilder::code(int c) {
  const int m = tree_.node_count;
  std::vector<int> path;
  // Climbs from the leaf of c to just below the root, node m - 1. Siblings sit at an even and the
  // following odd node, so the low bit of the node number tells which branch was taken.
  for (int k = tree_.parent[c + m]; k != m - 1; k = tree_.parent[k]) path.push_back(k & 1);
  // The decoder walks down from the root, so the bits collected on the way up go out in reverse.
  for (auto it = path.rbegin(); it != path.rend(); ++it) bits(static_cast<std::uint32_t>(*it), 1);
  // Must follow the bits: the decoder can update its tree only once it knows the symbol, so this
  // code has to use the tree as it was before.
  lz_tree_update(tree_, c);
}

void StreamBuilder::literal(int symbol) { code(symbol); }

void StreamBuilder::match(int length, int position) {
  // Match codes start right after the literals: with (256, 2), length 3 gives 255 - 2 + 3 = 256. A
  // length not above the threshold would give a literal's code.
  code(literal_count_ - 1 - threshold_ + length);
  // Positions are 12 plain bits, 0 to 4095, outside the tree.
  bits(static_cast<std::uint32_t>(position) >> 8, 4);
  bits(static_cast<std::uint32_t>(position) & 0xFF, 8);
}

Bytes StreamBuilder::finish() {
  // Moves the leftover bits to the top of the last byte and fills up with zeros. Codes added after
  // this would start on a new byte, so finish comes last.
  if (acc_bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - acc_bits_)));
  acc_ = 0;
  acc_bits_ = 0;
  return out_;
}

Bytes decode_pieces(const Bytes& stream, std::uint32_t count, LzParams params,
                    std::size_t in_piece, std::size_t out_piece, std::size_t* taken,
                    bool* cut) {
  std::vector<LzDecoder> state(1);
  LzDecoder& d = state[0];
  lz_unpack_start(d, count, params.literal_count, params.threshold);
  // The stream and zero padding after it, as in a packed file.
  Bytes input = stream;
  input.resize(stream.size() + kDecodePadding, 0);
  Bytes out;
  Bytes piece(out_piece);
  std::size_t at = 0;        // next byte not yet taken
  std::size_t offered = 0;   // bytes offered so far
  if (cut) *cut = false;
  // The first call offers no input at all, so the decoder must cope with an empty piece. On
  // output_full the loop just calls again with the drained buffer. Both piece sizes must be above
  // zero, or a nonempty stream would never finish.
  for (;;) {
    const LzStep s = lz_unpack_some(d, input.data() + at, offered - at, piece.data(), piece.size());
    at += s.input_used;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(s.output_made));
    if (s.status == LzStatus::done) break;
    if (s.status == LzStatus::need_input) {
      if (at != offered) std::abort();  // must take every byte offered
      // Stream and padding are used up and the decoder still wants more, so what was decoded so
      // far is returned as cut.
      if (offered == input.size()) {
        if (cut) *cut = true;
        break;
      }
      offered = std::min(input.size(), offered + in_piece);
    }
  }
  if (taken) *taken = at;
  return out;
}

Bytes decode_callbacks(const Bytes& stream, std::uint32_t count, LzParams params,
                       std::size_t* taken) {
  Bytes out;
  std::size_t at = 0;
  lz_unpack(
      count, params.literal_count, params.threshold,
      [&]() -> std::uint8_t { return at < stream.size() ? stream[at++] : (at++, 0); },
      [&](std::uint8_t s) { out.push_back(s); });
  if (taken) *taken = at;
  return out;
}

Bytes pack(const Bytes& symbols, LzParams params) {
  Bytes out;
  // Stops the run on a refusal, so that no test goes on with an incomplete stream.
  if (!lz_pack(symbols.data(), symbols.size(), params.literal_count, params.threshold, out))
    std::abort();
  return out;
}

}  // namespace tev::lztest
