// Generator of synthetic licence database files in the published layouts,
// for measuring the importer: an FCC weekly amateur file (HD.dat with 51
// fields, EN.dat with 30, AM.dat with 18, pipe-delimited, CRLF) holding the
// given number of active licences and, beside them, cancelled, expired and
// terminated ones (some under call signs that an active licence holds now);
// and an ISED list (amateur_delim.txt, 18 columns, ';', CRLF, UTF-8). All
// names and addresses are made up from small word lists; the same seed gives
// the same files.
#pragma once

#include <cstdint>
#include <string>

namespace tev::bench {

struct GenCounts {
  long active = 1000000;
  long inactive = 500000;
  long canadian = 90000;
  std::uint32_t seed = 1;
};

// Writes DIR/uls/{HD,EN,AM}.dat and DIR/amateur_delim.txt; false with a
// message when a file cannot be written.
bool generate_licence_files(const std::string& dir, const GenCounts& counts,
                            std::string& error);

}  // namespace tev::bench
