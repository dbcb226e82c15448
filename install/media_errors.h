// Media errors: the critical-error handler, which only counts, and the two
// error boxes through which every failed step is reported: the retry box
// (R tries again, F3 ends the run) and the fatal box (any key ends it). A
// box shows " MEDIA ERROR " when a critical error happened since a box last
// showed it.
#pragma once

namespace tev::install {

// The critical-error hook (platform/dos_file.h): adds one to
// state.media_error_count; the failing operation then fails to its caller.
void on_critical_error(int errno_value);

// Shows the retry box with the formatted message (at most 80 characters);
// returns when R or r is pressed.
void report_retry(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows the fatal box; any key ends the run.
[[noreturn]] void report_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tev::install
