// The DOS service against the Linux engine: the same request blocks, served
// by TEVAPI.COM resident in DOSBox (through DRIVER.COM and INT 2Fh) and by
// service_pass here on the same data set, must give the same 164 reply
// bytes, also those the function must leave as the caller had them.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "service/engine.h"
#include "service/protocol.h"
#include "service/startup.h"
#include "tests/dos/dosbox.h"
#include "tests/engine/fixture.h"

namespace dos_test {
namespace {

using engine_test::Request;

constexpr int reply_size = 164;

struct Call {
  Request request{};
  std::array<std::uint8_t, reply_size> reply{};  // as the caller holds it before the call
};

Call make(const Request& r, std::uint8_t fill = 0xEE) {
  Call c;
  c.request = r;
  c.reply.fill(fill);
  return c;
}

// The calls every run makes: each function, found and not found, both data
// bases, the user data base, odd texts and numbers.
std::vector<Call> listed_calls() {
  using namespace engine_test;
  std::vector<Request> q = {
      request(0), request(0, 1),
      [] { Request r = request(1); put16(r, 4, 1); return r; }(),
      [] { Request r = request(1); put16(r, 4, 2); return r; }(),
      [] { Request r = request(1); put16(r, 4, 0xFFFF); return r; }(),
      request(2), request(2, 1), request(2, 7), request(3), request(3, 1),
      findcall_req("W1AW"), findcall_req("K1ABC"), findcall_req("w1aw"), findcall_req("N0M"),
      findcall_req("W1AX"), findcall_req("ZZ9ZZZ"), findcall_req("VE3ABC"), findcall_req("VE3ABD"),
      findcall_req("VA7XY", 0, 1), findcall_req("W1USR"), findcall_req("K2ZZ"), findcall_req("K2ZZ", 0x7F),
      findcall_req("KA1ABCDEF"), findcall_req("1ABC"), findcall_req("W1A?"), findcall_req(""),
      findcall_req("W5DEF", 0x55), findcall_req("KB3XYZ", 0x2A),
      getrecord_req(0), getrecord_req(12), getrecord_req(13), getrecord_req(0xFFFFFFFF), getrecord_req(5, 127),
      getrecord_req(2, 0, 1), getrecord_req(3, 0, 1), getrecord_req(6, 0x40),
      findname_req("SMITH", "JOHN", ""), findname_req("SMITH", "JOHN", "A"), findname_req("smith jr", "john", ""),
      findname_req("BAKER", "", ""), findname_req("BAKERT", "", ""), findname_req("AAAA", "", ""),
      findname_req("ZZZZZZ", "", ""), findname_req("TREMBLAY", "JEAN", "", 0, 1), findname_req("USERMAN", "URSULA", "U"),
      findname_req("JONES III", "PAUL", ""), findname_req("DE LA ROSA", "MARIA", "", 0x7C),
      getnamerecord_req(0), getnamerecord_req(12), getnamerecord_req(13), getnamerecord_req(1, 0, 1),
      getnamerecord_req(0x80000000u),
      getdictcode_req(3, "BOSTON"), getdictcode_req(3, "boston"), getdictcode_req(3, "NEW YORK"),
      getdictcode_req(4, "NY"), getdictcode_req(4, "ZZ"), getdictcode_req(4, "QC", 1), getdictcode_req(3, "HALIFAX", 1),
      getdictcode_req(0, "SMITH"), getdictcode_req(1, "JOHN"), getdictcode_req(2, "1 ELM ST"), getdictcode_req(5, "X"),
      getdictcode_req(0xFFFF, "X"),
      getziptext_req("02101"), getziptext_req("12345"), getziptext_req("02102"), getziptext_req("0210"),
      getziptext_req("ABCDE"), getziptext_req(""),
      request(22), request(22, 1),
      getxref_req("W1AW"), getxref_req("KA1ABC"), getxref_req("K9BA"), getxref_req("VE3ABC"), getxref_req("X"),
      getxref_req("W1AW?"), getxrefrev_req("K1ABC"), getxrefrev_req("W5DEF"), getxrefrev_req("W1AW"),
      request(9), request(19), request(25), request(200), request(255),
  };
  std::vector<Call> calls;
  for (const Request& r : q) {
    calls.push_back(make(r));
    calls.push_back(make(r, 0x00));
  }
  return calls;
}

// Requests made up from a fixed seed: every function but removal, texts
// taken from the data set and mangled, numbers near and far from the
// counts, and random bytes everywhere else, including the reply as the
// caller leaves it.
std::vector<Call> random_calls(int n, unsigned seed) {
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  const std::vector<std::string> calls = {"W1AW", "K1ABC", "KA1ABC", "N1XYZ", "WA2AAA", "K2ZZ", "AA9ZZZ", "W9BAK",
                                          "K9BA", "N0M", "W5DEF", "KB3XYZ", "AB0A", "VE3ABC", "VA7XY", "VE1AA",
                                          "W1USR", "K1ABD", "WB1A"};
  const std::vector<std::string> names = {"SMITH", "SMITH JR", "BAKER", "BAKERS", "BALL", "ZZYZX", "DE LA ROSA",
                                          "JONES III", "ABBOTT", "TREMBLAY", "WONG", "MACLEAN", "USERMAN", "SMYTHE"};
  const std::vector<std::string> texts = {"BOSTON", "CHICAGO", "ALBANY", "NY", "MA", "QC", "BC", "JOHN", "MARY",
                                          "1 ELM ST", "HALIFAX", "DENVER", "TX", "NEWINGTON", "  salem  "};
  const std::vector<std::string> zips = {"00501", "02101", "12345", "99950", "06111", "60601", "H2X1Y", "1"};
  const int functions[] = {0, 1, 2, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8, 8, 21, 21, 22, 23, 23, 24, 24, 9, 25, 255};
  auto mangle = [&](std::string s) {
    switch (pick(0, 6)) {
      case 0: for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); break;
      case 1: if (!s.empty()) s[static_cast<std::size_t>(pick(0, static_cast<int>(s.size()) - 1))] = static_cast<char>(pick(32, 126)); break;
      case 2: s += static_cast<char>(pick(65, 90)); break;
      case 3: if (!s.empty()) s.pop_back(); break;
      default: break;
    }
    return s;
  };
  std::vector<Call> out;
  for (int k = 0; k < n; ++k) {
    Call c;
    for (auto& b : c.request) b = static_cast<std::uint8_t>(pick(0, 255));
    for (auto& b : c.reply) b = static_cast<std::uint8_t>(pick(0, 255));
    Request& r = c.request;
    r[0] = static_cast<std::uint8_t>(functions[pick(0, static_cast<int>(std::size(functions)) - 1)]);
    const int dbs[] = {0, 0, 1, 2, 255};
    r[3] = static_cast<std::uint8_t>(dbs[pick(0, 4)]);
    auto put_text = [&](int off, const std::string& t, int field) {
      for (int i = 0; i < field; ++i) r[off + i] = 0;
      for (std::size_t i = 0; i < t.size() && static_cast<int>(i) < field; ++i) r[off + static_cast<int>(i)] = static_cast<std::uint8_t>(t[i]);
    };
    const std::uint16_t masks[] = {0, 127, 0x7F & ~0x18, static_cast<std::uint16_t>(pick(0, 0xFFFF))};
    const std::uint16_t mask = masks[pick(0, 3)];
    const std::uint32_t number = pick(0, 3) == 0 ? static_cast<std::uint32_t>(g()) : static_cast<std::uint32_t>(pick(0, 16));
    switch (r[0]) {
      case 1: engine_test::put16(r, 4, static_cast<std::uint16_t>(pick(-2, 3))); break;
      case 4:
        engine_test::put16(r, 4, mask);
        if (pick(0, 9) == 0) break;  // random bytes as the call sign
        put_text(6, mangle(calls[static_cast<std::size_t>(pick(0, static_cast<int>(calls.size()) - 1))]), 7);
        break;
      case 5:
      case 7:
        engine_test::put16(r, 4, mask);
        engine_test::put32(r, 6, number);
        break;
      case 6:
        engine_test::put16(r, 4, mask);
        put_text(6, mangle(names[static_cast<std::size_t>(pick(0, static_cast<int>(names.size()) - 1))]), 21);
        put_text(27, pick(0, 1) ? "JOHN" : mangle("MARY"), 12);
        r[39] = static_cast<std::uint8_t>(pick(0, 2) == 0 ? 'A' + pick(0, 25) : 0);
        break;
      case 8:
        engine_test::put16(r, 4, static_cast<std::uint16_t>(pick(0, 5)));
        put_text(6, mangle(texts[static_cast<std::size_t>(pick(0, static_cast<int>(texts.size()) - 1))]), 36);
        break;
      case 21: put_text(4, zips[static_cast<std::size_t>(pick(0, static_cast<int>(zips.size()) - 1))], pick(0, 1) ? 6 : 5); break;
      case 23: put_text(4, mangle(calls[static_cast<std::size_t>(pick(0, static_cast<int>(calls.size()) - 1))]), 7); break;
      case 24: put_text(6, mangle(calls[static_cast<std::size_t>(pick(0, static_cast<int>(calls.size()) - 1))]), 7); break;
      default: break;
    }
    out.push_back(c);
  }
  return out;
}

std::string blocks_of(const std::vector<Call>& calls) {
  std::string s;
  for (const Call& c : calls) {
    s.append(reinterpret_cast<const char*>(c.request.data()), c.request.size());
    s.append(reinterpret_cast<const char*>(c.reply.data()), c.reply.size());
  }
  return s;
}

// Damage done to the data set once the service has loaded it: files cut to
// a size in place (the same file, which the service keeps open), and one
// file (when named) deleted.
struct AfterLoad {
  struct Cut {
    std::string file;
    long size;
  };
  std::vector<Cut> cuts;
  std::string gone;
};

// The replies of the Linux engine, loaded from dir with the options, with
// the damage done after loading; the files are whole again at the end (cut
// files written back in place, the deleted one moved back).
std::string linux_replies(const std::string& dir, const std::vector<std::string>& options,
                          const std::vector<Call>& calls, const AfterLoad& after) {
  tev::reset_engine();
  std::vector<const char*> argv = {"TEVAPI", dir.c_str()};
  for (const std::string& o : options) argv.push_back(o.c_str());
  EXPECT_EQ(tev::parse_startup_options(static_cast<int>(argv.size()), argv.data()), tev::OptionsResult::ok);
  const char* r = tev::load_data_files(dir.c_str());
  EXPECT_TRUE(r == nullptr || r[0] == 1) << r;
  if (tev::opt_userdb) {
    const char* u = tev::userdb_load(dir.c_str());
    EXPECT_EQ(u, nullptr) << u;
  }
  std::vector<std::string> whole;
  for (const AfterLoad::Cut& c : after.cuts) {
    whole.push_back(tev::test::read_file(dir + "/" + c.file));
    engine_test::truncate_file(dir + "/" + c.file, c.size);
  }
  const std::string gone = dir + "/" + after.gone;
  if (!after.gone.empty()) {
    EXPECT_EQ(std::rename(gone.c_str(), (gone + ".away").c_str()), 0);
  }
  std::string s;
  for (const Call& c : calls) {
    std::array<std::uint8_t, reply_size> reply = c.reply;
    tev::service_pass(c.request.data(), reply.data());
    s.append(reinterpret_cast<const char*>(reply.data()), reply.size());
  }
  tev::reset_engine();
  for (std::size_t k = 0; k < after.cuts.size(); ++k) {
    tev::test::write_file(dir + "/" + after.cuts[k].file, whole[k]);
  }
  if (!after.gone.empty()) {
    EXPECT_EQ(std::rename((gone + ".away").c_str(), gone.c_str()), 0);
  }
  return s;
}

std::string hex(const std::string& bytes, std::size_t from, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t k = from; k < from + n && k < bytes.size(); ++k) {
    unsigned char b = static_cast<unsigned char>(bytes[k]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Runs the calls through TEVAPI.COM in DOSBox, loaded from C:\DATA with the
// options, and compares every reply with the Linux engine's. The damage of
// after is done on both sides once the service has loaded: in DOSBox by
// CUTFILE and DEL between TEVAPI and DRIVER.
void expect_same_replies(DosBox& box, const std::vector<std::string>& options, const std::vector<Call>& calls,
                         std::string* linux_out = nullptr, const AfterLoad& after = {}) {
  const std::string lin = linux_replies(box.host("DATA"), options, calls, after);
  tev::test::write_file(box.host("CALLS.BIN"), blocks_of(calls));
  std::string install = "TEVAPI C:\\DATA";
  for (const std::string& o : options) install += " " + o;
  std::vector<std::string> lines = {install + " >> OUT.TXT"};
  for (const AfterLoad::Cut& c : after.cuts) {
    lines.push_back("CUTFILE C:\\DATA\\" + c.file + " " + std::to_string(c.size) + " >> OUT.TXT");
  }
  if (!after.gone.empty()) lines.push_back("DEL C:\\DATA\\" + after.gone);
  lines.push_back("DRIVER CALLS.BIN REPLIES.BIN >> OUT.TXT");
  lines.push_back("TEVAPI /r >> OUT.TXT");
  std::string out = box.run(lines);
  EXPECT_EQ(unix_lines(out), std::to_string(calls.size()) + " calls\nTEVAPI removed\n");
  const std::string dos = tev::test::read_file(box.host("REPLIES.BIN"));
  ASSERT_EQ(dos.size(), lin.size());
  int shown = 0;
  for (std::size_t k = 0; k < calls.size() && shown < 5; ++k) {
    std::size_t at = k * reply_size;
    if (dos.compare(at, reply_size, lin, at, reply_size) != 0) {
      ++shown;
      ADD_FAILURE() << "call " << k << ", request " << hex(blocks_of({calls[k]}), 0, 64) << "\n  DOS   "
                    << hex(dos, at, reply_size) << "\n  Linux " << hex(lin, at, reply_size);
    }
  }
  if (linux_out != nullptr) *linux_out = lin;
}

TEST(DosDifferential, EveryFunctionAndAThousandRandomCallsGiveTheLinuxReplies) {
  TEV_REQUIRE_DOSBOX();
  DosBox box;
  box.write_set(engine_test::small_set(), "DATA");
  std::vector<Call> calls = listed_calls();
  std::vector<Call> more = random_calls(1000, 20261224);
  calls.insert(calls.end(), more.begin(), more.end());
  expect_same_replies(box, {}, calls);
}

// The scans, the ZIP positions, the trustees and the reload that only the
// Linux service answers: TEVAPI.COM answers them as unknown functions,
// touching nothing but the reply header, so a client walks the records (or
// shows no position or trustee) instead, a reload is not asked of it, and a
// TEVDBL.DAT or TEVDBT.DAT beside the set changes nothing.
TEST(DosDifferential, LinuxOnlyFunctionsAreUnknownToTheDosService) {
  TEV_REQUIRE_DOSBOX();
  DosBox box;
  engine_test::DataSet set = engine_test::small_set();
  set.with_positions = true;
  set.positions = {{"02101", 42370567, -71026964, ""}, {"06111", 41687000, -72730000, ""}};
  set.with_trustees = true;
  set.trustees = {{"W1AW", "K1ABC", ""}};
  box.write_set(set, "DATA");
  std::vector<Call> calls;
  for (int fn : {tev::fn_scantown, tev::fn_scanstate, tev::fn_reload}) {
    Request r = engine_test::request(fn);
    engine_test::put16(r, 4, 164);
    engine_test::put32(r, 12, 5);
    calls.push_back(make(r));
  }
  for (const char* zip : {"02101", "12345", "0210X"}) {
    Request r = engine_test::request(tev::fn_zipposition);
    engine_test::put_text(r, 4, zip);
    calls.push_back(make(r));
  }
  for (const char* call : {"W1AW", "K1ABC", "W1"}) {
    Request r = engine_test::request(tev::fn_trustee);
    engine_test::put_text(r, 4, call);
    calls.push_back(make(r));
  }
  tev::test::write_file(box.host("CALLS.BIN"), blocks_of(calls));
  std::string out = box.run({"TEVAPI C:\\DATA >> OUT.TXT", "DRIVER CALLS.BIN REPLIES.BIN >> OUT.TXT",
                             "TEVAPI /r >> OUT.TXT"});
  EXPECT_EQ(unix_lines(out), std::to_string(calls.size()) + " calls\nTEVAPI removed\n");
  const std::string dos = tev::test::read_file(box.host("REPLIES.BIN"));
  ASSERT_EQ(dos.size(), calls.size() * reply_size);
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const char* r = dos.data() + k * reply_size;
    EXPECT_EQ(r[0], 3) << k;
    EXPECT_EQ(static_cast<unsigned char>(r[1]), 0xEE) << k;
    EXPECT_EQ(r[2], 0) << k;
    EXPECT_EQ(r[3], 0) << k;
    for (int i = 4; i < reply_size; ++i) ASSERT_EQ(static_cast<unsigned char>(r[i]), 0xEE) << k << " " << i;
  }
}

TEST(DosDifferential, OptionsWithoutUserDataBaseOrAutomaticChoice) {
  TEV_REQUIRE_DOSBOX();
  DosBox box;
  box.write_set(engine_test::small_set(), "DATA");
  std::vector<Call> calls = listed_calls();
  std::vector<Call> more = random_calls(200, 7);
  calls.insert(calls.end(), more.begin(), more.end());
  expect_same_replies(box, {"/e", "/noauto", "/obz"}, calls);
}

// The listed calls, every record and name position, and 300 random calls on
// a damaged copy of the set: the same replies on both sides. damage spoils
// the set before loading (damage the loader accepts) and returns what is
// done to it after loading. The internal error codes the Linux engine
// answered are returned.
std::set<int> damaged_run(const std::function<AfterLoad(DosBox&)>& damage) {
  DosBox box;
  box.write_set(engine_test::small_set(), "DATA");
  const AfterLoad after = damage(box);
  std::vector<Call> calls = listed_calls();
  for (std::uint32_t n = 0; n < 14; ++n) {
    calls.push_back(make(engine_test::getrecord_req(n)));
    calls.push_back(make(engine_test::getnamerecord_req(n)));
  }
  std::vector<Call> more = random_calls(300, 99);
  calls.insert(calls.end(), more.begin(), more.end());
  std::string lin;
  expect_same_replies(box, {}, calls, &lin, after);
  std::set<int> codes;
  for (std::size_t at = 0; at < lin.size(); at += reply_size) {
    if (lin[at] == 4) codes.insert(static_cast<unsigned char>(lin[at + 1]));
  }
  return codes;
}

std::string data_file(DosBox& box, const char* name) { return box.host(std::string("DATA/") + name); }

// Every code field of records 3 and 7 all ones (far past every dictionary),
// which the loader does not look at; then, once the service has loaded, the
// name index, the date files and the ZIP index cut short and the user data
// base deleted. The first-licensed dates are cut shortest, as they are read
// after the other two dates of a record. Raised: 1 (name index), 6 (call
// sign letter), 12 (text longer than its field), 14 (ZIP index), 16, 17
// and 18 (the three date files) and 19 (user data base).
TEST(DosDifferential, InternalErrorsFromDamagedCodesIndexesAndOptionFiles) {
  TEV_REQUIRE_DOSBOX();
  std::set<int> codes = damaged_run([](DosBox& box) {
    std::string main = tev::test::read_file(data_file(box, "TEVDB1.DAT"));
    const int length = static_cast<unsigned char>(main[144]);
    for (int n : {3, 7}) {
      for (int b = 6; b < length; ++b) main[168 + static_cast<std::size_t>(n * length + b)] = static_cast<char>(0xFF);
    }
    tev::test::write_file(data_file(box, "TEVDB1.DAT"), main);
    return AfterLoad{{{"TEVDB4.DAT", 150}, {"TEVDBB.DAT", 150}, {"TEVDBX.DAT", 152}, {"TEVDBI.DAT", 146},
                      {"TEVDBZ.DAT", 110}},
                     "USERDB.DAT"};
  });
  EXPECT_EQ(codes.count(19), 1u) << "the user data base's absence should be internal error 19";
  EXPECT_GE(codes.size(), 5u) << "the damage should raise several internal errors; raised: "
                              << ::testing::PrintToString(codes);
}

// The record file, the dictionaries and the call index cut short once the
// service has loaded them: the short reads of the DOS file layer answer as
// the Linux ones do. Raised: 2 and 3 (record and record block), 4 (call
// index), 6 (call sign letter), 8 and 10 (dictionary window reads); this
// damage does not reach 9, 11 and 13, the later window reads of the
// dictionary search.
TEST(DosDifferential, InternalErrorsFromShortRecordDictionaryAndCallIndexFiles) {
  TEV_REQUIRE_DOSBOX();
  std::set<int> codes = damaged_run([](DosBox& box) {
    const std::string main = tev::test::read_file(data_file(box, "TEVDB1.DAT"));
    const long length = static_cast<unsigned char>(main[144]);
    return AfterLoad{{{"TEVDB1.DAT", 168 + 5 * length + 3},
                      {"TEVDB2.DAT", engine_test::file_size(data_file(box, "TEVDB2.DAT")) / 2},
                      {"TEVDB3.DAT", 150}},
                     ""};
  });
  EXPECT_GE(codes.size(), 3u) << "raised: " << ::testing::PrintToString(codes);
}

}  // namespace
}  // namespace dos_test
