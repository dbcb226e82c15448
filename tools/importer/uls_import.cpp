#include "tools/importer/uls_import.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "tools/importer/line_reader.h"
#include "tools/importer/mapping.h"

namespace tev::importer {
namespace {

namespace fs = std::filesystem;

// What is known of one active licence beside its record while its EN and AM
// rows are read. Records and licences share their index.
struct Licence {
  int grant = 0;             // yyyymmdd, to choose among duplicates
  long hd_line = 0;
  long am_line = 0;
  bool dropped = false;      // skipped, or lost to a duplicate of its call sign
  bool has_en = false;
  bool has_am = false;
  bool bad_state = false;    // the record's state holds the raw text
  std::string op_class;
  std::string applicant_type;
  std::string previous_call;
};

bool parse_usi(std::string_view s, std::uint64_t& out) {
  s = trim(s);
  if (s.empty() || s.size() > 18) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::string status_reason(std::string_view status) {
  std::string s(trim(status).substr(0, 4));
  if (s == "C") return "licence status C (cancelled)";
  if (s == "E") return "licence status E (expired)";
  if (s == "T") return "licence status T (terminated)";
  if (s.empty()) return "licence status empty";
  return "licence status " + s + " (not active)";
}

std::string base_name(const std::string& path) {
  return fs::path(path).filename().string();
}

// Reads every line of one file, checking the record type and the field
// count, and hands the good ones to take. Returns false with error set when
// the file cannot be read or is not of the layout.
bool read_dat(const std::string& path, const char* type,
              std::initializer_list<std::size_t> counts, bool licence_lines,
              SourceSummary& src,
              Summary& summary,
              const std::function<void(const std::vector<std::string_view>&,
                                       const std::string& where, long line)>& take,
              std::string& error) {
  LineReader in(path);
  if (!in.ok()) {
    error = "cannot open " + path;
    return false;
  }
  const std::string name = base_name(path);
  std::string expected;
  for (std::size_t c : counts)
    expected += (expected.empty() ? "" : " or ") + std::to_string(c);
  std::vector<std::string_view> f;
  std::string_view line;
  long lines = 0, bad = 0;
  while (in.next(line)) {
    if (line.empty()) continue;
    ++lines;
    split_fields(line, '|', f);
    std::string where = name + ":" + std::to_string(in.line_number());
    // A bad HD line is a licence lost; a bad EN or AM line only a row.
    auto fault = [&](const std::string& reason, const std::string& detail) {
      ++bad;
      if (licence_lines) {
        ++src.read;
        summary.skip(src, reason, where, detail);
      } else {
        summary.ignore_line(src, reason, where, detail);
      }
    };
    if (trim(f[0]) != type) {
      fault(std::string(type) + " line of another record type",
            "record type '" + std::string(f[0].substr(0, 8)) + "'");
      continue;
    }
    if (std::find(counts.begin(), counts.end(), f.size()) == counts.end()) {
      fault(std::string(type) + " line with a wrong number of fields",
            std::to_string(f.size()) + " fields, expected " + expected);
      continue;
    }
    take(f, where, in.line_number());
  }
  if (in.failed()) {
    error = path + ": " + in.failure();
    return false;
  }
  if (lines > 0 && bad * 2 > lines) {
    error = path + ": " + std::to_string(bad) + " of " + std::to_string(lines) +
            " lines are not " + type + " records of " + expected +
            " fields: not a " + type + " file of the layout read here";
    return false;
  }
  return true;
}

}  // namespace

std::string find_file_nocase(const std::string& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = fs::path(dir) / name;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  std::string want = name;
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> found;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    std::string low = n;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low == want && fs::is_regular_file(it->path(), ec)) found.push_back(it->path().string());
  }
  if (found.empty()) return "";
  std::sort(found.begin(), found.end());
  return found.front();
}

bool import_uls(const std::string& dir, UlsData& data, Summary& summary,
                std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "--uls " + dir + ": not a directory";
    return false;
  }
  std::string hd = find_file_nocase(dir, "HD.dat");
  std::string en = find_file_nocase(dir, "EN.dat");
  std::string am = find_file_nocase(dir, "AM.dat");
  for (auto [path, name] : {std::pair{hd, "HD.dat"}, {en, "EN.dat"}, {am, "AM.dat"}}) {
    if (path.empty()) {
      error = "--uls " + dir + ": no " + name + " in it (the unzipped weekly amateur file)";
      return false;
    }
  }
  SourceSummary& src = summary.uls;

  std::vector<writer::Record>& recs = data.records;  // same index as lic
  recs.clear();
  std::vector<Licence> lic;
  std::unordered_map<std::uint64_t, std::uint32_t> by_usi;
  // About one licence per 150 bytes of HD.dat: room for them all at once.
  std::size_t expected = static_cast<std::size_t>(fs::file_size(hd, ec) / 150);
  if (ec) expected = 0;
  by_usi.reserve(expected);
  lic.reserve(expected);
  recs.reserve(expected);

  // HD: which licences are active, their call signs and dates.
  bool ok = read_dat(
      hd, "HD", {51, 59}, true, src, summary,
      [&](const std::vector<std::string_view>& f, const std::string& where, long line) {
        ++src.read;
        std::uint64_t usi;
        if (!parse_usi(f[1], usi)) {
          summary.skip(src, "unique system identifier not a number", where,
                       std::string(f[1].substr(0, 20)));
          return;
        }
        if (trim(f[5]) != "A") {
          summary.skip(src, status_reason(f[5]), where, std::string(trim(f[4])));
          return;
        }
        std::string_view service = trim(f[6]);
        if (service != "HA" && service != "HV") {
          summary.skip(src, "radio service not HA or HV", where,
                       std::string(trim(f[4])) + " service '" + std::string(service) + "'");
          return;
        }
        auto call = call_sign_form(f[4]);
        if (!call) {
          summary.skip(src, "call sign the six-character form cannot hold", where,
                       "'" + std::string(trim(f[4])) + "'");
          return;
        }
        if ((*call)[0] == 'V') {
          summary.skip(src, "call sign begins with V (the Canada data base's letter)",
                       where, *call);
          return;
        }
        if (by_usi.count(usi)) {
          summary.skip(src, "second HD record of one licence", where,
                       *call + " identifier " + std::to_string(usi));
          return;
        }
        Licence l;
        writer::Record rec;
        rec.call_sign = *call;
        l.hd_line = line;
        auto grant = parse_us_date(f[7]);
        auto expire = parse_us_date(f[8]);
        if (grant) {
          rec.first_licensed_day = grant->day;
          rec.first_licensed_year = grant->year;
          l.grant = grant->sortable;
          data.newest_grant = std::max(data.newest_grant, grant->sortable);
        } else {
          summary.adjust(src, "grant date unreadable, stored as 0", where,
                         *call + " '" + std::string(trim(f[7])) + "'");
        }
        if (expire) {
          rec.expiration_day = expire->day;
          rec.expiration_year = expire->year;
        } else {
          summary.adjust(src, "expiration date unreadable, stored as 0", where,
                         *call + " '" + std::string(trim(f[8])) + "'");
        }
        auto idx = static_cast<std::uint32_t>(lic.size());
        by_usi.emplace(usi, idx);
        lic.push_back(std::move(l));
        recs.push_back(std::move(rec));
      },
      error);
  if (!ok) return false;

  // EN: the licensee's name and address.
  const std::string en_name = base_name(en);
  ok = read_dat(
      en, "EN", {30}, false, src, summary,
      [&](const std::vector<std::string_view>& f, const std::string& where, long) {
        std::uint64_t usi;
        if (!parse_usi(f[1], usi)) return;
        auto it = by_usi.find(usi);
        if (it == by_usi.end()) return;  // a licence not taken
        Licence& l = lic[it->second];
        writer::Record& r = recs[it->second];
        if (trim(f[5]) != "L") return;
        if (l.has_en) {
          summary.adjust(src, "second licensee EN row of one licence, ignored", where,
                         r.call_sign);
          return;
        }
        l.has_en = true;
        r.where = where;
        l.applicant_type = std::string(trim(f[23]));
        TextCounts probe;
        bool person_type = l.applicant_type.empty() || l.applicant_type == "I";
        bool has_last = !clean_text(f[10], 0, probe).empty();
        bool has_entity = !clean_text(f[7], 0, probe).empty();
        if ((person_type && has_last) || (has_last && !has_entity)) {
          r.surname = surname_with_suffix(f[10], f[11], src.text);
          r.given_name = clean_text(f[8], kGivenMax, src.text);
          r.initial = middle_initial(f[9], src.text);
        } else if (has_entity) {
          r.surname = clean_text(f[7], kSurnameMax, src.text);
        } else {
          summary.adjust(src, "no name in the EN record", where, r.call_sign);
        }
        r.street = street_or_po_box(f[15], f[19], src.text);
        r.city = clean_text(f[16], kCityMax, src.text);
        r.state = state_code(f[17]);
        if (r.state.empty()) {
          l.bad_state = true;
          r.state = "'" + std::string(trim(f[17])) + "'";
        }
        auto zip = zip5(f[18]);
        if (zip) {
          r.postal_code = *zip;
        } else {
          r.postal_code = "00000";
          summary.adjust(src, "ZIP code not of 5 or 9 digits, stored as 00000", where,
                         r.call_sign + " '" + std::string(trim(f[18])) + "'");
        }
      },
      error);
  if (!ok) return false;

  // AM: operator class and previous call sign.
  ok = read_dat(
      am, "AM", {18}, false, src, summary,
      [&](const std::vector<std::string_view>& f, const std::string& where, long line) {
        std::uint64_t usi;
        if (!parse_usi(f[1], usi)) return;
        auto it = by_usi.find(usi);
        if (it == by_usi.end()) return;
        Licence& l = lic[it->second];
        if (l.has_am) {
          summary.adjust(src, "second AM row of one licence, ignored", where,
                         recs[it->second].call_sign);
          return;
        }
        l.has_am = true;
        l.op_class = std::string(trim(f[5]));
        l.previous_call = std::string(trim(f[15]));
        l.am_line = line;
      },
      error);
  if (!ok) return false;

  const std::string hd_name = base_name(hd);
  const std::string am_name = base_name(am);
  // Licences that cannot make a record.
  for (std::size_t i = 0; i < lic.size(); ++i) {
    Licence& l = lic[i];
    writer::Record& r = recs[i];
    std::string where = hd_name + ":" + std::to_string(l.hd_line);
    if (!l.has_en) {
      summary.skip(src, "licence without a licensee EN record", where, r.call_sign);
      l.dropped = true;
      continue;
    }
    if (l.bad_state) {
      summary.skip(src, "state not two letters", r.where, r.call_sign + " " + r.state);
      l.dropped = true;
      continue;
    }
    char cls = licence_class(l.op_class, l.applicant_type);
    if (!cls) {
      summary.skip(src,
                   l.op_class.empty()
                       ? "no operator class, and not a club, RACES or military licence"
                       : "operator class not N, T, G, A, E or P",
                   l.has_am ? am_name + ":" + std::to_string(l.am_line) : where,
                   r.call_sign + " class '" + l.op_class + "' applicant type '" +
                       l.applicant_type + "'");
      l.dropped = true;
      continue;
    }
    r.licence_class = cls;
  }

  // Two complete active licences of one call sign: the later grant stays,
  // the first of equal ones.
  {
    std::unordered_map<std::string, std::uint32_t> by_call;
    by_call.reserve(lic.size());
    const std::string reason = "duplicate active call sign (the later grant kept)";
    for (std::uint32_t i = 0; i < lic.size(); ++i) {
      if (lic[i].dropped) continue;
      auto [it, fresh] = by_call.emplace(recs[i].call_sign, i);
      if (fresh) continue;
      std::uint32_t other = it->second;
      std::uint32_t loser = lic[i].grant > lic[other].grant ? other : i;
      std::uint32_t winner = loser == i ? other : i;
      lic[loser].dropped = true;
      it->second = winner;
      summary.skip(src, reason, hd_name + ":" + std::to_string(lic[loser].hd_line),
                   recs[loser].call_sign + " kept from line " +
                       std::to_string(lic[winner].hd_line));
    }
  }

  // Keep the records that make it, moved down in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lic.size(); ++i) {
    const Licence& l = lic[i];
    writer::Record& r = recs[i];
    if (l.dropped) continue;
    if (!l.previous_call.empty()) {
      auto prev = call_sign_form(l.previous_call);
      if (!prev) {
        summary.adjust(src, "previous call sign the six-character form cannot hold, not paired",
                       am_name + ":" + std::to_string(l.am_line),
                       r.call_sign + " '" + l.previous_call + "'");
      } else if (*prev != r.call_sign) {
        data.xrefs.push_back({r.call_sign, *prev, am_name + ":" + std::to_string(l.am_line)});
      }
    }
    ++src.taken;
    if (kept != i) recs[kept] = std::move(r);
    ++kept;
  }
  recs.resize(kept);
  return true;
}

}  // namespace tev::importer
