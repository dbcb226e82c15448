// The fuzz set's tables and its scratch directories.
#include "fuzz/fuzz_set.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "service/engine.h"
#include "tests/support/files.h"
#include "tests/support/records.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::fuzz {
namespace {

using tev::test::record;

// Builds the set in memory only; fuzz_set_dir() writes it out once. Calls are shared between the
// lists on purpose of lookup across tables, so changing a record here can change what the trustee,
// cross-reference and ZIP requests find.
writer::DataSet fuzz_set() {
  writer::DataSet s;
  s.label = "FUZZ00001";
  s.description = "Fuzz set";
  s.part2 = true;
  // clang-format off
  s.main = {
    //      call      class surname      given    init street           city         state zip    year
    record("W1AW",   'E', "MAXIM",     "HIRAM", "P", "225 MAIN ST",   "NEWINGTON", "CT", "06111", 69),
    record("K1ABC",  'G', "SMITH",     "JOHN",  "",  "1 ELM ST",      "BOSTON",    "MA", "02101", 45),
    record("KA1ABC", 'T', "SMITH",     "JOHN",  "",  "2 ELM ST",      "BOSTON",    "MA", "02101", 50),
    record("WA2AAA", 'G', "SMITH JR",  "JOHN",  "",  "4 PINE RD",     "ALBANY",    "NY", "12201", 70),
    record("AA9ZZZ", 'C', "BAKER",     "ANN",   "",  "6 LAKE DR",     "CHICAGO",   "IL", "60601", 40),
    record("W9BAK",  'R', "BAKERS",    "BOB",   "",  "7 LAKE DR",     "CHICAGO",   "IL", "60601", 41),
    record("K9BA",   'G', "BALL",      "CARL",  "",  "8 LAKE DR",     "CHICAGO",   "IL", "60601", 42),
    record("N0M",    'M', "ZZYZX",     "ZED",   "",  "9 DESERT WAY",  "HOLTSVILLE","NY", "00501", 99),
    record("KB3XYZ", 'A', "JONES III", "PAUL",  "",  "11 HILL ST",    "DOVER",     "DE", "19901", 55),
    record("AB0A",   'N', "ABBOTT",    "AL",    "Q", "12 FIRST ST",   "DENVER",    "CO", "80201", 33),
  };
  s.with_canada = true;
  s.canada = {
    record("VE3ABC", 'N', "TREMBLAY",  "JEAN",  "",  "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4"),
    record("VA7XY",  'N', "WONG",      "LI",    "",  "2 ROBSON ST",   "VANCOUVER", "BC", "V6B3K9"),
  };
  // clang-format on
  for (std::size_t i = 0; i < s.main.size(); ++i) {
    // Every date runs with the index, so no two records share one. For i = 9 (AB0A) that gives
    // birth day 349, expiration day 19 of year 39 and first licensed day 309 of year 89.
    s.main[i].birth_day = static_cast<int>(250 + 11 * i);  // up to 349
    s.main[i].expiration_day = static_cast<int>(10 + i);
    s.main[i].expiration_year = static_cast<int>(30 + i);
    s.main[i].first_licensed_day = static_cast<int>(300 + i);
    s.main[i].first_licensed_year = static_cast<int>(80 + i);
  }
  s.with_birth = s.with_expiration = s.with_first_licensed = true;
  s.with_zip = true;
  // 12345 has a text but no main record, while 06111 has a record but no text, so lookups meet
  // both cases.
  s.zips = {{"00501", "HOLTSVILLE IRS", ""}, {"02101", "BOSTON MA", ""}, {"12345", "SCHENECTADY", ""}};
  s.with_positions = true;
  // Positions are in millionths of a degree: 40815400 is 40.8154. The 99950 entry sits exactly on
  // the limits that check_position in the dispatcher target still accepts.
  s.positions = {{"00501", 40815400, -73045100, ""}, {"02101", 42370567, -71026964, ""},
                 {"60601", 41886200, -87618600, ""}, {"99950", 90000000, -180000000, ""}};
  s.with_trustees = true;
  // K2ZZ has no main record, only the user entry below, and WA9ZZZ is in no other list. Trustee
  // calls must keep to 3 to 6 characters, or check_trustee aborts.
  s.trustees = {{"W1AW", "K1ABC", ""}, {"AB0A", "W1AW", ""}, {"K2ZZ", "WA9ZZZ", ""}};
  s.with_xref = true;
  s.xrefs = {{"W1AW", "K1ABC", ""}, {"VE3ABC", "AB0A", ""}};
  s.with_userdb = true;
  writer::UserEntry u;
  u.call_sign = "K2ZZ";
  u.surname = "SMYTHE";
  u.given_name = "MARIE";
  u.state = "NY";
  u.postal_code = "12180";
  s.users = {u};
  return s;
}

// Filled without a lock, so directories must be asked for from one thread at a time.
std::vector<std::unique_ptr<tev::test::TempDir>>& scratch() {
  static std::vector<std::unique_ptr<tev::test::TempDir>> dirs;
  return dirs;
}

}  // namespace

// Each call adds a directory that is kept until exit, so callers hold the result in a static
// instead of asking again for each input.
std::string scratch_dir(const char* prefix) {
  scratch().push_back(std::make_unique<tev::test::TempDir>(prefix));
  return scratch().back()->path;
}

// The directory is shared by later runs and must stay unedited: the damaged-files target takes its
// pristine copies from it.
const std::string& fuzz_set_dir() {
  static const std::string dir = [] {
    std::string d = scratch_dir("tev-fuzz-set");
    writer::WriteResult r = writer::write_data_set(fuzz_set(), d);
    if (!r.ok) {
      std::fprintf(stderr, "fuzz set: %s\n", r.message.c_str());
      std::abort();
    }
    return d;
  }();
  return dir;
}

bool load_set(const std::string& dir) {
  // Comes first so that nothing cached by the previous input carries over; a refused set therefore
  // also leaves the engine reset.
  reset_engine();
  // A warning (out-of-date date files, first byte 1) still leaves the set
  // loaded; a user data base that is refused leaves the service without one.
  const char* m = load_data_files(dir.c_str());
  // Null means no complaint. An empty message, whose first byte is 0, counts as a refusal too.
  if (m != nullptr && m[0] != 1) return false;
  userdb_load(dir.c_str());
  return true;
}

}  // namespace tev::fuzz
