// Two writers into one data directory do not undo each other: a real
// mktevdb stopped in the middle of its replacement (SIGSTOP at a rename, by
// the test's preloaded rename) keeps its stage and its journal while a second
// mktevdb into the same directory waits for it; let go on, the first
// finishes, then the second, and the directory holds the second's set whole.
// A writer that cannot have the directory within its wait refuses with a
// message and writes nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/service/proc_fixture.h"
#include "tools/writer/output_dir.h"
#include "tools/writer/tevdb_writer.h"

extern char** environ;

namespace proc_test {
namespace {

using tev::test::list_dir;
using tev::test::read_file;
using tev::test::write_file;
using tev::writer::synthetic_data_set;
using tev::writer::write_data_set;

// A program started in the background, its output into files.
struct Background {
  pid_t pid = -1;
  std::string out, err;
  int status = -1;

  Background(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const std::string& scratch, const std::string& name)
      : out(scratch + "/" + name + ".out"), err(scratch + "/" + name + ".err") {
    // The environment with extra_env's variables in the place of their
    // earlier values.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& x : extra_env)
        replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Background() {
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // True once the process has stopped, within limit_ms.
  bool stopped(int limit_ms) {
    for (long long end = now_ms() + limit_ms; now_ms() < end;) {
      int st = 0;
      pid_t r = waitpid(pid, &st, WNOHANG | WUNTRACED);
      if (r == pid && WIFSTOPPED(st)) return true;
      if (r == pid) {
        status = st;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The exit code once the process has ended, within limit_ms; -1 if not.
  int exit_code(int limit_ms) {
    for (long long end = now_ms() + limit_ms; status < 0 && now_ms() < end;) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = st;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// True once the file holds the text, within limit_ms.
bool says(const std::string& path, const std::string& text, int limit_ms) {
  for (long long end = now_ms() + limit_ms; now_ms() < end;) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class TwoWriters : public ProcessTest {};

TEST_F(TwoWriters, ASecondMktevdbWaitsForTheFirstInsteadOfUndoingIt) {
  TempDir scratch;
  const std::string out = scratch.path + "/data";
  ASSERT_TRUE(write_data_set(synthetic_data_set(50, 1), out).ok);
  const std::string mktevdb = bin("mktevdb");
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_env = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0";
  // The first stops while its new files move in (12 earlier files aside,
  // the journal's directory renamed, then the new files).
  Background first({mktevdb, "--synthetic", "40", "--seed", "2", "--label", "FIRST", out},
                   {std::string("LD_PRELOAD=") + TEV_KILL_AT_RENAME, "TEV_TEST_STOP_AT_RENAME=18", asan_env},
                   scratch.path, "first");
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(first.stopped(20000)) << read_file(first.err);

  Background second({mktevdb, "--synthetic", "30", "--seed", "3", "--label", "SECOND", out}, {}, scratch.path,
                    "second");
  ASSERT_GT(second.pid, 0);
  EXPECT_TRUE(says(second.err, "another mktevdb run is writing into it", 20000)) << read_file(second.err);
  // It waits: the first's stage and journal stay as they are.
  int hidden = 0;
  for (const std::string& n : list_dir(out)) hidden += n[0] == '.';
  EXPECT_EQ(hidden, 2) << "the stage and the journal's directory";

  kill(first.pid, SIGCONT);
  EXPECT_EQ(first.exit_code(20000), 0) << read_file(first.err);
  EXPECT_EQ(second.exit_code(20000), 0) << read_file(second.err);
  for (const std::string& n : list_dir(out)) EXPECT_NE(n[0], '.') << n;
  TempDir fresh;
  ASSERT_TRUE(run({mktevdb, "--synthetic", "30", "--seed", "3", "--label", "SECOND", fresh.path}).code == 0);
  for (const std::string& n : list_dir(fresh.path))
    EXPECT_EQ(read_file(out + "/" + n), read_file(fresh.path + "/" + n)) << n;
  EXPECT_EQ(list_dir(out), list_dir(fresh.path));
}

TEST_F(TwoWriters, AWriterThatCannotHaveTheDirectoryRefusesAndWritesNothing) {
  TempDir scratch;
  const std::string out = scratch.path + "/data";
  ASSERT_TRUE(write_data_set(synthetic_data_set(50, 1), out).ok);
  // Another writer's stage, and the directory held as a writer holds it.
  ASSERT_EQ(mkdir((out + "/.tevdb-new-42").c_str(), 0700), 0);
  write_file(out + "/.tevdb-new-42/TEVDB1.DAT", "being written");
  std::vector<std::string> before = list_dir(out);
  std::string records = read_file(out + "/TEVDB1.DAT");
  int held = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  tev::writer::InstallOptions options;
  options.lock_wait_ms = 200;
  int waits = 0;
  options.on_wait = [&] { ++waits; };
  tev::writer::WriteResult r = write_data_set(synthetic_data_set(30, 3), out, options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, out + ": another mktevdb run is writing into it; nothing written (run again once it "
                             "has finished)");
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(list_dir(out), before);
  EXPECT_EQ(read_file(out + "/.tevdb-new-42/TEVDB1.DAT"), "being written");
  EXPECT_EQ(read_file(out + "/TEVDB1.DAT"), records);

  // Once it is free, the next run takes it; the stage left is no one's.
  close(held);
  r = write_data_set(synthetic_data_set(30, 3), out, options);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(waits, 1);
  for (const std::string& n : list_dir(out)) EXPECT_NE(n[0], '.') << n;
}

}  // namespace
}  // namespace proc_test
