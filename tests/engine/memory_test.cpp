// The data set answered from memory: no read of a file while nothing
// changes, the same replies as from the files, and every change after
// loading (a file cut short, rewritten, replaced, a FileOps installed)
// noticed at the next request.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service/context.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

// read(2) calls this process has made so far, from /proc/self/io (one read
// of that file; the count it shows is from before that read).
long read_calls() {
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* at = std::strstr(buf, "syscr:");
  return at != nullptr ? std::atol(at + 6) : -1;
}

// Every function, found and not: the user data base, both data bases, both
// cross-reference files, the ZIP texts and the dates.
std::vector<Request> mixed_requests() {
  std::vector<Request> q = {
      findcall_req("W1AW"),   findcall_req("K1ABC"),   findcall_req("K2ZZ"),       findcall_req("W1USR"),
      findcall_req("ZZ9ZZZ"), findcall_req("VE3ABC"),  findcall_req("VA7XY", 0, 1), findcall_req("W5DEF", 0x55),
      findname_req("SMITH", "JOHN", ""),  findname_req("BAKER", "", ""), findname_req("TREMBLAY", "JEAN", "", 0, 1),
      findname_req("USERMAN", "URSULA", "U"), getdictcode_req(3, "BOSTON"), getdictcode_req(4, "NY"),
      getdictcode_req(3, "HALIFAX", 1), getziptext_req("02101"), getziptext_req("12345"), getziptext_req("99999"),
      getxref_req("W1AW"), getxref_req("N1XYZ"), getxref_req("K9BA"), getxrefrev_req("K1ABC"),
      getxrefrev_req("W5DEF"), request(22), request(2, 1), request(3),
  };
  for (std::uint32_t n = 0; n < 14; ++n) {
    q.push_back(getrecord_req(n));
    q.push_back(getrecord_req(n, 127));
    q.push_back(getnamerecord_req(n));
  }
  return q;
}

std::vector<Reply> serve(const std::vector<Request>& q) {
  std::vector<Reply> out;
  for (const Request& r : q) out.push_back(call(r));
  return out;
}

void expect_same(const std::vector<Reply>& a, const std::vector<Reply>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k].b, b[k].b) << what << ", request " << k;
}

class MemoryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_set(small_set(), dir.path);
  }
  std::string file(const std::string& name) const { return dir.path + "/" + name; }
  TempDir dir;
};

TEST_F(MemoryTest, RequestsReadNoFileAndAnswerAsTheFilesDo) {
  const std::vector<Request> q = mixed_requests();
  std::vector<Reply> from_files;
  {
    CountingOps ops;  // another FileOps: every read goes to the files
    load(dir.path);
    call(request(0));
    from_files = serve(q);
    EXPECT_GT(ops.reads("TEVDB1.DAT"), 0);
    EXPECT_GT(ops.opens("TEVDBP.DAT"), 0);
    EXPECT_GT(ops.opens("USERDB.DAT"), 0);
  }
  tev::reset_engine();
  load(dir.path);
  call(request(0));  // the first request looks at the files once
  const long first = read_calls();
  const long quiet = read_calls() - first;  // the reads of read_calls itself
  const long before = read_calls();
  const std::vector<Reply> from_memory = serve(q);
  for (int round = 0; round < 2; ++round) serve(q);
  const long after = read_calls();
  EXPECT_EQ(after - before, quiet) << "requests served from memory read a file";
  expect_same(from_memory, from_files, "memory against files");
}

// A file cut short after loading is read from the file at the next
// request: the replies are those of the files as they are now, and the
// request after the failing one is served.
TEST_F(MemoryTest, EveryKindOfFileCutAfterLoadingAnswersAsTheFileDoes) {
  struct Case {
    const char* name;
    long size;
    Request failing;
  } cases[] = {
      {"TEVDB1.DAT", 170, getrecord_req(3)},
      {"TEVDB2.DAT", 184, findcall_req("W1AW")},
      {"TEVDB3.DAT", 144, findcall_req("W1AW")},
      {"TEVDB4.DAT", 150, getnamerecord_req(9)},
      {"TEVDBVE.DAT", 230, findcall_req("VE3ABC")},
      {"TEVDBB.DAT", 144, findcall_req("W1AW")},
      {"TEVDBX.DAT", 144, findcall_req("W1AW")},
      {"TEVDBI.DAT", 144, findcall_req("W1AW")},
      {"TEVDBZ.DAT", 104, getziptext_req("02101")},
      {"TEVDBP.DAT", 150, getxref_req("W1AW")},
      {"TEVDBPR.DAT", 0, getxrefrev_req("K1ABC")},
      {"USERDB.DAT", 6004, findcall_req("W1USR")},
  };
  for (const Case& c : cases) {
    const std::string whole = read_file(file(c.name));
    // Loaded, one request served (the first looks at every file), then the
    // cut: served from memory, and the same from the files.
    auto run = [&](bool from_files, bool cut, Reply* failing, std::vector<Reply>* rest) {
      tev::reset_engine();
      std::unique_ptr<CountingOps> ops;
      if (from_files) ops = std::make_unique<CountingOps>();
      load(dir.path);
      call(request(0));
      if (cut) truncate_file(file(c.name), c.size);
      *failing = call(c.failing);
      *rest = serve(mixed_requests());
      ops.reset();
      write_file(file(c.name), whole);
    };
    Reply after, expected, uncut;
    std::vector<Reply> rest, expected_rest, uncut_rest;
    run(false, true, &after, &rest);
    run(true, true, &expected, &expected_rest);
    run(false, false, &uncut, &uncut_rest);
    EXPECT_EQ(after.b, expected.b) << c.name;
    EXPECT_NE(expected.b, uncut.b) << c.name << ": the cut should change the answer";
    expect_same(rest, expected_rest, c.name);
  }
}

// A file rewritten in place or replaced by a rename between two requests:
// the next request reads the new one.
TEST_F(MemoryTest, CrossReferenceFileReplacedBetweenTwoRequests) {
  DataSet other = small_set();
  other.xrefs = {{"W1AW", "N0M", ""}, {"N1XYZ", "KB3XYZ", ""}, {"VE3ABC", "W5DEF", ""}};
  TempDir next;
  write_set(other, next.path);
  load(dir.path);
  const std::string first = call(getxref_req("W1AW")).text(4);
  EXPECT_NE(first.find("K1ABC"), std::string::npos) << first;

  ASSERT_EQ(std::rename((next.path + "/TEVDBP.DAT").c_str(), file("TEVDBP.DAT").c_str()), 0);
  const std::string renamed = call(getxref_req("W1AW")).text(4);
  EXPECT_NE(renamed.find("N0M"), std::string::npos) << renamed;

  write_file(file("TEVDBPR.DAT"), read_file(next.path + "/TEVDBPR.DAT"));  // in place
  Reply rev = call(getxrefrev_req("KB3XYZ"));
  EXPECT_EQ(rev.status(), 0);
  EXPECT_NE(rev.text(8).find("N1XYZ"), std::string::npos) << rev.text(8);
  EXPECT_EQ(call(getxrefrev_req("KA1ABC")).status(), 1);

  remove_file(file("TEVDBP.DAT"));  // gone: not found, as an absent file
  EXPECT_EQ(call(getxref_req("W1AW")).status(), 1);
  EXPECT_EQ(call(findcall_req("W1AW")).status(), 0);
}

// A change whose notice has not arrived yet (the signal held back here,
// as when a file is cut while a request runs) is answered from what was
// loaded; once the notice is in, the files answer.
TEST_F(MemoryTest, ChangeNotYetNoticedIsAnsweredFromWhatWasLoaded) {
  load(dir.path);
  const Reply loaded = call(findcall_req("W1AW"));
  ASSERT_EQ(loaded.status(), 0);
  sigset_t io, old;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &io, &old), 0);
  truncate_file(file("TEVDB3.DAT"), 0);
  truncate_file(file("TEVDB2.DAT"), 0);
  const Reply held = call(findcall_req("W1AW"));
  const Reply name = call(findname_req("SMITH", "JOHN", ""));
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
  EXPECT_EQ(held.b, loaded.b);
  EXPECT_EQ(name.status(), 0);
  const Reply now = call(findcall_req("W1AW"));
  EXPECT_EQ(now.status(), 4);
  EXPECT_EQ(now.error(), 4);  // the call index, read from the file
  EXPECT_EQ(call(request(0)).status(), 0);
}

// The dictionaries of a larger set, whole and with bytes spoiled here and
// there (the loader does not look inside a dictionary): every text decoded
// from memory, where walk marks end the walks early, is the text decoded
// from the files without them, and so is every error.
TEST(WalkMarks, TextsAndErrorsAreThoseOfTheWholeWalk) {
  TempDir dir;
  DataSet set = tev::writer::synthetic_data_set(6000, 3);
  write_set(set, dir.path);
  const std::string dict = read_file(dir.path + "/TEVDB2.DAT");
  std::vector<Request> q;
  for (std::uint32_t n = 0; n < set.main.size(); ++n) q.push_back(getrecord_req(n));
  for (std::uint32_t n = 0; n < set.canada.size(); ++n) q.push_back(getrecord_req(n, 0, 1));
  for (std::size_t k = 0; k < set.main.size(); k += 37) {
    q.push_back(findname_req(set.main[k].surname.substr(0, 20), set.main[k].given_name, set.main[k].initial));
    q.push_back(getdictcode_req(2, set.main[k].street));
    q.push_back(getdictcode_req(3, set.main[k].city));
  }
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(seed);
    std::string spoiled = dict;
    std::uint32_t x = 12345 + seed;
    const int flips = seed == 0 ? 0 : 25 << (seed % 4);
    for (int k = 0; k < flips; ++k) {
      x = x * 1103515245u + 12345u;
      const std::size_t at = 184 + (x >> 8) % (spoiled.size() - 184);
      // Mostly whole characters made separators or short prefix lengths.
      spoiled[at] = static_cast<char>((x >> 4) % 3 == 0 ? spoiled[at] ^ (1 << ((x >> 6) % 8)) : ((x >> 6) % 2 ? 0xFF : 0x00));
    }
    write_file(dir.path + "/TEVDB2.DAT", spoiled);
    std::vector<Reply> from_files, from_memory;
    {
      tev::reset_engine();
      CountingOps ops;
      ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
      from_files = serve(q);
    }
    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    from_memory = serve(q);
    tev::reset_engine();
    expect_same(from_memory, from_files, "marks against the whole walk");
    long errors = 0;
    for (const Reply& r : from_files) errors += r.status() == 4;
    if (seed > 0) {
      EXPECT_GT(errors, 0) << "the spoiled bytes should reach some walk";
    }
  }
}

// Character k of the dictionary part at byte start, and its replacement.
int char_at(const std::string& f, std::uint32_t start, std::uint64_t k) {
  std::uint64_t bit = 6 * k;
  std::size_t b = start + bit / 8;
  unsigned v = static_cast<unsigned char>(f[b]) | (b + 1 < f.size() ? static_cast<unsigned char>(f[b + 1]) << 8 : 0u);
  return static_cast<int>((v >> (bit % 8)) & 63);
}
void put_char(std::string& f, std::uint32_t start, std::uint64_t k, int value) {
  std::uint64_t bit = 6 * k;
  std::size_t b = start + bit / 8;
  unsigned v = static_cast<unsigned char>(f[b]) | (static_cast<unsigned char>(f[b + 1]) << 8);
  v = (v & ~(63u << (bit % 8))) | (static_cast<unsigned>(value) << (bit % 8));
  f[b] = static_cast<char>(v & 255);
  f[b + 1] = static_cast<char>(v >> 8);
}
void put_code(std::string& f, std::uint32_t n, int i, std::uint32_t code) {
  int len = static_cast<unsigned char>(f[144]);
  int o = static_cast<unsigned char>(f[148 + 4 * i]);
  int sh = static_cast<unsigned char>(f[149 + 4 * i]);
  int w = static_cast<unsigned char>(f[150 + 4 * i]);
  std::size_t at = 168 + static_cast<std::size_t>(n) * len;
  for (int k = 0; k < w; ++k) {
    int bit = o * 8 + sh + k;
    char& byte = f[at + bit / 8];
    byte = static_cast<char>((code >> k) & 1 ? byte | (1 << (bit % 8)) : byte & ~(1 << (bit % 8)));
  }
}

// A stretch of 160 street entries whose prefix lengths, or characters of
// whose texts, are spoiled (or none of whose walks ends in the stretch), every one of them decoded through a record's
// street code: from memory (walks that meet marks) as from the files.
TEST(WalkMarks, SpoiledPrefixesAndTextsNearTheMarks) {
  TempDir dir;
  DataSet set = tev::writer::synthetic_data_set(6000, 5);
  write_set(set, dir.path);
  tev::reset_engine();
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  const std::uint32_t S = tev::main_context.dict_start[2];
  const std::uint32_t X = tev::main_context.dict_extent[2];
  tev::reset_engine();
  const std::string dict = read_file(dir.path + "/TEVDB2.DAT");
  const std::string records = read_file(dir.path + "/TEVDB1.DAT");
  std::vector<std::uint64_t> starts;  // entry starts, after each separator
  for (std::uint64_t k = 0; k + 1 < X; ++k)
    if (char_at(dict, S, k) == 63) starts.push_back(k + 1);
  ASSERT_GT(starts.size(), 1000u);
  const std::size_t first = starts.size() / 3;
  for (unsigned seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    std::string d = dict, r = records;
    std::uint32_t x = 777 + seed * 7919;
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    std::vector<Request> q;
    for (std::uint32_t e = 0; e < 160; ++e) {
      const std::uint64_t at = starts[first + e];
      if (seed % 3 == 0) {
        if (next() % 3 == 0) put_char(d, S, at, static_cast<int>(next() % 40));  // its prefix length
      } else if (seed % 3 == 1) {
        if (next() % 4 == 0) put_char(d, S, at + 1 + next() % 12, 63);  // a separator inside its text
      } else if (char_at(d, S, at) == 0) {
        put_char(d, S, at, 1);  // no walk ends in the stretch: walks past the window
      }
      put_code(r, e, 2, static_cast<std::uint32_t>(at / 2));
      q.push_back(getrecord_req(e, 0x7F & ~0x04));  // the street alone
    }
    write_file(dir.path + "/TEVDB2.DAT", d);
    write_file(dir.path + "/TEVDB1.DAT", r);
    std::vector<Reply> from_files, from_memory;
    {
      tev::reset_engine();
      CountingOps ops;
      ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
      from_files = serve(q);
    }
    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    from_memory = serve(q);
    tev::reset_engine();
    expect_same(from_memory, from_files, "marks against the whole walk");
  }
}

}  // namespace
}  // namespace engine_test
