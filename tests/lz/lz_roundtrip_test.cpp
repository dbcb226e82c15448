// Round trips of lz_pack and lz_unpack over both parameter sets, decoded in
// every way a caller can drive the decoder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "install/lz_pack.h"
#include "install/lz_unpack.h"
#include "tests/lz/lz_test_util.h"

namespace {

using namespace tev::install;
using namespace tev::lztest;

// The name also becomes the test's suffix, so it must be unique and hold just letters, digits and
// underscores, as GoogleTest requires.
struct Case {
  std::string name;
  LzParams params;
  Bytes input;
};

// Shown in test listings instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Builds the same shapes of input for both alphabets, then the record text in the form that suits
// each one.
std::vector<Case> cases() {
  std::vector<Case> c;
  for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
    const std::string tag = p.literal_count == 256 ? "bytes_" : "sixbit_";
    // The largest symbol of the alphabet, 255 or 63, so the upper end of the literals is coded
    // too.
    const int top = p.literal_count - 1;
    c.push_back({tag + "empty", p, {}});
    c.push_back({tag + "one", p, {static_cast<std::uint8_t>(top)}});
    c.push_back({tag + "one_zero", p, {0}});
    c.push_back({tag + "two", p, {1, 2}});
    c.push_back({tag + "three_same", p, {7, 7, 7}});
    // One symbol more than the longest match of 60, so a single match cannot cover the input.
    c.push_back({tag + "zeros_61", p, Bytes(61, 0)});
    c.push_back({tag + "zeros_100k", p, Bytes(100000, 0)});
    Bytes ab;
    for (int i = 0; i < 5000; ++i) ab.push_back(static_cast<std::uint8_t>(i % 2 ? 5 : top));
    c.push_back({tag + "alternating", p, ab});
    Bytes period;
    // 7 and 61 share no factor, so the pattern repeats after 61 symbols, just beyond the longest
    // match. Values stay below 61 and fit both alphabets.
    for (int i = 0; i < 20000; ++i) period.push_back(static_cast<std::uint8_t>((i * 7) % 61 % p.literal_count));
    c.push_back({tag + "period_61", p, period});
    // Long enough for tens of thousands of literal codes: the tree is
    // rebuilt more than once.
    c.push_back({tag + "random_80k", p, random_symbols(80000, p.literal_count, 7)});
    c.push_back({tag + "random_5k", p, random_symbols(5000, p.literal_count, 8)});
  }
  const Bytes text = record_like_text(300000, 3);
  // The six-bit form turns these 300,000 bytes into 400,000 symbols.
  c.push_back({"bytes_records", kLzByteStream, text});
  c.push_back({"sixbit_records", kLzSixBitStream, six_bit_symbols(text)});
  return c;
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesToTheInputWhicheverWayItIsDriven) {
  const Case& c = GetParam();
  const Bytes stream = pack(c.input, c.params);
  const auto n = static_cast<std::uint32_t>(c.input.size());
  if (n == 0) {
    EXPECT_TRUE(stream.empty());
  }

  // The output piece is one larger than the count, so it cannot fill up before the end and is not
  // empty even for n = 0.
  std::size_t taken_whole = 0;
  // Starts as true, so the check below also proves that decode_pieces cleared it.
  bool cut = true;
  EXPECT_EQ(decode_pieces(stream, n, c.params, stream.size() + kDecodePadding, n + 1,
                          &taken_whole, &cut),
            c.input);
  EXPECT_FALSE(cut);
  // The reader takes every byte of the stream and at most one more.
  EXPECT_GE(taken_whole, stream.size());
  EXPECT_LE(taken_whole, stream.size() + 1);

  // Byte by byte in, odd pieces out, and the callback form: same symbols,
  // same number of bytes taken.
  std::size_t taken_pieces = 0;
  // No output piece divides evenly into the larger inputs, so matches get split between calls and
  // the decoder must resume inside them.
  EXPECT_EQ(decode_pieces(stream, n, c.params, 1, 61, &taken_pieces, nullptr), c.input);
  EXPECT_EQ(taken_pieces, taken_whole);
  std::size_t taken_cb = 0;
  EXPECT_EQ(decode_callbacks(stream, n, c.params, &taken_cb), c.input);
  EXPECT_EQ(taken_cb, taken_whole);

  // Sized to the exact count, so a symbol written past it lands outside the heap block.
  Bytes out(n);
  EXPECT_EQ(lz_unpack_buffer(stream.data(), stream.size(), n, c.params.literal_count,
                             c.params.threshold, out.data()),
            taken_whole);
  EXPECT_EQ(out, c.input);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoundTrip, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LzPack, CompressesRepetitiveInputAndKeepsRandomNearItsSize) {
  const Bytes text = record_like_text(200000, 11);
  // Sizes are bounded, not fixed. For the noise below the limit is 50,000 + 3,125 bytes, which
  // leaves room for the tree's cost on even symbols.
  EXPECT_LT(pack(text, kLzByteStream).size(), text.size() / 2);
  EXPECT_LT(pack(Bytes(100000, 0), kLzByteStream).size(), 3000u);
  const Bytes noise = random_symbols(50000, 256, 12);
  EXPECT_LT(pack(noise, kLzByteStream).size(), noise.size() + noise.size() / 16);
}

TEST(LzPack, CallbackFormGivesTheSameStream) {
  const Bytes text = record_like_text(20000, 4);
  // Counts the symbols pulled. The source lambda has no bound of its own, so the packer may call
  // it at most text.size() times.
  std::size_t at = 0;
  Bytes out;
  ASSERT_TRUE(lz_pack(
      static_cast<std::uint32_t>(text.size()), 256, 2, [&] { return text[at++]; },
      [&](std::uint8_t b) { out.push_back(b); }));
  EXPECT_EQ(out, pack(text, kLzByteStream));
}

TEST(LzPack, RefusesSymbolsOutsideTheAlphabetAndBadParameters) {
  Bytes out;
  // 64 is the first value outside a 64-symbol alphabet, and it stands in the middle so that valid
  // symbols come before it.
  const Bytes bad = {1, 2, 64, 3};
  EXPECT_FALSE(lz_pack(bad.data(), bad.size(), 64, 3, out));
  EXPECT_TRUE(out.empty());
  // All four bytes fit 256 literals, so here the parameters alone cause the refusal.
  EXPECT_FALSE(lz_pack(bad.data(), bad.size(), 256, 1, out));  // 315 symbols
  EXPECT_FALSE(lz_pack(bad.data(), bad.size(), 1, 1, out));
  std::size_t at = 0;
  // Symbols arrive one at a time in this form, so just the result is checked, not what was put out
  // before the bad one.
  EXPECT_FALSE(lz_pack(
      4, 64, 3, [&] { return bad[at++]; }, [&](std::uint8_t b) { out.push_back(b); }));
  EXPECT_TRUE(lz_params_valid(256, 2));
  EXPECT_TRUE(lz_params_valid(64, 3));
}

}  // namespace
