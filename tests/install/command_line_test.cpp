// The command line, the default source directory and what the installer
// prints before it takes the screen over.
#include "install/installer.h"
#include "install/installer_state.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"
#include "tev_version.h"

namespace tev::install::test {
namespace {

// Both texts are complete pieces of output: the title ends in a blank line, so the usage or the
// illegal option line can follow it directly. The tests build what they expect by joining them.
const std::string kTitle =
    "INSTALL for TEV - The Amateur Radio Call Sign Data Base\nFree software by the TEV authors\n\n";
const std::string kUsage =
    "Run INSTALL [/M] to install TEV on your hard disk\n\n/M options forces monochrome display\n";

class InstallerCommandLineTest : public InstallerTest {};

// Option letters match in either case. /S and /? accept trailing characters ("/sx", "/?junk"),
// while /M must stand alone, so "/MONO" is refused. Arguments are taken from left to right and the
// first illegal one ends the parse: {"/S", "/X", "/?"} keeps ask set, reports "/X" and does not
// reach the usage. The words --help, -h and --version count in first place and in lower case, so
// {"/M", "--help"} sets monochrome and then fails.
TEST_F(InstallerCommandLineTest, Arguments) {
  struct Case {
    std::vector<std::string> args;
    CommandLine result;
    bool mono, ask;
    std::string illegal;
  } cases[] = {
      {{}, CommandLine::go, false, false, ""},
      {{"/m"}, CommandLine::go, true, false, ""},
      {{"/M"}, CommandLine::go, true, false, ""},
      {{"/MONO"}, CommandLine::illegal, false, false, "/MONO"},
      {{"/sx"}, CommandLine::go, false, true, ""},
      {{"/S"}, CommandLine::go, false, true, ""},
      {{"-M"}, CommandLine::illegal, false, false, "-M"},
      {{"M"}, CommandLine::illegal, false, false, "M"},
      {{"/"}, CommandLine::illegal, false, false, "/"},
      {{""}, CommandLine::illegal, false, false, ""},
      {{"/S", "/X", "/?"}, CommandLine::illegal, false, true, "/X"},
      {{"/?", "/X"}, CommandLine::usage, false, false, ""},
      {{"/?junk"}, CommandLine::usage, false, false, ""},
      {{"/m", "/s"}, CommandLine::go, true, true, ""},
      // Asked for as the first argument, the way every TEV program asks.
      {{"--help"}, CommandLine::usage, false, false, ""},
      {{"-h", "/X"}, CommandLine::usage, false, false, ""},
      {{"--version"}, CommandLine::version, false, false, ""},
      {{"/M", "--help"}, CommandLine::illegal, true, false, "--help"},
      {{"-H"}, CommandLine::illegal, false, false, "-H"},
  };
  for (const Case& c : cases) {
    // parse_command_line writes the options into the shared state, so a flag left from the last
    // case would show up in this one.
    state.monochrome = false;
    state.ask_source = false;
    std::string illegal;
    EXPECT_EQ(parse_command_line(c.args, &illegal), c.result) << testing::PrintToString(c.args);
    EXPECT_EQ(state.monochrome, c.mono) << testing::PrintToString(c.args);
    EXPECT_EQ(state.ask_source, c.ask) << testing::PrintToString(c.args);
    EXPECT_EQ(illegal, c.illegal);
  }
}

// The usage asked for (/?, --help, -h) is the program's output: standard
// output, exit status 0; the version likewise. An illegal option is an
// error: the title, the option and the usage on standard error, status 1.
TEST_F(InstallerCommandLineTest, UsageAskedForGoesToStandardOutputIllegalOptionToStandardError) {
  for (const char* ask : {"/?", "--help", "-h", "--version"}) {
    reset_installer_state(&screen, &keys, &speaker, &host);
    ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
    err.clear();
    host.out.clear();
    EXPECT_EQ(run({ask}), 0) << ask;
    EXPECT_EQ(err, "\n") << ask;
    EXPECT_EQ(host.out, std::string(ask) == "--version" ? "INSTALL " TEV_VERSION_STRING "\n" : kTitle + kUsage) << ask;
    // The text must come out without waiting for a key.
    EXPECT_EQ(keys.reads, 0);
    EXPECT_EQ(row(1), std::string(80, ' '));  // no screen was drawn
  }

  reset_installer_state(&screen, &keys, &speaker, &host);
  ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
  // /X stops the parse before /? is reached, so the status is 1 and not the 0 of a usage that was
  // asked for.
  EXPECT_EQ(run({"/S", "/X", "/?"}), 1);
  EXPECT_EQ(err, "\n" + kTitle + "Illegal option: /X\n" + kUsage);
}

// The source is the program's own directory in upper case. A root keeps its backslash, a
// subdirectory loses it, and a path without a directory falls back to A:\. The length limit counts
// the closing backslash: 3 + 37 + 1 = 41 characters pass, 3 + 38 + 1 = 42 fall back.
TEST_F(InstallerCommandLineTest, DefaultSource) {
  struct Case {
    std::string own_path, source;
  } cases[] = {
      {"A:\\INSTALL.EXE", "A:\\"},
      {"C:\\TEMP\\INSTALL.EXE", "C:\\TEMP"},
      {"c:\\temp\\install.exe", "C:\\TEMP"},
      {"INSTALL.EXE", "A:\\"},
      {"", "A:\\"},
      {"Z:\\" + std::string(37, 'D') + "\\INSTALL", "Z:\\" + std::string(37, 'D')},  // 41 with "\"
      {"Z:\\" + std::string(38, 'D') + "\\INSTALL", "A:\\"},                         // 42 with "\"
  };
  for (const Case& c : cases) EXPECT_EQ(default_source_dir(c.own_path), c.source) << c.own_path;
}

// Without /S there is no question for the source. The first Enter leaves the welcome screen, the
// second accepts the destination.
TEST_F(InstallerCommandLineTest, SourceWithoutSIsCompleted) {
  keys.push(platform::kKeyEnter);
  keys.push(platform::kKeyEnter);
  keys.push(platform::kKeyF3);  // the retry box: TEV.EXE is not on the disk
  EXPECT_EQ(run(), 1);
  // The closing backslash is added because file names are joined straight onto the directory.
  EXPECT_EQ(state.source_dir, "C:\\DISK1\\");
  EXPECT_EQ(err, "\n");
  EXPECT_EQ(host.out, "TEV Installation terminated with error\n");
}

TEST_F(InstallerCommandLineTest, MonochromeFromOptionOrTextMode) {
  // Variant 0 is a colour screen without options, 1 the same screen with /M, 2 a monochrome text
  // mode without options.
  for (int variant = 0; variant < 3; ++variant) {
    reset_installer_state(&screen, &keys, &speaker, &host);
    ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
    // F3 on the welcome screen ends the run at once, by which time the colours are chosen.
    keys.push(platform::kKeyF3);
    std::vector<std::string> args;
    if (variant == 1) args.push_back("/M");
    EXPECT_EQ(run(args, variant != 2), 1);
    bool mono = variant != 0;
    EXPECT_EQ(state.monochrome, mono);
    EXPECT_EQ(state.colours.screen_back, mono ? 0 : 1);
    EXPECT_EQ(state.colours.alert_back, mono ? 0 : 4);
    // /M changes the colours but not the recorded start mode: variant 1 still reports the colour
    // mode.
    EXPECT_EQ(state.start_mode, variant == 2 ? platform::kMonoMode : platform::kColourMode);
  }
}

TEST_F(InstallerCommandLineTest, ReservesBuffers) {
  // Sizes on both sides of 61440 are refused, 1024 bytes less as well as one byte more, and a
  // refusal does not spoil the later request. The output buffer gets the same size as the input
  // buffer.
  EXPECT_FALSE(reserve_buffers(61440 - 1024));
  EXPECT_FALSE(reserve_buffers(61440 + 1));
  ASSERT_TRUE(reserve_buffers(61440));
  EXPECT_EQ(state.input_buffer.size(), 61440u);
  EXPECT_EQ(state.output_buffer.size(), 61440u);
}

}  // namespace
}  // namespace tev::install::test
