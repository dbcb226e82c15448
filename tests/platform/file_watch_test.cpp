// Change notices: each kind of change to a watched file moves the count
// before the changing call returns, reading or opening it does not, and
// installing a FileOps moves it.
#include "platform/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/dos_file.h"

using namespace tev::platform;

namespace {

class FileWatchTest : public ::testing::Test {
 public:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& text) {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, and dir_ is
    // copied from it only afterwards.
    char tmpl[] = "/tmp/tev-watch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    write("held.dat", "0123456789");
    write("named.dat", "abcdef");
    ASSERT_TRUE(watch_arm());
    fd_ = open(path("held.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    ASSERT_TRUE(watch_open_file(fd_));
    ASSERT_TRUE(watch_named_file(path("named.dat").c_str()));
    watch_drain();
  }
  void TearDown() override {
    watch_disarm();
    if (fd_ >= 0) close(fd_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // True when what does moves the count by the time it has returned.
  bool moves(const std::function<void()>& what) {
    const std::uint32_t before = change_count();
    what();
    // Compared before the drain, so a change that only draining would bring to light does not pass
    // as noticed at once.
    const bool moved = change_count() != before;
    watch_drain();
    return moved;
  }
  std::string dir_;
  // Stays -1 until SetUp has opened held.dat; TearDown also runs when an assertion in SetUp fails,
  // hence its check.
  int fd_ = -1;
};

TEST_F(FileWatchTest, EveryKindOfChangeMovesTheCountAtOnce) {
  // The cases share one pair of files and run in this order. held.dat is written before its mode
  // becomes 0444, and named.dat is removed before it is made again.
  struct Case {
    const char* what;
    std::function<void(FileWatchTest&)> change;
  } cases[] = {
      {"held file cut short", [](FileWatchTest& t) { ASSERT_EQ(truncate(t.path("held.dat").c_str(), 4), 0); }},
      {"held file written", [](FileWatchTest& t) { t.write("held.dat", "9876543210"); }},
      {"held file's mode", [](FileWatchTest& t) { ASSERT_EQ(chmod(t.path("held.dat").c_str(), 0444), 0); }},
      {"named file written in place", [](FileWatchTest& t) { t.write("named.dat", "xyz"); }},
      {"named file replaced by a rename",
       [](FileWatchTest& t) {
         t.write("next.dat", "new");
         // Both names lie in dir_, so the rename stays on one file system and puts a different
         // file under the watched name.
         ASSERT_EQ(rename(t.path("next.dat").c_str(), t.path("named.dat").c_str()), 0);
       }},
      {"named file removed", [](FileWatchTest& t) { ASSERT_EQ(unlink(t.path("named.dat").c_str()), 0); }},
      {"named file made again", [](FileWatchTest& t) { t.write("named.dat", "again"); }},
      {"held file removed", [](FileWatchTest& t) { ASSERT_EQ(unlink(t.path("held.dat").c_str()), 0); }},
  };
  for (Case& c : cases) EXPECT_TRUE(moves([&] { c.change(*this); })) << c.what;
}

TEST_F(FileWatchTest, ReadingAndOpeningDoNotMoveIt) {
  char buf[16];
  // held.dat has 10 bytes, so a read of 16 returns 10.
  EXPECT_FALSE(moves([&] { ASSERT_EQ(pread(fd_, buf, sizeof buf, 0), 10); }));
  EXPECT_FALSE(moves([&] {
    // Opened for writing and closed again unwritten, as the look at
    // USERDB.DAT does.
    int fd = open(path("named.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    close(fd);
  }));
  EXPECT_FALSE(moves([&] { identity_of_path(path("named.dat").c_str()); }));
}

TEST_F(FileWatchTest, InstallingAFileOpsMovesIt) {
  struct Ops : FileOps {
    int open_read(const char* p) override { return real_file_ops().open_read(p); }
    long pread(int fd, void* b, std::size_t n, std::uint64_t o) override { return real_file_ops().pread(fd, b, n, o); }
    void close(int fd) override { real_file_ops().close(fd); }
  } ops;
  EXPECT_TRUE(file_ops_are_real());
  EXPECT_TRUE(moves([&] { set_file_ops(&ops); }));
  EXPECT_FALSE(file_ops_are_real());
  // Null brings the real operations back; ops is local and must not stay installed after the test
  // returns.
  EXPECT_TRUE(moves([&] { set_file_ops(nullptr); }));
  EXPECT_TRUE(file_ops_are_real());
}

TEST_F(FileWatchTest, IdentityTellsContentsApart) {
  // Taken while the file has 10 bytes, to be compared with the same descriptor after the cut to 3.
  FileIdentity a = identity_of_fd(fd_);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.same_contents(identity_of_path(path("held.dat").c_str())));
  EXPECT_FALSE(a.same_contents(identity_of_path(path("named.dat").c_str())));
  EXPECT_FALSE(identity_of_path(path("none.dat").c_str()).ok);
  EXPECT_FALSE(a.same_contents(FileIdentity{}));
  ASSERT_EQ(truncate(path("held.dat").c_str(), 3), 0);
  EXPECT_FALSE(a.same_contents(identity_of_fd(fd_)));
}

// A file of the local disk (where the tests run) is trusted; a closed
// handle is not.
TEST_F(FileWatchTest, LocalFilesAreTrustedToRaiseNotices) {
  EXPECT_TRUE(changes_are_noticed(fd_));
  EXPECT_FALSE(changes_are_noticed(-1));
}

}  // namespace
