// Answers in the HamDB callbook's form, for loggers that speak it:
//
//   JSON: {"hamdb":{"version":"1","callsign":{"call":..,"class":..,
//          "expires":"MM/DD/YYYY","status":"A","grid":"","lat":"","lon":"",
//          "fname":..,"mi":..,"name":..,"suffix":"","addr1":..,"addr2":..,
//          "state":..,"zip":..,"country":..},"messages":{"status":"OK"}}}
//   XML:  <hamdb version="1"><callsign><call>..</call>...</callsign>
//         <messages><status>OK</status></messages></hamdb>
//
// fname is the given name, mi the initial, name the surname, addr1 the
// street, addr2 the city; country the DXCC entity's name from the country
// file ("United States" or "Canada" without one). lat and lon (degrees,
// north and east positive, 6 places) and grid (the 6-character Maidenhead
// locator) are those of the ZIP code's centre, never the station's
// address; empty when the service holds no position for the ZIP code (and
// for a Canadian record). status is "A" when the licence is active (it
// expires today or later), "E" when its expiration date is past, empty
// when the record holds no expiration date. suffix is always empty. A call
// sign not found has every callsign field set to NOT_FOUND and the message
// status NOT_FOUND, but for country: the entity the country file gives the
// call, when it gives one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "clients/tevfmt/callbook_fields.h"
#include "tev/tev.h"

namespace tev::httpd {

// "A" for an active licence, "E" for an expired one, "" when unknown.
std::string hamdb_status(const std::optional<std::string>& status);

// The callsign fields in their order; record null for the NOT_FOUND form.
// info: what fmt::callbook_info found of the call.
std::vector<std::pair<const char*, std::string>> hamdb_fields(const tev_record* record,
                                                              const fmt::CallbookInfo& info = {});

std::string hamdb_json(const tev_record* record, const fmt::CallbookInfo& info = {});
std::string hamdb_xml(const tev_record* record, const fmt::CallbookInfo& info = {});

// Text with &, <, >, " and ' written as entities, characters XML 1.0
// cannot carry (controls other than tab, line feed, carriage return)
// dropped, and each byte that is no part of valid UTF-8 (or of a character
// XML cannot carry) replaced by U+FFFD.
std::string xml_escape(const std::string& text);

}  // namespace tev::httpd
