// The parts of TEVAPI's start-up that every build of the service shares:
// the options from the second argument on and the TEVAPI variable, read
// into the engine's settings (plain character work, nothing allocated), the
// usage text, and the loading of the data file set and the user data base
// with the warning it prints.
#include <cstddef>
#include <cstdio>

#include <cstring>

#include "platform/multiplex_text.h"
#include "platform/program_flags.h"
#include "service/engine.h"
#include "service/positions.h"
#include "service/trustees.h"
#include "service/startup.h"

namespace tev {

int multiplex_id = 153;

namespace {

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// True when text, compared without regard to case, is exactly word (given
// in capitals).
bool equals_upper(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (upper_char(*text) != *word) return false;
  }
  return *text == '\0';
}

}  // namespace

OptionsResult parse_startup_options(int argc, const char* const* argv) {
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '/' && a[0] != '-') continue;
    const char second = upper_char(a[1]);
    if (equals_upper(a + 1, "NOAUTO")) {
      auto_select = 0;
    } else if (second == 'O') {
      opt_birth = opt_first_lic = opt_pairs = opt_expire = opt_zip = 0;
      for (std::size_t k = 2; a[k] != '\0'; ++k) {
        switch (upper_char(a[k])) {
          case 'B': opt_birth = 1; break;
          case 'I': opt_first_lic = 1; break;
          case 'P': opt_pairs = 1; break;
          case 'X': opt_expire = 1; break;
          case 'Z': opt_zip = 1; break;
          default: break;
        }
      }
    } else if (second == 'E') {
      opt_userdb = 0;
    } else {
      return OptionsResult::invalid_option;
    }
  }
  if (argc < 2) return OptionsResult::no_argument;
  return OptionsResult::ok;
}

int check_startup_arguments(int argc, const char* const* argv, const char* multiplex_text) {
  switch (parse_startup_options(argc, argv)) {
    case OptionsResult::invalid_option:
      std::fputs("ERROR: Invalid option\n", stderr);
      write_startup_usage();
      return 1;
    case OptionsResult::no_argument:
      write_startup_usage();
      return 1;
    case OptionsResult::ok:
      break;
  }
  if (multiplex_text != nullptr) {
    multiplex_id = platform::multiplex_text_value(multiplex_text);
    if (multiplex_id < 64 || multiplex_id > 255) {
      std::fputs("Illegal value in TEVAPI environment variable\n", stdout);
      std::fputs("Must be between 64 and 255\n", stdout);
      return 1;
    }
  }
  return -1;
}

int answer_help_or_version(int argc, const char* const* argv) {
  const platform::ProgramFlag flag = platform::program_flag(argc, argv);
  if (flag == platform::ProgramFlag::help || (argc >= 2 && std::strcmp(argv[1], "-H") == 0)) {
    // The usage asked for is the program's output, not an error.
    write_startup_usage(stdout);
    return 0;
  }
  if (flag == platform::ProgramFlag::version) {
    std::fputs("TEVAPI " TEV_VERSION_STRING "\n", stdout);
    return 0;
  }
  return -1;
}

void write_startup_usage(std::FILE* to) {
  std::fputs("usage: TEVAPI path [/noauto] [/o] [/e]   (install)\n", to);
  std::fputs("   or: TEVAPI /r                         (remove)\n", to);
}

const char* load_service_set(const char* dir, const char** stale) {
  *stale = nullptr;
  const char* r = load_data_files(dir);
  if (r != nullptr && r[0] == 1) {
    *stale = r + 1;
    r = nullptr;
  }
#ifndef TEV_DOS
  if (r == nullptr && positions_warning()[0] != '\0')
    std::fprintf(stderr, "\nWARNING: %s; ZIP positions are left out.\n", positions_warning());
  if (r == nullptr && trustees_warning()[0] != '\0')
    std::fprintf(stderr, "\nWARNING: %s; trustees are left out.\n", trustees_warning());
#endif
  if (r == nullptr && opt_userdb != 0) r = userdb_load(dir);
  return r;
}

const char* load_service_data(const char* dir) {
  const char* stale = nullptr;
  const char* r = load_service_set(dir, &stale);
  if (stale != nullptr) {
    std::fputs("\nWARNING: One or more option files are out of date.\n", stderr);
    std::fprintf(stderr, "         They are: %s\n", stale);
  }
  return r;
}

bool is_remove_argument(const char* arg) { return arg[0] == '/' && upper_char(arg[1]) == 'R' && arg[2] == '\0'; }

}  // namespace tev
