// Running the DOS programs in DOSBox, headless and bounded in time.
//
// A DosBox is a scratch directory that becomes drive C: of one DOSBox run:
// the DOS programs of build-dos/bin are copied in, a test adds its data sets
// and files, and run() executes the lines of a batch file (RUN.BAT, CR LF,
// ending with EXIT) and returns what the lines wrote to OUT.TXT. A run that
// does not end within its limit is killed and fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/writer/tevdb_writer.h"

namespace dos_test {

// The path of a program of the DOS build.
std::string dos_bin(const std::string& name);

// Empty when DOSBox and the DOS programs are there; else why the DOS tests
// are skipped.
std::string missing_for_dos_tests();

// Skips the current test (with the reason) when the DOS tests cannot run.
#define TEV_REQUIRE_DOSBOX()                                            \
  do {                                                                  \
    std::string why_ = ::dos_test::missing_for_dos_tests();             \
    if (!why_.empty()) GTEST_SKIP() << why_;                            \
  } while (0)

// The batch line that runs command with its standard output added to
// OUT.TXT, followed by lines that add "[exit N]" (N from 0 to 3, the exit
// codes of the programs) on a line of its own.
std::vector<std::string> capture(const std::string& command, const std::string& file = "OUT.TXT");

// Batch lines one after the other.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

struct DosBox {
  DosBox();
  // Writes a data set into drive C: under the directory name (8.3).
  void write_set(const tev::writer::DataSet& set, const std::string& name);
  std::string host(const std::string& name) const { return dir.file(name); }
  // Runs the batch lines; OUT.TXT afterwards (CR LF kept).
  std::string run(const std::vector<std::string>& lines, int limit_s = 60);

  // DOSBox commands run before drive C: is entered (more mounts).
  std::vector<std::string> mounts;
  // Options of drive C:'s mount command.
  std::string c_options;
  // The [cpu] cycles setting.
  std::string cycles = "max";
  // The machine DOSBox is (its video adapter): "svga_s3", "hercules", ...
  std::string machine = "svga_s3";

  tev::test::TempDir dir{"tev-dosbox"};
};

// Text with CR LF turned into LF.
std::string unix_lines(const std::string& dos_text);

}  // namespace dos_test
