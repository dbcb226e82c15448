// The installer's start-up and the order of its steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tev::install {

// The title (with the notice line) and the usage, as printed on the
// standard error stream after an illegal option, and on standard output
// when asked for.
std::string title_text();
std::string usage_text();

enum class CommandLine { go, usage, version, illegal };

// Takes the arguments after the program name one by one: sets
// state.monochrome and state.ask_source; on an illegal option fills
// `illegal` with the whole argument. /? asks for the usage anywhere; a
// first argument --help or -h does too, --version for the version.
CommandLine parse_command_line(const std::vector<std::string>& args, std::string* illegal);

// The default source directory for the installer's own DOS path: the
// directory part, without its final backslash unless it is a root, when
// shorter than 42 characters with its backslash; otherwise "A:\".
std::string default_source_dir(const std::string& own_path);

// What run_installer needs to begin: the arguments, the program's own DOS
// path, the text mode in force, where standard error goes, and a check of
// the screen (the terminal taken over), which may stop the run before the first screen (empty
// message: go on).
struct StartUp {
  std::vector<std::string> args;
  std::string own_path;
  bool colour_mode = true;
  std::uint32_t input_capacity = 65536;
  void (*write_stderr)(const std::string& text) = nullptr;
  std::string (*open_screen)() = nullptr;
};

// Runs the whole installation; returns the exit status of a run that ends
// before the welcome screen. From the welcome screen on every end goes
// through finish (state.host->end).
int run_installer(const StartUp& start);

}  // namespace tev::install
