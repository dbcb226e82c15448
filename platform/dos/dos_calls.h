// The DOS and BIOS services the DOS programs use, each one INT 21h, INT 16h
// call or one far memory access, and nothing else. A program is a .COM in
// the tiny model: CS, DS, ES and SS all hold its own segment, and every
// near pointer is an offset in it; memory of other programs (their request
// and reply blocks, memory control blocks, the environment) is reached only
// through the far accessors here, which are the only code that loads a
// segment register.
#pragma once

#include <cstdint>

namespace tev::dos {

struct FarPtr {
  std::uint16_t off;
  std::uint16_t seg;
};

// Our own segment (CS = DS = ES = SS).
std::uint16_t own_segment();

// Copies n bytes between far memory and our segment.
void far_read(FarPtr from, void* to, std::uint16_t n);
void far_write(FarPtr to, const void* from, std::uint16_t n);
std::uint16_t far_peek16(FarPtr at);
void far_poke16(FarPtr at, std::uint16_t value);

// INT 21h file functions. Handles are DOS handles, -1 on failure.
int open_file(const char* path, int mode);  // 3Dh; mode 0 read, 1 write, 2 both
int create_file(const char* path);          // 3Ch, normal attribute
int close_file(int handle);                 // 3Eh; 0 or -1
long read_file(int handle, void* buf, std::uint16_t n);         // 3Fh; bytes or -1
long write_file(int handle, const void* buf, std::uint16_t n);  // 40h; bytes or -1
bool seek_file(int handle, std::uint32_t offset);               // 42h from the start

// 46h: makes handle copy refer to what handle source does; false on failure.
bool force_duplicate(int source, int copy);

// INT 21h process and memory functions.
[[noreturn]] void terminate(int code);                   // 4Ch
std::uint16_t current_psp();                             // 51h
void set_current_psp(std::uint16_t psp);                 // 50h
FarPtr get_vector(int number);                           // 35h
void set_vector(int number, FarPtr handler);             // 25h
bool resize_block(std::uint16_t seg, std::uint16_t paragraphs);  // 4Ah
// 48h: allocates a block of paragraphs; 0 when it fails, *largest (when
// given) then holds the largest block DOS could give.
std::uint16_t allocate_block(std::uint16_t paragraphs, std::uint16_t* largest);
bool free_block(std::uint16_t seg);                      // 49h
// 4B00h: runs the program (a full file name) with the command tail (at
// most 126 characters) and the caller's environment; its exit code (4Dh),
// or -1 when it could not be started.
int run_program(const char* path, const char* tail);

// The memory control block of a block starting at seg is the paragraph
// below it: owner PSP at offset 1, size in paragraphs at offset 3.
inline FarPtr mcb_owner(std::uint16_t seg) { return {1, static_cast<std::uint16_t>(seg - 1)}; }
inline FarPtr mcb_size(std::uint16_t seg) { return {3, static_cast<std::uint16_t>(seg - 1)}; }
// The PSP's environment word.
inline FarPtr psp_environment(std::uint16_t psp) { return {0x2C, psp}; }

// BIOS keyboard (INT 16h): whether a key is waiting (function 1), and the
// next key (function 0) as its ASCII code, or 256 + scan code for an
// extended key.
bool key_waiting();
int read_key();
// Puts a key (ASCII code, scan code 0) into the BIOS keyboard buffer as if
// typed (function 5); false when the buffer is full.
bool store_key(int ascii);

}  // namespace tev::dos
