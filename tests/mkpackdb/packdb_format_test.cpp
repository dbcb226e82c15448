// The pure layout pieces of the packed distribution files.
#include <gtest/gtest.h>

#include "install/packdb_format.h"

namespace {

using namespace tev::install;

// The name first goes through manifest_name, and the form and installed name are then read from
// its result. So VORNA2.DAZ is split because it has already become TEVDB2.DAZ by the time
// entry_form sees it.
TEST(PackdbFormat, FormAndInstalledNameFromTheManifestName) {
  struct Row {
    const char* raw;
    const char* stored;
    EntryForm form;
    const char* installed;
  };
  // The prefix is replaced only at the start of a name, which is why XVORNA.DAZ keeps its own. The
  // last character marks a packed name: the Z inside TEVDBZ.DAT does not count, while a lone Z is
  // packed and installs as T.
  const Row rows[] = {
      {"vorna1.daz", "TEVDB1.DAZ", EntryForm::packed, "TEVDB1.DAT"},
      {"VORNA2.DAZ", "TEVDB2.DAZ", EntryForm::split, "TEVDB2.DAT"},
      {"README.TXZ", "README.TXZ", EntryForm::packed, "README.TXT"},
      {"TEVDBZ.DAT", "TEVDBZ.DAT", EntryForm::stored, "TEVDBZ.DAT"},
      {"TEVDB3.DAT", "TEVDB3.DAT", EntryForm::stored, "TEVDB3.DAT"},
      {"Z", "Z", EntryForm::packed, "T"},
      {"ABCDE2", "ABCDE2", EntryForm::stored, "ABCDE2"},
      {"XVORNA.DAZ", "XVORNA.DAZ", EntryForm::packed, "XVORNA.DAT"},
  };
  for (const Row& r : rows) {
    const std::string name = manifest_name(r.raw);
    EXPECT_EQ(name, r.stored);
    EXPECT_EQ(entry_form(name), r.form) << r.raw;
    EXPECT_EQ(installed_name(name), r.installed);
  }
  EXPECT_EQ(packed_name("TEVDB1.DAT"), "TEVDB1.DAZ");
  // The way back needs a final T to turn into Z; a name without one yields an empty string.
  EXPECT_EQ(packed_name("README.TXS"), "");
  EXPECT_EQ(packdb_file_name(1), "PACKDB.01");
  EXPECT_EQ(packdb_file_name(12), "PACKDB.12");
}

TEST(PackdbFormat, ManifestLines) {
  struct Row {
    const char* line;
    ManifestLine kind;
    std::int32_t size;
    const char* name;
  };
  // Columns 1 to 8 hold the size, column 9 must be blank and the name starts in column 10. The
  // name is upper-cased and ends before the first control or non-ASCII byte, but an inner blank
  // stays, as in "7 X".
  const Row rows[] = {
      {"  123456 A\n", ManifestLine::entry, 123456, "A"},  // 11 with its line feed
      {"  700168 TEVDB1.DAZ\n", ManifestLine::entry, 700168, "TEVDB1.DAZ"},
      {"     -12 x.dat\n", ManifestLine::entry, -12, "X.DAT"},
      {"    +7   NAME\n", ManifestLine::entry, 7, "NAME"},
      {"      12 AB\x01\x80 rest\n", ManifestLine::entry, 12, "AB"},
      {"      12 A\xC4Z\n", ManifestLine::entry, 12, "A"},
      {"         12AB\n", ManifestLine::entry, 0, "12AB"},  // the size is columns 1-8 only
      {"      +  7 X\n", ManifestLine::entry, 0, "7 X"},     // a sign, then no digit
      {"\n", ManifestLine::end, 0, ""},
      {"  123456 \n", ManifestLine::bad_format, 0, ""},      // 10 characters
      {"  1234567A\n", ManifestLine::bad_format, 0, ""},     // ninth is no blank
      {"123456789 A\n", ManifestLine::bad_format, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // A fresh item for each row keeps values decoded from one line from hiding a field left unset
    // by the next.
    ManifestItem e;
    ASSERT_EQ(decode_manifest_line(r.line, e), r.kind);
    // For the end line and bad lines only the kind is checked, so their size and name columns in
    // the table mean nothing.
    if (r.kind == ManifestLine::entry) {
      EXPECT_EQ(e.size, r.size);
      EXPECT_EQ(e.name, r.name);
    }
  }
}

TEST(PackdbFormat, ManifestBlockHoldsFiveEntriesAndTheEmptyLine) {
  std::vector<ManifestItem> entries = {{"TEVDB1.DAZ", 700168}, {"TEVDB2.DAZ", 440320},
                                        {"TEVDB4.DAZ", 5},      {"TEVDBVE.DAZ", 0},
                                        {"TEVDBZ.DAT", 99999999}};
  EXPECT_EQ(encode_manifest({{"A", 1}}), "       1 A\r\n\r\n");
  const std::vector<std::uint8_t> block = manifest_block(entries);
  ASSERT_EQ(block.size(), 512u);
  const std::string text = encode_manifest(entries);
  EXPECT_EQ(std::string(block.begin(), block.begin() + static_cast<long>(text.size())), text);
  // The end mark 0x1A follows directly after the empty line, inside the 512 bytes.
  EXPECT_EQ(block[text.size()], 0x1A);
  EXPECT_EQ(text.substr(0, 20), "  700168 TEVDB1.DAZ\r");
  // Eight digits fill the size field completely, leaving no leading blank.
  EXPECT_NE(text.find("99999999 TEVDBZ.DAT\r\n\r\n"), std::string::npos);
  // Each line takes 8 + 1 + 12 + 2 = 23 characters, so 40 of them and the empty line make 922. The
  // result is an empty block, not a cut one.
  std::vector<ManifestItem> many(40, ManifestItem{"ABCDEFGH.XYZ", 1});
  EXPECT_TRUE(manifest_block(many).empty());  // over 511 characters
}

TEST(PackdbFormat, SixBitGroupsAndTheirInverse) {
  // The group carries the partial value between calls; put_six_bit returns true only on the fourth
  // symbol, when the three bytes are ready.
  SixBitGroup g;
  std::uint8_t out[3];
  // s0 + s1*2^6 + s2*2^12 + s3*2^18, lowest byte first.
  EXPECT_FALSE(put_six_bit(g, 0x3F, out));
  EXPECT_FALSE(put_six_bit(g, 0x01, out));
  EXPECT_FALSE(put_six_bit(g, 0x22, out));
  ASSERT_TRUE(put_six_bit(g, 0x2A, out));
  // The sum is 0xAA207F, so the bytes come out as 7F, 20, AA.
  const std::uint32_t v = 0x3F + (0x01u << 6) + (0x22u << 12) + (0x2Au << 18);
  EXPECT_EQ(out[0], v & 0xFF);
  EXPECT_EQ(out[1], (v >> 8) & 0xFF);
  EXPECT_EQ(out[2], (v >> 16) & 0xFF);
  // The loop below reuses g without a reset, so a full group must leave it at the start of the
  // next.
  EXPECT_EQ(g.position, 0);
  // The step is 4096 + 3, so low and high bits both vary while about 4,100 values cover the 24-bit
  // range.
  for (unsigned x = 0; x < (1u << 24); x += 4099) {
    const std::uint8_t b[3] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                               static_cast<std::uint8_t>(x >> 16)};
    std::uint8_t s[4];
    split_six_bit(b, s);
    for (int i = 0; i < 4; ++i) {
      ASSERT_LT(s[i], 64);
      const bool full = put_six_bit(g, s[i], out);
      ASSERT_EQ(full, i == 3);
    }
    ASSERT_EQ(out[0], b[0]);
    ASSERT_EQ(out[1], b[1]);
    ASSERT_EQ(out[2], b[2]);
  }
}

TEST(PackdbFormat, SectionAlignment) {
  struct Row {
    std::uint64_t position;
    std::uint32_t pad, back;
  };
  // With r as the position modulo 512, r = 0 changes nothing, 1 to 256 steps back by r, and 257 to
  // 511 pads with 512 - r zeros. The rows sit on both sides of the 256 limit.
  const Row rows[] = {{0, 0, 0},      {1024, 0, 0},   {512 + 300, 212, 0}, {512 + 256, 0, 256},
                      {512 + 257, 255, 0}, {511, 1, 0}, {1, 0, 1}};
  for (const Row& r : rows) {
    const SectionAlign a = align_section(r.position);
    EXPECT_EQ(a.pad_zeros, r.pad) << r.position;
    EXPECT_EQ(a.step_back, r.back) << r.position;
  }
  EXPECT_EQ(section_bytes(0), 0u);
  // Symbols count in whole groups of four, each giving three bytes, so a fifth symbol costs a full
  // second group.
  EXPECT_EQ(section_bytes(1), 3u);
  EXPECT_EQ(section_bytes(4), 3u);
  EXPECT_EQ(section_bytes(5), 6u);
  // First part 1000 bytes; section 0 of 400 symbols (300 bytes) ends at
  // 1300 = 2 * 512 + 276: padded to 1536; section 1 of 4 symbols ends 3
  // bytes in: stepped back; section 2 empty; section 3 of 344 symbols (258
  // bytes) ends 258 in: padded to 2048.
  const std::uint32_t a[4] = {400, 4, 0, 344};
  // Padding after the last section counts towards the file size.
  EXPECT_EQ(split_installed_size(1000, a), 2048u);
  const std::uint32_t b[4] = {0, 0, 0, 4};
  // Stepping back moves only the next write position, from 515 to 512, and does not shorten the
  // file.
  EXPECT_EQ(split_installed_size(512, b), 515u);  // the last 3 bytes stay
}

TEST(PackdbFormat, SplitHeaderIsLittleEndian) {
  SplitHeader h;
  h.first_count = 0x01020304;
  for (int k = 0; k < 4; ++k) {
    // Every field gets a different value, so a swapped index or field shows up in the round trip.
    h.section_count[k] = 0x100u * static_cast<std::uint32_t>(k + 1);
    h.section_offset[k] = 0xA0B0C000u + static_cast<std::uint32_t>(k);
  }
  // Nine four-byte fields: the first count at 0, the section counts from 4 and the section offsets
  // from 20.
  std::uint8_t raw[36];
  encode_split_header(h, raw);
  EXPECT_EQ(raw[0], 0x04);
  EXPECT_EQ(raw[3], 0x01);
  EXPECT_EQ(raw[5], 0x01);   // A0 = 0x100
  EXPECT_EQ(raw[20], 0x00);  // B0 low byte
  EXPECT_EQ(raw[23], 0xA0);
  EXPECT_EQ(raw[32], 0x03);  // B3 low byte
  const SplitHeader back = decode_split_header(raw);
  EXPECT_EQ(back.first_count, h.first_count);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(back.section_count[k], h.section_count[k]);
    EXPECT_EQ(back.section_offset[k], h.section_offset[k]);
  }
}

}  // namespace
