// Decoder of one LZ-Huffman stream, resumable at any byte of its input and
// at any symbol of its output (format: lz_unpack.h).
#include "install/lz_unpack.h"

#include <cstring>

namespace tev::install {
namespace {

enum Phase : std::uint8_t {
  kStartCode,     // next is a new code
  kInCode,        // walking the tree; node holds the child value reached
  kPositionHigh,  // the match code is decoded, its four high bits are next
  kPositionLow,   // the eight low bits are next
  kCopy,          // copying the match
};

}  // namespace

void lz_unpack_start(LzDecoder& d, std::uint32_t count, int literal_count,
                     int threshold) {
  d.remaining = count;
  d.literal_count = static_cast<std::uint16_t>(literal_count);
  d.threshold = static_cast<std::uint16_t>(threshold);
  d.window_pos = kLzStartPosition;
  d.bit_buffer = 0;
  d.bit_count = 0;
  d.phase = kStartCode;
  d.node = 0;
  d.match_length = 0;
  d.position_high = 0;
  d.copy_from = 0;
  d.copy_left = 0;
  d.cut_short = false;
  // Parameters the fixed tables cannot hold deliver nothing rather than
  // overrun them.
  if (!lz_params_valid(literal_count, threshold)) d.remaining = 0;
  if (d.remaining == 0) return;
  std::memset(d.window, 0, sizeof d.window);
  lz_tree_start(d.tree, lz_symbol_count(literal_count, threshold));
}

namespace {

// The decoding loop, over any input and output. Input::take(b) gives the
// next byte or returns false when none is left; Output::full() tells
// whether a symbol can be put, Output::put(s) puts it.
template <class Input, class Output>
LzStatus decode(LzDecoder& d, Input& input, Output& output) {
  // The hot state lives in locals and goes back to the record on every exit.
  std::uint32_t bits = d.bit_buffer;  // the 16-bit buffer, valid bits on top
  unsigned count = d.bit_count;
  std::uint32_t remaining = d.remaining;
  unsigned r = d.window_pos;
  unsigned phase = d.phase;
  unsigned node = d.node;
  const unsigned m = d.tree.node_count;
  const unsigned literal_count = d.literal_count;
  const std::uint16_t* const child = d.tree.child;
  std::uint8_t* const window = d.window;
  LzStatus status = LzStatus::done;
  std::uint8_t byte = 0;

  // One refill of the bit reader: the next byte goes just below the valid
  // bits. Suspends (the state as it was) when no byte is left.
#define TEV_LZ_REFILL()                                        \
  do {                                                         \
    if (!input.take(byte)) {                                   \
      status = LzStatus::need_input;                           \
      goto suspend;                                            \
    }                                                          \
    bits |= static_cast<std::uint32_t>(byte) << (8 - count);   \
    count += 8;                                                \
  } while (0)

  while (remaining != 0) {
    switch (phase) {
      case kStartCode:
        if (output.full()) {
          status = LzStatus::output_full;
          goto suspend;
        }
        node = child[m - 1];
        phase = kInCode;
        [[fallthrough]];
      case kInCode: {
        while (node < m) {
          if (count <= 8) TEV_LZ_REFILL();
          const unsigned bit = (bits >> 15) & 1u;
          bits = (bits << 1) & 0xFFFFu;
          --count;
          node = child[node + bit];
        }
        const unsigned code = node - m;
        lz_tree_update(d.tree, static_cast<int>(code));
        if (code < literal_count) {
          // Room was checked before the code began.
          output.put(static_cast<std::uint8_t>(code));
          window[r] = static_cast<std::uint8_t>(code);
          r = (r + 1) & (kLzWindowSize - 1);
          --remaining;
          phase = kStartCode;
          break;
        }
        d.match_length =
            static_cast<std::uint16_t>(code - literal_count + d.threshold + 1);
        phase = kPositionHigh;
        [[fallthrough]];
      }
      case kPositionHigh:
        if (count <= 8) TEV_LZ_REFILL();
        d.position_high = static_cast<std::uint16_t>(bits >> 12);
        bits = (bits << 4) & 0xFFFFu;
        count -= 4;
        phase = kPositionLow;
        [[fallthrough]];
      case kPositionLow: {
        while (count <= 8) TEV_LZ_REFILL();
        const unsigned low = bits >> 8;
        bits = (bits << 8) & 0xFFFFu;
        count -= 8;
        const unsigned position = d.position_high * 256u + low;
        d.copy_from =
            static_cast<std::uint16_t>((r - position - 1) & (kLzWindowSize - 1));
        // A match that would run past the count stops at it.
        if (d.match_length > remaining) d.cut_short = true;
        d.copy_left = static_cast<std::uint16_t>(
            d.match_length < remaining ? d.match_length : remaining);
        phase = kCopy;
        [[fallthrough]];
      }
      case kCopy: {
        unsigned from = d.copy_from;
        unsigned left = d.copy_left;
        while (left != 0 && !output.full()) {
          const std::uint8_t s = window[from];
          output.put(s);
          window[r] = s;
          r = (r + 1) & (kLzWindowSize - 1);
          from = (from + 1) & (kLzWindowSize - 1);
          --left;
          --remaining;
        }
        d.copy_from = static_cast<std::uint16_t>(from);
        d.copy_left = static_cast<std::uint16_t>(left);
        if (left != 0) {
          status = LzStatus::output_full;
          goto suspend;
        }
        phase = kStartCode;
        break;
      }
    }
  }
  status = LzStatus::done;
  phase = kStartCode;

suspend:
#undef TEV_LZ_REFILL
  d.bit_buffer = static_cast<std::uint16_t>(bits);
  d.bit_count = static_cast<std::uint8_t>(count);
  d.remaining = remaining;
  d.window_pos = static_cast<std::uint16_t>(r);
  d.phase = static_cast<std::uint8_t>(phase);
  d.node = static_cast<std::uint16_t>(node);
  return status;
}

struct SpanInput {
  const std::uint8_t* p;
  const std::uint8_t* end;
  bool take(std::uint8_t& b) {
    if (p == end) return false;
    b = *p++;
    return true;
  }
};

struct SpanOutput {
  std::uint8_t* p;
  std::uint8_t* end;
  bool full() const { return p == end; }
  void put(std::uint8_t s) { *p++ = s; }
};

struct CallbackInput {
  const std::function<std::uint8_t()>& get_byte;
  bool take(std::uint8_t& b) {
    b = get_byte();
    return true;
  }
};

struct CallbackOutput {
  const std::function<void(std::uint8_t)>& put_symbol;
  bool full() const { return false; }
  void put(std::uint8_t s) { put_symbol(s); }
};

}  // namespace

LzStep lz_unpack_some(LzDecoder& d, const std::uint8_t* in,
                      std::size_t in_size, std::uint8_t* out,
                      std::size_t out_size) {
  SpanInput input{in, in + in_size};
  SpanOutput output{out, out + out_size};
  const LzStatus status = decode(d, input, output);
  return LzStep{status, static_cast<std::size_t>(input.p - in),
                static_cast<std::size_t>(output.p - out)};
}

bool lz_unpack_ended_soundly(const LzDecoder& d) {
  if (d.remaining != 0 || d.cut_short) return false;
  unsigned held = d.bit_count;
  unsigned fill = held >= 8 ? held - 8 : held;
  if (fill == 0) return true;
  // The valid bits stand at the top of the 16-bit buffer.
  return (d.bit_buffer >> (16 - fill)) == 0;
}

bool lz_unpack(std::uint32_t count, int literal_count, int threshold,
               const std::function<std::uint8_t()>& get_byte,
               const std::function<void(std::uint8_t)>& put_symbol) {
  if (count == 0) return true;
  // About 8.5 KB of fixed arrays: nothing is allocated. The DOS build keeps
  // them out of its small stack.
#if TEV_DOS
  static LzDecoder d;
#else
  LzDecoder d;
#endif
  lz_unpack_start(d, count, literal_count, threshold);
  CallbackInput input{get_byte};
  CallbackOutput output{put_symbol};
  decode(d, input, output);
  return lz_unpack_ended_soundly(d);
}

std::size_t lz_unpack_buffer(const std::uint8_t* in, std::size_t in_size,
                             std::uint32_t count, int literal_count,
                             int threshold, std::uint8_t* out) {
  LzDecoder d;
  lz_unpack_start(d, count, literal_count, threshold);
  std::size_t taken = 0;
  std::size_t made = 0;
  LzStep step = lz_unpack_some(d, in, in_size, out, count);
  taken += step.input_used;
  made += step.output_made;
  static const std::uint8_t kZeros[64] = {};
  while (step.status == LzStatus::need_input) {
    step = lz_unpack_some(d, kZeros, sizeof kZeros, out + made, count - made);
    taken += step.input_used;
    made += step.output_made;
  }
  return taken;
}

}  // namespace tev::install
