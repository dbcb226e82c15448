// The read-write DOS file services the installer uses: create, open, read,
// write, seek, close, delete, the read-only attribute, make directory, free
// space, disk reset, text-mode line reading and the program's own path.
//
// Every path is a DOS path text (dos_path.h), resolved afresh on each call,
// so a floppy changed between two calls (the source directory's contents
// replaced, or a link pointing elsewhere) is seen at once. Handles are small
// non-negative numbers; -1 means closed or failed. A failure with a critical
// errno, or any use of a drive that is not ready, is reported to the
// critical-error hook (dos_file.h) before the call fails. Each operation
// asks the fault table (io_fault.h) first, so tests can fail any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tev::platform {

enum class OpenMode {
  read,       // existing file, binary, read only
  read_text,  // existing file, text mode: CR LF ends a line, Ctrl-Z ends the text
};

// Opens an existing file; -1 on failure.
int file_open(const std::string& dos_path, OpenMode mode);

// Creates a file empty with normal attributes (an existing one is truncated),
// open for reading and writing, with the permission bits `mode` (exactly
// those, whatever the umask); -1 on failure. A link in its place is not
// followed.
int file_create(const std::string& dos_path, unsigned mode = 0644);

// The permission bits (0777 part) of an open file, or -1.
int file_permissions(int handle);

// Reads up to n bytes; the count read (fewer only at the end of the file) or
// -1 on error.
long file_read(int handle, void* buf, std::size_t n);

// Writes n bytes; the count written, fewer when the disk filled, or -1 when
// nothing could be written.
long file_write(int handle, const void* buf, std::size_t n);

// Sets the position (whence as for lseek); the new position or -1.
std::int64_t file_seek(int handle, std::int64_t offset, int whence);
// The current position, or -1.
std::int64_t file_tell(int handle);

// Closes a handle; 0, or -1 when the close failed (the handle is gone all the
// same). -1 as a handle is ignored and gives 0.
int file_close(int handle);

// Reads one line in text mode into `line`, at most max_chars characters
// counting its line feed (CR LF becomes LF). A longer line comes back in
// pieces. False when no character is left (end of file, Ctrl-Z or an error).
bool file_read_line(int handle, std::string* line, std::size_t max_chars);

// Deletes a file; 0 or -1.
int file_delete(const std::string& dos_path);

// The read-only attribute is the owner's write permission bit. 1 read-only,
// 0 not, -1 on failure.
int file_read_only(const std::string& dos_path);
// Sets or clears it; 0 or -1. A link is left as it is (DOS has none).
int file_set_read_only(const std::string& dos_path, bool read_only);

// Renames a file or directory within one drive (a file of the new name is
// replaced); 0 or -1.
int file_rename(const std::string& from_dos_path, const std::string& to_dos_path);

// A name of the installer's own in a destination directory, hidden from
// directory searches: on Linux a leading dot hides it (".TEVKEEP" for
// "TEVKEEP"); DOS names cannot begin with a dot, so on DOS the name stays
// as it is, and the installer tells its names apart itself.
std::string hidden_name(const char* name);

// Makes one directory; 0 or -1.
int dir_make(const std::string& dos_path);
// Removes an empty directory; 0 or -1.
int dir_remove(const std::string& dos_path);

// True when both texts name one existing directory (the same device and
// inode, whatever the spelling, links followed), also once the missing
// levels of a text are made ("C:\NEW\..\DISK1" names DISK1).
bool same_directory(const std::string& dos_path_a, const std::string& dos_path_b);

struct FreeSpace {
  std::uint64_t free_units = 0;        // allocation units free to the user
  std::uint32_t sectors_per_unit = 0;  // 1 on the host
  std::uint32_t bytes_per_sector = 0;  // the file system's fragment size
};

// Free space of the file system that holds dos_path: statvfs of its deepest
// existing directory. False on failure.
bool disk_free_space(const std::string& dos_path, FreeSpace* out);

// Makes the system forget buffered floppy data; nothing to do on the host.
void disk_reset();

// The running program's own path in DOS form ("Z:\USR\BIN\INSTALL"), or an
// empty text when the host does not say.
std::string program_dos_path();

}  // namespace tev::platform
