// A resident TEVAPI whose files change after it loaded them: a
// cross-reference file replaced between two requests is answered from the
// new file at the second, and any file of the set cut short in place is
// answered as the cut file answers, with the service serving on.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/service/proc_fixture.h"
#include "tests/support/files.h"

namespace proc_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

DataSet set_with_pairs(const std::vector<tev::writer::XrefPair>& pairs) {
  DataSet s = town_set();
  s.with_birth = s.with_expiration = s.with_first_licensed = true;
  s.with_xref = true;
  s.xrefs = pairs;
  return s;
}

const std::vector<tev::writer::XrefPair> loaded_pairs = {{"W1AW", "K1ABC", ""}, {"N1XYZ", "KA1ABC", ""}};
const std::vector<tev::writer::XrefPair> new_pairs = {{"W1AW", "N2QQ", ""}, {"K7ORE", "WA2AAA", ""}};

class ChangedFilesTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(set_with_pairs(loaded_pairs), data_.path);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    ProcessTest::TearDown();
  }
  void start() {
    install({data_.path});
    pid_ = service_pid(runtime_.path);
    ASSERT_GT(pid_, 0);
    fd_ = connect_raw(runtime_.path);
    ASSERT_GE(fd_, 0);
  }
  Bytes call(const Bytes& request, int lr) {
    Bytes f = frame(request, lr);
    Bytes r(static_cast<std::size_t>(lr));
    if (!write_all(fd_, f.data(), f.size()) || !read_exact(fd_, r.data(), r.size())) return {};
    return r;
  }
  static Bytes with_text(Bytes head, int at, const std::string& t, int field) {
    head.resize(static_cast<std::size_t>(at + field), 0);
    for (int i = 0; i < field && i < static_cast<int>(t.size()); ++i) head[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(t[i]);
    return head;
  }
  static Bytes findcall(const std::string& c, int db = 0) {
    return with_text({4, 0, 0, static_cast<std::uint8_t>(db), 0, 0}, 6, c, 7);
  }
  static Bytes getxref(const std::string& c) { return with_text({23, 0, 0, 0}, 4, c, 7); }
  static Bytes getxrefrev(const std::string& c) { return with_text({24, 0, 0, 0, 0, 0}, 6, c, 7); }
  static std::string text(const Bytes& r, int at) {
    std::string s;
    for (std::size_t k = static_cast<std::size_t>(at); k < r.size() && r[k] != 0; ++k) s += static_cast<char>(r[k]);
    return s;
  }
  std::string file(const std::string& name) const { return data_.path + "/" + name; }

  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(ChangedFilesTest, PairFileReplacedBetweenTwoRequestsGivesTheNewPair) {
  start();
  Bytes r = call(getxref("W1AW"), 11);
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(text(r, 4), " K1ABC");

  // The new set's file put in place by a rename, as an update does.
  TempDir next;
  write_set(set_with_pairs(new_pairs), next.path);
  ASSERT_EQ(std::rename((next.path + "/TEVDBP.DAT").c_str(), file("TEVDBP.DAT").c_str()), 0);
  r = call(getxref("W1AW"), 11);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(text(r, 4), " N2QQ ");
  EXPECT_EQ(call(getxref("N1XYZ"), 11)[0], 1);
  r = call(getxref("K7ORE"), 11);
  EXPECT_EQ(text(r, 4), "WA2AAA");

  // The reverse file rewritten in place.
  tev::test::write_file(file("TEVDBPR.DAT"), tev::test::read_file(next.path + "/TEVDBPR.DAT"));
  r = call(getxrefrev("WA2AAA"), 15);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(text(r, 8), " K7ORE");
  EXPECT_EQ(call(getxrefrev("K1ABC"), 15)[0], 1);
  EXPECT_EQ(call(findcall("W1AW"), 164)[0], 0);
}

TEST_F(ChangedFilesTest, EveryKindOfFileCutShortAfterLoadingIsAnsweredAndTheServiceServesOn) {
  struct Case {
    const char* name;
    long size;
    Bytes request;
    int lr;
    int status;
    int error;  // with status 4
  } cases[] = {
      {"TEVDB1.DAT", 168, {5, 0, 0, 0, 0, 0, 3, 0, 0, 0}, 164, 4, 3},
      {"TEVDB2.DAT", 184, findcall("W1AW"), 164, 4, 8},
      {"TEVDB3.DAT", 144, findcall("W1AW"), 164, 4, 4},
      {"TEVDB4.DAT", 144, {7, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 164, 4, 1},
      {"TEVDBVE.DAT", 220, findcall("VE3ABC"), 164, 4, 4},
      {"TEVDBB.DAT", 144, findcall("W1AW"), 164, 4, 16},
      {"TEVDBX.DAT", 144, findcall("W1AW"), 164, 4, 17},
      {"TEVDBI.DAT", 144, findcall("W1AW"), 164, 4, 18},
      {"TEVDBZ.DAT", 104, with_text({21, 0, 0, 0}, 4, "02101", 5), 36, 4, 14},
      {"TEVDBP.DAT", 0, getxref("W1AW"), 11, 1, 0},
      {"TEVDBPR.DAT", 100, getxrefrev("K1ABC"), 15, 1, 0},
      {"USERDB.DAT", 6004, findcall("N1XYZ"), 164, 4, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_set(set_with_pairs(loaded_pairs), data_.path);
    start();
    // Served once before the cut (what a request reads it may keep, so
    // this one reads nothing of the file cut).
    EXPECT_EQ(call({2, 0, 0, 0}, 8)[0], 0);
    ASSERT_EQ(::truncate(file(c.name).c_str(), c.size), 0);
    Bytes after = call(c.request, c.lr);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(c.lr)) << "the service answers";
    EXPECT_EQ(after[0], c.status);
    if (c.status == 4) {
      EXPECT_EQ(after[1], c.error);
    }
    // And serves on: the next requests, on this connection and a new one.
    Bytes v = call({0, 0, 0, 0}, 8);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(call({2, 0, 0, 0}, 8)[0], 0);
    EXPECT_EQ(calldump({"/c", "K7ORE"}).out.empty(), false);
    EXPECT_EQ(call(c.request, c.lr).size(), static_cast<std::size_t>(c.lr));
    close(fd_);
    fd_ = -1;
    remove_all();
    EXPECT_TRUE(process_gone(pid_, 5000));
  }
}

}  // namespace
}  // namespace proc_test
