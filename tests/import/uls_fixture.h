// Synthetic FCC ULS and ISED files for the importer tests, written from
// readable tables in the published layouts: pipe-delimited HD (51 fields
// unless told otherwise), EN (30), AM (18) and HS (6) records, one directory of them
// for each weekly or daily file, and the ';'-separated ISED list with its
// 18-column header. Every name and address is made up.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tev::importer::testing {

// The count of key in a summary's table of counts; 0 when it is not there.
inline long count_of(const std::map<std::string, long>& counts, const std::string& key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

// One record line: fields by 1-based position, the others empty.
inline std::string uls_line(const std::string& type, int count,
                            const std::map<int, std::string>& fields) {
  std::string line;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) line += '|';
    if (i == 1) {
      line += type;
      continue;
    }
    auto it = fields.find(i);
    if (it != fields.end()) line += it->second;
  }
  return line;
}

struct Hd {
  std::string usi, call, status, service, grant, expire;
};
struct En {
  std::string usi, call, entity_type, entity_name, first, mi, last, suffix, street,
      city, state, zip, po_box, applicant;
};
struct Am {
  std::string usi, call, op_class, previous;
  std::string trustee = {}, trustee_name = {};  // club licences
};
// One event of a licence's history: its log date and code.
struct Hs {
  std::string usi, call, date, code;
};

inline std::string hd_line(const Hd& h, int count = 51) {
  return uls_line("HD", count, {{2, h.usi}, {3, "0000" + h.usi}, {5, h.call}, {6, h.status},
                             {7, h.service}, {8, h.grant}, {9, h.expire}, {10, ""},
                             {44, h.grant}});
}
// The ten-digit FCC registration number the fixtures give a licensee.
inline std::string frn_of(const std::string& usi) {
  return std::string(usi.size() < 10 ? 10 - usi.size() : 0, '0') + usi;
}

// The fields of an EN line by position, for tests that change some.
inline std::map<int, std::string> en_fields(const En& e) {
  return {{2, e.usi},         {5, e.call},       {6, e.entity_type}, {7, "0000" + e.usi},
          {8, e.entity_name}, {9, e.first},      {10, e.mi},         {11, e.last},
          {12, e.suffix},     {16, e.street},    {17, e.city},       {18, e.state},
          {19, e.zip},        {20, e.po_box},    {23, frn_of(e.usi)}, {24, e.applicant}};
}
inline std::string en_line(const En& e, int count = 30) {
  return uls_line("EN", count, en_fields(e));
}
inline std::string am_line(const Am& a, int count = 18) {
  return uls_line("AM", count,
                  {{2, a.usi}, {5, a.call}, {6, a.op_class}, {9, a.trustee}, {16, a.previous}, {18, a.trustee_name}});
}
inline std::string hs_line(const Hs& h) {
  return uls_line("HS", 6, {{2, h.usi}, {3, "0000" + h.usi}, {4, h.call}, {5, h.date}, {6, h.code}});
}

// A fresh directory, removed with the object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tevimp-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    path = mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string str(const std::string& name = "") const {
    return name.empty() ? path.string() : (path / name).string();
  }
};

// Writes lines joined by eol; the last line gets none when last_eol is false.
inline void write_lines(const std::string& path, const std::vector<std::string>& lines,
                        const std::string& eol = "\r\n", bool last_eol = true) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out << lines[i];
    if (i + 1 < lines.size() || last_eol) out << eol;
  }
}

// The files of one FCC directory, created with it; HS.dat only when there
// are history lines.
struct UlsFiles {
  std::vector<std::string> hd, en, am;
  std::vector<std::string> hs = {};
};
inline void write_uls_dir(const std::filesystem::path& dir, const UlsFiles& f) {
  std::filesystem::create_directories(dir);
  write_lines((dir / "HD.dat").string(), f.hd);
  write_lines((dir / "EN.dat").string(), f.en);
  write_lines((dir / "AM.dat").string(), f.am);
  if (!f.hs.empty()) write_lines((dir / "HS.dat").string(), f.hs);
}

inline const char* kIsedHeader =
    "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;"
    "qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
    "club_postal_code";

// An ISED row from its columns in this order, missing ones empty: callsign,
// first_name, surname, address_line, city, prov_cd, postal_code, then
// club_name, club_name_2, club_address, club_city, club_prov_cd,
// club_postal_code (the qualification columns between are filled in).
inline std::string ised_line(std::vector<std::string> c) {
  c.resize(13);
  std::string line;
  for (int i = 0; i < 7; ++i) line += c[i] + ";";
  line += "A;B;;D;";
  for (int i = 7; i < 13; ++i) line += ";" + c[i];
  return line;
}

}  // namespace tev::importer::testing
