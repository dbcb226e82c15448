#include "tools/importer/uls_import.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "tools/importer/counts_file.h"
#include "tools/importer/mapping.h"
#include "tools/importer/record_lines.h"

namespace tev::importer {
namespace {

namespace fs = std::filesystem;

// What is known of one licence beside its record. A licence gets its slot
// with its first HD row that can be taken and keeps it; a later HD row that
// cannot be taken makes it inactive, a later one that can makes it active
// again. Records and licences share their index.
struct Licence {
  int grant = 0;             // yyyymmdd, to choose among duplicates
  long hd_line = 0;
  long am_line = 0;
  int hd_dir = -1;           // directory of the latest HD, EN and AM rows
  int en_dir = -1;
  int am_dir = -1;
  bool active = false;       // the latest HD row can be taken
  bool dropped = false;      // skipped, or lost to a duplicate of its call sign
  bool has_en = false;
  bool has_am = false;
  bool bad_state = false;    // the record's state holds the raw text
  std::string op_class;
  std::string applicant_type;
  std::string previous_call;
  int first_event = 0;       // yyyymmdd of the earliest HS log date, 0 none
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

// The three files of one directory and the names messages give them: the
// file name alone when there is one directory, else with the directory.
struct DirFiles {
  std::string dir;
  std::string path[4];  // HD, EN, AM, HS (HS: empty when the directory has none)
  std::string name[4];
  CountsFile counts;
};

std::string where_at(const std::string& name, long line) {
  return name + ":" + std::to_string(line);
}

int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return t.tm_year + 1900;
}

class UlsReader {
 public:
  UlsReader(std::vector<DirFiles> dirs, UlsData& data, Summary& summary, Progress* progress)
      : dirs_(std::move(dirs)), data_(data), summary_(summary), src_(summary.uls),
        progress_(progress), counted_(dirs_.size()) {
    summary_.uls_dirs.clear();
    for (const DirFiles& d : dirs_) {
      summary_.uls_dirs.push_back({d.dir, 0, 0, 0, {0, 0, 0}, -1, false, 0});
      summary_.uls_dirs.back().counts_file = !d.counts.name.empty();
    }
  }

  bool run(std::string& error) {
    data_.records.clear();
    data_.xrefs.clear();
    data_.trustees.clear();
    // About one licence per 150 bytes of the first HD.dat: room for them all.
    std::error_code ec;
    std::size_t expected = static_cast<std::size_t>(fs::file_size(dirs_[0].path[0], ec) / 150);
    if (ec) expected = 0;
    by_usi_.reserve(expected);
    lic_.reserve(expected);
    data_.records.reserve(expected);
    // Each record type of every directory in turn: a later row of a type
    // replaces the earlier one, so the order between the types does not
    // matter, and the HD rows decide first which licences are active.
    for (int type = 0; type < 3; ++type) {
      for (std::size_t d = 0; d < dirs_.size(); ++d) {
        if (!read_file(type, static_cast<int>(d), error)) return false;
      }
    }
    // The history last: it only dates licences already known.
    for (std::size_t d = 0; d < dirs_.size(); ++d) {
      if (!dirs_[d].path[3].empty() && !read_file(3, static_cast<int>(d), error)) return false;
    }
    finish();
    return true;
  }

 private:
  bool read_file(int type, int d, std::string& error) {
    static const RecordType* const kTypes[4] = {&kHdType, &kEnType, &kAmType, &kHsType};
    const std::string& name = dirs_[static_cast<std::size_t>(d)].name[type];
    TakeRecord take = [&](const std::vector<std::string_view>& f, long line) {
      if (type == 0) take_hd(f, d, where_at(name, line), line);
      if (type == 1) take_en(f, d, where_at(name, line));
      if (type == 2) take_am(f, d, line);
      if (type == 3) take_hs(f, where_at(name, line));
    };
    NoteLine note = [&](const LineNote& n) {
      std::string where = where_at(name, n.line);
      if (!n.skipped) {
        summary_.adjust(src_, n.reason, where, n.detail);
      } else if (type == 0) {  // a bad HD line is a licence lost
        ++src_.read;
        summary_.skip(src_, n.reason, where, n.detail);
      } else {  // a bad EN, AM or HS line only a row
        summary_.ignore_line(src_, n.reason, where, n.detail);
      }
    };
    RecordFile file;
    const DirFiles& df = dirs_[static_cast<std::size_t>(d)];
    if (!read_record_file(df.path[type], name, *kTypes[type], take, note, progress_, file, error))
      return false;
    if (type == 3) {  // the counts file is not read for HS.dat
      counts(d).history = file.type_lines;
      return true;
    }
    counts(d).records[type] = file.type_lines;
    const std::optional<long>& said = df.counts.count[type];
    if (said) ++counts(d).checked;
    if (said && *said != file.type_lines && *said != file.lines) {
      error = "--uls " + df.dir + ": " + name + " holds " + std::to_string(file.type_lines) +
              " records where its counts file says " + std::to_string(*said) +
              ": the file is cut short, or not the one counted";
      return false;
    }
    return true;
  }

  DirectoryCounts& counts(int d) { return summary_.uls_dirs[static_cast<std::size_t>(d)]; }

  // An HD row of directory d changed the licence in slot from `before` to
  // `after`; counted for the directory.
  void hd_event(std::uint32_t slot, int d, bool before, bool after) {
    if (before && after) {
      ++counts(d).replaced;
    } else if (after) {
      ++counts(d).added;
    } else if (before) {
      ++counts(d).removed;
    }
    if (d == 0) return;
    auto& h = history_[slot];
    if (h.empty()) h.push_back({0, before});
    h.push_back({d, after});
    counted_[static_cast<std::size_t>(d)].insert(slot);
  }

  // Whether the licence in slot was active once directory d was applied.
  bool active_after(std::uint32_t slot, int d) const {
    auto it = history_.find(slot);
    if (it == history_.end()) return lic_[slot].active;  // no change after the first
    bool state = false;
    for (const auto& [dir, after] : it->second) {
      if (dir > d) break;
      state = after;
    }
    return state;
  }

  // An EN or AM row of directory d for the licence in slot: a replacement
  // when the licence was active before and after it (once per directory).
  void row_event(std::uint32_t slot, int d) {
    if (d == 0 || !active_after(slot, d - 1) || !active_after(slot, d)) return;
    if (counted_[static_cast<std::size_t>(d)].insert(slot).second) ++counts(d).replaced;
  }

  // The slot of the licence a row names, or nullptr.
  const std::uint32_t* slot_of(std::string_view usi_field) const {
    std::uint64_t usi;
    if (!parse_usi(usi_field, usi)) return nullptr;
    auto it = by_usi_.find(usi);
    return it == by_usi_.end() ? nullptr : &it->second;
  }

  // HD: which licences are active, their call signs and dates.
  void take_hd(const std::vector<std::string_view>& f, int d, const std::string& where, long line) {
    ++src_.read;
    std::uint64_t usi;
    if (!parse_usi(f[1], usi)) {
      summary_.skip(src_, "unique system identifier not a number", where,
                    std::string(f[1].substr(0, 20)));
      return;
    }
    auto it = by_usi_.find(usi);
    Licence* l = it == by_usi_.end() ? nullptr : &lic_[it->second];
    std::string call_text(trim(f[4]));
    if (l && l->hd_dir == d) {
      summary_.skip(src_, "second HD record of one licence", where,
                    call_text + " identifier " + std::to_string(usi));
      return;
    }
    std::string reason, detail = call_text;
    std::optional<std::string> call;
    std::string_view service = trim(f[6]);
    if (trim(f[5]) != "A") {
      reason = status_reason(f[5]);
    } else if (service != "HA" && service != "HV") {
      reason = "radio service not HA or HV";
      detail += " service '" + std::string(service) + "'";
    } else if (!(call = call_sign_form(f[4]))) {
      reason = "call sign the six-character form cannot hold";
      detail = "'" + call_text + "'";
    } else if ((*call)[0] == 'V') {
      reason = "call sign begins with V (the Canada data base's letter)";
    }
    if (!reason.empty()) {
      summary_.skip(src_, reason, where, detail);
      if (l) {  // the licence drops out
        l->hd_dir = d;
        if (l->active) ++src_.replaced;
        hd_event(it->second, d, l->active, false);
        l->active = false;
      }
      return;
    }
    std::uint32_t slot;
    if (!l) {
      slot = static_cast<std::uint32_t>(lic_.size());
      by_usi_.emplace(usi, slot);
      lic_.emplace_back();
      data_.records.emplace_back();
      l = &lic_.back();
    } else {
      slot = it->second;
      if (l->active) ++src_.replaced;
    }
    hd_event(slot, d, l->active, true);
    l->active = true;
    l->hd_dir = d;
    l->hd_line = line;
    l->grant = 0;
    writer::Record& rec = data_.records[slot];
    rec.call_sign = *call;
    auto grant = parse_us_date(f[7]);
    auto expire = parse_us_date(f[8]);
    rec.first_licensed_day = rec.first_licensed_year = 0;
    rec.expiration_day = rec.expiration_year = 0;
    if (grant) {
      rec.first_licensed_day = grant->day;
      rec.first_licensed_year = grant->year;
      l->grant = grant->sortable;
      data_.newest_grant = std::max(data_.newest_grant, grant->sortable);
    } else {
      summary_.adjust(src_, "grant date unreadable, stored as 0", where,
                      *call + " '" + std::string(trim(f[7])) + "'");
    }
    if (expire) {
      rec.expiration_day = expire->day;
      rec.expiration_year = expire->year;
    } else {
      summary_.adjust(src_, "expiration date unreadable, stored as 0", where,
                      *call + " '" + std::string(trim(f[8])) + "'");
    }
  }

  // EN: the licensee's name and address.
  void take_en(const std::vector<std::string_view>& f, int d, const std::string& where) {
    const std::uint32_t* slot = slot_of(f[1]);
    if (!slot) return;  // a licence not taken
    Licence& l = lic_[*slot];
    writer::Record& r = data_.records[*slot];
    if (trim(f[5]) != "L") return;
    if (l.en_dir == d) {
      summary_.adjust(src_, "second licensee EN row of one licence, ignored", where, r.call_sign);
      return;
    }
    l.en_dir = d;
    row_event(*slot, d);
    if (!l.active) return;  // dropped out in the end: nothing to fill
    l.has_en = true;
    l.bad_state = false;
    r.where = where;
    r.surname.clear();
    r.given_name.clear();
    r.initial.clear();
    l.applicant_type = std::string(trim(f[23]));
    TextCounts probe;
    bool person_type = l.applicant_type.empty() || l.applicant_type == "I";
    bool has_last = !clean_text(f[10], 0, probe).empty();
    bool has_entity = !clean_text(f[7], 0, probe).empty();
    if ((person_type && has_last) || (has_last && !has_entity)) {
      r.surname = surname_with_suffix(f[10], f[11], src_.text);
      r.given_name = clean_text(f[8], kGivenMax, src_.text);
      r.initial = middle_initial(f[9], src_.text);
    } else if (has_entity) {
      r.surname = clean_text(f[7], kSurnameMax, src_.text);
    } else {
      summary_.adjust(src_, "no name in the EN record", where, r.call_sign);
    }
    r.street = street_or_po_box(f[15], f[19], src_.text);
    r.city = clean_text(f[16], kCityMax, src_.text);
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
      summary_.adjust(src_, "ZIP code not of 5 or 9 digits, stored as 00000", where,
                      r.call_sign + " '" + std::string(trim(f[18])) + "'");
    }
  }

  // AM: operator class and previous call sign.
  void take_am(const std::vector<std::string_view>& f, int d, long line) {
    const std::uint32_t* slot = slot_of(f[1]);
    if (!slot) return;
    Licence& l = lic_[*slot];
    if (l.am_dir == d) {
      summary_.adjust(src_, "second AM row of one licence, ignored",
                      where_at(dirs_[static_cast<std::size_t>(d)].name[2], line),
                      data_.records[*slot].call_sign);
      return;
    }
    l.am_dir = d;
    row_event(*slot, d);
    if (!l.active) return;
    l.has_am = true;
    l.op_class = std::string(trim(f[5]));
    l.previous_call = std::string(trim(f[15]));
    // Few licences name a trustee: kept beside the licences, not in each.
    std::string_view trustee = trim(f[8]);
    if (!trustee.empty())
      trustee_of_[*slot] = std::string(trustee);
    else
      trustee_of_.erase(*slot);
    l.am_line = line;
  }

  // HS: the earliest log date of each licence known.
  void take_hs(const std::vector<std::string_view>& f, const std::string& where) {
    const std::uint32_t* slot = slot_of(f[1]);
    if (!slot) return;  // the history of a licence not taken
    auto date = parse_us_date(f[4]);
    if (!date) {
      summary_.ignore_line(src_, "HS log date unreadable", where,
                           "'" + std::string(trim(f[4]).substr(0, 20)) + "'");
      return;
    }
    Licence& l = lic_[*slot];
    if (l.first_event == 0 || date->sortable < l.first_event) l.first_event = date->sortable;
  }

  // The first-licensed date from the history, when it is earlier than the
  // grant and the record's two-digit year reads it back in its century.
  void date_from_history(const Licence& l, writer::Record& r) {
    if (l.first_event == 0 || l.grant == 0 || l.first_event >= l.grant) return;
    if (l.first_event / 10000 <= this_year_ - 100) {
      summary_.adjust(src_, "history date more than 99 years back, the grant date kept", hd_where(l),
                      r.call_sign + " " + std::to_string(l.first_event));
      return;
    }
    const int e = l.first_event;
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", (e / 100) % 100, e % 100, e / 10000);
    auto day = parse_us_date(text);  // read from such a text, so it reads again
    if (!day) return;
    r.first_licensed_day = day->day;
    r.first_licensed_year = day->year;
    ++summary_.dated_from_history;
  }

  // The trustee of the licence when its AM row names one the data set can
  // hold.
  void keep_trustee(std::uint32_t slot, const Licence& l, const writer::Record& r) {
    auto named = trustee_of_.find(slot);
    if (named == trustee_of_.end()) return;
    auto trustee = call_sign_form(named->second);
    if (!trustee) {
      summary_.adjust(src_, "trustee call sign the six-character form cannot hold, not kept", am_where(l),
                      r.call_sign + " '" + named->second + "'");
    } else if (*trustee == r.call_sign) {
      summary_.adjust(src_, "trustee call sign is the licence's own, not kept", am_where(l), r.call_sign);
    } else {
      data_.trustees.push_back({r.call_sign, *trustee, am_where(l)});
    }
  }

  std::string hd_where(const Licence& l) const {
    return where_at(dirs_[static_cast<std::size_t>(l.hd_dir)].name[0], l.hd_line);
  }
  std::string am_where(const Licence& l) const {
    return where_at(dirs_[static_cast<std::size_t>(l.am_dir)].name[2], l.am_line);
  }

  void finish() {
    std::vector<writer::Record>& recs = data_.records;
    // Licences that cannot make a record.
    for (std::size_t i = 0; i < lic_.size(); ++i) {
      Licence& l = lic_[i];
      writer::Record& r = recs[i];
      if (!l.active) {
        l.dropped = true;
        continue;
      }
      if (!l.has_en) {
        summary_.skip(src_, "licence without a licensee EN record", hd_where(l), r.call_sign);
        l.dropped = true;
        continue;
      }
      if (l.bad_state) {
        summary_.skip(src_, "state not two letters", r.where, r.call_sign + " " + r.state);
        l.dropped = true;
        continue;
      }
      char cls = licence_class(l.op_class, l.applicant_type);
      if (!cls) {
        summary_.skip(src_,
                      l.op_class.empty()
                          ? "no operator class, and not a club, RACES or military licence"
                          : "operator class not N, T, G, A, E or P",
                      l.has_am ? am_where(l) : hd_where(l),
                      r.call_sign + " class '" + l.op_class + "' applicant type '" +
                          l.applicant_type + "'");
        l.dropped = true;
        continue;
      }
      r.licence_class = cls;
    }

    // Two complete active licences of one call sign: the later grant stays,
    // of equal grants the one from the later directory, then the first. So
    // a call sign that moved to another licence follows its newest grant.
    {
      std::unordered_map<std::string, std::uint32_t> by_call;
      by_call.reserve(lic_.size());
      const std::string reason = "duplicate active call sign (the later grant kept)";
      for (std::uint32_t i = 0; i < lic_.size(); ++i) {
        if (lic_[i].dropped) continue;
        auto [it, fresh] = by_call.emplace(recs[i].call_sign, i);
        if (fresh) continue;
        std::uint32_t other = it->second;
        bool newer = std::pair(lic_[i].grant, lic_[i].hd_dir) >
                     std::pair(lic_[other].grant, lic_[other].hd_dir);
        std::uint32_t loser = newer ? other : i;
        std::uint32_t winner = newer ? i : other;
        lic_[loser].dropped = true;
        it->second = winner;
        summary_.skip(src_, reason, hd_where(lic_[loser]),
                      recs[loser].call_sign + " kept from " + hd_where(lic_[winner]));
      }
    }

    // Keep the records that make it, moved down in place.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lic_.size(); ++i) {
      const Licence& l = lic_[i];
      writer::Record& r = recs[i];
      if (l.dropped) continue;
      if (!l.previous_call.empty()) {
        auto prev = call_sign_form(l.previous_call);
        if (!prev) {
          summary_.adjust(src_,
                          "previous call sign the six-character form cannot hold, not paired",
                          am_where(l), r.call_sign + " '" + l.previous_call + "'");
        } else if (*prev != r.call_sign) {
          data_.xrefs.push_back({r.call_sign, *prev, am_where(l)});
        }
      }
      keep_trustee(static_cast<std::uint32_t>(i), l, r);
      date_from_history(l, r);
      ++src_.taken;
      if (kept != i) recs[kept] = std::move(r);
      ++kept;
    }
    recs.resize(kept);
    summary_.trustees = static_cast<long>(data_.trustees.size());
  }

  std::vector<DirFiles> dirs_;
  int this_year_ = current_year();
  UlsData& data_;
  Summary& summary_;
  SourceSummary& src_;
  Progress* progress_;
  std::vector<Licence> lic_;
  std::unordered_map<std::uint64_t, std::uint32_t> by_usi_;
  // slot -> the trustee's call sign as the latest AM row gives it.
  std::unordered_map<std::uint32_t, std::string> trustee_of_;
  // HD changes made by the directories after the first: slot -> (directory,
  // active after it), the state after the first directory in front.
  std::unordered_map<std::uint32_t, std::vector<std::pair<int, bool>>> history_;
  // Per directory, the licences it has been counted for.
  std::vector<std::unordered_set<std::uint32_t>> counted_;
};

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

bool import_uls(const std::vector<std::string>& dirs, UlsData& data, Summary& summary,
                Progress* progress, std::string& error) {
  if (dirs.empty()) {
    error = "--uls DIR is required";
    return false;
  }
  std::vector<DirFiles> files;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      error = "--uls " + dir + ": not a directory";
      return false;
    }
    DirFiles df;
    df.dir = dir;
    const char* const names[3] = {"HD.dat", "EN.dat", "AM.dat"};
    for (int t = 0; t < 3; ++t) {
      df.path[t] = find_file_nocase(dir, names[t]);
      if (df.path[t].empty()) {
        error = "--uls " + dir + ": no " + names[t] +
                " in it (the unzipped weekly or daily amateur file)";
        return false;
      }
      fs::path p(df.path[t]);
      df.name[t] = dirs.size() == 1 ? p.filename().string() : (fs::path(dir) / p.filename()).string();
    }
    // The history is optional.
    df.path[3] = find_file_nocase(dir, "HS.dat");
    if (!df.path[3].empty()) {
      fs::path p(df.path[3]);
      df.name[3] = dirs.size() == 1 ? p.filename().string() : (fs::path(dir) / p.filename()).string();
    }
    if (!read_counts_file(dir, df.counts, error)) {
      error = "--uls " + dir + ": " + error;
      return false;
    }
    files.push_back(std::move(df));
  }
  UlsReader reader(std::move(files), data, summary, progress);
  return reader.run(error);
}

bool import_uls(const std::string& dir, UlsData& data, Summary& summary, std::string& error) {
  return import_uls(std::vector<std::string>{dir}, data, summary, nullptr, error);
}

}  // namespace tev::importer
