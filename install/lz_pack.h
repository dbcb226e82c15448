// Packer of one LZ-Huffman stream, the inverse of lz_unpack (format:
// lz_unpack.h and lz_tree.h).
//
// Sliding window of 4096 symbols starting all zero, look-ahead of 60, one
// binary search tree of window positions per first symbol value, ordered on
// the 60-symbol strings; the longest match wins, among equal lengths the
// nearest. Matches of length T or less go out as literals. Codes are the
// adaptive Huffman paths, positions 12 plain bits; bits go out most
// significant first and the last byte is filled with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tev::install {

// Packs symbols[0..count) into one stream appended to out. Every symbol
// must be below literal_count and the parameters valid (lz_params_valid);
// returns false, appending nothing, when they are not.
bool lz_pack(const std::uint8_t* symbols, std::size_t count, int literal_count,
             int threshold, std::vector<std::uint8_t>& out);

// The callback form: codes `count` symbols taken one by one from get_symbol
// and gives the stream bytes to put_byte. Returns false for invalid
// parameters, or when a symbol is not below literal_count (the bytes given
// until then are then no complete stream).
bool lz_pack(std::uint32_t count, int literal_count, int threshold,
             const std::function<std::uint8_t()>& get_symbol,
             const std::function<void(std::uint8_t)>& put_byte);

}  // namespace tev::install
