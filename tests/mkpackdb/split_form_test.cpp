// The split form of TEVDB2.DAT: how INSTALL lays the sections out (padding
// and stepping back), reading the streams at their offsets, and the
// packer's plan for dictionary files laid out well and badly.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <tuple>

#include "install/lz_pack.h"
#include "install/packdb_format.h"
#include "tools/mkpackdb/distribution_read.h"
#include "tools/mkpackdb/entry_decode.h"
#include "tools/mkpackdb/entry_encode.h"
#include "tools/writer/tevdb_writer.h"

namespace {

using namespace tev::install;
using namespace tev::mkpackdb;
namespace fs = std::filesystem;

Bytes noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Six-bit symbols that gather into exactly these bytes (a multiple of 3).
Bytes symbols_of(const Bytes& bytes) { return section_symbols(bytes, 0, static_cast<std::uint32_t>(bytes.size() / 3 * 4)); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SplitLayout, SectionEnding300IntoABlockIsPaddedWith212Zeros) {
  const Bytes first = noise(512, 1);
  const Bytes s0 = noise(300, 2);
  const Bytes s1 = noise(3, 3);
  const Bytes sections[4] = {symbols_of(s0), symbols_of(s1), {}, {}};
  // s0 ends at 812 = 512 + 300: 212 zeros up to 1024; s1 at 1024 ends 3 in
  // and steps back, but as the last data the bytes stay.
  EXPECT_EQ(install_split(first, sections), concat({first, s0, Bytes(212, 0), s1}));
}

TEST(SplitLayout, SectionEnding256IntoABlockStepsBack256) {
  const Bytes first = noise(1, 4);
  const Bytes s0 = noise(255, 5);  // ends at 256
  const Bytes s1 = noise(6, 6);    // written over from 0
  const Bytes sections[4] = {symbols_of(s0), symbols_of(s1), {}, {}};
  Bytes want = concat({first, s0});
  std::copy(s1.begin(), s1.end(), want.begin());
  EXPECT_EQ(install_split(first, sections), want);
}

TEST(SplitLayout, SectionEndingOnABoundaryStaysAndPartialGroupsGetZeros) {
  const Bytes first = noise(2, 7);
  const Bytes s0 = noise(510, 8);  // ends at 512
  Bytes sym1 = symbols_of(noise(3, 9));
  sym1.resize(2);                  // completed with two zero symbols
  const Bytes sections[4] = {symbols_of(s0), sym1, {}, {}};
  Bytes want = concat({first, s0});
  std::uint8_t three[3];
  SixBitGroup g;
  for (std::uint8_t s : {sym1[0], sym1[1], std::uint8_t{0}, std::uint8_t{0}}) put_six_bit(g, s, three);
  want.insert(want.end(), three, three + 3);
  EXPECT_EQ(install_split(first, sections), want);
}

// A split entry written by hand: streams at chosen offsets with junk in
// the gaps, which the reader must skip, not decode.
Bytes hand_split_entry(const Bytes& first, const Bytes sections[4], std::size_t gap,
                       SplitHeader* header) {
  Bytes e(36, 0);
  SplitHeader h;
  h.first_count = static_cast<std::uint32_t>(first.size());
  lz_pack(first.data(), first.size(), 256, 2, e);
  for (int k = 0; k < 4; ++k) {
    e.insert(e.end(), gap, 0xEE);
    h.section_count[k] = static_cast<std::uint32_t>(sections[k].size());
    h.section_offset[k] = static_cast<std::uint32_t>(e.size());
    lz_pack(sections[k].data(), sections[k].size(), 64, 3, e);
  }
  e.insert(e.end(), gap, 0xEE);
  encode_split_header(h, e.data());
  e.resize(round_to_block(e.size()), 0xEE);
  if (header) *header = h;
  return e;
}

TEST(SplitEntry, StreamsAreReadAtTheirOffsetsAndTheGapsSkipped) {
  const Bytes first = noise(700, 10);
  const Bytes sections[4] = {symbols_of(noise(1200, 11)), symbols_of(noise(30, 12)), {},
                             symbols_of(noise(600, 13))};
  const Bytes entry = hand_split_entry(first, sections, 40, nullptr);
  // A stored entry after it must be found at the next block boundary.
  Bytes data = entry;
  const Bytes tail = noise(100, 14);
  data.insert(data.end(), tail.begin(), tail.end());
  data.resize(round_to_block(data.size()), 0);
  PackedCursor c{data.data(), data.size(), 0, false};
  Bytes file;
  std::string why;
  const auto size = static_cast<std::int32_t>(install_split(first, sections).size());
  ASSERT_TRUE(unpack_entry({"TEVDB2.DAZ", size}, c, &file, &why)) << why;
  EXPECT_EQ(file, install_split(first, sections));
  EXPECT_EQ(c.pos, entry.size());
  ASSERT_TRUE(unpack_entry({"TAIL.DAT", 100}, c, &file, &why)) << why;
  EXPECT_EQ(file, tail);
}

TEST(SplitEntry, AnOffsetTheReaderHasPassedIsReported) {
  const Bytes first = noise(700, 15);
  const Bytes sections[4] = {symbols_of(noise(90, 16)), {}, {}, {}};
  SplitHeader h;
  Bytes entry = hand_split_entry(first, sections, 4, &h);
  h.section_offset[0] -= 10;  // inside the first stream
  encode_split_header(h, entry.data());
  PackedCursor c{entry.data(), entry.size(), 0, false};
  std::string why;
  const auto size = static_cast<std::int32_t>(install_split(first, sections).size());
  EXPECT_FALSE(unpack_entry({"TEVDB2.DAZ", size}, c, nullptr, &why));
  EXPECT_NE(why.find("section 0"), std::string::npos) << why;
}

// A dictionary file image: header with the part-1 table (or, with part2,
// a directory), content noise.
Bytes dictionary_image(std::uint32_t size, const std::uint32_t start[4], bool part2 = false) {
  Bytes b = noise(size, size);
  std::fill(b.begin() + 134, b.begin() + 135, part2 ? 1 : 0);
  std::size_t table = 144;
  if (part2) {
    table = 184;
    put_u32le(&b[144], 184);
  }
  for (int k = 0; k < 4; ++k) put_u32le(&b[table + 8 * k], start[k]);
  return b;
}

TEST(SplitPlan, FollowsTheDictionaryTableOrItsDirectory) {
  const std::uint32_t start[4] = {1000, 1536, 2048, 2560};
  for (bool part2 : {false, true}) {
    for (std::uint32_t end : {2560u + 1536u, 2560u + 255u, 2560u + 6u * 512u}) {
      SCOPED_TRACE(end);
      const Bytes file = dictionary_image(end, start, part2);
      SplitPlan plan;
      std::string why;
      ASSERT_TRUE(plan_split(file, &plan, &why)) << why;
      EXPECT_EQ(plan.start[0], 1000u);
      EXPECT_EQ(plan.start[3], 2560u);
      const Bytes entry = encode_split_entry(file, plan);
      EXPECT_EQ(entry.size() % 512, 0u);
      const SplitHeader h = decode_split_header(entry.data());
      EXPECT_EQ(h.first_count, 1000u);
      EXPECT_GT(h.section_offset[0], 36u);
      for (int k = 1; k < 4; ++k) EXPECT_GT(h.section_offset[k], h.section_offset[k - 1]);
      PackedCursor c{entry.data(), entry.size(), 0, false};
      Bytes back;
      ASSERT_TRUE(unpack_entry({"TEVDB2.DAZ", static_cast<std::int32_t>(file.size())}, c, &back, &why)) << why;
      EXPECT_EQ(back, file);
      EXPECT_EQ(c.pos, entry.size());
    }
  }
}

// A section's length rounds up to whole groups of three bytes: lengths of
// one and of two more than a multiple of 3 (the one or two bytes over are
// written again by the next section), and an exact multiple.
TEST(SplitPlan, SectionLengthsRoundUpToWholeGroups) {
  struct Row {
    std::uint32_t start[4];
    std::uint32_t end;
    std::uint32_t symbols[3];  // of sections 0 to 2
  };
  const Row rows[] = {
      // 535 = 3 x 178 + 1, 1024 = 3 x 341 + 1, 512 = 3 x 170 + 2
      {{1001, 1536, 2560, 3072}, 3072 + 1536, {179 * 4, 342 * 4, 171 * 4}},
      // 534 = 3 x 178, 2048 = 3 x 682 + 2, 1024 = 3 x 341 + 1
      {{1002, 1536, 3584, 4608}, 4608 + 3 * 85, {178 * 4, 683 * 4, 342 * 4}},
  };
  for (const Row& r : rows) {
    for (bool part2 : {false, true}) {
      SCOPED_TRACE(std::to_string(r.start[0]) + (part2 ? " with second parts" : ""));
      const Bytes file = dictionary_image(r.end, r.start, part2);
      SplitPlan plan;
      std::string why;
      ASSERT_TRUE(plan_split(file, &plan, &why)) << why;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(plan.symbols[k], r.symbols[k]) << "section " << k;
      EXPECT_EQ(plan.symbols[3], (r.end - r.start[3]) / 3 * 4);
      const Bytes entry = encode_split_entry(file, plan);
      PackedCursor c{entry.data(), entry.size(), 0, false};
      Bytes back;
      ASSERT_TRUE(unpack_entry({"TEVDB2.DAZ", static_cast<std::int32_t>(file.size())}, c, &back, &why)) << why;
      EXPECT_EQ(back, file);
    }
  }
}

TEST(SplitPlan, RefusesLayoutsInstallCannotRebuild) {
  struct Row {
    std::uint32_t start[4];
    std::uint32_t size;
    bool part2;
    const char* why;
  };
  const Row rows[] = {
      {{1000, 1600, 2048, 2560}, 4096, false, "dictionary 1 does not start on a 512-byte boundary"},
      {{1000, 2048, 1536, 2560}, 4096, false, "do not lie in that order"},
      {{1000, 1536, 2048, 5000}, 4096, false, "do not lie in that order"},
      {{100, 1536, 2048, 2560}, 4096, false, "starts inside the header"},
      {{1000, 1536, 2048, 2560}, 3560, false, "(1000 bytes) is not a multiple of 3"},
      {{1000, 1536, 2048, 2560}, 2860, false, "ends 300 bytes into a 512-byte block"},
      {{1000, 1536, 2048, 2560}, 150, false, "too short"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const Bytes file = r.size < 184 ? Bytes(r.size, 0) : dictionary_image(r.size, r.start, r.part2);
    std::string why;
    EXPECT_FALSE(plan_split(file, nullptr, &why));
    EXPECT_NE(why.find(r.why), std::string::npos) << why;
  }
  Bytes bad_dir = dictionary_image(4096, rows[0].start, true);
  put_u32le(&bad_dir[144], 4090);
  std::string why;
  EXPECT_FALSE(plan_split(bad_dir, nullptr, &why));
  EXPECT_NE(why.find("directory lies outside"), std::string::npos) << why;
}

TEST(SplitPlan, TheWritersDictionaryFileSplitsExactly) {
  const fs::path dir = fs::temp_directory_path() / ("tev-split-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(std::random_device{}()));
  for (bool part2 : {false, true}) {
    tev::writer::DataSet set = tev::writer::synthetic_data_set(3000, 17);
    set.part2 = part2;
    const auto r = tev::writer::write_data_set(set, dir.string());
    ASSERT_TRUE(r.ok) << r.message;
    Bytes file;
    ASSERT_TRUE(read_file(dir / "TEVDB2.DAT", &file));
    SplitPlan plan;
    std::string why;
    ASSERT_TRUE(plan_split(file, &plan, &why)) << why;
    const Bytes entry = encode_split_entry(file, plan);
    EXPECT_LT(entry.size(), file.size() * 2 / 3);
    PackedCursor c{entry.data(), entry.size(), 0, false};
    Bytes back;
    ASSERT_TRUE(unpack_entry({"TEVDB2.DAZ", static_cast<std::int32_t>(file.size())}, c, &back, &why)) << why;
    EXPECT_EQ(back, file);
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(PackedEntries, EmptyAndBlockSizedEntries) {
  // A stored entry of size 0 takes no input, even at the very end; one of
  // 513 bytes takes two blocks; a packed entry of N = 0 one block.
  const Bytes b513 = noise(513, 20);
  Bytes data = encode_stored_entry(b513);
  EXPECT_EQ(data.size(), 1024u);
  const Bytes empty_packed = encode_packed_entry({});
  EXPECT_EQ(empty_packed.size(), 512u);
  data.insert(data.end(), empty_packed.begin(), empty_packed.end());
  PackedCursor c{data.data(), data.size(), 0, false};
  Bytes file;
  std::string why;
  ASSERT_TRUE(unpack_entry({"A.DAT", 513}, c, &file, &why)) << why;
  EXPECT_EQ(file, b513);
  EXPECT_EQ(c.pos, 1024u);
  ASSERT_TRUE(unpack_entry({"B.DAZ", 0}, c, &file, &why)) << why;
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(c.pos, 1536u);
  ASSERT_TRUE(unpack_entry({"C.DAT", 0}, c, &file, &why)) << why;
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(c.pos, 1536u);
  // Cut short: the reader reports it instead of reading past the end.
  PackedCursor cut{data.data(), 700, 0, false};
  EXPECT_FALSE(unpack_entry({"A.DAT", 513}, cut, &file, &why));
}

TEST(PackedEntries, CountsBeyondTheManifestOrTheDataAreRefusedUndecoded) {
  // A damaged distribution's counts are bounded by the manifest's size
  // and by what the bytes left can hold (a code takes at least one bit, a
  // match of at most 60 symbols at least 13), before anything is decoded.
  const Bytes file = noise(3000, 30);
  const Bytes packed = encode_packed_entry(file);
  const Bytes first = noise(700, 31);
  const Bytes sections[4] = {symbols_of(noise(1200, 32)), symbols_of(noise(30, 33)), {}, symbols_of(noise(600, 34))};
  const Bytes split = hand_split_entry(first, sections, 8, nullptr);
  const auto split_size = static_cast<std::int32_t>(install_split(first, sections).size());
  struct Case {
    const char* what;
    const char* name;
    const Bytes* entry;
    std::int32_t size;
    std::size_t field;    // offset of the 32-bit count changed
    std::uint32_t count;  // its new value
    const char* why;
  } const cases[] = {
      {"packed, past the manifest", "A.DAZ", &packed, 3000, 0, 3001, "count 3001 beyond the manifest's size 3000"},
      {"packed, 2^28 - 1", "A.DAZ", &packed, 3000, 0, (1u << 28) - 1, "beyond the manifest's size"},
      {"packed, past the data", "A.DAZ", &packed, 99999999, 0, 99999999, "bytes left can hold"},
      {"split, first part", "TEVDB2.DAZ", &split, split_size, 0, 200000000, "beyond the manifest's size"},
      {"split, a section", "TEVDB2.DAZ", &split, split_size, 8, 200000000, "beyond the manifest's size"},
      {"split, past the data", "TEVDB2.DAZ", &split, 99999999, 4, 99999999, "bytes left can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes entry = *c.entry;
    put_u32le(&entry[c.field], c.count);
    PackedCursor cursor{entry.data(), entry.size(), 0, false};
    std::string why;
    EXPECT_FALSE(unpack_entry({c.name, c.size}, cursor, nullptr, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // The sound entries still unpack.
  for (const auto& [name, entry, size] : {std::tuple{"A.DAZ", &packed, 3000}, std::tuple{"TEVDB2.DAZ", &split, split_size}}) {
    PackedCursor cursor{entry->data(), entry->size(), 0, false};
    std::string why;
    EXPECT_TRUE(unpack_entry({name, size}, cursor, nullptr, &why)) << why;
  }
}

TEST(PackedEntries, ManifestTextAsInstallChecksIt) {
  struct Row {
    std::string text;
    std::size_t entries;
    const char* error;
  };
  const std::string line = "   12345 TEVDB1.DAZ\r\n";
  const Row rows[] = {
      {line + line + line + line + line + "\r\n", 5, ""},
      {line + line + line + line + line + line + "\r\n", 0, "Too many packed data files"},
      {line + line + line + line + line + "junk\r\n", 0, "Too many packed data files"},
      {line + line, 0, "Bad format in PACKDB.01"},
      {line + "  123456 A\r\n\r\n", 2, ""},
      {line + "  1234567A\r\n\r\n", 0, "Bad format in line 2 of PACKDB.01"},
      {line + "\x1A" + "\r\n", 0, "Bad format in PACKDB.01"},  // Ctrl-Z ends the text
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const Bytes block(r.text.begin(), r.text.end());
    std::vector<ManifestItem> entries;
    std::string why;
    const bool ok = read_manifest_text(block, &entries, &why);
    EXPECT_EQ(ok, std::string(r.error).empty());
    if (ok) {
      EXPECT_EQ(entries.size(), r.entries);
      EXPECT_EQ(entries[0].name, "TEVDB1.DAZ");
      EXPECT_EQ(entries[0].size, 12345);
    } else {
      EXPECT_EQ(why, r.error);
    }
  }
}

}  // namespace
