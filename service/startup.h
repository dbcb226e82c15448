// Start-up of TEVAPI: options, the TEVAPI variable, the install check,
// removal (/r) or loading of the data file set and the user data base, then
// residency. Every failure is a fixed message and an exit code.
#pragma once

#include <cstdio>

namespace tev {

// The service's multiplex number (153 unless the TEVAPI variable says
// otherwise, 64 to 255).
extern int multiplex_id;

enum class OptionsResult { ok, no_argument, invalid_option };

// Step 1 and 2: reads the options from the second argument on into the
// engine's settings (auto_select, opt_*). argv[0] is the program name.
OptionsResult parse_startup_options(int argc, const char* const* argv);

// Steps 1 to 3: the options (the usage text or "ERROR: Invalid option" when
// they fail), then the text of the TEVAPI variable (nullptr when it is not
// set) into multiplex_id, refused outside 64 to 255. -1 when start-up goes
// on, else the exit code, after the message.
int check_startup_arguments(int argc, const char* const* argv, const char* multiplex_text);

// The usage text, on standard error unless asked for.
void write_startup_usage(std::FILE* to = stderr);

// A first argument that asks for the usage (--help, -h, -H, /?) or the
// version (--version): the answer on standard output and exit code 0.
// Otherwise -1: start-up goes on. No data directory is spelled so.
int answer_help_or_version(int argc, const char* const* argv);

// Loads the data file set of dir and, unless /e, its user data base; prints
// the out-of-date warning of the option files on standard error. nullptr,
// or the error text to print.
const char* load_service_data(const char* dir);

// The same without printing: the names of out-of-date option files (from
// the warning) in *stale, nullptr when there are none.
const char* load_service_set(const char* dir, const char** stale);

// True for the first argument "/r" or "/R" (the removal; "-r" is not).
bool is_remove_argument(const char* arg);

// The whole start-up; returns the exit code (in the background process once
// the resident service has ended).
int tevapi_start(int argc, const char* const* argv);

}  // namespace tev
