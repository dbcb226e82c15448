// The PC screen shown on a terminal: raw keyboard mode, the alternate
// screen, ANSI colours and code page 437 characters as Unicode.
//
// terminal_start takes the terminal of standard input over; terminal_present
// brings it up to date with a Console, sending only the cells that changed;
// terminal_stop leaves the alternate screen and puts the terminal's own
// modes back. The same restoring runs at exit and when the process ends on
// SIGINT, SIGTERM, SIGHUP or SIGQUIT; Ctrl-Z does not suspend the program.
// In colour the 16 PC colours map to the ANSI ones; in monochrome a light
// background shows as reverse video and a bright foreground as bold.
#pragma once

#include <string>

#include "platform/console.h"

namespace tev::platform {

// Whether standard input is a terminal, and its size.
bool stdin_is_terminal();
bool terminal_size(int* columns, int* rows);

// Whether the terminal can show colour: not when NO_COLOR is set (and not
// empty), TERM is unset, empty or "dumb", or TERM names a terminal without
// colour.
bool terminal_has_colour();

// Takes the terminal over; false and a message when it cannot.
bool terminal_start(bool colour, std::string* error);
void terminal_present(const Console& con);
void terminal_stop();

// The descriptors in use while started (-1 otherwise): keys are read from
// the input, the screen and the bell go to the output.
int terminal_input_fd();
int terminal_output_fd();

// The escape sequences that draw `con` from scratch (also used by tests).
std::string render_full(const Console& con, bool colour);

}  // namespace tev::platform
