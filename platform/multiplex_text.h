// The text of the TEVAPI environment variable as a multiplex number, for the
// service and the clients alike: leading blanks and one sign skipped,
// decimal digits up to the first other character (none counts as 0), the
// low 16 bits taken as a signed integer. Each side checks its own range.
#pragma once

namespace tev::platform {

int multiplex_text_value(const char* text);

// The clients' rule: the number of a TEVAPI text (nullptr: the variable is
// not set) when it reads as 1 to 254, else the default 153.
constexpr int default_multiplex_number = 153;
int client_multiplex_number(const char* text);

}  // namespace tev::platform
