// Generator of synthetic licence database files in the published layouts,
// for measuring the importer: an FCC weekly amateur file (HD.dat with 51
// fields, EN.dat with 30, AM.dat with 18, HS.dat with 6, pipe-delimited,
// CRLF) holding the given number of active licences and, beside them,
// cancelled, expired and terminated ones (some under call signs that an
// active licence holds now), each with two history lines (its first issue
// and its grant) and, for a club, its trustee;
// and an ISED list (amateur_delim.txt, 18 columns, ';', CRLF, UTF-8). All
// names and addresses are made up from small word lists; the same seed gives
// the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tev::bench {

struct GenCounts {
  long active = 1000000;
  long inactive = 500000;
  long canadian = 90000;
  std::uint32_t seed = 1;
};

// An active licence of the weekly file: unique system identifier, call sign.
struct ActiveLicence {
  long usi;
  std::string call;
};

// Writes DIR/uls/{HD,EN,AM,HS}.dat and DIR/amateur_delim.txt; false with a
// message when a file cannot be written. The active licences written go to
// actives when it is given.
bool generate_licence_files(const std::string& dir, const GenCounts& counts,
                            std::string& error, std::vector<ActiveLicence>* actives = nullptr);

// Daily transaction files DIR/daily1 ... DIR/dailyN (days of them), each
// with `changed` licences: about 15 % new ones, 15 % cancellations and 70 %
// renewals or new addresses of active weekly licences (HD, EN and AM rows).
bool generate_daily_files(const std::string& dir, const std::vector<ActiveLicence>& actives,
                          int days, long changed, std::uint32_t seed, std::string& error);

}  // namespace tev::bench
