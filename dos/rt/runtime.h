// The freestanding runtime of the DOS programs: start-up from the PSP
// (stack, zeroed data, the memory block cut down to the program, the
// command line split into arguments), the environment, and the end.
//
// Each program defines dos_main, called with argv[0] the program's name and
// the arguments of the PSP's command tail: separated by blanks or tabs, a
// part in double quotes kept together (the quotes dropped).
#pragma once

#include <cstdint>

int dos_main(int argc, char** argv);

namespace tev::dos {

// The program's name for argv[0]; each program defines it.
extern const char program_name[];

// The value of an environment variable of the PSP's environment block
// (name compared exactly), copied into a buffer of the runtime that the next
// call reuses; nullptr when it is not set.
const char* get_env(const char* name);

// Paragraphs the program's memory block was cut to at start-up: code, data
// and stack from the PSP on.
std::uint16_t program_paragraphs();

// The program's PSP: its own segment in a .COM, below the code in an .EXE.
std::uint16_t psp_segment();

// Whether the program has used its stack down to its lowest bytes (and so
// most likely past them, over its data). exit() checks it.
bool stack_overflowed();

}  // namespace tev::dos
