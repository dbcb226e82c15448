// Input and all-or-nothing output for `tev adif`.
//
// The output replaces a file through a temporary one beside the file's
// final target (symbolic links followed, the links left as they are):
// ".NAME.tev-XXXXXX" in the target's directory, locked (flock) by its
// writer for as long as it is written, flushed to disk and renamed over the
// target. A temporary of that form left by a writer that was killed (its
// lock gone, unchanged for stale_after_seconds) is removed by the next
// replacement of the same file.
#pragma once

#include <string>
#include <string_view>

namespace tev::cmd {

constexpr int stale_after_seconds = 10;

// Reads the file descriptor fd (or whatever it is) up to n bytes: the count,
// 0 at the end, -1 with errno. Retries an interrupted read.
long long read_some(int fd, char* buf, std::size_t n);

// The path that path ends at when its symbolic links are followed (it need
// not exist: a link may point to a file still to be made). False with a
// message for a loop of links.
bool final_target(const std::string& path, std::string& target, std::string& message);

// Removes the stale temporaries of base (a file name) in dir; the count.
int remove_stale_temporaries(const std::string& dir, const std::string& base);

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();  // removes the temporary file when not committed

  // Makes the temporary file for path. A new file gets the mode 0666 less
  // the umask, an existing one keeps its mode. False with a message.
  bool open(const std::string& path, std::string& message);
  bool write(std::string_view bytes, std::string& message);
  // Flushes the temporary file to disk and renames it over the target:
  // the target then holds either its old content or all of the new.
  bool commit(std::string& message);

  const std::string& temporary() const { return temp_; }

 private:
  void discard();
  std::string target_, temp_;
  int fd_ = -1;
  unsigned mode_ = 0;
};

// Writes bytes to path as a Replacement does.
bool replace_file(const std::string& path, std::string_view bytes, std::string& message);

}  // namespace tev::cmd
