// Whole-file input and all-or-nothing output for `tev adif`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tev::cmd {

// The whole file ("-": the stream in). False with a message naming the file.
bool read_whole(const std::string& path, std::FILE* in, std::string& bytes, std::string& message);

// Writes bytes to a temporary file beside path, flushes it to disk and
// renames it over path: path then holds either its old content or all of
// the new. A new file gets the mode 0666 less the umask, an existing one
// keeps its mode. False with a message; the temporary file is removed.
bool replace_file(const std::string& path, std::string_view bytes, std::string& message);

}  // namespace tev::cmd
