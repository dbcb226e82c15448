/*
 * Reads a semicolon-separated list of Canadian licences into writer records, at most one per call
 * sign. The header line is matched first and fixes the column positions and the field count; each
 * later row is then checked, cleaned and either appended to records or skipped with a reason. A
 * bad row does not end the import, but a file that cannot be opened, a missing required column or
 * a read failure does. Rows appended before a read failure stay in records, so the vector is
 * complete only when the result is true.
 */
#include "tools/importer/ised_import.h"

#include <filesystem>
#include <unordered_set>

#include "tools/importer/line_reader.h"
#include "tools/importer/mapping.h"

namespace tev::importer {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Zero-based field positions found in the header; -1 means the column is absent, and col() below
// then gives an empty text.
struct Columns {
  int callsign = -1, first_name = -1, surname = -1, address_line = -1, city = -1,
      prov_cd = -1, postal_code = -1, club_name = -1, club_name_2 = -1,
      club_address = -1, club_city = -1, club_prov_cd = -1, club_postal_code = -1;
};

}  // namespace

bool import_ised(const std::string& path, std::vector<writer::Record>& records,
                 Summary& summary, Progress* progress, std::string& error) {
  SourceSummary& src = summary.ised;
  src.used = true;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "--ised " + path + ": no such file";
    return false;
  }
  LineReader in(path);
  if (!in.ok()) {
    error = "cannot open " + path;
    return false;
  }
  const std::string name = fs::path(path).filename().string();
  if (progress) {
    // A size that cannot be had is passed on as 0 and does not stop the import.
    std::uintmax_t size = fs::file_size(path, ec);
    progress->start(name, ec ? 0 : size);
  }
  std::string_view line;
  std::vector<std::string_view> f;
  // An empty file and a read failure both give no line here; failed() tells them apart for the
  // message.
  if (!in.next(line)) {
    error = path + ": " + (in.failed() ? in.failure() : "empty, no header line");
    return false;
  }
  // A UTF-8 byte order mark would stick to the first column name and keep it from matching.
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  split_fields(line, ';', f);
  // Kept because f is filled anew for each row. Rows of another width are skipped, which keeps the
  // positions in c valid as indexes into f.
  const std::size_t width = f.size();
  Columns c;
  // Ties a header name to the Columns member it fills. Only the club columns may be missing.
  struct Want {
    const char* name;
    int* index;
    bool required;
  };
  const Want wants[] = {
      {"callsign", &c.callsign, true},       {"first_name", &c.first_name, true},
      {"surname", &c.surname, true},         {"address_line", &c.address_line, true},
      {"city", &c.city, true},               {"prov_cd", &c.prov_cd, true},
      {"postal_code", &c.postal_code, true}, {"club_name", &c.club_name, false},
      {"club_name_2", &c.club_name_2, false}, {"club_address", &c.club_address, false},
      {"club_city", &c.club_city, false},    {"club_prov_cd", &c.club_prov_cd, false},
      {"club_postal_code", &c.club_postal_code, false}};
  for (std::size_t i = 0; i < f.size(); ++i) {
    std::string h = lower(trim(f[i]));
    // Columns may stand in any order and unknown ones are passed over; when a name appears twice,
    // the first position stays.
    for (const Want& w : wants)
      if (h == w.name && *w.index < 0) *w.index = static_cast<int>(i);
  }
  for (const Want& w : wants) {
    if (w.required && *w.index < 0) {
      error = path + ": the header line has no column " + w.name +
              " (expected callsign;first_name;surname;address_line;city;prov_cd;postal_code;...)";
      return false;
    }
  }

  std::unordered_set<std::string> seen;
  while (in.next(line)) {
    if (progress && in.line_number() % Progress::kEvery == 0)
      progress->update(in.line_number(), in.offset());
    // Blank lines are left out before the count, so each row counted as read ends either in skip()
    // or in taken.
    if (trim(line).empty()) continue;
    ++src.read;
    std::string where = name + ":" + std::to_string(in.line_number());
    split_fields(line, ';', f);
    if (f.size() != width) {
      summary.skip(src, "row with a wrong number of fields", where,
                   std::to_string(f.size()) + " fields, the header names " +
                       std::to_string(width));
      continue;
    }
    auto col = [&](int i) { return i < 0 ? std::string_view() : trim(f[static_cast<std::size_t>(i)]); };
    auto call = call_sign_form(col(c.callsign));
    if (!call) {
      summary.skip(src, "call sign the six-character form cannot hold", where,
                   "'" + std::string(col(c.callsign)) + "'");
      continue;
    }
    if ((*call)[0] != 'V') {
      summary.skip(src, "call sign does not begin with V", where, *call);
      continue;
    }
    // The insert both asks and enters, and it uses the converted form, so spellings that
    // call_sign_form makes equal count as duplicates.
    if (!seen.insert(*call).second) {
      summary.skip(src, "duplicate call sign (the first row kept)", where, *call);
      continue;
    }
    writer::Record r;
    r.call_sign = *call;
    r.where = where;
    std::string club = std::string(col(c.club_name));
    std::string_view club2 = col(c.club_name_2);
    bool is_club = !club.empty() || !club2.empty();
    // Either club column makes the row a club. The two names are joined by one blank in surname
    // and given_name stays empty: "North" and "Radio Club" become "North Radio Club", and a second
    // name alone gets no leading blank.
    if (is_club) {
      if (!club2.empty()) club += (club.empty() ? "" : " ") + std::string(club2);
      r.surname = clean_text(club, kSurnameMax, src.text);
    } else {
      r.surname = clean_text(col(c.surname), kSurnameMax, src.text);
      r.given_name = clean_text(col(c.first_name), kGivenMax, src.text);
    }
    // A club with its own address filled in is found in its own town; the
    // holder's address is the fallback (also when it is all empty).
    int address = c.address_line, city = c.city, prov = c.prov_cd, postal = c.postal_code;
    bool holder_empty = col(address).empty() && col(city).empty() && col(prov).empty() &&
                        col(postal).empty();
    bool own = !col(c.club_city).empty();
    // A filled club city is not enough: without a usable club postal code the row would be skipped
    // below, so the holder's address steps in if it has anything in it.
    if (is_club && own && !canadian_postal_code(col(c.club_postal_code)) && !holder_empty) {
      own = false;
      summary.adjust(src, "club address without a postal code of the form A1B2C3, the holder's taken",
                     where, *call + " '" + std::string(col(c.club_postal_code)) + "'");
    }
    // All four positions change together, so a record never mixes parts of two addresses. With an
    // empty holder address the club's is taken even without a city, and still has to pass the
    // postal code check.
    if (is_club && (own || holder_empty)) {
      address = c.club_address;
      city = c.club_city;
      prov = c.club_prov_cd;
      postal = c.club_postal_code;
    }
    auto pc = canadian_postal_code(col(postal));
    if (!pc) {
      summary.skip(src, "postal code not of the form A1B2C3", where,
                   *call + " '" + std::string(col(postal)) + "'");
      continue;
    }
    r.postal_code = *pc;
    r.street = clean_text(col(address), kStreetMax, src.text);
    r.city = clean_text(col(city), kCityMax, src.text);
    r.state = state_code(col(prov));
    if (r.state.empty()) {
      // An unusable province does not cost the row as long as the postal code yields one; that is
      // noted as an adjustment, and the row is skipped only when both fail.
      r.state = province_of_postal_code(*pc, *call);
      if (r.state.empty()) {
        summary.skip(src, "no province, and none from the postal code", where,
                     *call + " '" + std::string(col(prov)) + "' " + *pc);
        continue;
      }
      summary.adjust(src,
                     col(prov).empty() ? "blank province taken from the postal code"
                                       : "province not two letters, taken from the postal code",
                     where, *call + " " + r.state);
    }
    // A missing name is only noted; the record is still taken.
    if (r.surname.empty()) summary.adjust(src, "no name", where, *call);
    ++src.taken;
    records.push_back(std::move(r));
  }
  // Comes before the failure check, so the progress display is ended even when reading broke off.
  if (progress) progress->finish(in.line_number());
  if (in.failed()) {
    error = path + ": " + in.failure();
    return false;
  }
  return true;
}

}  // namespace tev::importer
