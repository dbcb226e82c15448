// The stream decoder with both parameter sets, driven piecewise: byte 0
// chooses the set (bit 0) and the size of the input pieces (bits 1-4) and
// of the output room (bits 5-7) handed over at each call; bytes 1 and 2 the
// symbol count; the rest is the stream. The pieces must give exactly what
// the whole-buffer decoder gives, every symbol below the literal count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "install/lz_unpack.h"

using namespace tev::install;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 8192) return -1;
  const bool six_bit = data[0] & 1;
  const int literal_count = six_bit ? kLzSixBitStream.literal_count : kLzByteStream.literal_count;
  const int threshold = six_bit ? kLzSixBitStream.threshold : kLzByteStream.threshold;
  const std::size_t in_piece = 1 + ((data[0] >> 1) & 15) * 37;
  const std::size_t out_piece = 1 + ((data[0] >> 5) & 7) * 301;
  const std::uint32_t count = (data[1] | (data[2] << 8)) & 0x3FFF;  // up to 16 K symbols: short runs
  const std::uint8_t* in = data + 3;
  const std::size_t in_size = size - 3;

  std::vector<std::uint8_t> whole(count);
  lz_unpack_buffer(in, in_size, count, literal_count, threshold, whole.data());

  static LzDecoder d;
  lz_unpack_start(d, count, literal_count, threshold);
  std::vector<std::uint8_t> pieces(count);
  static const std::uint8_t zeros[64] = {};
  std::size_t taken = 0, made = 0;
  for (int guard = 0;; ++guard) {
    // Past the end of the input the decoder is fed zeros, as the whole-buffer
    // form does.
    const bool past = taken >= in_size;
    const std::uint8_t* p = past ? zeros : in + taken;
    std::size_t n = past ? sizeof zeros : in_size - taken;
    if (n > in_piece) n = in_piece;
    std::size_t room = count - made < out_piece ? count - made : out_piece;
    LzStep s = lz_unpack_some(d, p, n, pieces.data() + made, room);
    if (s.input_used > n || s.output_made > room) std::abort();
    if (!past) taken += s.input_used;
    made += s.output_made;
    if (s.status == LzStatus::done) break;
    if (guard > 100000000) {
      std::fprintf(stderr, "no end after %d steps\n", guard);
      std::abort();
    }
  }
  if (made != count || pieces != whole) {
    std::fprintf(stderr, "piecewise decode differs from the whole-buffer one\n");
    std::abort();
  }
  for (std::uint8_t s : pieces) {
    if (s >= literal_count) std::abort();
  }
  return 0;
}
