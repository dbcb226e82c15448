// A FileOps for tests that makes chosen reads come back short.
//
// A rule names a file by its base name (compared without regard to case) and
// says which reads of it are cut: every read whose offset range reaches at or
// beyond a byte offset, or the n-th read after the rule was armed. A cut read
// returns at most keep_bytes bytes (0 makes it an empty read), or -1 when
// fail is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace tev::platform {

struct FaultRule {
  std::string file_name;            // base name, e.g. "TEVDB2.DAT"
  std::int64_t from_offset = -1;    // cut reads that reach this byte; -1 = off
  long nth_read = -1;               // cut the n-th read (0 = next one); -1 = off
  long keep_bytes = 0;              // bytes a cut read still returns
  bool fail = false;                // return -1 instead of a short read
  bool fail_open = false;           // opening the file fails (any mode)
};

class FaultFileOps : public FileOps {
 public:
  // Installs itself as the FileOps in force; the destructor puts back the
  // real one.
  FaultFileOps();
  ~FaultFileOps() override;

  void add_rule(const FaultRule& rule);
  void clear_rules();
  long cut_reads() const { return cut_; }

  int open_read(const char* host_path) override;
  int open_read_write(const char* host_path) override;
  long pread(int fd, void* buf, std::size_t n, std::uint64_t offset) override;
  void close(int fd) override;

 private:
  int remember(int fd, const char* host_path);
  bool open_fails(const char* host_path) const;

  struct Rule {
    FaultRule rule;
    long reads_seen = 0;
  };
  std::vector<Rule> rules_;
  std::vector<std::string> names_;  // base name per open handle, upper case
  long cut_ = 0;
};

}  // namespace tev::platform
