// Failure injection for the read-write DOS file layer (dos_io.h, dos_dir.h).
//
// Tests arm rules; every operation of the layer asks io_fault_check before it
// touches the host. A rule names an operation and a file by its base name
// (compared without regard to case; empty matches every file), lets `skip`
// matching calls pass, then fails the next `times` of them (-1: all of them)
// with `error` as errno. A read or write rule with keep_bytes >= 0 does not
// fail but transfers at most that many bytes (a short read or write). A
// failure with a critical errno is reported to the critical-error hook, as a
// real one would be.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace tev::platform {

enum class IoOp {
  open,        // open an existing file (read or text mode)
  create,      // create or truncate
  read,
  write,
  seek,
  close,
  remove,      // delete a file
  attributes,  // read or change the read-only attribute
  make_dir,    // make or remove a directory
  rename,
  find,        // directory search
  free_space,
};

struct IoFault {
  IoOp op = IoOp::open;
  std::string file_name;  // base name; empty matches every file
  long skip = 0;          // matching calls let through first
  long times = 1;         // failures after that; -1 forever
  int error = EIO;        // errno of a failure
  long keep_bytes = -1;   // read/write: cut to this many bytes instead
};

void add_io_fault(const IoFault& fault);
void clear_io_faults();
// Operations a rule failed or cut since the last clear.
long io_faults_hit();

// Free space the layer reports instead of asking the host, for tests of the
// space check; units < 0 turns the override off.
void set_free_space_override(std::int64_t units, std::uint32_t unit_bytes);

struct IoFaultResult {
  bool fail = false;      // fail the call with errno = error
  int error = 0;
  long keep_bytes = -1;   // >= 0: transfer at most this many bytes
};

// Asked by the layer before operation op on the file `base_name`.
IoFaultResult io_fault_check(IoOp op, const std::string& base_name);

// The override set above: true and the values when one is in force.
bool free_space_override(std::int64_t* units, std::uint32_t* unit_bytes);

}  // namespace tev::platform
