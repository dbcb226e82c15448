// Scratch directories and whole-file access for tests.
#pragma once

#include <string>
#include <vector>

namespace tev::test {

// A fresh directory under TMPDIR (else /tmp), removed with everything in it
// (links are removed, not followed) when the object goes.
struct TempDir {
  explicit TempDir(const std::string& prefix = "tev-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Replaces the file with the bytes.
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);
// Removes a directory tree (links are removed, not followed).
void remove_tree(const std::string& path);

}  // namespace tev::test
