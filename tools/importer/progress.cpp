#include "tools/importer/progress.h"

#include <ostream>

namespace tev::importer {

void Progress::start(const std::string& name, std::uint64_t size) {
  name_ = name;
  size_ = size;
  shown_percent_ = -1;
  update(0, 0);
}

void Progress::update(long lines, std::uint64_t bytes) {
  if (!terminal_) return;
  int percent = size_ == 0 ? 100 : static_cast<int>(bytes * 100 / size_);
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  err_ << "\rmktevdb: reading " << name_ << ": " << lines << " lines, " << percent << "%"
       << std::flush;
}

void Progress::finish(long lines) {
  // On a terminal the line being updated is overwritten and cleared to its end.
  err_ << (terminal_ ? "\r" : "") << "mktevdb: read " << name_ << ": " << lines << " lines"
       << (terminal_ ? "\x1b[K" : "") << "\n"
       << std::flush;
}

}  // namespace tev::importer
