// Record counts of an existing set; see set_counts.h.
#include "tools/writer/set_counts.h"

#include <filesystem>
#include <fstream>

namespace tev::writer {
namespace {

namespace fs = std::filesystem;

std::optional<std::uint32_t> header_count(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[144];
  // A file shorter than the whole header fails this read, so no byte of h is used unless all were
  // filled.
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
  if (h[132] != 1 && h[132] != 2) return std::nullopt;
  // Built byte by byte, so the result does not depend on the host's byte order: 40 42 0F 00 gives
  // 0x000F4240, which is 1000000.
  return static_cast<std::uint32_t>(h[128]) | static_cast<std::uint32_t>(h[129]) << 8 |
         static_cast<std::uint32_t>(h[130]) << 16 | static_cast<std::uint32_t>(h[131]) << 24;
}

}  // namespace

SetCounts read_set_counts(const std::string& dir) {
  SetCounts counts;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // The first count found stays; a file that gave none leaves the place open for another
    // spelling of the name.
    if (name == "TEVDB1.DAT" && !counts.main) counts.main = header_count(it->path());
    if (name == "TEVDBVE.DAT" && !counts.canada) counts.canada = header_count(it->path());
  }
  return counts;
}

}  // namespace tev::writer
