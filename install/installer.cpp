// Start-up and the order of steps of the installer.
#include "install/installer.h"

#include <cctype>

#include "install/destination.h"
#include "install/earlier.h"
#include "install/installer_state.h"
#include "install/manifest.h"
#include "install/media_errors.h"
#include "install/packed_data.h"
#include "install/screens.h"
#include "platform/program_flags.h"
#include "platform/dos_file.h"
#include "platform/dos_io.h"

namespace tev::install {

// Takes the installer from its arguments to its closing line. run_installer reserves the buffers,
// has default_source_dir and parse_command_line fill in the shared `state`, then calls the screen
// and file steps in a fixed order; they work on that same `state`. Until show_welcome, a run ends
// by returning an exit status after plain text on the streams. After it, the way out is finish,
// which does not come back.
std::string title_text() {
  return std::string("INSTALL for TEV - The Amateur Radio Call Sign Data Base\n") + kNoticeLine + "\n\n";
}

std::string usage_text() {
  return "Run INSTALL [/M] to install TEV on your hard disk\n"
         "\n/M options forces monochrome display\n";
}

// Stops at the first argument that decides the result, and flags set before it stay set: "/M /X"
// leaves state.monochrome true and returns illegal with "/X".
CommandLine parse_command_line(const std::vector<std::string>& args, std::string* illegal) {
  if (!args.empty()) {
    // Tested on the first argument alone; with none, the loop below looks at that same argument
    // again.
    switch (platform::program_flag(args.front().c_str())) {
      case platform::ProgramFlag::help:
        return CommandLine::usage;
      case platform::ProgramFlag::version:
        return CommandLine::version;
      case platform::ProgramFlag::none:
        break;
    }
  }
  for (const std::string& a : args) {
    // The size test keeps a[1] in range; a lone "/" gets letter 0 and ends as illegal.
    char letter = a.size() >= 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(a[1]))) : 0;
    if (a.empty() || a[0] != '/') {
      *illegal = a;
      return CommandLine::illegal;
    }
    if (letter == '?') return CommandLine::usage;
    if (letter == 'M' && a.size() == 2) {
      state.monochrome = true;
    } else if (letter == 'S') {
      state.ask_source = true;
    } else {
      *illegal = a;
      return CommandLine::illegal;
    }
  }
  return CommandLine::go;
}

// "c:\dist\install.exe" gives "C:\DIST", and "A:\INSTALL.EXE" gives "A:\".
std::string default_source_dir(const std::string& own_path) {
  std::string up = own_path;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t slash = up.find_last_of('\\');
  // slash + 1 is the length with the backslash, so 41 characters pass and 42 fall back to "A:\".
  if (slash == std::string::npos || slash + 1 >= kDirTextMax) return "A:\\";
  std::string dir = up.substr(0, slash + 1);
  // Three characters are a root such as "A:\"; without its backslash, "A:" would mean the drive's
  // current directory.
  if (dir.size() != 3) dir.pop_back();
  return dir;
}

// `state` must already have its console attached, since the start attribute is read from it before
// any screen is shown.
int run_installer(const StartUp& start) {
  auto err = [&](const std::string& s) {
    if (start.write_stderr != nullptr) start.write_stderr(s);
  };
  // 1. Buffers.
  if (!reserve_buffers(start.input_capacity) && !reserve_buffers(kOutputBytes)) {
    // Reached when both the wanted capacity and the smallest one reserve_buffers accepts have
    // failed.
    err(title_text());
    err("\nNot enough memory to run INSTALL\n");
    return 1;
  }
  state.write_stderr = start.write_stderr;
  // 2. Default source: where the installer itself lies.
  state.source_dir = default_source_dir(start.own_path);
  // 3.
  err("\n");
  // 4. The text mode in force at start.
  state.start_mode = start.colour_mode ? platform::kColourMode : platform::kMonoMode;
  // Taken before the screens change it; finish puts this attribute back.
  state.start_attribute = state.screen->attr;
  if (!start.colour_mode) state.monochrome = true;
  // 5. Command line.
  std::string illegal;
  switch (parse_command_line(start.args, &illegal)) {
    case CommandLine::usage:
      // Asked for: the program's output, not an error.
      if (state.host != nullptr) {
        state.host->write_stdout(title_text());
        state.host->write_stdout(usage_text());
      }
      return 0;
    case CommandLine::version:
      if (state.host != nullptr) state.host->write_stdout("INSTALL " TEV_VERSION_STRING "\n");
      return 0;
    case CommandLine::illegal:
      err(title_text());
      err("Illegal option: " + illegal + "\n");
      err(usage_text());
      return 1;
    case CommandLine::go:
      break;
  }
  // A terminal that cannot show the screens stops the run here.
  if (start.open_screen != nullptr) {
    // Called after the command line is settled, so usage, version and an illegal option end
    // without opening the screen.
    std::string problem = start.open_screen();
    if (!problem.empty()) {
      err(problem + "\n");
      return 1;
    }
  }
  // 6.
  if (state.monochrome) state.colours = kMonochromeColours;
  // 7 to 17.
  show_welcome();
  platform::set_critical_error_hook(on_critical_error);
  ask_directories();
  // A directory from default_source_dir lacks its final backslash unless it is a root; "C:\DIST"
  // becomes "C:\DIST\" here.
  if (!state.ask_source && (state.source_dir.empty() || state.source_dir.back() != '\\')) {
    state.source_dir += "\\";
  }
  // Installing into the source directory would replace the distribution's
  // own files while they are read: refused, and the TO prompt comes back.
  while (platform::same_directory(state.source_dir, state.dest_dir)) {
    report_retry("Cannot install to source %s", state.dest_dir.c_str());
    ask_destination();
  }
  read_manifest();
  // A waiting F3 is taken here, before prepare_destination changes the destination.
  check_stop_key();
  prepare_destination();
  check_stop_key();
  show_copying();
  copy_plain_files();
  unpack_entries();
  // Must follow both copying steps: until here a failing finish can bring the earlier files back,
  // afterwards they are deleted.
  commit_installation();
  show_completion();
  // Status 0 skips the rollback in finish.
  finish(0, "TEV Installation completed successfully");
}

}  // namespace tev::install
