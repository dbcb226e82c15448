// The files of a written set, checked byte by byte the way the service
// reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/writer/helpers.h"
#include "tests/writer/verify.h"
#include "tools/writer/text_form.h"

namespace writer_test {
namespace {

using tev::writer::write_data_set;

// Writes small data sets into temporary directories and compares the resulting bytes with values
// worked out by hand. The usual path is to build or adjust a set, write it, load the files as
// strings and pick out fields at fixed offsets. Where verify_data_set is called as well, it adds
// the general structural checks, so the literal numbers here only pin down particular cases. Each
// write is asserted first, because the reads after it need the files to exist. The last test calls
// the text and call sign functions directly, without files.
TEST(WriterStructure, SmallSetInAllForms) {
  struct Case {
    const char* name;
    bool part2;
    int version;
  } cases[] = {{"plain", false, 2}, {"two-part dictionaries", true, 2}, {"version 1", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DataSet s = small_set();
    s.part2 = c.part2;
    s.version = c.version;
    auto r = write_data_set(s, dir.path);
    ASSERT_TRUE(r.ok) << r.message;
    verify_data_set(dir.path, s);
  }
}

TEST(WriterStructure, OnlyTheRequiredFilesWithoutOptions) {
  TempDir dir;
  DataSet s;
  s.main = {rec("W1AW", 'A', "SMITH", "JOHN", "", "1 MAIN ST", "NEWINGTON", "CT", "06111")};
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT"}));
  verify_data_set(dir.path, s);
  // One entry per dictionary: code 0, one bit wide.
  std::string f1 = read_file(dir.file("TEVDB1.DAT"));
  // The field descriptors are four bytes apart from 148, and their third byte is the width. A
  // width of 1 is the minimum even though the single code 0 would need no bits at all.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f1[150 + 4 * i], 1) << i;
  // Record length: 48 fixed bits plus five one-bit codes make 53 bits, rounded up to 7 bytes.
  EXPECT_EQ(f1[144], 7);
}

TEST(WriterStructure, HeaderTextAndDescriptionLine) {
  TempDir dir;
  DataSet s = small_set();
  s.label = "ABC";
  s.description = "";
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  std::string h = read_file(dir.file("TEVDB1.DAT")).substr(0, 144);
  // A short label is padded with blanks to nine characters.
  EXPECT_EQ(h.substr(0, 9), "ABC      ");
  EXPECT_EQ(h[11], '\n');  // the description line follows the line feed at 11
  EXPECT_EQ(h[12], '\0');
  verify_data_set(dir.path, s);
}

TEST(WriterStructure, NameOrderPutsSuffixesAfterGivenNameAndInitial) {
  TempDir dir;
  DataSet s = small_set();
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  std::string f1 = read_file(dir.file("TEVDB1.DAT")), f3 = read_file(dir.file("TEVDB3.DAT"));
  std::string f4 = read_file(dir.file("TEVDB4.DAT"));
  std::uint32_t reclen = static_cast<unsigned char>(f1[144]);
  // Rebuilds a call sign from its two halves. The digit and first two suffix letters come from the
  // bucket, which is found by walking the call index until the next bucket starts after record n.
  // The prefix and last suffix letter come from the record's first word. W1AW lies in bucket 1 x
  // 702 + 0 x 27 + 23 = 725.
  auto call_of_record = [&](std::uint32_t n) {
    std::uint32_t b = 0;
    while (entry20(f3, 144, b + 1) <= n) ++b;
    std::uint32_t w = u16(f1, 168 + n * reclen);
    std::string c;
    // A zero in a five-bit letter field means that place is empty, so nothing is appended. Letters
    // count from A = 1, hence the 64.
    if ((w >> 5) & 31) c.push_back(static_cast<char>(64 + ((w >> 5) & 31)));
    c.push_back(static_cast<char>(64 + (w & 31)));
    c.push_back(static_cast<char>('0' + b / 702));
    c.push_back(static_cast<char>('A' + b / 27 % 26));
    if (b % 27) c.push_back(static_cast<char>(64 + b % 27));
    if ((w >> 10) & 31) c.push_back(static_cast<char>(64 + ((w >> 10) & 31)));
    return c;
  };
  std::vector<std::string> order;
  // TEVDB4.DAT holds record numbers in name order, so position p leads to a record and the record
  // to its call sign.
  for (std::uint32_t p = 0; p < s.main.size(); ++p) order.push_back(call_of_record(entry20(f4, 144, p)));
  // SMITH, JOHN without initial: no suffix (W1AW, N2XY in record order),
  // then III, then JR; the initial Q comes after every suffix.
  EXPECT_EQ(order, (std::vector<std::string>{"K7LNG", "AA9Z", "AB0CD", "KZ5QQ", "N0N", "W9XYZ", "K3A", "W1AW",
                                             "N2XY", "WB2ZZZ", "K1ABC", "KA1ABC"}));
}

TEST(WriterStructure, RecordFileOrderIsDigitThenSuffixThenPrefix) {
  TempDir dir;
  DataSet s;
  // Order: digit, c4, c5, c6, c1, c2.
  const char* in_order[] = {"K0A", "W0A", "KA0A", "K0AA", "K0AAA", "K0AB", "N1B", "K9ZZZ"};
  // The records go in backwards, so the expected order can only come from sorting in the writer.
  for (int i = 7; i >= 0; --i) s.main.push_back(rec(in_order[i], 'N', "X", "Y", "", "Z", "C", "ST", "00001"));
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  std::string f1 = read_file(dir.file("TEVDB1.DAT"));
  std::uint32_t reclen = static_cast<unsigned char>(f1[144]);
  for (int n = 0; n < 8; ++n) {
    std::string form = *tev::writer::call_form(in_order[n]);
    // The low 15 bits hold the last suffix letter and the prefix, which order the records inside
    // one bucket. K0A, W0A and KA0A share bucket 0 and have the words 11, 23 and 11 x 32 + 1 =
    // 353. The bucket itself is covered by verify_data_set below.
    EXPECT_EQ(u16(f1, 168 + n * reclen) & 0x7FFF, tev::writer::call_bucket_key(form)) << in_order[n];
  }
  verify_data_set(dir.path, s);
}

TEST(WriterStructure, ZipFile) {
  TempDir dir;
  DataSet s = small_set();
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  std::string z = read_file(dir.file("TEVDBZ.DAT"));
  ASSERT_GE(z.size(), 104u);
  std::uint32_t index = u32(z, 90), n = u16(z, 94);
  EXPECT_EQ(n, 7u);
  EXPECT_LE(static_cast<std::int16_t>(u16(z, 98)), 600);
  EXPECT_EQ(u16(z, 102), 31u);  // the longest text
  std::map<std::uint32_t, std::string> found;
  std::map<std::uint32_t, std::uint32_t> offsets;
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t e = index + 5 * i;
    auto b = [&](int k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(z.at(e + k))); };
    // An index entry is five bytes holding two 20-bit numbers that share the middle byte: its low
    // half tops the ZIP code, its high half tops the text offset. 99999 is 0x1869F, so it is
    // stored as 9F, 86 and a low half of 1.
    std::uint32_t key = b(0) + 256 * b(1) + 65536 * (b(2) & 15);
    std::uint32_t off = b(3) + 256 * b(4) + 65536 * (b(2) >> 4);
    if (i > 0) {
      // Strictly rising keys also rule out a ZIP code that is listed twice.
      EXPECT_LT(last, key);
    }
    last = key;
    offsets[key] = off;
    // This offset marks a ZIP code without text, so there is no text block to look at.
    if (off == 0xFFFFF) continue;
    ASSERT_EQ(z.substr(off, 3), "\xFF\xFF\xFF");
    std::uint32_t l = static_cast<unsigned char>(z.at(off + 3));
    ASSERT_GE(l, 2u);
    // The length byte counts two more than the text, so the 31-character maximum gives 33.
    ASSERT_LE(l, 33u);
    // The text starts at off + 7 and has l - 2 characters, so it ends at off + l + 5.
    ASSERT_GE(z.size(), off + l + 5);
    found[key] = z.substr(off + 7, l - 2);
  }
  EXPECT_EQ(found[6111], "NEWINGTON CT");
  EXPECT_EQ(found[99999], "ABCDEFGHIJKLMNOPQRSTUVWXYZ 1234");
  EXPECT_EQ(offsets[501], 0xFFFFFu);         // an empty text is no text
  EXPECT_EQ(offsets[6101], offsets[6102]);  // one text stored once
}

TEST(WriterStructure, CrossReferenceFilesSortedOnTheirKeys) {
  TempDir dir;
  DataSet s = small_set();
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  std::string p = read_file(dir.file("TEVDBP.DAT")), pr = read_file(dir.file("TEVDBPR.DAT"));
  ASSERT_EQ(u32(p, 144), 3u);
  ASSERT_EQ(u32(pr, 144), 3u);
  // A four-byte count at 144, then three pairs of four-byte keys: 3 x 8 = 24 bytes.
  ASSERT_EQ(p.size(), 148u + 24);
  for (int i = 1; i < 3; ++i) {
    // Both files hold pairs of keys. The first is sorted on the first key of the pair, the other
    // on the second, which is why the offsets differ by 4.
    EXPECT_LT(u32(p, 148 + 8 * (i - 1)), u32(p, 148 + 8 * i));
    EXPECT_LT(u32(pr, 152 + 8 * (i - 1)), u32(pr, 152 + 8 * i));
  }
  // The worked keys: K1ABC 69340171, KA1ABC 69340513.
  bool k1abc = false, ka1abc = false;
  for (int i = 0; i < 3; ++i) {
    // The pair's position depends on the other keys in the set, so the test looks for it anywhere.
    // The two values differ by 342, the step from prefix K (11) to prefix KA (353).
    k1abc = k1abc || u32(p, 148 + 8 * i) == 69340171u;
    ka1abc = ka1abc || u32(p, 152 + 8 * i) == 69340513u;
  }
  EXPECT_TRUE(k1abc);
  EXPECT_TRUE(ka1abc);
}

TEST(WriterStructure, UserDataBase) {
  TempDir dir;
  DataSet s = small_set();
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  std::string u = read_file(dir.file("USERDB.DAT"));
  ASSERT_EQ(u16(u, 0), 1000u);
  ASSERT_EQ(u16(u, 2), 3u);
  // The index has room for 1000 six-byte entries whatever the count, so records start at 4 + 6000
  // = 6004.
  ASSERT_EQ(u.size(), 6004u + 3 * 181);
  std::map<std::string, std::uint32_t> slot_of;
  std::uint32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    // Only the index is sorted by key. Its slot number leads to the 181-byte record, which stays
    // where the input order put it.
    std::uint32_t key = u32(u, 4 + 6 * i), slot = u16(u, 8 + 6 * i);
    if (i > 0) {
      EXPECT_LT(last, key);
    }
    last = key;
    ASSERT_LT(slot, 3u);
    std::string r = u.substr(6004 + 181 * slot, 181);
    std::string call = r.substr(0, 6);
    EXPECT_EQ(key, tev::writer::call_key(call)) << call;
    EXPECT_EQ(r[6], '\0');
    slot_of[call] = slot;
    if (call == " W1AW ") {
      // The texts end in a zero byte at fixed offsets, so comparing them as C strings also checks
      // the terminator.
      EXPECT_STREQ(r.c_str() + 7, "USER");
      EXPECT_STREQ(r.c_str() + 32, "OVERLAY");
      EXPECT_STREQ(r.c_str() + 44, "X");
      EXPECT_STREQ(r.c_str() + 46, "1 USER WAY");
      EXPECT_STREQ(r.c_str() + 82, "USERTOWN");
      EXPECT_STREQ(r.c_str() + 103, "CT");
      EXPECT_STREQ(r.c_str() + 106, "06111");
    }
    if (call == "VE3XYZ") {
      // The postal code is expected without a blank in the middle.
      EXPECT_STREQ(r.c_str() + 106, "K1A0B1");
    }
    if (call == " K4ONL") {
      EXPECT_STREQ(r.c_str() + 44, " ");
    }
  }
  // Slots keep the input order: K4ONLY, W1AW, VE3XYZ.
  EXPECT_EQ(slot_of[" K4ONL"], 0u);  // six characters: blank, K, 4, O, N, L
  EXPECT_EQ(slot_of[" W1AW "], 1u);
  EXPECT_EQ(slot_of["VE3XYZ"], 2u);
}

TEST(WriterStructure, TextFormsAndCallForms) {
  using tev::writer::call_form;
  using tev::writer::store_form;
  // Stored text is upper case with single blanks and no blanks at the ends. Text that is empty or
  // all blanks becomes one blank, never an empty string.
  EXPECT_EQ(store_form("  new   york "), "NEW YORK");
  EXPECT_EQ(store_form(""), " ");
  EXPECT_EQ(store_form("   "), " ");
  EXPECT_EQ(store_form("o'brien"), "O'BRIEN");
  // The six places are two for the prefix, one for the digit and three for the suffix. A
  // one-letter prefix sits in the second place, and a form that is already padded is accepted
  // unchanged.
  EXPECT_EQ(*call_form("w1aw"), " W1AW ");
  EXPECT_EQ(*call_form("KA1ABC"), "KA1ABC");
  EXPECT_EQ(*call_form(" K1AB "), " K1AB ");
  // Refused here are a missing prefix, suffix or whole call, a suffix of four letters, a
  // three-letter prefix, a second digit, and a hyphen or blank inside.
  for (const char* bad : {"", "1ABC", "K1", "K1ABCD", "KAB1A", "K12A", "K1A2", "K-1A", "W1 AW"}) {
    EXPECT_FALSE(call_form(bad).has_value()) << bad;
  }
  struct {
    const char *in, *base, *suffix;
  } splits[] = {{"SMITH JR", "SMITH", "JR"},   {"JONES III", "JONES", "III"}, {"DE LA ROSA", "DE LA ROSA", ""},
                {"SMITH", "SMITH", ""},        {"LEE SR", "LEE", "SR"},       {"A B", "A B", ""},
                {"VAN XI", "VAN", "XI"},       {"X JRS", "X JRS", ""},        {"ABCDEFG XVII", "ABCDEFG", "XVII"}};
  for (const auto& c : splits) {
    // A suffix is split off only as a whole last word: JR, SR or a Roman numeral such as XI in
    // these cases. JRS and B stay in the base.
    auto s = tev::writer::split_suffix(c.in);
    EXPECT_EQ(s.base, c.base) << c.in;
    EXPECT_EQ(s.suffix, c.suffix) << c.in;
  }
  EXPECT_EQ(tev::writer::call_key(" K1ABC"), 69340171u);
  EXPECT_EQ(tev::writer::call_key("KA1ABC"), 69340513u);
  EXPECT_EQ(*tev::writer::pack_postal_code("a1b2c3"), *tev::writer::pack_postal_code("A1B 2C3"));
  // The last place of a postal code has to be a digit, so a letter there gives no value.
  EXPECT_FALSE(tev::writer::pack_postal_code("A1B2CC"));
}

}  // namespace
}  // namespace writer_test
