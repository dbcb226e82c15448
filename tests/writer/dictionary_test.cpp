// Dictionary streams: the stored form of entries, the window rule on texts
// with long shared prefixes, and the codes of second parts.
#include <gtest/gtest.h>

#include <set>

#include "tests/writer/helpers.h"
#include "tests/writer/reader_model.h"
#include "tests/writer/verify.h"
#include "tools/writer/dictionary.h"
#include "tools/writer/encoding.h"

namespace writer_test {
namespace {

using tev::writer::build_text_dictionary;
using tev::writer::write_data_set;

std::vector<std::uint8_t> chars_of(const std::string& s) {
  std::vector<std::uint8_t> v;
  for (char c : s) v.push_back(c == '_' ? 63 : static_cast<std::uint8_t>(c - 32));
  return v;
}

std::string with_prefix_char(int l) { return std::string(1, static_cast<char>(32 + l)); }

TEST(WriterDictionary, EntriesStoreWhatTheyDoNotShareWithTheNext) {
  auto d = build_text_dictionary({"BAKER", "BAKERS", "BALL"}, false);
  // BAKER: L = 5, nothing else; BAKERS: L = 2, KERS; BALL: L = 0, BALL.
  std::string expect = "_" + with_prefix_char(5) + "_" + with_prefix_char(2) + "KERS_" + with_prefix_char(0) + "BALL_";
  EXPECT_EQ(d.part[0].chars, chars_of(expect));
  // Codes: half the position of the prefix_length character.
  EXPECT_EQ(d.code, (std::vector<std::uint32_t>{0, 1, 4}));
  EXPECT_TRUE(d.part[1].chars.empty());
}

TEST(WriterDictionary, SecondPartCodesFollowThePartOneExtent) {
  auto d = build_text_dictionary({"A", "B", "C", "D", "E", "F"}, true);
  // Part 1: A B D E; part 2: C F.
  EXPECT_EQ(d.part[0].chars, chars_of("_" + with_prefix_char(0) + "A_" + with_prefix_char(0) + "B_" +
                                      with_prefix_char(0) + "D_" + with_prefix_char(0) + "E_"));
  EXPECT_EQ(d.part[1].chars, chars_of("_" + with_prefix_char(0) + "C_" + with_prefix_char(0) + "F_"));
  std::uint32_t e1 = static_cast<std::uint32_t>(d.part[0].chars.size());  // 13
  EXPECT_EQ(d.code[2], (e1 + 1) / 2 + 0);
  EXPECT_EQ(d.code[5], (e1 + 1) / 2 + 2);
  EXPECT_EQ(d.code[1], 2u);
  auto s = tev::writer::build_state_dictionary({"AK", "AL", "CA", "CT"}, true);
  EXPECT_EQ(s.code, (std::vector<std::uint32_t>{0, 1, 3, 2}));
}

TEST(WriterDictionary, PackingOfSixBitCharacters) {
  auto b = tev::writer::pack_6bit({1, 2, 3, 4, 63});
  // 1 + 2<<6 + 3<<12 + 4<<18 in three bytes, then 63 in the low bits.
  std::uint32_t v = 1 | (2 << 6) | (3 << 12) | (4 << 18);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], v & 255);
  EXPECT_EQ(b[1], (v >> 8) & 255);
  EXPECT_EQ(b[2], v >> 16);
  EXPECT_EQ(b[3], 63);
}

// Texts that share long prefixes would make chains of entries far longer
// than the reader's window; every text must still decode and be found.
DataSet long_prefix_set(int n) {
  DataSet s;
  s.description = "LONG PREFIXES";
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(100000 + i);
    std::string call = "K" + std::to_string(i % 10) + std::string(1, static_cast<char>('A' + i / 10 % 26)) +
                       std::string(1, static_cast<char>('A' + i / 260 % 26)) +
                       std::string(1, static_cast<char>('A' + i / 6760 % 26));
    s.main.push_back(rec(call, 'G', "ABCDEFGHIJKLMNOPQRS" + k.substr(1), "ABCDEF" + k.substr(1),
                         "", "12345 ABCDEFGHIJKLMNOPQRSTUVWXY" + k.substr(2), "ABCDEFGHIJKLMNOP" + k.substr(2),
                         i % 2 ? "NY" : "CT", "12345"));
  }
  return s;
}

TEST(WriterDictionary, WindowRuleOnLongSharedPrefixes) {
  for (bool part2 : {false, true}) {
    SCOPED_TRACE(part2 ? "two parts" : "one part");
    TempDir dir;
    DataSet s = long_prefix_set(3000);
    s.part2 = part2;
    auto r = write_data_set(s, dir.path);
    ASSERT_TRUE(r.ok) << r.message;
    verify_data_set(dir.path, s);  // decodes every code, finds every text
    std::string f2 = read_file(dir.file("TEVDB2.DAT"));
    DictArea a = main_dict_area(f2);
    // The prefixes are shared: the street part is far smaller than the
    // texts stored whole (3000 x 37 characters).
    EXPECT_LT(a.extent[0][2] + a.extent[1][2], 3000u * 37 / 3);
    DictModel m(f2, a);
    // Texts between, before and after the entries are not found.
    for (const char* absent : {"12345 ABCDEFGHIJKLMNOPQRSTUVWXY", "12345 ABCDEFGHIJKLMNOPQRSTUVWXY000",
                               "12345 ABCDEFGHIJKLMNOPQRSTUVWXY000A", "12345 ABCDEFGHIJKLMNOPQRSTUVWXY300", "0",
                               "ZZZ", " "}) {
      EXPECT_EQ(m.code_of(2, absent), -1) << absent;
    }
    EXPECT_EQ(m.code_of(3, "abcdefghijklmnop0000"), m.code_of(3, "ABCDEFGHIJKLMNOP0000"));
    EXPECT_NE(m.code_of(3, "ABCDEFGHIJKLMNOP0000"), -1);
    EXPECT_EQ(m.code_of(3, "ABCDEFGHIJKLMNOP0000 "), -1);  // a trailing blank is not found
    EXPECT_EQ(m.code_of(4, "CT"), 0);
    EXPECT_EQ(m.code_of(4, "ZZ"), -1);
  }
}

// The model refuses what the service could not read: a chain of shared
// prefixes longer than the window.
TEST(WriterDictionary, ModelCatchesAChainPastTheWindow) {
  std::vector<std::uint8_t> chars = {63};
  std::string prefix = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  for (int i = 0; i < 200; ++i) {
    std::string t = prefix + std::to_string(10000 + i);
    bool last = i == 199;
    chars.push_back(static_cast<std::uint8_t>(last ? 0 : 30));
    for (std::size_t k = last ? 0 : 30; k < t.size(); ++k) chars.push_back(static_cast<std::uint8_t>(t[k] - 32));
    chars.push_back(63);
  }
  auto packed = tev::writer::pack_6bit(chars);
  std::string file(512, '\0');
  file.append(packed.begin(), packed.end());
  file.append(2048, '\0');
  DictArea a;
  a.start[0][2] = 512;  // the street dictionary: texts up to 35 characters
  a.extent[0][2] = static_cast<std::uint32_t>(chars.size());
  DictModel m(file, a);
  try {
    m.text(2, 0);
    ADD_FAILURE() << "decoded past the window";
  } catch (const ReadFault& f) {
    EXPECT_EQ(f.code, 7);
  }
  EXPECT_EQ(m.text(2, static_cast<std::uint32_t>((chars.size() - 2 - prefix.size() - 5) / 2)), prefix + "10199");
}

TEST(WriterDictionary, ManyStatesStayInOneWindow) {
  TempDir dir;
  DataSet s;
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> states;
  for (char a : alphabet) {
    for (char b : alphabet) states.push_back(std::string{a, b});
  }
  states.resize(683);
  for (int n = 0; n < 682; ++n) {
    std::string call = "W" + std::to_string(n % 10) + static_cast<char>('A' + n / 10 % 26) +
                       static_cast<char>('A' + n / 260 % 26);
    s.main.push_back(rec(call, 'G', "X", "Y", "", "Z", "C", states[n], "12345"));
  }
  ASSERT_TRUE(write_data_set(s, dir.path).ok);
  verify_data_set(dir.path, s);
  DictModel m(read_file(dir.file("TEVDB2.DAT")), main_dict_area(read_file(dir.file("TEVDB2.DAT"))));
  EXPECT_EQ(m.code_of(4, "00"), 0);
  EXPECT_EQ(m.code_of(4, states[681]), 681);  // the last state
  EXPECT_EQ(m.code_of(4, "ZZ"), -1);
  // One more state does not fit.
  s.main.push_back(rec("N9ZZZ", 'G', "X", "Y", "", "Z", "C", states[682], "12345"));
  auto r = write_data_set(s, dir.path + "/more");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("683 different states"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace writer_test
