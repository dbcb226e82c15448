// The synthetic set: the same for a seed, valid, and shaped like real data.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/writer/helpers.h"
#include "tests/writer/verify.h"
#include "tools/writer/text_form.h"

namespace writer_test {
namespace {

using tev::writer::synthetic_data_set;
using tev::writer::write_data_set;

TEST(WriterSynthetic, SameSeedSameFilesOtherSeedOtherFiles) {
  TempDir a, b, c;
  ASSERT_TRUE(write_data_set(synthetic_data_set(2000, 42), a.path).ok);
  ASSERT_TRUE(write_data_set(synthetic_data_set(2000, 42), b.path).ok);
  ASSERT_TRUE(write_data_set(synthetic_data_set(2000, 43), c.path).ok);
  auto names = list_dir(a.path);
  EXPECT_EQ(names.size(), 13u);
  EXPECT_EQ(names, list_dir(b.path));
  for (const auto& n : names) {
    EXPECT_EQ(read_file(a.file(n)), read_file(b.file(n))) << n;
  }
  EXPECT_NE(read_file(a.file("TEVDB1.DAT")), read_file(c.file("TEVDB1.DAT")));
}

TEST(WriterSynthetic, ValidAndRealistic) {
  DataSet s = synthetic_data_set(20000, 1);
  ASSERT_EQ(s.main.size(), 20000u);
  EXPECT_TRUE(s.with_canada && s.with_zip && s.with_xref && s.with_userdb && s.with_birth && s.with_expiration &&
              s.with_first_licensed);
  std::set<std::string> calls, classes, states, suffixes;
  std::map<std::string, int> town_size;
  std::map<std::string, std::set<std::string>> town_states;
  int initials = 0, one_letter_prefix = 0;
  for (const auto& r : s.main) {
    auto form = tev::writer::call_form(r.call_sign);
    ASSERT_TRUE(form) << r.call_sign;
    // Uniqueness is tested on the six-place form, since two spellings of one call sign would
    // collide there. verify_data_set also looks records up by this form.
    EXPECT_TRUE(calls.insert(*form).second) << "twice: " << r.call_sign;
    classes.insert(std::string(1, r.licence_class));
    states.insert(r.state);
    suffixes.insert(tev::writer::split_suffix(r.surname).suffix);
    town_size[r.city]++;
    town_states[r.city].insert(r.state);
    initials += !r.initial.empty();
    // The form starts with a blank exactly when the prefix has one letter.
    one_letter_prefix += (*form)[0] == ' ';
  }
  // Eight is the number of class letters that the three-bit class field can index.
  EXPECT_EQ(classes.size(), 8u);
  EXPECT_GT(states.size(), 20u);
  for (const char* suffix : {"", "JR", "SR", "III"}) EXPECT_TRUE(suffixes.count(suffix)) << suffix;
  EXPECT_GT(initials, 5000);
  EXPECT_GT(one_letter_prefix, 100);
  int largest = 0;
  std::size_t in_few_states = 0;
  for (const auto& [t, n] : town_size) largest = std::max(largest, n);
  // The comparison binds tighter than +=, so this adds 1 for a town found in at most three states
  // and 0 otherwise.
  for (const auto& [t, st] : town_states) in_few_states += st.size() <= 3;
  EXPECT_GT(largest, 200);  // big towns exist
  // A town lies in one to three states (a name may recur elsewhere, as
  // Springfield does).
  EXPECT_GT(in_few_states, town_states.size() * 9 / 10);
  EXPECT_GT(town_size.size(), 50u);
  // Only the first letter is checked here. The rest of each Canadian record is compared when the
  // files are verified.
  for (const auto& r : s.canada) EXPECT_EQ(r.call_sign[0], 'V');
  EXPECT_GE(s.canada.size(), 2000u);
  EXPECT_GT(s.zips.size(), 100u);
  EXPECT_GT(s.xrefs.size(), 100u);
  EXPECT_GT(s.users.size(), 10u);
  // Some user entries lie over records, some stand alone.
  int over = 0;
  // The lookup has to use call_form as well, because calls holds padded forms: W1AW is in the set
  // as ' W1AW '.
  for (const auto& u : s.users) over += calls.count(*tev::writer::call_form(u.call_sign)) > 0;
  EXPECT_GT(over, 0);
  // Strictly between none and all: at least one user entry overlays a main record and at least one
  // has no main record.
  EXPECT_LT(over, static_cast<int>(s.users.size()));

  TempDir dir;
  auto w = write_data_set(s, dir.path);
  ASSERT_TRUE(w.ok) << w.message;
  verify_data_set(dir.path, s);
}

}  // namespace
}  // namespace writer_test

namespace writer_test {
namespace {

TEST(WriterSynthetic, TinySetsAreValidToo) {
  // With one record the name index has a single entry and there are no neighbours to compare, so
  // the edge cases of the index sizes are reached.
  for (long n : {1L, 2L, 7L}) {
    SCOPED_TRACE(n);
    DataSet s = tev::writer::synthetic_data_set(n, 3);
    // Only the seven-record set is written with two-part dictionaries, so both layouts are tried
    // at a tiny size.
    s.part2 = n == 7;
    TempDir dir;
    auto w = tev::writer::write_data_set(s, dir.path);
    ASSERT_TRUE(w.ok) << w.message;
    verify_data_set(dir.path, s);
  }
}

}  // namespace
}  // namespace writer_test

namespace writer_test {
namespace {

// Dates a licence can have: born before being licensed at ten or older, not
// licensed after the reference year, expiring ten years after a grant that
// is no earlier than the first licence; Canadian postal codes of the real
// alphabet.
TEST(WriterSynthetic, DatesFitTogetherAndPostalCodesAreReal) {
  auto set = synthetic_data_set(5000, 7);
  auto full = [](int two_digit, int limit) {
    int y = limit - limit % 100 + two_digit;
    return y > limit ? y - 100 : y;
  };
  int lapsed = 0;
  for (const auto& r : set.main) {
    SCOPED_TRACE(r.call_sign);
    int born = full(r.birth_year, 2026), first = full(r.first_licensed_year, 2026);
    int expires = full(r.expiration_year, 2036);
    EXPECT_GE(first, born + 10);
    EXPECT_LE(first, 2026);
    EXPECT_GE(expires, first + 10);
    EXPECT_LE(expires, 2036);
    for (int day : {r.birth_day, r.first_licensed_day, r.expiration_day}) {
      EXPECT_GE(day, 1);
      EXPECT_LE(day, 365);
    }
    lapsed += expires < 2026;
  }
  EXPECT_GT(lapsed, 0);
  EXPECT_LT(lapsed, static_cast<int>(set.main.size()) / 4);
  for (const auto& r : set.canada) {
    SCOPED_TRACE(r.postal_code);
    ASSERT_EQ(r.postal_code.size(), 7u);
    EXPECT_EQ(std::string("WZ").find(r.postal_code[0]), std::string::npos);
    for (std::size_t i : {0u, 2u, 5u})
      EXPECT_EQ(std::string("DFIOQU").find(r.postal_code[i]), std::string::npos);
  }
}

}  // namespace
}  // namespace writer_test
