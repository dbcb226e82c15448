// What a callbook shows of a call beyond its licence record, as named
// fields after the record's (record_fields): the position of the ZIP code's
// centre (lat, lon: degrees, north and east positive, 6 places; never the
// station's address), its 6-character Maidenhead locator (grid), the
// licence's status by its expiration date, the DXCC entity of the call
// from the country file (country, dxcc, continent, cq_zone, itu_zone,
// utc_offset: hours east of UTC), and from the user's own locator the
// great-circle distance (distance_km, whole kilometres) and the short-path
// bearing (bearing, whole degrees from true north), and the call sign of a
// club licence's trustee (trustee). A value not known is none. Shared by the tev command and the HTTP server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clients/callbook/country_file.h"
#include "clients/callbook/locator.h"
#include "clients/tevfmt/fields.h"

namespace tev::fmt {

struct CallbookInfo {
  std::optional<callbook::Position> position;      // the ZIP code's centre
  std::optional<callbook::CountryAnswer> country;  // from the country file
  std::optional<callbook::Position> from;          // the user's own locator's centre
  std::optional<std::string> status;               // "active" or "expired"
  std::optional<std::string> trustee;              // a club licence's trustee
};

// The keys, in order.
const std::vector<std::string>& callbook_keys();
// record_keys() then callbook_keys(): the CSV header of `tev call`.
const std::vector<std::string>& record_callbook_keys();

// "active" when the licence expires on today or later, "expired" when its
// expiration date is past; none without an expiration date. A date known
// only to its year runs to the year's end.
std::optional<std::string> licence_status(const tev_date& expiration, const tev_date& today);
// Today's date (UTC).
tev_date today_utc();

// What is known of a call from the record (its position, its expiration
// date against today, its trustee) and the country table (nullptr: none); from is the
// user's locator, if given.
CallbookInfo callbook_info(const tev_record* record, const RecordExtras* extras, const std::string& call,
                           const callbook::CountryTable* countries, const std::optional<callbook::Position>& from,
                           const tev_date& today);

Fields callbook_fields(const CallbookInfo& info);
// The same fields handed to a sink.
void put_callbook_fields(const CallbookInfo& info, FieldSink& sink);
// A call the data set does not hold: the record's keys with none but the
// call sign, then the callbook's.
Fields absent_record_fields(const std::string& call, const CallbookInfo& info);

// Text lines for people ("  grid            FN31pr"), each ending in a line
// feed; a call not held gets its header line too.
std::string text_callbook(const CallbookInfo& info);
std::string text_absent(const std::string& call, const CallbookInfo& info);

// "UTC-5", "UTC+5:30", "UTC".
std::string utc_offset_text(double hours);

}  // namespace tev::fmt
