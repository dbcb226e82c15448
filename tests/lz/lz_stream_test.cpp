// Streams written code by code: match lengths at both ends of each
// alphabet, positions, the zero window, the count, and the exact bits.
#include <gtest/gtest.h>

#include "install/lz_pack.h"
#include "install/lz_unpack.h"
#include "tests/lz/lz_test_util.h"

namespace {

using namespace tev::install;
using namespace tev::lztest;

Bytes decode(const Bytes& stream, std::uint32_t count, LzParams p) {
  bool cut = false;
  Bytes out = decode_pieces(stream, count, p, 3, 7, nullptr, &cut);
  EXPECT_FALSE(cut);
  return out;
}

TEST(LzStream, KnownBitsOfTheFirstCodes) {
  // In the fresh (256, 2) tree the leaf of symbol 0 lies at nodes 625, 623,
  // 618, 608, 588, 549, 471, 314, 0 below the root: bits 1 1 0 0 0 1 1 0 0.
  EXPECT_EQ(pack({0}, kLzByteStream), (Bytes{0xC6, 0x00}));
  StreamBuilder b(256, 2);
  b.literal(0);
  EXPECT_EQ(b.finish(), (Bytes{0xC6, 0x00}));
  // The reader takes a byte whenever it holds 8 bits or fewer and needs
  // one: before bits 1, 2 and 9, so three bytes for this nine-bit code,
  // one beyond the stream.
  const Bytes padded = {0xC6, 0x00, 0x00, 0x00};
  LzDecoder d;
  lz_unpack_start(d, 1, 256, 2);
  std::uint8_t out[1];
  const LzStep s = lz_unpack_some(d, padded.data(), padded.size(), out, 1);
  EXPECT_EQ(s.status, LzStatus::done);
  EXPECT_EQ(s.input_used, 3u);
  EXPECT_EQ(out[0], 0);
  // With only two bytes it asks for the third before it can finish.
  lz_unpack_start(d, 1, 256, 2);
  const LzStep t = lz_unpack_some(d, padded.data(), 2, out, 1);
  EXPECT_EQ(t.status, LzStatus::need_input);
  EXPECT_EQ(t.input_used, 2u);
  EXPECT_EQ(t.output_made, 0u);
}

TEST(LzStream, PackerAndBuilderAgreeCodeByCode) {
  // "ABCABCABC...": three literals then one long match at position 2.
  Bytes in;
  for (int i = 0; i < 63; ++i) in.push_back(static_cast<std::uint8_t>('A' + i % 3));
  StreamBuilder b(256, 2);
  b.literal('A');
  b.literal('B');
  b.literal('C');
  b.match(60, 2);
  EXPECT_EQ(pack(in, kLzByteStream), b.finish());
}

TEST(LzStream, PackerTakesTheNearestOfEqualMatchesAndSendsShortOnesAsLiterals) {
  // XYZ at 0, 5 and 10: the third, XYZb, sorts between the other two, meets
  // both on its way down its search tree, matches each for three symbols
  // and takes the nearer (position 4, not 9). "ab", "cd" and "b" have no
  // match longer than 2.
  const std::string text = "XYZabXYZcdXYZb";
  const Bytes in(text.begin(), text.end());
  StreamBuilder b(256, 2);
  for (char c : std::string("XYZab")) b.literal(static_cast<unsigned char>(c));
  b.match(3, 4);
  b.literal('c');
  b.literal('d');
  b.match(3, 4);
  b.literal('b');
  EXPECT_EQ(pack(in, kLzByteStream), b.finish());
  // In a (64, 3) stream three equal symbols are no match.
  StreamBuilder six(64, 3);
  for (int i = 0; i < 2; ++i) {
    six.literal(9);
    six.literal(8);
    six.literal(7);
  }
  EXPECT_EQ(pack({9, 8, 7, 9, 8, 7}, kLzSixBitStream), six.finish());
}

TEST(LzStream, MatchLengthsAtBothEndsOfEachAlphabet) {
  struct Row {
    LzParams p;
    int code;
    int length;
  };
  // (256, 2): code 256 is length 3, 313 is 60; (64, 3): 64 is 4, 120 is 60.
  for (const Row& r : {Row{kLzByteStream, 256, 3}, Row{kLzByteStream, 313, 60},
                       Row{kLzSixBitStream, 64, 4}, Row{kLzSixBitStream, 120, 60}}) {
    SCOPED_TRACE(r.code);
    StreamBuilder b(r.p.literal_count, r.p.threshold);
    b.literal(9);
    b.literal(5);
    b.code(r.code);
    b.bits(1, 4 + 8);  // position 1: starts at the 9
    Bytes want = {9, 5};
    for (int i = 0; i < r.length; ++i) want.push_back(i % 2 ? 5 : 9);
    EXPECT_EQ(decode(b.finish(), static_cast<std::uint32_t>(want.size()), r.p), want);
  }
}

TEST(LzStream, PositionZeroRepeatsTheLastSymbol) {
  StreamBuilder b(256, 2);
  b.literal('Q');
  b.match(60, 0);
  b.match(3, 0);
  EXPECT_EQ(decode(b.finish(), 64, kLzByteStream), Bytes(64, 'Q'));
}

TEST(LzStream, FirstCodeAMatchCopiesZerosOfTheWindow) {
  for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
    StreamBuilder b(p.literal_count, p.threshold);
    b.match(60, 4095);  // the oldest position
    b.literal(1);
    b.match(10, 100);   // still inside the zero start of the window
    Bytes want(60, 0);
    want.push_back(1);
    want.insert(want.end(), 10, 0);
    EXPECT_EQ(decode(b.finish(), 71, p), want);
  }
}

TEST(LzStream, HighPositionBitsComeFirst) {
  // Position 0x123 goes out as 0x1 then 0x23; written at r = 4036 + 300, the
  // copy starts 0x124 symbols back, inside the 300 literals.
  Bytes in;
  StreamBuilder b(256, 2);
  for (int i = 0; i < 300; ++i) {
    in.push_back(static_cast<std::uint8_t>(i));
    b.literal(i % 256);
  }
  b.match(5, 0x123);
  for (int k = 0; k < 5; ++k) in.push_back(in[in.size() - 0x124]);
  EXPECT_EQ(decode(b.finish(), static_cast<std::uint32_t>(in.size()), kLzByteStream), in);
}

TEST(LzStream, MatchPastTheCountStopsAtTheCount) {
  StreamBuilder b(256, 2);
  b.literal('Z');
  b.match(60, 0);
  const Bytes stream = b.finish();
  std::size_t taken = 0;
  EXPECT_EQ(decode_pieces(stream, 10, kLzByteStream, 1, 4, &taken, nullptr), Bytes(10, 'Z'));
  EXPECT_LE(taken, stream.size() + 1);
  Bytes out(10);
  lz_unpack_buffer(stream.data(), stream.size(), 10, 256, 2, out.data());
  EXPECT_EQ(out, Bytes(10, 'Z'));
}

TEST(LzStream, CountZeroReadsNothing) {
  int calls = 0;
  lz_unpack(
      0, 256, 2, [&]() -> std::uint8_t { ++calls; return 0; },
      [&](std::uint8_t) { ++calls; });
  EXPECT_EQ(calls, 0);
  LzDecoder d;
  lz_unpack_start(d, 0, 64, 3);
  const LzStep s = lz_unpack_some(d, nullptr, 0, nullptr, 0);
  EXPECT_EQ(s.status, LzStatus::done);
  EXPECT_EQ(s.input_used, 0u);
  // Parameters beyond the fixed tables deliver nothing either.
  lz_unpack_start(d, 100, 256, 1);
  EXPECT_EQ(lz_unpack_some(d, nullptr, 0, nullptr, 0).status, LzStatus::done);
}

TEST(LzStream, ReportsOutputFullBeforeTakingInputAndResumesMidMatch) {
  StreamBuilder b(256, 2);
  b.literal('x');
  b.match(60, 0);
  Bytes stream = b.finish();
  stream.push_back(0);  // the byte the reader may take beyond the stream
  LzDecoder d;
  lz_unpack_start(d, 61, 256, 2);
  std::uint8_t out[61];
  LzStep s = lz_unpack_some(d, stream.data(), stream.size(), out, 0);
  EXPECT_EQ(s.status, LzStatus::output_full);
  EXPECT_EQ(s.input_used, 0u);
  s = lz_unpack_some(d, stream.data(), stream.size(), out, 30);
  EXPECT_EQ(s.status, LzStatus::output_full);
  EXPECT_EQ(s.output_made, 30u);
  const std::size_t used = s.input_used;
  s = lz_unpack_some(d, stream.data() + used, stream.size() - used, out + 30, 31);
  EXPECT_EQ(s.status, LzStatus::done);
  EXPECT_EQ(s.output_made, 31u);
  EXPECT_EQ(Bytes(out, out + 61), Bytes(61, 'x'));
}

TEST(LzStream, DecodedTwiceFromAFreshStateGivesTheSameSymbols) {
  const Bytes in = record_like_text(40000, 21);
  Bytes stream = pack(in, kLzByteStream);
  stream.push_back(0);  // the byte the reader may take beyond the stream
  LzDecoder d;  // reused: start must forget everything of the first run
  Bytes first(in.size()), second(in.size());
  for (Bytes* out : {&first, &second}) {
    lz_unpack_start(d, static_cast<std::uint32_t>(in.size()), 256, 2);
    const LzStep s = lz_unpack_some(d, stream.data(), stream.size(), out->data(), out->size());
    EXPECT_EQ(s.status, LzStatus::done);
  }
  EXPECT_EQ(first, in);
  EXPECT_EQ(second, in);
}

}  // namespace
