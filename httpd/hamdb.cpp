/*
 * Writes one record, or the lack of one, in the HamDB form. hamdb_fields settles names, order and
 * values once, and hamdb_json and hamdb_xml wrap that same list, so the two formats cannot differ
 * in content. Each format deals with bad bytes in its own way: the JSON library replaces them
 * while writing, and xml_escape handles them for XML.
 */
#include "httpd/hamdb.h"

#include <cstdio>

#include "clients/tevfmt/callbook_fields.h"

#include <nlohmann/json.hpp>

namespace tev::httpd {

namespace {

const char* const not_found = "NOT_FOUND";

// A date with any part zero counts as not held and gives an empty string. 16 August 2026 gives
// "08/16/2026".
std::string expires(const tev_date& d) {
  if (d.year == 0 || d.month == 0 || d.day == 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.month, d.day, d.year);
  return buf;
}

// U+FFFD, for a byte that is no part of a valid UTF-8 sequence.
const char* const replacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence of two to four bytes at text[i]
// that XML may carry (no overlong form, no surrogate, nothing above
// U+10FFFF, not U+FFFE or U+FFFF), or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  // Bytes are compared as unsigned, since char may be signed and 0xC3 would then be negative.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = at(i);
  // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so none
  // of them counts as a lead byte.
  std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || text.size() - i < len) return 0;
  // The lead byte gives its low bits and each later byte six more: C3 A9 gives 3, then 3 * 64 + 41
  // = 233, U+00E9.
  unsigned long cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  // Catches what the lead byte alone does not show: E0 80 80 is an overlong zero, and F4 90 80 80
  // comes to 0x110000.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return len;
}

std::string letter(char c) { return c == 0 ? std::string() : std::string(1, c); }

}  // namespace

std::string hamdb_status(const std::optional<std::string>& status) {
  if (!status) return "";
  return *status == "active" ? "A" : "E";
}

std::vector<std::pair<const char*, std::string>> hamdb_fields(const tev_record* r, const fmt::CallbookInfo& info) {
  // Must match the order of the emplace_back calls below. country has to stay last, because the
  // not-found form overwrites the back of the list.
  static const char* const names[] = {"call",  "class", "expires", "status", "grid",
                                      "lat",   "lon",   "fname",   "mi",     "name",
                                      "suffix", "addr1", "addr2",  "state",  "zip",
                                      "country"};
  std::vector<std::pair<const char*, std::string>> f;
  if (r == nullptr) {
    for (const char* n : names) f.emplace_back(n, not_found);
    // What the country file says of the call even so.
    if (info.country) f.back().second = info.country->entity->name;
    return f;
  }
  const auto& p = info.position;
  std::string grid = p ? callbook::maidenhead(*p) : "";
  // Tied to the grid, so that lat, lon and grid are filled or empty together. 40.7 is written
  // "40.700000".
  auto place = [&](double v) {
    if (grid.empty()) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return std::string(buf);
  };
  f.emplace_back("call", r->call_sign);
  f.emplace_back("class", letter(r->licence_class));
  f.emplace_back("expires", expires(r->expiration_date));
  f.emplace_back("status", hamdb_status(info.status));
  f.emplace_back("grid", grid);
  f.emplace_back("lat", p ? place(p->lat) : "");
  f.emplace_back("lon", p ? place(p->lon) : "");
  f.emplace_back("fname", r->given_name);
  f.emplace_back("mi", letter(r->initial));
  f.emplace_back("name", r->surname);
  f.emplace_back("suffix", "");
  f.emplace_back("addr1", r->street);
  f.emplace_back("addr2", r->city);
  f.emplace_back("state", r->state);
  f.emplace_back("zip", r->postal_code);
  f.emplace_back("country", info.country ? info.country->entity->name : r->canada ? "Canada" : "United States");
  return f;
}

std::string hamdb_json(const tev_record* record, const fmt::CallbookInfo& info) {
  // The ordered form keeps the fields as inserted; the library's plain json type would sort them
  // by name.
  nlohmann::ordered_json callsign = nlohmann::ordered_json::object();
  for (auto& [name, value] : hamdb_fields(record, info)) callsign[name] = value;
  nlohmann::ordered_json doc;
  doc["hamdb"]["version"] = "1";
  doc["hamdb"]["callsign"] = std::move(callsign);
  doc["hamdb"]["messages"]["status"] = record == nullptr ? not_found : "OK";
  // By default dump throws on text that is not valid UTF-8. With replace, a stray byte in a record
  // becomes U+FFFD and the answer still goes out.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string hamdb_xml(const tev_record* record, const fmt::CallbookInfo& info) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hamdb version=\"1\"><callsign>";
  for (auto& [name, value] : hamdb_fields(record, info)) {
    x += '<';
    // Element names are fixed literals, so only the values need escaping.
    x += name;
    x += '>';
    x += xml_escape(value);
    x += "</";
    x += name;
    x += '>';
  }
  x += "</callsign><messages><status>";
  x += record == nullptr ? not_found : "OK";
  x += "</status></messages></hamdb>\n";
  return x;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
          if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t len = utf8_length(text, i);
    if (len == 0) {
      // Moves on by one byte only, so that good text right after a bad byte is kept: E2 followed
      // by "A" gives U+FFFD and "A". An encoded surrogate of three bytes gives three replacements.
      out += replacement;
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace tev::httpd
