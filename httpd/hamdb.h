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
// street, addr2 the city; country "United States" or "Canada". grid, lat,
// lon and suffix are always empty (TEV holds no such data). A call sign not
// found has every callsign field set to NOT_FOUND and the message status
// NOT_FOUND.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tev/tev.h"

namespace tev::httpd {

// The callsign fields in their order; record null for the NOT_FOUND form.
std::vector<std::pair<const char*, std::string>> hamdb_fields(const tev_record* record);

std::string hamdb_json(const tev_record* record);
std::string hamdb_xml(const tev_record* record);

// Text with &, <, >, " and ' written as entities, characters XML 1.0
// cannot carry (controls other than tab, line feed, carriage return)
// dropped, and each byte that is no part of valid UTF-8 (or of a character
// XML cannot carry) replaced by U+FFFD.
std::string xml_escape(const std::string& text);

}  // namespace tev::httpd
