// Decoder of one LZ-Huffman stream (see lz_tree.h for the codes).
//
// Stream format: no marker at either end; it starts on a byte boundary and
// its last byte is filled with zero bits. Bits are taken most significant
// first. A code is the path from the root to its leaf (bit 1 = the second
// child). A match code is followed by its window position in 12 plain bits,
// first the high four, then the low eight; the copy starts at window
// position (r - position - 1) mod 4096, r being the next position to write,
// and goes symbol by symbol, so it may overlap what it produces. The window
// starts all zero and r starts at 4036. The caller says how many symbols the
// stream decodes to.
//
// The bit reader keeps up to 15 bits in hand and takes a byte only when it
// needs bits (one or four bits: a byte when 8 or fewer are held; eight bits:
// bytes while 8 or fewer are held), so at the end of a stream it has taken
// at most one byte beyond the last byte holding bits of the stream. The
// piecewise decoder below takes exactly the same bytes as that reader, so a
// caller counting the bytes it hands over sees the same counts whichever
// way it drives the decoder.
//
// Any input is safe: every byte leads through a well-formed tree to some
// code and every position lies in the window. A match that would deliver
// more symbols than are still due stops at the count. Garbage in gives
// garbage out, never an access outside the decoder's own arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "install/lz_tree.h"

namespace tev::install {

// The whole state of one stream's decoding, in fixed arrays: no memory is
// taken per stream. A caller may keep one instance for the whole run.
struct LzDecoder {
  std::uint32_t remaining = 0;     // symbols still to deliver
  std::uint16_t literal_count = 0; // L
  std::uint16_t threshold = 0;     // T
  std::uint16_t window_pos = 0;    // r: next window position to write
  std::uint16_t bit_buffer = 0;    // valid bits at the top
  std::uint8_t bit_count = 0;      // 0..16
  std::uint8_t phase = 0;          // where a suspended decode goes on
  std::uint16_t node = 0;          // tree walk of a code in progress
  std::uint16_t match_length = 0;  // of the match being decoded
  std::uint16_t position_high = 0; // high four bits of its position
  std::uint16_t copy_from = 0;     // window position of the next copied symbol
  std::uint16_t copy_left = 0;     // symbols of the match still to copy
  bool cut_short = false;          // a match ran past the count and was cut
  LzTree tree;
  std::uint8_t window[kLzWindowSize];
};

enum class LzStatus {
  done,         // all `count` symbols delivered; no further byte taken
  need_input,   // every given byte is taken and the next code needs more
  output_full,  // the output space is full and symbols are still due
};

struct LzStep {
  LzStatus status;
  std::size_t input_used;    // bytes taken from the input given
  std::size_t output_made;   // symbols written to the output given
};

// Starts decoding a stream of `count` symbols with the given parameters
// (kLzByteStream or kLzSixBitStream; parameters for which lz_params_valid
// fails deliver nothing). Nothing is read yet; with count 0 the decoder is
// done at once.
void lz_unpack_start(LzDecoder& d, std::uint32_t count, int literal_count,
                     int threshold);

// Decodes as far as the input and the output space allow. Takes bytes from
// in[0..in_size) only when the bit reader needs them, writes symbols
// (0..L-1) to out[0..out_size). Call again with more input after
// need_input, with fresh output space after output_full; the input not
// taken (in_size - input_used) must be given again at the next call.
LzStep lz_unpack_some(LzDecoder& d, const std::uint8_t* in,
                      std::size_t in_size, std::uint8_t* out,
                      std::size_t out_size);

inline bool lz_unpack_done(const LzDecoder& d) { return d.remaining == 0; }

// Whether a stream that is done ended the way lz_pack ends one: no match
// ran past the count, and the bits left of the stream's last byte are zero
// (when the reader holds 8 or more bits, its last byte may be the one
// beyond the stream, which can hold anything; the bits above it are the
// stream's). A damaged stream fails this more often than not; a sound one
// never does.
bool lz_unpack_ended_soundly(const LzDecoder& d);

// The callback form: decodes one stream of `count` symbols, taking each
// byte from get_byte when the bit reader needs it and giving every symbol to
// put_symbol, exactly `count` of them, in order. With count 0 it reads
// nothing. Returns lz_unpack_ended_soundly of the stream.
bool lz_unpack(std::uint32_t count, int literal_count, int threshold,
               const std::function<std::uint8_t()>& get_byte,
               const std::function<void(std::uint8_t)>& put_symbol);

// Decodes a stream held whole in memory into out[0..count). Past the end of
// the input the reader is fed zero bytes. Returns the number of bytes the
// reader took (may exceed in_size by the zero bytes it was fed; the caller
// compares to see whether the stream was cut short).
std::size_t lz_unpack_buffer(const std::uint8_t* in, std::size_t in_size,
                             std::uint32_t count, int literal_count,
                             int threshold, std::uint8_t* out);

}  // namespace tev::install
