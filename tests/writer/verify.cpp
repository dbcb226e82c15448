// Structural checks of a written data set.
#include "tests/writer/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <tuple>

#include "tests/writer/helpers.h"
#include "tests/writer/reader_model.h"
#include "tools/writer/text_form.h"

namespace writer_test {
namespace {

using tev::writer::call_form;
using tev::writer::split_suffix;
using tev::writer::store_form;

// Reads a written directory back and compares it with the DataSet it came from. verify_data_set
// checks the shared header, takes the field layout from the files, and passes main and Canada
// through the same check_base. That function decodes records in file order, resolves their codes
// through the dictionaries, and then tests the code widths, dictionary searches and name order on
// the decoded result. The decoded main records are kept because the date files carry no call signs
// and match by record number alone. check_layout covers where the dictionary parts lie. Sizes are
// asserted before the headers are cut out.
std::string description_of(const std::string& h) {
  std::size_t i = 11;
  while (i < 128 && h[i] != 0 && h[i] != '\n') ++i;
  // Without a line feed before byte 128 there is no description, which counts as empty.
  if (i >= 128 || h[i] != '\n') return "";
  std::string d;
  // The text ends after 24 characters, at byte 128, or at the first byte outside 0x20 to 0x7F,
  // whichever comes first.
  for (++i; i < 128 && d.size() < 24; ++i) {
    unsigned char c = static_cast<unsigned char>(h[i]);
    if (c < 0x20 || c > 0x7F) break;
    d.push_back(h[i]);
  }
  return d;
}

// One record after decoding. texts and codes run in dictionary order: surname, given name, street,
// city, state. cls and birth_year stay 0 for Canadian records, which do not store them.
struct Decoded {
  std::string call, texts[5];
  std::uint32_t codes[5] = {};
  char initial = ' ';
  std::uint32_t postal = 0;
  int cls = 0, birth_year = 0;
};

// Where one data base keeps its parts. The offsets count from the start of whichever file holds
// the part: the main set spreads them over several files, Canada has them all in one. Field i
// begins at bit byte x 8 + shift.
struct Base {
  std::uint32_t count, reclen, record_base, call_index, name_index;
  std::uint32_t byte[5], shift[5], width[5];
};

// Gives the same padded six places as call_form, so the result can serve as a map key. Bucket 704
// with word 3083 gives ' K1ABC': 704 is 702 + 2 for digit 1, A and B, and 3083 is 3 x 1024 + 11
// for C and K.
std::string call_of(std::uint32_t w, std::uint32_t bucket) {
  auto ch = [](std::uint32_t c) { return c == 0 ? ' ' : static_cast<char>(64 + c); };
  std::string s(6, ' ');
  s[0] = ch((w >> 5) & 31);
  s[1] = static_cast<char>(64 + (w & 31));
  s[2] = static_cast<char>('0' + bucket / 702);
  s[3] = static_cast<char>('A' + bucket / 27 % 26);
  s[4] = ch(bucket % 27);
  s[5] = ch((w >> 10) & 31);
  return s;
}

// Checks one data base (main or Canada) and returns its decoded records.
std::vector<Decoded> check_base(const std::string& recfile, const std::string& dictfile, const std::string& idxfile,
                                const std::string& namefile, const Base& b, const DictArea& area, bool canada,
                                const std::vector<tev::writer::Record>& input) {
  std::vector<Decoded> out;
  // Remembers earlier failures, so that the early exit in the record loop reacts only to those
  // found in this call.
  bool failed_before = ::testing::Test::HasFailure();
  EXPECT_EQ(b.count, input.size());
  // Record length: the six fixed bytes and the code fields, packed.
  std::uint32_t bit = 48;
  for (int i = 0; i < 5; ++i) {
    // The fields must follow each other without gaps, each starting at the bit where the one
    // before it ended.
    EXPECT_EQ(b.byte[i] * 8 + b.shift[i], bit) << "field " << i;
    bit += b.width[i];
  }
  EXPECT_EQ(b.reclen, (bit + 7) / 8);
  EXPECT_LE(b.reclen, 20u);

  // Call index: monotone, closing entry = count.
  std::vector<std::uint32_t> e(7021);
  for (std::uint32_t k = 0; k < 7021; ++k) e[k] = entry20(idxfile, b.call_index, k);
  EXPECT_EQ(e[0], 0u);
  EXPECT_EQ(e[7020], b.count);
  EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
  // The last bucket pair read (6 bytes at floor(5 x 7019 / 2)) is whole.
  EXPECT_GE(idxfile.size(), b.call_index + 7019 * 5 / 2 + 6);

  DictModel dict(dictfile, area);
  std::uint32_t max_code[5] = {};
  // Record numbers only rise, so the bucket only moves forward and one walk over the index serves
  // the whole loop.
  std::uint32_t bucket = 0;
  std::uint64_t last_key = 0;
  std::map<std::string, const tev::writer::Record*> by_call;
  // Keeps pointers into input, and needs call signs that call_form accepts. Entries are erased as
  // they are found, so what remains at the end was never written.
  for (const auto& r : input) by_call[*call_form(r.call_sign)] = &r;
  for (std::uint32_t n = 0; n < b.count; ++n) {
    // The 64-bit product keeps the offset from wrapping for large files.
    std::string r = recfile.substr(b.record_base + std::uint64_t{n} * b.reclen, b.reclen);
    while (e[bucket + 1] <= n) ++bucket;
    Decoded d;
    std::uint32_t w = u16(r, 0);
    d.call = call_of(w, bucket);
    // Bucket and low 15 bits together give the full sort order. The comparison is strict, so two
    // records with one call sign fail too.
    std::uint64_t key = std::uint64_t{bucket} * 32768 + (w & 0x7FFF);
    if (n > 0) {
      EXPECT_LT(last_key, key) << "record order at " << n;
    }
    last_key = key;
    auto u = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(r[i])); };
    d.initial = (u(5) >> 3) == 0 ? ' ' : static_cast<char>(64 + (u(5) >> 3));
    if (canada) {
      // Canada needs 27 bits for the postal code: three bytes and the low three bits of byte 5,
      // where the main records keep the licence class.
      d.postal = u(2) | (u(3) << 8) | (u(4) << 16) | ((u(5) & 7) << 24);
    } else {
      // A ZIP code takes 17 bits, enough for 99999. The other seven bits of byte 4 are the birth
      // year.
      d.postal = u(2) | (u(3) << 8) | ((u(4) & 1) << 16);
      d.birth_year = static_cast<int>(u(4) >> 1);
      d.cls = static_cast<int>(u(5) & 7);
    }
    for (int i = 0; i < 5; ++i) {
      d.codes[i] = static_cast<std::uint32_t>(bits(r, b.byte[i] * 8 + b.shift[i], static_cast<int>(b.width[i])));
      max_code[i] = std::max(max_code[i], d.codes[i]);
      // A fault in the dictionary reader becomes a test failure for this code, and the loop goes
      // on with the text left empty.
      try {
        d.texts[i] = dict.text(i, d.codes[i]);
      } catch (const ReadFault& f) {
        ADD_FAILURE() << "record " << n << " dictionary " << i << " code " << d.codes[i] << ": fault " << f.code;
      }
    }
    auto it = by_call.find(d.call);
    if (it == by_call.end()) {
      ADD_FAILURE() << "record " << n << " has call sign '" << d.call << "' that is not in the input";
    } else {
      const tev::writer::Record& in = *it->second;
      EXPECT_EQ(d.texts[0], store_form(in.surname)) << d.call;
      EXPECT_EQ(d.texts[1], store_form(in.given_name)) << d.call;
      EXPECT_EQ(d.texts[2], store_form(in.street)) << d.call;
      EXPECT_EQ(d.texts[3], store_form(in.city)) << d.call;
      EXPECT_EQ(d.texts[4], store_form(in.state)) << d.call;
      // A missing initial decodes to a blank, which is also what store_form makes of an empty
      // string.
      EXPECT_EQ(std::string(1, d.initial), store_form(in.initial)) << d.call;
      if (canada) {
        EXPECT_EQ(d.postal, *tev::writer::pack_postal_code(in.postal_code)) << d.call;
      } else {
        // Compared as numbers, so leading zeros drop out: '06111' becomes 6111.
        EXPECT_EQ(d.postal, static_cast<std::uint32_t>(std::stoul(in.postal_code))) << d.call;
        EXPECT_EQ(d.birth_year, in.birth_year) << d.call;
        // The stored class is a position in this string: 0 is N, 4 is E.
        EXPECT_EQ("NTGAECRM"[d.cls], in.licence_class) << d.call;
      }
      by_call.erase(it);
    }
    out.push_back(d);
    // After this break out is shorter than the count, which is why later steps test positions
    // against out.size().
    if (!failed_before && ::testing::Test::HasFailure() && n > 5) break;  // a few broken records are enough
  }
  EXPECT_TRUE(by_call.empty()) << by_call.size() << " input records not found in the record file";
  // Each code field is exactly as wide as its largest code needs.
  for (int i = 0; i < 5; ++i) {
    // A largest code of 5 needs 3 bits. The lower limit of 1 covers a dictionary with the single
    // code 0, for which bit_width gives 0.
    EXPECT_EQ(b.width[i], std::max(1u, static_cast<unsigned>(std::bit_width(max_code[i])))) << "field " << i;
  }

  // Every text of the records is found by getdictcode under its code, and
  // the dictionaries hold nothing else.
  for (int i = 0; i < 5; ++i) {
    std::map<std::string, std::uint32_t> texts;
    // Repeated texts collapse to one entry, so each distinct text is searched once.
    for (const Decoded& d : out) texts[d.texts[i]] = d.codes[i];
    for (const auto& [t, c] : texts) {
      try {
        EXPECT_EQ(dict.code_of(i, t), static_cast<std::int64_t>(c)) << "dictionary " << i << " text '" << t << "'";
      } catch (const ReadFault& f) {
        ADD_FAILURE() << "dictionary " << i << " find '" << t << "': fault " << f.code;
      }
    }
  }

  // Name order: a permutation, sorted by surname base, given name, initial,
  // suffix.
  std::vector<std::uint32_t> order(b.count);
  for (std::uint32_t p = 0; p < b.count; ++p) order[p] = entry20(namefile, b.name_index, p);
  // The test for an empty set is needed because count - 1 is unsigned and would wrap. For 12
  // records the last entry starts at byte 11 x 5 / 2 = 27 and the index needs 30 bytes.
  if (b.count > 0) {
    EXPECT_GE(namefile.size(), b.name_index + (b.count - 1) * 5 / 2 + 3);
  }
  std::vector<std::uint32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint32_t k = 0; k < b.count; ++k) {
    // Sorted record numbers must read 0, 1, 2 and so on. A repeated, absent or too large number
    // shows up as the first mismatch.
    if (sorted[k] != k) {
      ADD_FAILURE() << "name index is not a permutation of the records";
      break;
    }
  }
  auto name_key = [&](std::uint32_t n) {
    const Decoded& d = out.at(n);
    auto s = split_suffix(d.texts[0]);
    // The suffix is compared last, so SMITH JR stays among the SMITHs and follows a SMITH with the
    // same given name and initial. A blank initial sorts before any letter.
    return std::make_tuple(s.base, d.texts[1], std::string(1, d.initial), s.suffix);
  };
  for (std::uint32_t p = 1; p < b.count && p < out.size(); ++p) {
    if (order[p - 1] >= out.size() || order[p] >= out.size()) break;
    // Equal names are allowed in either order, so only a real step backwards counts.
    if (name_key(order[p - 1]) > name_key(order[p])) {
      ADD_FAILURE() << "name order broken at position " << p;
      break;
    }
  }
  return out;
}

// Dictionary area layout: parts in order, split-form constraints, at least
// 1024 bytes of file past the 512-byte boundary below every part byte.
void check_layout(const std::string& f, const DictArea& a, bool split) {
  for (int w = 0; w < (a.part2 ? 2 : 1); ++w) {
    for (int i = 0; i < 5; ++i) {
      // An unused part has no last byte, and the subtraction below assumes at least one.
      if (a.extent[w][i] == 0) continue;
      // Extents count six-bit units. A part at 1000 with extent 100 takes 75 bytes and ends at
      // 1074, so the file must reach 1024 + 1024 = 2048.
      std::uint64_t last = a.start[w][i] + (std::uint64_t{a.extent[w][i]} * 6 + 7) / 8 - 1;
      EXPECT_GE(f.size(), last / 512 * 512 + 1024) << "part " << w + 1 << " of dictionary " << i;
      if (i == 4) {
        // Measured from the 512-byte boundary below its start, this dictionary must end within
        // 1024 bytes.
        EXPECT_LE(a.start[w][4] % 512 + (a.extent[w][4] * 6 + 7) / 8, 1024u) << "dictionary 4 fits one window";
      }
    }
  }
  // The remaining rules hold for the main dictionary file only. Canada passes false.
  if (!split) return;
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(a.start[0][i] % 512, 0u) << "dictionary " << i;
    EXPECT_GT(a.start[0][i], a.start[0][i - 1]);
  }
  EXPECT_EQ((f.size() - a.start[0][3]) % 3, 0u);
  EXPECT_LE(f.size() % 512, 256u);
  std::uint32_t before = a.start[0][0];
  // Dictionary 4 lies ahead of dictionary 0, and so do all second parts, although dictionaries 0
  // to 3 otherwise rise in order.
  EXPECT_LT(a.start[0][4], before);
  if (a.part2) {
    for (int i = 0; i < 5; ++i) EXPECT_LT(a.start[1][i], before) << "part 2 of dictionary " << i;
    EXPECT_LT(u32(f, 144) + 80, before);
  }
}

}  // namespace

void verify_data_set(const std::string& dir, const tev::writer::DataSet& set) {
  std::string f1 = read_file(dir + "/TEVDB1.DAT"), f2 = read_file(dir + "/TEVDB2.DAT");
  std::string f3 = read_file(dir + "/TEVDB3.DAT"), f4 = read_file(dir + "/TEVDB4.DAT");
  ASSERT_GE(f1.size(), 168u);
  ASSERT_GE(f2.size(), 184u);
  ASSERT_GE(f3.size(), 144u);
  ASSERT_GE(f4.size(), 144u);
  std::string h = f1.substr(0, 144);
  // The four main files must carry the same 144 header bytes, so the header fields are examined in
  // one copy.
  EXPECT_EQ(f2.substr(0, 144), h);
  EXPECT_EQ(f3.substr(0, 144), h);
  EXPECT_EQ(f4.substr(0, 144), h);
  std::string label = set.label;
  // Cuts a long label or pads a short one to the nine characters stored.
  label.resize(9, ' ');
  EXPECT_EQ(h.substr(0, 9), label);
  EXPECT_EQ(description_of(h), set.description);
  EXPECT_EQ(u32(h, 128), set.main.size());
  EXPECT_EQ(static_cast<int>(h[132]), set.version);
  EXPECT_EQ(h[134] != 0, set.part2);

  Base b{};
  b.count = u32(f1, 128);
  b.reclen = static_cast<unsigned char>(f1[144]);
  b.record_base = 168;
  b.call_index = 144;
  b.name_index = 144;
  // Five descriptors of four bytes fill 148 to 167, directly before the first record at 168.
  for (int i = 0; i < 5; ++i) {
    b.byte[i] = static_cast<unsigned char>(f1[148 + 4 * i]);
    b.shift[i] = static_cast<unsigned char>(f1[149 + 4 * i]);
    b.width[i] = static_cast<unsigned char>(f1[150 + 4 * i]);
  }
  EXPECT_EQ(f1.size(), 168 + std::uint64_t{b.count} * b.reclen);
  DictArea area = main_dict_area(f2);
  check_layout(f2, area, true);
  std::vector<Decoded> main = check_base(f1, f2, f3, f4, b, area, false, set.main);

  // Date files, in record file order.
  std::map<std::string, const tev::writer::Record*> by_call;
  for (const auto& r : set.main) by_call[*call_form(r.call_sign)] = &r;
  struct DateFile {
    const char* name;
    bool wanted;
  } dates[] = {{"TEVDBB.DAT", set.with_birth}, {"TEVDBX.DAT", set.with_expiration}, {"TEVDBI.DAT", set.with_first_licensed}};
  for (const auto& df : dates) {
    EXPECT_EQ(exists(dir + "/" + df.name), df.wanted) << df.name;
    // Record n of a date file belongs to record n of the main file, so this needs a complete
    // decode and is skipped when check_base stopped early.
    if (!df.wanted || main.size() != b.count) continue;
    std::string f = read_file(dir + "/" + df.name);
    EXPECT_EQ(f.substr(0, 9), h.substr(0, 9)) << df.name;
    for (std::uint32_t n = 0; n < b.count; ++n) {
      const tev::writer::Record& r = *by_call[main[n].call];
      if (df.name[5] == 'B') {
        // Birth days are packed nine bits each. Record 3 starts at bit 27, which is byte 3 with a
        // shift of 3. The shift is at most 7, so 16 bits always contain the whole value.
        std::size_t at = 144 + 9 * std::uint64_t{n} / 8;
        ASSERT_GE(f.size(), at + 2) << "TEVDBB.DAT read of record " << n;
        EXPECT_EQ((u16(f, at) >> (9 * n % 8)) & 511, static_cast<std::uint32_t>(r.birth_day));
      } else {
        ASSERT_GE(f.size(), 144 + 2 * std::uint64_t{n} + 2);
        // Nine bits of day below seven bits of year: year 30, day 45 is 30 x 512 + 45 = 15405.
        std::uint32_t word = u16(f, 144 + 2 * n);
        bool x = df.name[5] == 'X';
        EXPECT_EQ(word & 511, static_cast<std::uint32_t>(x ? r.expiration_day : r.first_licensed_day));
        EXPECT_EQ(word >> 9, static_cast<std::uint32_t>(x ? r.expiration_year : r.first_licensed_year));
      }
    }
  }

  // Canada data base.
  EXPECT_EQ(exists(dir + "/TEVDBVE.DAT"), set.with_canada);
  if (set.with_canada) {
    std::string v = read_file(dir + "/TEVDBVE.DAT");
    ASSERT_GE(v.size(), 220u);
    EXPECT_EQ(v.substr(0, 9), h.substr(0, 9));
    EXPECT_EQ(description_of(v), set.description);
    EXPECT_EQ(static_cast<int>(v[132]), set.version);
    Base c{};
    c.count = u32(v, 128);
    c.reclen = static_cast<unsigned char>(v[144]);
    c.record_base = 220;
    // Unlike the main files, this one stores the positions of its two indexes in its own header.
    c.call_index = u32(v, 152);
    c.name_index = u32(v, 156);
    for (int i = 0; i < 5; ++i) {
      c.byte[i] = static_cast<unsigned char>(v[160 + 4 * i]);
      c.shift[i] = static_cast<unsigned char>(v[161 + 4 * i]);
      c.width[i] = static_cast<unsigned char>(v[162 + 4 * i]);
    }
    EXPECT_GE(c.call_index, 220 + c.count * c.reclen);
    DictArea ca = canada_dict_area(v);
    check_layout(v, ca, false);
    // One file plays all four roles here. The decoded records are not needed afterwards, since the
    // date files cover the main set only.
    check_base(v, v, v, v, c, ca, true, set.canada);
  }
}

}  // namespace writer_test
