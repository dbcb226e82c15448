// Written sets read back through the service engine: request blocks in,
// reply blocks out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "service/engine.h"
#include "tests/writer/helpers.h"
#include "tools/writer/text_form.h"

namespace writer_test {
namespace {

using tev::writer::store_form;
using tev::writer::write_data_set;

using Block = std::array<std::uint8_t, 164>;

// Writes data sets to a temporary directory, loads them into the engine and compares its answers
// with the input records. Each query helper fills a zeroed 64-byte request, passes it to serve and
// gets back a Reply, which decodes fields at fixed offsets of the 164-byte block. The fixture
// resets the engine around each test because its state outlives a single call. Files must be
// written before load, and load must come before the first query. check_records holds the checks
// shared by the small and the synthetic set.
struct Reply {
  Block b{};
  int status() const { return b[0]; }
  std::uint32_t u32(int off) const {
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
  }
  std::uint32_t u16(int off) const { return b[off] | (b[off + 1] << 8); }
  // Reads up to the first zero byte, so it suits only fields that the service has terminated.
  std::string text(int off) const { return std::string(reinterpret_cast<const char*>(b.data() + off)); }
  // ResultRecord fields, reply offset 4 on.
  std::string call() const { return text(4 + 36); }
  std::string surname() const { return text(4 + 45); }
  std::string given() const { return text(4 + 66); }
  std::string initial() const { return text(4 + 78); }
  std::string street() const { return text(4 + 80); }
  std::string city() const { return text(4 + 116); }
  std::string state() const { return text(4 + 137); }
  std::string postal() const { return text(4 + 140); }
  std::string licence() const { return text(4 + 43); }
  std::uint32_t city_code() const { return u32(4 + 20); }
  std::uint32_t state_code() const { return u32(4 + 24); }
  std::int32_t name_position() const { return static_cast<std::int32_t>(u32(4 + 4)); }
  int user_flags() const { return b[4 + 157]; }
};

Reply serve(std::array<std::uint8_t, 64> req) {
  Reply r;
  // The filler keeps bytes the service did not write from passing as zeros; an untouched status
  // would read 238, not the 0 of success.
  r.b.fill(0xEE);
  tev::service_pass(req.data(), r.b.data());
  return r;
}

std::array<std::uint8_t, 64> request(int function, int db = 0) {
  std::array<std::uint8_t, 64> q{};
  q[0] = static_cast<std::uint8_t>(function);
  q[3] = static_cast<std::uint8_t>(db);
  return q;
}

// No terminator is copied: the text ends at the zeros already in the request. The caller must keep
// off plus the length within 64 bytes.
void put_text(std::array<std::uint8_t, 64>& q, int off, const std::string& t) {
  std::memcpy(q.data() + off, t.data(), t.size());
}

Reply findcall(const std::string& call) {
  auto q = request(4);
  put_text(q, 6, call);
  return serve(q);
}

Reply findname(const std::string& surname, const std::string& given, const std::string& initial, int db) {
  auto q = request(6, db);
  // The surname field runs from byte 6 to byte 26. Cutting at 20 characters leaves byte 26 zero,
  // so the surname does not run into the given name at 27.
  put_text(q, 6, surname.substr(0, 20));
  put_text(q, 27, given);
  put_text(q, 39, initial);
  return serve(q);
}

Reply getdictcode(int dict, const std::string& text, int db) {
  auto q = request(8, db);
  q[4] = static_cast<std::uint8_t>(dict);
  put_text(q, 6, text);
  return serve(q);
}

Reply getrecord(std::uint32_t n, int db) {
  auto q = request(5, db);
  // Copied in the host's byte order; memcpy also copes with offset 6 not being a multiple of 4.
  std::memcpy(q.data() + 6, &n, 4);
  return serve(q);
}

class WriterReadBack : public ::testing::Test {
 protected:
  void SetUp() override { tev::reset_engine(); }
  void TearDown() override { tev::reset_engine(); }
  void load(const std::string& dir) {
    // Both loaders return a null pointer on success and a message otherwise. The set's own files
    // are loaded before the user entries.
    const char* msg = tev::load_data_files(dir.c_str());
    ASSERT_EQ(msg, nullptr) << msg;
    msg = tev::userdb_load(dir.c_str());
    ASSERT_EQ(msg, nullptr) << msg;
  }
};

// Gives the six-character form used in replies: W1AW becomes " W1AW ", with the digit at index 2.
// The call must be valid, since the optional result is dereferenced unchecked.
std::string call_text(const std::string& call) { return *tev::writer::call_form(call); }

// Every record of both data bases is found by call sign, by name and by
// number; every city and state gives back the record's code.
void check_records(const std::vector<Record>& records, int db, const std::map<std::string, int>& overlaid) {
  for (const Record& r : records) {
    std::string form = call_text(r.call_sign);
    SCOPED_TRACE(form);
    Reply f = findcall(r.call_sign);
    ASSERT_EQ(f.status(), 0);
    EXPECT_EQ(f.call(), form);
    // A user entry replaces the texts of the reply, so for an overlaid call only the flag is
    // compared with a fixed value.
    if (!overlaid.count(form)) {
      EXPECT_EQ(f.user_flags(), 0);
      // The reply holds 20 characters of surname, fewer than the 24 the dictionary allows.
      EXPECT_EQ(f.surname(), store_form(r.surname).substr(0, 20));
      EXPECT_EQ(f.given(), store_form(r.given_name));
      EXPECT_EQ(f.initial(), store_form(r.initial));
      EXPECT_EQ(f.street(), store_form(r.street));
      EXPECT_EQ(f.city(), store_form(r.city));
      EXPECT_EQ(f.state(), store_form(r.state));
    } else {
      EXPECT_EQ(f.user_flags(), 1);
    }
    if (db == 0) {
      EXPECT_EQ(f.licence(), std::string(1, r.licence_class));
    }
    Reply c = getdictcode(3, r.city, db);
    EXPECT_EQ(c.status(), 0);
    // This is checked for overlaid records too: W1AW shows the user's city, yet its city code must
    // still be that of NEWINGTON.
    EXPECT_EQ(c.u32(4), f.city_code());
    Reply s = getdictcode(4, r.state, db);
    EXPECT_EQ(s.status(), 0);
    EXPECT_EQ(s.u32(4), f.state_code());
    std::string surname = store_form(r.surname);
    // Longer surnames are left out because the request carries only 20 characters; K7LNG with 24
    // is skipped here.
    if (tev::writer::split_suffix(surname).base.size() <= 20 && surname.size() <= 20) {
      Reply n = findname(r.surname, r.given_name, r.initial, db);
      EXPECT_EQ(n.status(), 0);
      // The first record of a run of equal names comes back; it may be
      // another record of the same name, or carry a user entry.
      if (n.call() == form && !overlaid.count(form)) {
        EXPECT_EQ(n.given(), store_form(r.given_name));
      }
    }
    // Stops at the first bad record, so one fault in a large set does not produce thousands of
    // messages.
    if (::testing::Test::HasFailure()) return;
  }
  // Record numbers run in call sign order.
  std::string last;
  for (std::uint32_t n = 0; n < records.size(); ++n) {
    Reply g = getrecord(n, db);
    ASSERT_EQ(g.status(), 0);
    // The sort key is digit, suffix, then prefix: " K1ABC" gives "1ABC K" and "KA1ABC" gives
    // "1ABCKA", so K1ABC comes first. The strict comparison below also rules out duplicates.
    std::string key = g.call().substr(2, 1) + g.call().substr(3, 3) + g.call().substr(0, 2);
    if (n > 0) {
      EXPECT_LT(last, key);
    }
    last = key;
  }
}

TEST_F(WriterReadBack, SmallSetThroughTheService) {
  // The same expectations hold for both layouts: splitting the dictionaries into two parts must
  // not show in any reply.
  for (bool part2 : {false, true}) {
    SCOPED_TRACE(part2 ? "two parts" : "one part");
    tev::reset_engine();
    TempDir dir;
    DataSet s = small_set();
    s.part2 = part2;
    ASSERT_TRUE(write_data_set(s, dir.path).ok);
    load(dir.path);

    Reply count = serve(request(2));
    EXPECT_EQ(count.u32(4), 12u);
    EXPECT_EQ(serve(request(2, 1)).u32(4), 3u);
    Reply info = serve(request(3));
    EXPECT_EQ(info.text(4), "TEST00001");
    EXPECT_EQ(info.text(14), "SMALL TEST SET");
    EXPECT_EQ(serve(request(22)).u16(4), 0x3Fu);

    // Keys are in the six-character form, because check_records looks them up that way. K4ONL is
    // not listed, as no record lies beneath it.
    std::map<std::string, int> overlaid = {{" W1AW ", 1}, {"VE3XYZ", 1}};
    check_records(s.main, 0, overlaid);
    check_records(s.canada, 1, overlaid);

    // User entries: over a record, and alone.
    Reply w = findcall("W1AW");
    EXPECT_EQ(w.user_flags(), 1);
    EXPECT_EQ(w.surname(), "USER");
    Reply alone = findcall("k4onl");
    EXPECT_EQ(alone.status(), 0);
    // The value is 1 for an entry over a record and 3 for one that stands alone.
    EXPECT_EQ(alone.user_flags(), 3);
    EXPECT_EQ(alone.city(), "USERVILLE");
    Reply ve = findcall("VA7AB");
    EXPECT_EQ(ve.postal(), "V6B1A1");
    Reply ve_user = findcall("VE3XYZ");
    EXPECT_EQ(ve_user.postal(), "K1A0B1");
    // The packed number must follow the user's postal code as well, not the M5V 2T6 of the record
    // beneath.
    EXPECT_EQ(ve_user.u32(4 + 28), static_cast<std::uint32_t>(*tev::writer::pack_postal_code("K1A0B1")));

    // Dates of the option files.
    Reply d = findcall("KA1ABC");
    EXPECT_EQ(d.u16(4 + 149), 21u);  // birth_day of record 2 of the input
    EXPECT_EQ(d.u16(4 + 151), 302u);
    EXPECT_EQ(d.b[4 + 153], 22);
    EXPECT_EQ(d.u16(4 + 154), 2u);
    EXPECT_EQ(d.b[4 + 156], 92);
    EXPECT_EQ(d.text(4 + 146), "42");

    // Names with suffixes, and the neighbour of a name that is absent.
    Reply jr = findname("SMITH JR", "JOHN", "", 0);
    EXPECT_EQ(jr.status(), 0);
    EXPECT_EQ(jr.call(), " K1ABC");
    Reply plain = findname("smith", "john", "", 0);
    EXPECT_EQ(plain.status(), 0);
    // W1AW and N2XY are both SMITH, JOHN without an initial, and the first of the run is expected.
    // The name search still goes by the record's surname, though findcall shows USER for this
    // call.
    EXPECT_EQ(plain.call(), " W1AW ");
    EXPECT_EQ(plain.name_position(), 7);
    EXPECT_EQ(findname("SMITH", "JOHN", "Z", 0).status(), 1);

    // ZIP texts.
    auto zip = [](const std::string& z) {
      auto q = request(21);
      put_text(q, 4, z);
      return serve(q);
    };
    EXPECT_EQ(zip("06111").text(4), "NEWINGTON CT");
    EXPECT_EQ(zip("06102").text(4), "HARTFORD CT");
    EXPECT_EQ(zip("99999").text(4), "ABCDEFGHIJKLMNOPQRSTUVWXYZ 1234");
    // A ZIP stored with an empty text and one that is absent give the same status.
    EXPECT_EQ(zip("00501").status(), 1);
    EXPECT_EQ(zip("12345").status(), 1);

    // Cross-references both ways.
    auto xref = [](const std::string& c) {
      auto q = request(23);
      put_text(q, 4, c);
      return serve(q);
    };
    auto xrefrev = [](const std::string& c) {
      auto q = request(24);
      put_text(q, 6, c);
      return serve(q);
    };
    EXPECT_EQ(xref("W1AW").text(4), "KA1ABC");
    EXPECT_EQ(xref("N2XY").text(4), " K9NEW");
    // The reverse lookup takes its call at request offset 6 and answers at reply offset 8, unlike
    // the forward one, which uses 4 for both.
    EXPECT_EQ(xrefrev("KA1ABC").text(8), " W1AW ");
    EXPECT_EQ(xrefrev("W9XYZ").text(8), " K1ABC");
    EXPECT_EQ(xref("KA1ABC").status(), 1);

    // Texts that are not in the dictionaries.
    EXPECT_EQ(getdictcode(3, "NEW YORK ", 0).status(), 1);
    EXPECT_EQ(getdictcode(3, "new york", 0).status(), 0);
    // A mere beginning of an entry is no match, although BAKER and BAKERS are both present.
    EXPECT_EQ(getdictcode(0, "BAKE", 0).status(), 1);
    EXPECT_EQ(getdictcode(0, "ZZZ", 0).status(), 1);
    // Closed while the temporary directory still exists; dir is destroyed at the end of this pass.
    tev::close_data_files();
  }
}

TEST_F(WriterReadBack, SyntheticSetThroughTheService) {
  TempDir dir;
  DataSet s = tev::writer::synthetic_data_set(4000, 5);
  s.part2 = true;
  auto w = write_data_set(s, dir.path);
  ASSERT_TRUE(w.ok) << w.message;
  load(dir.path);
  std::map<std::string, int> overlaid;
  // Stand-alone entries land in the map too, which does no harm: it is only asked about calls that
  // have a record.
  for (const auto& u : s.users) overlaid[call_text(u.call_sign)] = 1;
  check_records(s.main, 0, overlaid);
  check_records(s.canada, 1, overlaid);
  // Every user entry is found, alone or over its record.
  for (const auto& u : s.users) {
    Reply f = findcall(u.call_sign);
    EXPECT_EQ(f.status(), 0) << u.call_sign;
    // Bit 0 is set in both 1 and 3, so this accepts an entry over a record as well as one alone.
    EXPECT_EQ(f.user_flags() & 1, 1) << u.call_sign;
  }
  tev::close_data_files();
}

}  // namespace
}  // namespace writer_test
