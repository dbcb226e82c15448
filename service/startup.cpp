// Start-up of TEVAPI, in the order the command line is answered: options,
// usage, the TEVAPI variable, the install check, /r, "already installed",
// loading, the user data base, residency.
#include "service/startup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/call_gate.h"
#include "platform/residency.h"
#include "service/engine.h"
#include "service/resident.h"

namespace tev {

int multiplex_id = 153;

namespace {

void write_usage(std::FILE* to = stderr) {
  std::fputs("usage: TEVAPI path [/noauto] [/o] [/e]   (install)\n", to);
  std::fputs("   or: TEVAPI /r                         (remove)\n", to);
}

// Asking for help: no data directory begins with "-" or is "/?".
bool asks_for_help(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
         std::strcmp(arg, "-H") == 0 || std::strcmp(arg, "/?") == 0;
}

std::string upper(const char* s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Loads the data file set and the user data base of dir; the error text, or
// nullptr. Prints the out-of-date warning when print_warning is set.
const char* load_all(const char* dir, bool print_warning) {
  const char* r = load_data_files(dir);
  if (r != nullptr && r[0] == 1) {
    if (print_warning) {
      std::fputs("\nWARNING: One or more option files are out of date.\n", stderr);
      std::fprintf(stderr, "         They are: %s\n", r + 1);
    }
    r = nullptr;
  }
  if (r == nullptr && opt_userdb != 0) r = userdb_load(dir);
  return r;
}

}  // namespace

OptionsResult parse_startup_options(int argc, const char* const* argv) {
  for (int i = 2; i < argc; ++i) {
    std::string a = upper(argv[i]);
    if (a.empty() || (a[0] != '/' && a[0] != '-')) continue;
    if (a.compare(1, std::string::npos, "NOAUTO") == 0) {
      auto_select = 0;
    } else if (a.size() >= 2 && a[1] == 'O') {
      opt_birth = opt_first_lic = opt_pairs = opt_expire = opt_zip = 0;
      for (std::size_t k = 2; k < a.size(); ++k) {
        switch (a[k]) {
          case 'B': opt_birth = 1; break;
          case 'I': opt_first_lic = 1; break;
          case 'P': opt_pairs = 1; break;
          case 'X': opt_expire = 1; break;
          case 'Z': opt_zip = 1; break;
          default: break;
        }
      }
    } else if (a.size() >= 2 && a[1] == 'E') {
      opt_userdb = 0;
    } else {
      return OptionsResult::invalid_option;
    }
  }
  if (argc < 2) return OptionsResult::no_argument;
  return OptionsResult::ok;
}

int tevapi_start(int argc, const char* const* argv) {
  platform::note_inherited_descriptors();
  platform::ensure_standard_streams();
  if (argc >= 2 && asks_for_help(argv[1])) {
    write_usage(stdout);
    return 0;
  }
  switch (parse_startup_options(argc, argv)) {
    case OptionsResult::invalid_option:
      std::fputs("ERROR: Invalid option\n", stderr);
      write_usage();
      return 1;
    case OptionsResult::no_argument:
      write_usage();
      return 1;
    case OptionsResult::ok:
      break;
  }

  if (const char* text = platform::multiplex_variable()) {
    multiplex_id = platform::multiplex_text_value(text);
    if (multiplex_id < 64 || multiplex_id > 255) {
      std::fputs("Illegal value in TEVAPI environment variable\n", stdout);
      std::fputs("Must be between 64 and 255\n", stdout);
      return 1;
    }
  }

  platform::RuntimeDir rt = platform::runtime_dir(true);
  if (!rt.ok) {
    std::fprintf(stderr, "%s\n", rt.message.c_str());
    return 1;
  }
  std::string gate_message;
  std::unique_ptr<platform::GateClient> gate = platform::connect_gate(multiplex_id, &gate_message);
  bool installed = gate != nullptr && gate->install_check();

  if (upper(argv[1]) == "/R") {
    if (!installed) {
      // No answer, but a copy may hold the address and be stuck in a call
      // or stopped: that is not "not installed".
      pid_t holder = platform::address_holder(rt.path, multiplex_id);
      if (holder >= 0) {
        if (holder > 0)
          std::fprintf(stderr, "TEVAPI not responding (process %ld)\n", static_cast<long>(holder));
        else
          std::fputs("TEVAPI not responding (process unknown)\n", stderr);
        return 1;
      }
      std::fputs("TEVAPI not installed\n", stdout);
      return 0;
    }
    std::uint8_t request[4] = {20, 0, 0, 0};
    std::uint8_t reply[4] = {0, 0, 0, 0};
    gate->send_call(1, request, sizeof request, reply, sizeof reply);
    if (!gate->receive_reply(reply, sizeof reply)) reply[0] = platform::gate_lost_status;
    if (reply[0] != 0) {
      std::fputs("Cannot remove TEVAPI, not last loaded\n", stderr);
      return 1;
    }
    // The removed copy closes the connection once its address is free, so a
    // new TEVAPI started next installs without a race.
    gate->wait_closed(5000);
    std::fputs("TEVAPI removed\n", stdout);
    return 0;
  }
  if (installed) {
    std::fputs("TEVAPI already installed\n", stdout);
    return 0;
  }
  gate.reset();

  const std::string dir = argv[1];
  if (const char* error = load_all(dir.c_str(), true)) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  // Every path the engine keeps was resolved to an absolute host path while
  // loading, so the resident process can leave the current directory.
  std::string message;
  switch (go_resident(rt.path, multiplex_id, &message)) {
    case Resident::ended:
      return 0;
    case Resident::already_installed:
      close_data_files();
      std::fputs("TEVAPI already installed\n", stdout);
      return 0;
    case Resident::failed:
      close_data_files();
      std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
  }
  return 1;
}

}  // namespace tev
