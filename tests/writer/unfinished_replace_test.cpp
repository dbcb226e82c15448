// A data set replaced by renames is never loaded half replaced. A writer
// stopped at any rename of the move (stopped there by the writer's rename
// hook, and a real mktevdb killed there) leaves a directory that TEVAPI
// refuses and `tev info DATADIR` reports, both with the message that says to
// run mktevdb again; the next mktevdb run into it puts a complete set there,
// which TEVAPI loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/service/proc_fixture.h"
#include "tools/writer/output_dir.h"
#include "tools/writer/tevdb_writer.h"

namespace proc_test {
namespace {

using tev::writer::synthetic_data_set;
using tev::writer::write_data_set;

// The earlier set has every file; the new one fewer, and other records.
DataSet earlier_set() { return synthetic_data_set(60, 1); }
DataSet new_set() {
  DataSet s = synthetic_data_set(40, 2);
  s.with_birth = s.with_zip = false;
  s.label = "NEWSET";
  return s;
}

std::string refusal(const std::string& dir) {
  return "The data set in " + dir +
         " was not completely replaced (a run of mktevdb or tevupdate into it did not finish).\n"
         "Run mktevdb (or tevupdate) into " + dir + " again: it puts a complete set back.";
}

struct KillAtRename {
  explicit KillAtRename(int n) { tev::writer::fail_rename_at(n, true); }
  ~KillAtRename() { tev::writer::fail_rename_at(-1); }
};

class UnfinishedReplace : public ProcessTest {
 protected:
  // What a user meets in `out` after the writer stopped: TEVAPI refuses it,
  // `tev info` says the same; one more mktevdb run, and TEVAPI loads it.
  void refused_until_the_next_run(const std::string& out) {
    Outcome t = tevapi({out});
    EXPECT_EQ(t.code, 1) << t.out << t.err;
    EXPECT_EQ(t.err, refusal(out) + "\n");
    EXPECT_EQ(service_pid(runtime_.path), -1) << "TEVAPI went resident on a half replaced set";
#ifdef TEV_HAVE_TEV_COMMAND
    Outcome i = run({bin("tev"), "info", out});
    EXPECT_EQ(i.code, 5) << i.out << i.err;
    EXPECT_EQ(i.err, "tev: " + refusal(out) + "\n");
    EXPECT_EQ(i.out, "");
#endif
    Outcome m = run({bin("mktevdb"), "--synthetic", "30", "--seed", "7", "--label", "AGAIN", out});
    ASSERT_EQ(m.code, 0) << m.err;
    for (const std::string& name : tev::test::list_dir(out))
      EXPECT_NE(name[0], '.') << name << " left in " << out;
    install({out});
#ifdef TEV_HAVE_TEV_COMMAND
    Outcome again = run({bin("tev"), "info", out});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.out.find("AGAIN"), std::string::npos) << again.out;
#endif
    remove_all();
  }
};

TEST_F(UnfinishedReplace, AWriterStoppedAtAnyRenameLeavesADirectoryThatIsRefused) {
  std::size_t earlier_files = 0, new_files = 0;
  {
    TempDir fresh;
    ASSERT_TRUE(write_data_set(earlier_set(), fresh.path + "/a").ok);
    ASSERT_TRUE(write_data_set(new_set(), fresh.path + "/b").ok);
    earlier_files = tev::test::list_dir(fresh.path + "/a").size();
    new_files = tev::test::list_dir(fresh.path + "/b").size();
  }
  int refused = 0;
  for (int n = 0; n < 100; ++n) {
    SCOPED_TRACE("stopped at rename " + std::to_string(n));
    TempDir parent;
    const std::string out = parent.path + "/data";
    ASSERT_TRUE(write_data_set(earlier_set(), out).ok);
    tev::writer::WriteResult r;
    {
      KillAtRename hook(n);
      r = write_data_set(new_set(), out);
    }
    if (r.ok) break;  // past the last rename
    ASSERT_EQ(r.message, "killed");
    refused_until_the_next_run(out);
    ++refused;
  }
  // The earlier files aside, the journal's directory renamed, the new files
  // in, the directory renamed again: a stop at every one of them.
  EXPECT_EQ(refused, static_cast<int>(earlier_files + 1 + new_files + 1));
}

TEST_F(UnfinishedReplace, AMktevdbKilledDuringTheMoveLeavesADirectoryThatIsRefused) {
  // mktevdb itself, killed (SIGKILL) at renames in the middle of the move
  // of the new files and at the first and the last one.
  for (int n : {0, 12, 13, 18, 25}) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    TempDir parent;
    const std::string out = parent.path + "/data";
    ASSERT_TRUE(write_data_set(earlier_set(), out).ok);
    const char* asan = std::getenv("ASAN_OPTIONS");
    Outcome k = run({bin("mktevdb"), "--synthetic", "40", "--seed", "2", out},
                    {std::string("LD_PRELOAD=") + TEV_KILL_AT_RENAME, "TEV_TEST_KILL_AT_RENAME=" + std::to_string(n),
                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    ASSERT_EQ(k.code, 128 + 9) << k.out << k.err;
    refused_until_the_next_run(out);
  }
}

TEST_F(UnfinishedReplace, AStageOrAFinishedReplaceLeftBehindIsLoaded) {
  // Killed while it wrote its files, or after the last rename: the set in
  // the directory is whole, and TEVAPI loads it.
  for (const char* left : {".tevdb-new-1234", ".tevdb-done-1234"}) {
    SCOPED_TRACE(left);
    TempDir parent;
    const std::string out = parent.path + "/data";
    ASSERT_TRUE(write_data_set(earlier_set(), out).ok);
    ASSERT_EQ(mkdir((out + "/" + left).c_str(), 0700), 0);
    install({out});
    remove_all();
  }
}

}  // namespace
}  // namespace proc_test
