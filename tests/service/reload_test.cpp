// A resident TEVAPI that loads its data directory afresh (SIGHUP, or
// tev_reload): under clients calling as fast as they can, every answer is
// wholly from the old set or wholly from the new one and no call fails; a
// damaged or half-replaced directory keeps the old set serving with the
// reason in the reply; a caller naming another directory is told so.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/proc_fixture.h"
#include "tests/support/files.h"
#include "tev/tev.h"

namespace proc_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The calls every set holds; the sets differ in surname and city, so that
// every answer shows which set it came from, and a torn answer (a surname of
// one set with the city of the other) shows too.
const std::vector<std::string> calls = {"W1AW", "K1ABC", "N1XYZ", "WA2AAA", "K2ZZ", "KB3CDE", "W4QQ", "N5TX"};

DataSet generation(const std::string& surname, const std::string& city) {
  DataSet s;
  s.label = "TEV000778";
  s.description = "Reload test set";
  int k = 0;
  for (const std::string& c : calls)
    s.main.push_back(rec(c, 'G', surname, "ANN", "", std::to_string(++k) + " MAIN ST", city, "MA", "02101"));
  return s;
}
const DataSet old_set = generation("ALPHA", "OLDTOWN");
const DataSet new_set = generation("BRAVO", "NEWTOWN");

// Reply offsets: +4 the ResultRecord; surname at +45, city at +116.
constexpr int surname_at = 4 + 45;
constexpr int city_at = 4 + 116;

std::string text_at(const Bytes& r, int at) {
  std::string s;
  for (std::size_t k = static_cast<std::size_t>(at); k < r.size() && r[k] != 0; ++k) s += static_cast<char>(r[k]);
  return s;
}

Bytes findcall(const std::string& c) {
  Bytes q(13, 0);
  q[0] = 4;
  for (std::size_t i = 0; i < c.size(); ++i) q[6 + i] = static_cast<std::uint8_t>(c[i]);
  return q;
}

// 0 old set, 1 new set, -1 neither (a failed or torn answer).
int set_of(const Bytes& r) {
  if (r.size() != 164 || r[0] != 0) return -1;
  const std::string s = text_at(r, surname_at), c = text_at(r, city_at);
  if (s == "ALPHA" && c == "OLDTOWN") return 0;
  if (s == "BRAVO" && c == "NEWTOWN") return 1;
  return -1;
}

class ReloadTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(old_set, data_.path);
  }
  void TearDown() override {
    if (handle_ != nullptr) tev_close(handle_);
    ProcessTest::TearDown();
  }
  void start() {
    install({data_.path});
    pid_ = service_pid(runtime_.path);
    ASSERT_GT(pid_, 0);
    handle_ = tev_open(0);
    ASSERT_NE(handle_, nullptr);
  }
  // The set one findcall is answered from, on the handle's connection (so
  // that no connection is left closing when descriptors are counted).
  int answering_set(const std::string& call = "W1AW") {
    Bytes q = findcall(call);
    Bytes r(164, 0);
    int st = tev_call_raw(handle_, q.data(), static_cast<int>(q.size()), r.data(), 164);
    return st == TEV_OK ? set_of(r) : -2;
  }
  // Waits (bounded) until the service answers from the set.
  bool answers_from(int set, int limit_ms = 10000) {
    const long long end = now_ms() + limit_ms;
    while (now_ms() < end) {
      if (answering_set() == set) return true;
      usleep(10000);
    }
    return false;
  }
  int reload(std::string* text, const char* dir) {
    char buf[160];
    int st = tev_reload(handle_, dir, buf, sizeof buf);
    *text = buf;
    return st;
  }
  std::string file(const std::string& name) const { return data_.path + "/" + name; }

  pid_t pid_ = -1;
  tev_handle* handle_ = nullptr;
};

// A client that keeps `depth` calls in flight on its own connection until
// told to stop; it notes every answer's set and whether a connection ever
// saw the old set after the new one (answers come back in order).
struct Caller {
  std::atomic<long> answers{0};
  std::atomic<long> bad{0};
  std::atomic<long> from_new{0};
  std::atomic<bool> went_back{false};
  std::string failure;

  void run(const std::string& runtime_dir, const std::atomic<bool>& stop, int seed) {
    int fd = connect_raw(runtime_dir);
    if (fd < 0) {
      failure = "no connection";
      bad = 1;
      return;
    }
    constexpr int depth = 16;
    int sent = 0, got = 0, last = 0;
    auto send_one = [&]() {
      Bytes f = frame(findcall(calls[static_cast<std::size_t>(seed + sent) % calls.size()]), 164);
      ++sent;
      return write_all(fd, f.data(), f.size());
    };
    for (int k = 0; k < depth; ++k)
      if (!send_one()) failure = "send failed";
    while (failure.empty() && (!stop || got < sent)) {
      Bytes r(164);
      if (!read_exact(fd, r.data(), r.size())) {
        failure = "no answer";
        break;
      }
      ++got;
      const int s = set_of(r);
      if (s < 0) {
        failure = "answer from neither set: status " + std::to_string(r[0]) + " " + text_at(r, surname_at) +
                  "/" + text_at(r, city_at);
        break;
      }
      if (s < last) went_back = true;
      last = s;
      if (s == 1) ++from_new;
      ++answers;
      if (!stop && !send_one()) failure = "send failed";
    }
    if (!failure.empty()) ++bad;
    close(fd);
  }
};

TEST_F(ReloadTest, CallersAsFastAsTheyCanSeeEachAnswerWhollyFromTheOldSetOrTheNew) {
  start();
  ASSERT_EQ(answering_set(), 0);
  constexpr int clients = 4;
  std::vector<Caller> callers(clients);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; ++k)
    threads.emplace_back([&, k] { callers[static_cast<std::size_t>(k)].run(runtime_.path, stop, k); });

  auto answered = [&] {
    long n = 0;
    for (const Caller& c : callers) n += c.answers;
    return n;
  };
  auto wait_answers = [&](long more) {
    const long target = answered() + more;
    const long long end = now_ms() + 20000;
    while (answered() < target && now_ms() < end) usleep(1000);
    return answered() >= target;
  };
  EXPECT_TRUE(wait_answers(2000));
  // The new set into the directory, then SIGHUP; later the old set again,
  // asked for through the reload function, while the callers go on.
  write_set(new_set, data_.path);
  ASSERT_EQ(kill(pid_, SIGHUP), 0);
  const long long end = now_ms() + 20000;
  bool all_new = false;
  while (!all_new && now_ms() < end) {
    all_new = true;
    for (const Caller& c : callers) all_new = all_new && c.from_new > 0;
    if (!all_new) usleep(1000);
  }
  EXPECT_TRUE(all_new) << "not every client saw the new set";
  EXPECT_TRUE(wait_answers(2000));
  stop = true;
  for (std::thread& t : threads) t.join();
  for (const Caller& c : callers) {
    EXPECT_EQ(c.bad, 0) << c.failure;
    EXPECT_FALSE(c.went_back) << "an answer from the old set after one from the new";
  }

  // Back to the first set through the reload function, with callers again.
  write_set(old_set, data_.path);
  std::vector<Caller> again(clients);
  stop = false;
  threads.clear();
  for (int k = 0; k < clients; ++k)
    threads.emplace_back([&, k] { again[static_cast<std::size_t>(k)].run(runtime_.path, stop, k); });
  std::string text;
  EXPECT_EQ(reload(&text, data_.path.c_str()), TEV_OK) << text;
  EXPECT_EQ(text, "");
  stop = true;
  for (std::thread& t : threads) t.join();
  for (const Caller& c : again) EXPECT_EQ(c.bad, 0) << c.failure;
  EXPECT_EQ(answering_set(), 0);
}

// What is done to the directory after the new set was written into it (the
// service holds the earlier files, which renames leave as they were).
struct Damage {
  const char* name;
  void (*apply)(const std::string& dir);
  const char* reason;  // a part of the reason the reply gives
};

void cut(const std::string& path, long size) { ASSERT_EQ(truncate(path.c_str(), size), 0) << path; }

const Damage damages[] = {
    {"records cut short", [](const std::string& d) { cut(d + "/TEVDB1.DAT", 200); }, "Cannot read file "},
    {"index missing", [](const std::string& d) { ASSERT_EQ(unlink((d + "/TEVDB3.DAT").c_str()), 0); },
     "Cannot open file "},
    {"dictionary of another set",
     [](const std::string& d) {
       TempDir other;
       DataSet s = generation("CHARLIE", "ELSEWHERE");
       s.label = "TEV000999";
       write_set(s, other.path);
       ASSERT_EQ(rename((other.path + "/TEVDB2.DAT").c_str(), (d + "/TEVDB2.DAT").c_str()), 0);
     },
     "TEVDB1.DAT and TEVDB2.DAT part of different data sets"},
    {"user data base damaged",
     [](const std::string& d) {
       std::ofstream(d + "/USERDB.DAT", std::ios::binary) << "XX";
     },
     "Corrupted file format in USERDB.DAT"},
    {"replace unfinished",
     [](const std::string& d) { ASSERT_EQ(mkdir((d + "/.tevdb-back-7").c_str(), 0700), 0); }, "mktevdb"},
};

TEST_F(ReloadTest, ADamagedOrHalfReplacedDirectoryKeepsTheOldSetServingAndSaysWhy) {
  start();
  std::string text;
  // Counted after a first reload, which opens the daemon log, and a call,
  // which watches the files again.
  ASSERT_EQ(reload(&text, nullptr), TEV_OK) << text;
  ASSERT_EQ(answering_set(), 0);
  const int before = open_descriptors(pid_);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    write_set(new_set, data_.path);
    d.apply(data_.path);
    EXPECT_EQ(reload(&text, data_.path.c_str()), TEV_REFUSED);
    EXPECT_NE(text.find(d.reason), std::string::npos) << text;
    EXPECT_EQ(answering_set(), 0);
    // SIGHUP likewise: the old set serves on.
    ASSERT_EQ(kill(pid_, SIGHUP), 0);
    EXPECT_EQ(reload(&text, nullptr), TEV_REFUSED) << text;
    EXPECT_EQ(answering_set(), 0);
    EXPECT_EQ(open_descriptors(pid_), before) << "descriptors of a failed load left open";
    rmdir((data_.path + "/.tevdb-back-7").c_str());
    unlink(file("USERDB.DAT").c_str());
    write_set(old_set, data_.path);
  }
  // Mended, a SIGHUP loads it.
  write_set(new_set, data_.path);
  ASSERT_EQ(kill(pid_, SIGHUP), 0);
  EXPECT_TRUE(answers_from(1));
  EXPECT_EQ(open_descriptors(pid_), before) << "the old set's descriptors left open";
  for (int k = 0; k < 3; ++k) ASSERT_EQ(reload(&text, nullptr), TEV_OK) << text;
  EXPECT_EQ(answering_set(), 1);
  EXPECT_EQ(open_descriptors(pid_), before) << "descriptors grow with reloads";
}

TEST_F(ReloadTest, ACallerOfAnotherDirectoryIsToldWhichOneIsServedAndNothingIsLoaded) {
  start();
  write_set(new_set, data_.path);
  TempDir other;
  write_set(old_set, other.path);
  std::string text;
  EXPECT_EQ(reload(&text, other.path.c_str()), TEV_NOT_FOUND);
  char served[4096];
  ASSERT_NE(realpath(data_.path.c_str(), served), nullptr);
  EXPECT_EQ(text, served);
  EXPECT_EQ(answering_set(), 0);
  // A file or a missing path is no directory: nothing is asked.
  EXPECT_EQ(reload(&text, file("TEVDB1.DAT").c_str()), TEV_BAD_ARGUMENT);
  EXPECT_EQ(reload(&text, (data_.path + "/none").c_str()), TEV_BAD_ARGUMENT);
  EXPECT_EQ(answering_set(), 0);
  // A link to the served directory is that directory.
  const std::string link = other.path + "/link";
  ASSERT_EQ(symlink(data_.path.c_str(), link.c_str()), 0);
  EXPECT_EQ(reload(&text, link.c_str()), TEV_OK) << text;
  EXPECT_EQ(answering_set(), 1);
}

TEST_F(ReloadTest, TheOutOfDateWarningOfStartUpComesWithASuccessfulReload) {
  start();
  DataSet s = new_set;
  s.with_expiration = true;
  write_set(s, data_.path);
  // An expiration file of another set: loaded without it, with the warning.
  TempDir other;
  DataSet o = new_set;
  o.label = "TEV000555";
  o.with_expiration = true;
  write_set(o, other.path);
  ASSERT_EQ(rename((other.path + "/TEVDBX.DAT").c_str(), file("TEVDBX.DAT").c_str()), 0);
  std::string text;
  EXPECT_EQ(reload(&text, nullptr), TEV_OK);
  EXPECT_EQ(text, "WARNING: One or more option files are out of date. They are: EXPIRATION");
  EXPECT_EQ(answering_set(), 1);
}

}  // namespace
}  // namespace proc_test

namespace proc_test {
namespace {

// The ZIP positions of TEVDBL.DAT come and go with the set they belong to.
TEST_F(ReloadTest, ZipPositionsAreThoseOfTheSetServed) {
  auto position = [&](const char* zip, std::int32_t* lat) {
    Bytes q(9, 0);
    q[0] = 66;
    for (int k = 0; k < 5; ++k) q[4 + k] = static_cast<std::uint8_t>(zip[k]);
    Bytes r(12, 0);
    int st = tev_call_raw(handle_, q.data(), static_cast<int>(q.size()), r.data(), 12);
    *lat = static_cast<std::int32_t>(r[4] | r[5] << 8 | r[6] << 16 | static_cast<std::uint32_t>(r[7]) << 24);
    return st;
  };
  DataSet with_positions = old_set;
  with_positions.with_positions = true;
  with_positions.positions = {{"02101", 42370567, -71026964, ""}};
  write_set(with_positions, data_.path);
  start();
  std::int32_t lat = 0;
  EXPECT_EQ(position("02101", &lat), TEV_OK);
  EXPECT_EQ(lat, 42370567);

  DataSet moved = new_set;
  moved.with_positions = true;
  moved.positions = {{"02101", 41000000, -71000000, ""}, {"06111", 41687000, -72730000, ""}};
  write_set(moved, data_.path);
  std::string text;
  ASSERT_EQ(reload(&text, nullptr), TEV_OK) << text;
  EXPECT_EQ(position("02101", &lat), TEV_OK);
  EXPECT_EQ(lat, 41000000);
  EXPECT_EQ(position("06111", &lat), TEV_OK);

  write_set(new_set, data_.path);  // a set without positions
  ASSERT_EQ(reload(&text, nullptr), TEV_OK) << text;
  EXPECT_EQ(position("02101", &lat), TEV_NOT_FOUND);
}

// The trustees of TEVDBT.DAT likewise: a reload to a set with other
// trustees answers them, one to a set without the file none.
TEST_F(ReloadTest, TrusteesAreThoseOfTheSetServed) {
  auto trustee = [&](const char* call, std::string* out) {
    Bytes q(11, 0);
    q[0] = 68;
    for (int k = 0; call[k] != 0; ++k) q[4 + k] = static_cast<std::uint8_t>(call[k]);
    Bytes r(11, 0);
    int st = tev_call_raw(handle_, q.data(), static_cast<int>(q.size()), r.data(), 11);
    *out = std::string(reinterpret_cast<const char*>(r.data() + 4), strnlen(reinterpret_cast<const char*>(r.data() + 4), 7));
    return st;
  };
  DataSet with_trustees = old_set;
  with_trustees.with_trustees = true;
  with_trustees.trustees = {{"W1CLB", "K1TRU", ""}};
  write_set(with_trustees, data_.path);
  start();
  std::string t;
  EXPECT_EQ(trustee("W1CLB", &t), TEV_OK);
  EXPECT_EQ(t, "K1TRU");

  DataSet moved = new_set;
  moved.with_trustees = true;
  moved.trustees = {{"W1CLB", "N1NEW", ""}, {"W2CLB", "K2TRU", ""}};
  write_set(moved, data_.path);
  std::string text;
  ASSERT_EQ(reload(&text, nullptr), TEV_OK) << text;
  EXPECT_EQ(trustee("W1CLB", &t), TEV_OK);
  EXPECT_EQ(t, "N1NEW");
  EXPECT_EQ(trustee("W2CLB", &t), TEV_OK);

  write_set(new_set, data_.path);  // a set without trustees
  ASSERT_EQ(reload(&text, nullptr), TEV_OK) << text;
  EXPECT_EQ(trustee("W1CLB", &t), TEV_NOT_FOUND);
}

}  // namespace
}  // namespace proc_test
