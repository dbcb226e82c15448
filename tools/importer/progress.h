// Progress of an import on standard error. On a terminal one line is kept
// up to date while a file is read ("reading EN.dat: 120000 lines, 40%") and
// left as "read EN.dat: 300000 lines" once the file is done; off a terminal
// only that last line is written, one per file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tev::importer {

class Progress {
 public:
  // Lines between two looks at the position (cheap enough per line).
  static constexpr long kEvery = 4096;

  Progress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  void start(const std::string& name, std::uint64_t size);
  // Lines and bytes read so far; shown on a terminal when the percent moves.
  void update(long lines, std::uint64_t bytes);
  void finish(long lines);

 private:
  std::ostream& err_;
  bool terminal_;
  std::string name_;
  std::uint64_t size_ = 0;
  int shown_percent_ = -1;
};

}  // namespace tev::importer
