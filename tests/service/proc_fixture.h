// Fixtures for tests that run the real programs: a private runtime
// directory per test, data directories written by our data set writer from
// small tables, programs run as processes with their output captured, and a
// resident TEVAPI that is always removed again (TEVAPI /r, else SIGTERM, else
// SIGKILL) when the test ends, passed or failed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/writer/tevdb_writer.h"

namespace proc_test {

using tev::writer::DataSet;
using tev::writer::Record;

using tev::test::TempDir;

std::string bin(const std::string& program);  // TEV_BIN_DIR/program

struct Outcome {
  int code = -1;  // exit code; 128 + signal when killed
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the arguments; extra_env entries "NAME=VALUE"
// are added, "NAME" alone removes the variable. Killed after limit_s.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
        int limit_s = 60, const std::string& cwd = "");

Record rec(const std::string& call, char cls, const std::string& surname,
           const std::string& given, const std::string& initial, const std::string& street,
           const std::string& city, const std::string& state, const std::string& postal,
           int birth_year = 50);

// The small data set the process tests share (see the table in the .cpp).
DataSet town_set();
void write_set(const DataSet& set, const std::string& dir);

// Milliseconds of the monotonic clock, for the waits of the tests.
long long now_ms();

// A connection to the service's socket, for raw frames.
int connect_raw(const std::string& runtime_dir, int multiplex_id = 153);
bool write_all(int fd, const void* p, std::size_t n);
// Reads exactly n bytes within limit_ms; false on end of file or timeout.
bool read_exact(int fd, void* p, std::size_t n, int limit_ms = 5000);
// True when the peer closes the connection within limit_ms.
bool closed_by_peer(int fd, int limit_ms);
// True when the peer closes the connection within limit_ms without having
// sent a single byte on it.
bool closed_unanswered(int fd, int limit_ms);
// Frame of one call: AL, Lq, request, Lr, reply.
std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& request, int lr,
                                std::uint8_t reply_fill = 0, std::uint8_t al = 1);

// The resident service's process id (from its lock file), -1 when none
// answers.
pid_t service_pid(const std::string& runtime_dir, int multiplex_id = 153);
int open_descriptors(pid_t pid);  // entries of /proc/PID/fd, -1 when gone
bool process_gone(pid_t pid, int limit_ms);

// The sanitizer reports written by the programs a test ran (files named
// sanitizer-report.PID in the directory), each headed by its file name;
// empty when there are none.
std::string sanitizer_reports(const std::string& dir);

// Each test: its own runtime directory (XDG_RUNTIME_DIR), TEVAPI unset, and
// whatever services it started removed at the end. The programs it runs
// write their AddressSanitizer and UndefinedBehaviorSanitizer reports (in
// the sanitizer build) into the runtime directory, resident copies
// included, and the test fails when there is one.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts TEVAPI with the arguments (the data directory first); expects
  // exit code 0 and the service answering.
  void install(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Ends every service started under these numbers.
  void remove_all();

  Outcome tevapi(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  Outcome townscan(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  Outcome calldump(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

  TempDir runtime_;
  TempDir data_;
  std::vector<int> numbers_{153};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;  // name, old value
};

}  // namespace proc_test
