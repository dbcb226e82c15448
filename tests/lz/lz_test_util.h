// Helpers of the stream coder tests: generated inputs, a stream builder that
// writes chosen codes with its own bit writer, and decoding drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "install/lz_tree.h"

namespace tev::lztest {

using Bytes = std::vector<std::uint8_t>;

Bytes random_symbols(std::size_t n, int literal_count, std::uint32_t seed);
// Lines of call sign records: repetitive text of the kind the data files
// hold (call signs, names, towns, states, ZIP codes).
Bytes record_like_text(std::size_t n, std::uint32_t seed);
// The record text cut into six-bit symbols, three bytes to four symbols.
Bytes six_bit_symbols(const Bytes& bytes);

// Writes a stream code by code: literals and matches with explicit window
// positions, keeping its own adaptive tree, most significant bit first.
class StreamBuilder {
 public:
  StreamBuilder(int literal_count, int threshold);
  void literal(int symbol);
  void match(int length, int position);
  // Any code, literal or match, without a position.
  void code(int c);
  void bits(std::uint32_t value, int n);
  Bytes finish();

 private:
  int literal_count_, threshold_;
  tev::install::LzTree tree_;
  Bytes out_;
  std::uint32_t acc_ = 0;
  int acc_bits_ = 0;
};

// Zero bytes that decode_pieces offers after the stream.
inline constexpr std::size_t kDecodePadding = 16;

// Decodes with lz_unpack_some, giving the input (the stream, then
// kDecodePadding zero bytes) in pieces of in_piece bytes and taking the
// output in pieces of out_piece symbols. *taken gets the bytes the decoder
// took; *cut is set when even the padding did not finish the stream.
Bytes decode_pieces(const Bytes& stream, std::uint32_t count,
                    tev::install::LzParams params, std::size_t in_piece,
                    std::size_t out_piece, std::size_t* taken, bool* cut);

// Decodes with the callback form; *taken counts the get_byte calls.
Bytes decode_callbacks(const Bytes& stream, std::uint32_t count,
                       tev::install::LzParams params, std::size_t* taken);

Bytes pack(const Bytes& symbols, tev::install::LzParams params);

}  // namespace tev::lztest
