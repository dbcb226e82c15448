// The town scan that TOWNSCAN, `tev town` and tevhttpd's town listing share:
// the records of one data base whose city and state codes (or state code
// alone, for every town) are those asked for, found in record order.
//
// A listing that prints only a match's listing texts (TOWNSCAN's line) has
// them made by the service with the matches (list_town_lines, function
// 69); a service that does not answer that function is listed as below.
//
// The service finds them itself when it answers the scan functions
// (tev_submit_scan); an older service, which answers them as unknown, is
// walked record by record with getrecord and no texts (skip_mask 127), as
// TOWNSCAN always did. Both ways give the same records and fail at the same
// record.
#pragma once

#include <cstdint>
#include <vector>

#include "tev/tev.h"

namespace tev::clients {

struct TownCriteria {
  int db = TEV_DB_MAIN;
  bool any_town = false;       // every town of the state
  std::uint32_t city_code = 0;  // dictionary 3, unless any_town
  std::uint32_t state_code = 0;  // dictionary 4
};

// How the service is scanned: found out by the first call.
enum class ScanMode { unknown, service, per_record };

// What one step of the scan found.
struct ScanStep {
  std::vector<std::uint32_t> matches;  // ascending, all below next
  std::uint32_t next = 0;              // the records before it were looked at
  int status = TEV_OK;                 // otherwise: record next failed so
  int error_code = 0;                  // with TEV_SERVICE_ERROR
};

// Looks at the records first .. end - 1 on h (end at most the record
// count), keeping several calls in flight, and leaves nothing in flight
// when it returns. mode is kept by the caller from one step to the next.
void scan_step(tev_handle* h, const TownCriteria& c, std::uint32_t first, std::uint32_t end, ScanMode* mode,
               ScanStep* out);

// What a listing does with each match, in record order.
class TownSink {
 public:
  virtual ~TownSink() = default;
  // The listing reaches record n, a multiple of 256 (before the match at
  // n, if any, and before a failure at n); false stops it there.
  virtual bool enter(std::uint32_t n) = 0;
  // The full record of a match (every text made).
  virtual void match(std::uint32_t n, const tev_answer& full) = 0;
};

// Where a listing ended.
struct TownEnd {
  int status = TEV_OK;  // TEV_OK: every record looked at
  int error_code = 0;
  bool stopped = false;  // the sink's enter() said so
};

// Scans records 0 .. count - 1 and asks for the full record of each match:
// matches, entries and a failure reach the sink in record order, as one
// call at a time would bring them.
TownEnd list_town(tev_handle* h, const TownCriteria& c, std::uint32_t count, TownSink& sink);

// The listing texts of a match: record number, call sign, licence class,
// surname, given name, initial, street and postal code, each the field of
// the full record up to its zero, at most the field's width.
using TownLine = tev_listing_entry;

// The listing texts of a full record (tev_record.raw) numbered n, cut as
// the service cuts them.
void line_of_record(const std::uint8_t* raw, std::uint32_t n, TownLine* line);

// What a listing of texts does with each match, in record order.
class TownLineSink {
 public:
  virtual ~TownLineSink() = default;
  // As TownSink::enter.
  virtual bool enter(std::uint32_t n) = 0;
  virtual void line(const TownLine& line) = 0;
};

// As list_town, with the listing texts of each match: the service's
// scantexts calls over pieces of the range, several in flight, each piece
// asked again from where its reply ended; a service that answers them as
// unknown is listed by list_town. The same lines, entries and failure
// either way.
TownEnd list_town_lines(tev_handle* h, const TownCriteria& c, std::uint32_t count, TownLineSink& sink);

}  // namespace tev::clients
