// Test support for the installer: a temporary home directory (drive C:),
// the in-memory console with queued keys and a recording speaker, a host
// whose end throws, and a builder of packed distributions made with the
// stream coder's packer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/installer.h"
#include "install/installer_state.h"
#include "platform/console.h"
#include "tests/support/files.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

namespace tev::install::test {

// The closing lines of the run.
inline constexpr const char* kStopped = "TEV Installation stopped\n";
inline constexpr const char* kError = "TEV Installation terminated with error\n";
inline constexpr const char* kFatal = "TEV Installation terminated with fatal error\n";
inline constexpr const char* kDone = "TEV Installation completed successfully\n";

// Thrown by the test host where the program would end.
struct Ended {
  int status;
};

class TestHost : public InstallerHost {
 public:
  void present(const platform::Console&) override {}
  void restore_screen() override { restored = true; }
  void write_stdout(const std::string& text) override { out += text; }
  [[noreturn]] void end(int status) override { throw Ended{status}; }
  std::string out;
  bool restored = false;
};

// One entry of a distribution: the manifest name decides the form (stored,
// packed, split). For a split entry `content` is the first part and
// `sections` the six-bit symbols of the four sections.
struct Entry {
  std::string manifest_name;
  std::string content;
  std::vector<std::uint8_t> sections[4];
  std::int32_t manifest_size = -1;  // -1: the installed size
};

// The entry bytes in the packed data, padded to whole blocks.
std::vector<std::uint8_t> entry_bytes(const Entry& e);
// The manifest block of PACKDB.01 for these entries (CR LF lines).
std::vector<std::uint8_t> manifest_block(const std::vector<Entry>& entries);
// PACKDB.01, PACKDB.02, ... of `file_blocks` 512-byte blocks each (the
// last one shorter).
std::vector<std::vector<std::uint8_t>> packdb_files(const std::vector<Entry>& entries,
                                                    std::size_t file_blocks);
// What the split form installs for first part and sections.
std::string split_installed(const Entry& e);

// "PACKDB.01" for 1, and so on.
std::string packdb_name(std::size_t n);

using tev::test::read_file;
using tev::test::write_file;
void write_file(const std::string& host_path, const std::vector<std::uint8_t>& bytes);
bool file_exists(const std::string& host_path);
// Removes every file of a directory (not the directory).
void empty_dir(const std::string& host_path);

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the installer as the program would; returns its exit status.
  int run(std::vector<std::string> args = {}, bool colour = true);
  // Runs one step (any callable) and returns the status it ended with, or
  // -1 when it returned.
  template <typename F>
  int step(F f) {
    try {
      f();
    } catch (const Ended& e) {
      return e.status;
    }
    return -1;
  }

  // Writes a distribution into home/DISK1 (TEV.EXE and the plain files
  // given, all PACKDB files) and returns their contents.
  std::vector<std::vector<std::uint8_t>> make_disk(const std::vector<Entry>& entries,
                                                   std::size_t file_blocks = 1000,
                                                   const std::vector<std::pair<std::string, std::string>>& plain = {});
  // Keys for welcome, the TO prompt with its text kept.
  void push_start_keys();

  std::string row(int r, int from = 1, int to = 80) const {
    return platform::console_row_text(screen, r, from, to);
  }
  std::uint8_t attr(int column, int r) const { return screen.cells[r - 1][column - 1].attr; }
  std::uint8_t ch(int column, int r) const { return screen.cells[r - 1][column - 1].ch; }

  std::string own_path = "C:\\DISK1\\INSTALL.EXE";  // the installer's own DOS path
  std::string home;  // drive C:
  std::string disk;  // home/DISK1, the source
  std::string dest;  // home/TEV, the default destination
  platform::Console screen;
  platform::QueuedKeys keys;
  platform::RecordingSpeaker speaker;
  TestHost host;
  std::string err;  // standard error of run()
  std::string old_home;
};

}  // namespace tev::install::test
