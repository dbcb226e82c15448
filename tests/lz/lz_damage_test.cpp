// Damaged, truncated and random streams: the decoder never reads or writes
// outside its arrays (the suite runs this under AddressSanitizer), delivers
// exactly the count and takes input only as it is given.
#include <gtest/gtest.h>

#include <random>

#include "install/lz_unpack.h"
#include "tests/lz/lz_test_util.h"

namespace {

using namespace tev::install;
using namespace tev::lztest;

TEST(LzDamage, RandomBytesDecodeToExactlyTheCount) {
  std::mt19937 rng(99);
  for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
    for (int round = 0; round < 40; ++round) {
      const Bytes junk = random_symbols(1 + rng() % 3000, 256, rng());
      const auto count = static_cast<std::uint32_t>(rng() % 20000);
      // Exactly sized heap buffers, so a stray write is caught.
      Bytes out(count);
      lz_unpack_buffer(junk.data(), junk.size(), count, p.literal_count, p.threshold,
                       out.data());
      for (std::uint8_t s : out) ASSERT_LT(s, p.literal_count);
      bool cut = false;
      std::size_t taken = 0;
      const Bytes pieces = decode_pieces(junk, count, p, 1 + rng() % 100, 1 + rng() % 500,
                                         &taken, &cut);
      ASSERT_LE(taken, junk.size() + kDecodePadding);
      if (!cut) {
        ASSERT_EQ(pieces, out);
      }
    }
  }
}

TEST(LzDamage, TruncatedAndBitFlippedStreamsAreSafe) {
  const Bytes text = record_like_text(6000, 5);
  for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
    const Bytes in = p.literal_count == 256 ? text : six_bit_symbols(text);
    const Bytes stream = pack(in, p);
    const auto n = static_cast<std::uint32_t>(in.size());
    for (std::size_t keep = 0; keep < stream.size(); keep += 1 + keep / 8) {
      const Bytes cut_stream(stream.begin(), stream.begin() + static_cast<long>(keep));
      Bytes out(n);
      const std::size_t taken = lz_unpack_buffer(cut_stream.data(), cut_stream.size(), n,
                                                 p.literal_count, p.threshold, out.data());
      EXPECT_GT(taken, keep);  // ran into the zero feed: the stream was short
    }
    std::mt19937 rng(3);
    for (int round = 0; round < 30; ++round) {
      Bytes bad = stream;
      bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      Bytes out(n);
      lz_unpack_buffer(bad.data(), bad.size(), n, p.literal_count, p.threshold, out.data());
    }
  }
}

TEST(LzDamage, AllOnesAndAllZerosStreams) {
  // All ones walk the rightmost path, all zeros the leftmost: the longest
  // match code and the rarest literal, over and over.
  for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      const Bytes junk(5000, fill);
      Bytes out(100000);
      lz_unpack_buffer(junk.data(), junk.size(), 100000, p.literal_count, p.threshold,
                       out.data());
    }
  }
}

}  // namespace
