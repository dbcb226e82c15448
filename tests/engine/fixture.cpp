/*
 * Builds the inputs the engine tests run on and carries their requests to the engine. Tables of
 * records become a data set in memory, the writer puts it into a directory, and the tests load it
 * from there, some after damaging its files byte by byte. Requests start as a zeroed block that
 * the builders fill at fixed offsets, and call() hands the block to the service and returns the
 * raw reply. CountingOps sits between the engine and the real file operations to count opens and
 * reads per file name.
 */
#include "tests/engine/fixture.h"
#include "tests/support/records.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine_test {

// Reorders the arguments: the class comes ninth here, where it can have a default, but second in
// record().
Record rec(const std::string& call, const std::string& surname, const std::string& given,
           const std::string& initial, const std::string& street, const std::string& city,
           const std::string& state, const std::string& postal, char cls, int birth_year) {
  return tev::test::record(call, cls, surname, given, initial, street, city, state, postal, birth_year);
}

// The rows are not in name order. K1ABC and KA1ABC carry the same name on purpose, so that a
// search has a run to find the start of. Tests count on the positions these names sort to, so a
// new row can shift the numbers they expect.
DataSet small_set() {
  DataSet s;
  s.label = "TEV123456";
  s.description = "Test data set";
  // clang-format off
  s.main = {
    //   call      surname      given    init street            city         state zip      class year
    rec("W1AW",   "MAXIM",     "HIRAM", "P", "225 MAIN ST",    "NEWINGTON", "CT", "06111", 'E', 69),
    rec("K1ABC",  "SMITH",     "JOHN",  "",  "1 ELM ST",       "BOSTON",    "MA", "02101", 'G', 45),
    rec("KA1ABC", "SMITH",     "JOHN",  "",  "2 ELM ST",       "BOSTON",    "MA", "02101", 'T', 50),
    rec("N1XYZ",  "SMITH",     "JOHN",  "A", "3 OAK ST",       "SALEM",     "MA", "01970", 'A', 51),
    rec("WA2AAA", "SMITH JR",  "JOHN",  "",  "4 PINE RD",      "ALBANY",    "NY", "12201", 'G', 70),
    rec("K2ZZ",   "SMITH",     "MARY",  "",  "5 PINE RD",      "ALBANY",    "NY", "12201", 'N', 72),
    rec("AA9ZZZ", "BAKER",     "ANN",   "",  "6 LAKE DR",      "CHICAGO",   "IL", "60601", 'C', 40),
    rec("W9BAK",  "BAKERS",    "BOB",   "",  "7 LAKE DR",      "CHICAGO",   "IL", "60601", 'R', 41),
    rec("K9BA",   "BALL",      "CARL",  "",  "8 LAKE DR",      "CHICAGO",   "IL", "60601", 'G', 42),
    rec("N0M",    "ZZYZX",     "ZED",   "",  "9 DESERT WAY",   "HOLTSVILLE","NY", "00501", 'M', 99),
    rec("W5DEF",  "DE LA ROSA","MARIA", "",  "10 SOL ST",      "AUSTIN",    "TX", "73301", 'E', 60),
    rec("KB3XYZ", "JONES III", "PAUL",  "",  "11 HILL ST",     "DOVER",     "DE", "19901", 'A', 55),
    rec("AB0A",   "ABBOTT",    "AL",    "",  "12 FIRST ST",    "DENVER",    "CO", "80201", 'G', 33),
  };
  s.with_canada = true;
  s.canada = {
    rec("VE3ABC", "TREMBLAY",  "JEAN",  "",  "1 RUE PRINCIPALE","MONTREAL", "QC", "H2X1Y4", 'N', 0),
    rec("VA7XY",  "WONG",      "LI",    "",  "2 ROBSON ST",    "VANCOUVER", "BC", "V6B3K9", 'N', 0),
    rec("VE1AA",  "MACLEAN",   "ANGUS", "D", "3 WATER ST",     "HALIFAX",   "NS", "A1B2C3", 'N', 0),
  };
  // clang-format on
  for (std::size_t i = 0; i < s.main.size(); ++i) {
    // Derived from the index so that each main record has dates of its own: W1AW (i = 0) gets
    // birth day 100 and expiration 200 of year 30, AB0A (i = 12) gets 112 and 212 of year 42. The
    // Canadian records get none here.
    s.main[i].birth_day = static_cast<int>(100 + i);
    s.main[i].expiration_day = static_cast<int>(200 + i);
    s.main[i].expiration_year = static_cast<int>(30 + i);
    s.main[i].first_licensed_day = static_cast<int>(300 + i);
    s.main[i].first_licensed_year = static_cast<int>(80 + i);
  }
  s.with_birth = s.with_expiration = s.with_first_licensed = true;
  s.with_zip = true;
  s.zips = {
      {"00501", "HOLTSVILLE IRS", ""},
      {"02101", "BOSTON MA", ""},
      {"12345", "SCHENECTADY GENERAL ELECTRIC CO", ""},  // 31 characters
      {"99950", "KETCHIKAN AK", ""},
  };
  s.with_xref = true;
  // The last pair joins a Canadian call sign to one of the main data base.
  s.xrefs = {
      {"W1AW", "K1ABC", ""},
      {"N1XYZ", "KA1ABC", ""},
      {"VE3ABC", "W5DEF", ""},
  };
  s.with_userdb = true;
  tev::writer::UserEntry only;  // in the user data base alone
  only.call_sign = "W1USR";
  only.surname = "USERMAN";
  only.given_name = "URSULA";
  only.initial = "U";
  only.street = "13 PRIVATE LN";
  only.city = "HARTFORD";
  only.state = "CT";
  only.postal_code = "06101";
  // The main record stays SMITH MARY, so a search by that name still reaches it, while the reply
  // shows SMYTHE.
  tev::writer::UserEntry both;  // over the record of K2ZZ
  both.call_sign = "K2ZZ";
  both.surname = "SMYTHE";
  both.given_name = "MARIE";
  both.initial = "Q";
  both.street = "14 NEW RD";
  both.city = "TROY";
  both.state = "NY";
  both.postal_code = "12180";
  s.users = {only, both};
  return s;
}

// The assertion returns from this function alone: after a writer error the test is marked failed,
// but the caller goes on.
void write_set(const DataSet& set, const std::string& dir) {
  tev::writer::WriteResult r = tev::writer::write_data_set(set, dir);
  ASSERT_TRUE(r.ok) << r.message;
}

// The directory is shared by the tests of the binary, so a test that changes files must write a
// set of its own, as LoaderTest does.
const std::string& small_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    // Set before the write, so a failed write is reported once and not tried again.
    written = true;
    tev::writer::WriteResult r = tev::writer::write_data_set(small_set(), dir.path);
    // ASSERT_TRUE cannot be used here, since it needs a function that returns void.
    if (!r.ok) ADD_FAILURE() << r.message;
  }
  return dir.path;
}

// Overwrites in place and never changes the file's length: one byte at offset 132 needs a file of
// at least 133 bytes, otherwise the test fails and the file stays as it was.
void patch(const std::string& path, long offset, const std::string& bytes) {
  std::string all = read_file(path);
  ASSERT_LE(offset + static_cast<long>(bytes.size()), static_cast<long>(all.size())) << path;
  all.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  write_file(path, all);
}

void truncate_file(const std::string& path, long size) { ASSERT_EQ(::truncate(path.c_str(), size), 0) << path; }

// The result is ignored, so a file that is already missing is no failure.
void remove_file(const std::string& path) { ::unlink(path.c_str()); }

long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Byte 0 is the function and byte 3 the data base. The rest must start as zero, because put_text
// adds no terminator.
Request request(int function, int db) {
  Request r{};
  r[0] = static_cast<std::uint8_t>(function);
  r[3] = static_cast<std::uint8_t>(db);
  return r;
}

// Copies without a bounds check: the caller keeps the text inside its field, with a zero left
// behind it.
void put_text(Request& r, int off, const std::string& text) {
  std::memcpy(r.data() + off, text.data(), text.size());
}

// Low byte first: 600 (0x0258) is stored as 58 02.
void put16(Request& r, int off, std::uint16_t v) {
  r[off] = static_cast<std::uint8_t>(v);
  r[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Request& r, int off, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) r[off + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

Request findcall_req(const std::string& call, std::uint16_t mask, int db) {
  Request r = request(4, db);
  put16(r, 4, mask);
  put_text(r, 6, call);
  return r;
}

Request getrecord_req(std::uint32_t n, std::uint16_t mask, int db) {
  Request r = request(5, db);
  put16(r, 4, mask);
  put32(r, 6, n);
  return r;
}

// The offsets leave 21 bytes for the surname (6 to 26) and 12 for the given name (27 to 38), each
// with its closing zero. An empty text leaves its field zero.
Request findname_req(const std::string& surname, const std::string& given, const std::string& initial,
                     std::uint16_t mask, int db) {
  Request r = request(6, db);
  put16(r, 4, mask);
  put_text(r, 6, surname);
  put_text(r, 27, given);
  put_text(r, 39, initial);
  return r;
}

// p counts in name order, so the name_position of a findname reply can be passed on, plus one for
// the next name.
Request getnamerecord_req(std::uint32_t p, std::uint16_t mask, int db) {
  Request r = request(7, db);
  put16(r, 4, mask);
  put32(r, 6, p);
  return r;
}

// The dictionary number takes the place the mask has in the record requests.
Request getdictcode_req(int dict, const std::string& text, int db) {
  Request r = request(8, db);
  put16(r, 4, static_cast<std::uint16_t>(dict));
  put_text(r, 6, text);
  return r;
}

Request getziptext_req(const std::string& zip) {
  Request r = request(21);
  put_text(r, 4, zip);
  return r;
}

Request getxref_req(const std::string& call) {
  Request r = request(23);
  put_text(r, 4, call);
  return r;
}

// The call sign lies at offset 6 here, not at 4 as in getxref_req.
Request getxrefrev_req(const std::string& call) {
  Request r = request(24);
  put_text(r, 6, call);
  return r;
}

Reply call(const Request& r, std::uint8_t fill) {
  Reply reply;
  reply.b.fill(fill);
  tev::service_pass(r.data(), reply.b.data());
  return reply;
}

// Installed for as long as the object lives. Files opened earlier are not in names, so their reads
// go uncounted.
CountingOps::CountingOps() { tev::platform::set_file_ops(this); }
CountingOps::~CountingOps() { tev::platform::set_file_ops(nullptr); }

int CountingOps::open_read(const char* host_path) {
  int fd = tev::platform::real_file_ops().open_read(host_path);
  std::string p = host_path;
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string base = p.substr(p.find_last_of('/') + 1);
  // Failed opens count too; the descriptor is remembered just for those that succeed.
  ++open_count[base];
  if (fd >= 0) names[fd] = base;
  return fd;
}

int CountingOps::open_read_write(const char* host_path) {
  int fd = tev::platform::real_file_ops().open_read_write(host_path);
  std::string p = host_path;
  std::string base = p.substr(p.find_last_of('/') + 1);
  ++open_count[base];
  if (fd >= 0) names[fd] = base;
  return fd;
}

long CountingOps::pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  auto it = names.find(fd);
  // Counted before the read, whatever its outcome.
  if (it != names.end()) ++read_count[it->second];
  return tev::platform::real_file_ops().pread(fd, buf, n, offset);
}

void CountingOps::close(int fd) {
  // Forgotten before the real close, since the system may give the same number to the next file
  // opened. The counts stay, so reads() still answers for a closed file.
  names.erase(fd);
  tev::platform::real_file_ops().close(fd);
}

long CountingOps::reads(const std::string& name) const {
  // find, not [], which would add an entry and is not allowed in a const method.
  auto it = read_count.find(name);
  return it == read_count.end() ? 0 : it->second;
}

long CountingOps::opens(const std::string& name) const {
  auto it = open_count.find(name);
  return it == open_count.end() ? 0 : it->second;
}

// names is kept, so files still open go on being counted from zero.
void CountingOps::clear() {
  read_count.clear();
  open_count.clear();
}

std::string EngineTest::load_message_of(const std::string& dir) {
  const char* m = tev::load_data_files(dir.c_str());
  // The null case is split off first, because a std::string must not be built from a null pointer.
  return m == nullptr ? std::string("<ok>") : std::string(m);
}

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (8 * k));
  return s;
}

// If the data files fail, the assertion returns before the user data base is tried.
void EngineTest::load(const std::string& dir) {
  const char* msg = tev::load_data_files(dir.c_str());
  ASSERT_EQ(msg, nullptr) << msg;
  msg = tev::userdb_load(dir.c_str());
  ASSERT_EQ(msg, nullptr) << msg;
}

}  // namespace engine_test
