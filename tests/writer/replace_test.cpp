// A data set is replaced whole or not at all: a rename that fails at any
// step of the move, or a run that stops there as if killed, leaves the
// earlier set byte for byte (a killed run once the next run has cleaned up
// after it); a mount point works as the output directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tests/writer/helpers.h"
#include "tools/writer/output_dir.h"

namespace writer_test {
namespace {

using tev::writer::write_data_set;

using Files = std::map<std::string, std::string>;

Files snapshot(const std::string& dir) {
  Files f;
  for (const std::string& n : list_dir(dir)) f[n] = read_file(dir + "/" + n);
  return f;
}

// The earlier set: every file, the user's own data base and a file of the
// user's; the new set: fewer files and other records.
DataSet earlier_set() {
  DataSet s = small_set();
  s.label = "EARLIER";
  return s;
}

DataSet new_set() {
  DataSet s;
  s.main = small_set().main;
  s.main.pop_back();
  s.label = "NEW";
  return s;
}

struct Hook {
  Hook(int n, bool kill) { tev::writer::fail_rename_at(n, kill); }
  ~Hook() { tev::writer::fail_rename_at(-1); }
};

TEST(WriterReplace, EveryFailedOrKilledStepLeavesTheEarlierSet) {
  // The new set as it is written into an empty directory.
  TempDir fresh;
  ASSERT_TRUE(write_data_set(new_set(), fresh.file("out")).ok);
  const Files wanted = snapshot(fresh.file("out"));

  for (bool kill : {false, true}) {
    int steps = 0;
    for (int n = 0;; ++n) {
      SCOPED_TRACE((kill ? "killed at rename " : "failed rename ") + std::to_string(n));
      TempDir parent;
      const std::string out = parent.file("data");
      ASSERT_TRUE(write_data_set(earlier_set(), out).ok);
      write_file(out + "/README.TXT", "the user's notes");
      write_file(out + "/tevdbb.dat", "an old copy in small letters");
      const Files before = snapshot(out);

      tev::writer::WriteResult r;
      {
        Hook hook(n, kill);
        r = write_data_set(new_set(), out);
      }
      if (r.ok) {
        // Past the last step: the whole new set, the user's files, nothing else.
        Files after = snapshot(out);
        EXPECT_EQ(after.at("USERDB.DAT"), before.at("USERDB.DAT"));
        EXPECT_EQ(after.at("README.TXT"), before.at("README.TXT"));
        after.erase("USERDB.DAT");
        after.erase("README.TXT");
        EXPECT_EQ(after, wanted);
        steps = n;
        break;
      }
      if (!kill) {
        EXPECT_NE(r.message.find("cannot"), std::string::npos) << r.message;
        EXPECT_EQ(snapshot(out), before);
        continue;
      }
      // Killed: the visible set files are all earlier ones or all new ones.
      int earlier = 0, fresh_files = 0;
      for (const auto& [name, bytes] : snapshot(out)) {
        if (name[0] == '.' || name == "README.TXT" || name == "USERDB.DAT") continue;
        auto b = before.find(name);
        auto w = wanted.find(name);
        if (b != before.end() && b->second == bytes) ++earlier;
        else if (w != wanted.end() && w->second == bytes) ++fresh_files;
        else ADD_FAILURE() << name << " is of neither set";
      }
      EXPECT_TRUE(earlier == 0 || fresh_files == 0) << earlier << " earlier, " << fresh_files << " new";
      // What the next run does first puts the earlier set back.
      EXPECT_EQ(tev::writer::recover_output_dir(out, ".tevdb-"), "");
      EXPECT_EQ(snapshot(out), before);
      // And the next run itself replaces it.
      ASSERT_TRUE(write_data_set(new_set(), out).ok);
      EXPECT_EQ(snapshot(out).at("TEVDB1.DAT"), wanted.at("TEVDB1.DAT"));
      EXPECT_EQ(list_dir(out).front(), "README.TXT");  // no hidden directory left
    }
    // 12 earlier files (the user's USERDB.DAT stays), the journal directory
    // renamed, 4 new files, the journal directory renamed again.
    EXPECT_EQ(steps, 12 + 1 + 4 + 1);
  }
}

TEST(WriterReplace, AMountPointAsTheOutputDirectory) {
  // A private mount namespace with a tmpfs; the set is made there and then
  // replaced, and what it holds is listed from inside.
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare is not installed";
  TempDir dir;
  const std::string point = dir.file("point");
  ASSERT_EQ(std::system(("mkdir " + point).c_str()), 0);
  const std::string mktevdb = std::string(TEV_BIN_DIR) + "/mktevdb";
  const std::string script =
      "mount -t tmpfs tmpfs " + point + " 2>/dev/null || exit 77; " +
      mktevdb + " --synthetic 300 --seed 3 " + point + " >/dev/null || exit 1; " +
      mktevdb + " --synthetic 200 --seed 4 " + point + " >" + dir.file("report") + " 2>&1 || exit 2; " +
      "ls -A " + point + " >" + dir.file("listing") + "; " +
      "cat " + point + "/TEVDB1.DAT >" + dir.file("records");
  int rc = std::system(("unshare -m sh -c '" + script + "' 2>/dev/null || unshare -rm sh -c '" + script +
                        "' 2>/dev/null").c_str());
  int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  if (status == 77 || (status != 0 && !exists(dir.file("report")))) {
    GTEST_SKIP() << "no tmpfs can be mounted here (unshare -m or -rm and mount -t tmpfs failed)";
  }
  ASSERT_EQ(status, 0) << read_file(dir.file("report"));
  EXPECT_EQ(read_file(dir.file("listing")),
            "TEVDB1.DAT\nTEVDB2.DAT\nTEVDB3.DAT\nTEVDB4.DAT\nTEVDBB.DAT\nTEVDBI.DAT\nTEVDBL.DAT\nTEVDBP.DAT\n"
            "TEVDBPR.DAT\nTEVDBVE.DAT\nTEVDBX.DAT\nTEVDBZ.DAT\nUSERDB.DAT\n");
  TempDir plain;
  ASSERT_EQ(std::system((mktevdb + " --synthetic 200 --seed 4 " + plain.file("out") + " >/dev/null").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("records")), read_file(plain.file("out") + "/TEVDB1.DAT"));
}

}  // namespace
}  // namespace writer_test
