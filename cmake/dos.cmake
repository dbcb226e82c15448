# Toolchain of the DOS build: real-mode .COM programs (tiny model, one 64 KB
# segment at offset 100h) made by GCC's -m16 code generation and ld's binary
# output, linked against our own freestanding runtime (dos/) only.
#
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake
#   cmake --build build-dos          # programs in build-dos/bin/
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TEV_DOS ON CACHE BOOL "Build the DOS programs" FORCE)

find_program(TEV_DOS_CXX NAMES g++ REQUIRED)
find_program(TEV_DOS_CC NAMES gcc REQUIRED)
find_program(TEV_DOS_LD NAMES ld REQUIRED)
set(CMAKE_CXX_COMPILER ${TEV_DOS_CXX})
set(CMAKE_C_COMPILER ${TEV_DOS_CC})

# Nothing from a host C library or libstdc++: the freestanding runtime's
# headers (dos/include) and GCC's own (stddef.h, stdint.h) only. No x87,
# MMX or SSE: the code runs on a plain 386.
set(_tev_dos_flags
  "-m16 -march=i386 -mtune=i386 -mno-mmx -mno-sse -msoft-float -Os"
  "-ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables"
  "-fno-stack-protector -fno-threadsafe-statics -fno-use-cxa-atexit -ffunction-sections -fdata-sections"
  "-fno-tree-loop-distribute-patterns -nostdinc -nostdinc++ -DTEV_DOS=1"
  # No alignment padding in code: the assembler pads with multi-byte NOPs
  # of 32-bit code, which real-mode decoding reads as other instructions.
  "-falign-functions=1 -falign-jumps=1 -falign-loops=1 -falign-labels=1"
  # Inline variables as weak symbols: with unique global symbols, ld's
  # section garbage collection resolved some references to a discarded copy.
  "-fno-gnu-unique")
string(JOIN " " _tev_dos_flags ${_tev_dos_flags})
set(CMAKE_CXX_FLAGS_INIT "${_tev_dos_flags}")
set(CMAKE_C_FLAGS_INIT "${_tev_dos_flags}")
# One set of flags whatever the build type: -Os, and debug information
# only in the ELF objects (the .COM files carry none).
foreach(_lang C CXX)
  foreach(_config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_${_lang}_FLAGS_${_config} "-g" CACHE STRING "" FORCE)
  endforeach()
endforeach()

# The compiler checks build a static library: there is no C library to link
# a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Programs: ld with the linker script a program names in its link flags
# (dos/com.ld for a .COM, dos/exe.ld for an .EXE; dos/CMakeLists.txt),
# archives in one group so their order does not matter.
set(CMAKE_CXX_LINK_EXECUTABLE
  "${TEV_DOS_LD} -m elf_i386 --gc-sections <LINK_FLAGS> -Map <TARGET>.map <OBJECTS> --start-group <LINK_LIBRARIES> --end-group -o <TARGET>")
set(CMAKE_EXECUTABLE_SUFFIX_CXX ".COM")
