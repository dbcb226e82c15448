// CSV tables to DataSet records, and the CSV export of the main records.
#include "tools/mktevdb/inputs.h"

#include <fstream>
#include <map>

#include "tools/mktevdb/csv.h"
#include "tools/writer/prepare.h"
#include "tools/writer/text_form.h"

namespace tev::mktevdb {
namespace {

// Changes ASCII letters only, whatever the locale: 'A' is 65 and becomes 97, 'a'. Other bytes pass
// through.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Trims blanks and tabs only; a text made of nothing else gives "".
std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Column positions of a table, checked against the columns a file knows.
struct Columns {
  // Maps the trimmed, lower-case column name to its zero-based position in the header.
  std::map<std::string, std::size_t> at;
  // Points at the string given to bind, which must outlive this object; where() needs bind to have
  // run first.
  const std::string* path = nullptr;

  // Header names match without regard to case or outer blanks, so "City" and " city" count as the
  // same column given twice. Unknown names are refused, which keeps a misspelled optional column
  // from being dropped silently. An absent optional column is no error: has() then tells of it,
  // and get() gives "".
  std::string bind(const CsvTable& t, const std::string& p, const std::vector<std::string>& required,
                   const std::vector<std::string>& optional) {
    path = &p;
    for (std::size_t i = 0; i < t.header.size(); ++i) {
      std::string name = lower(trim(t.header[i]));
      bool known = false;
      for (const auto& r : required) known = known || r == name;
      for (const auto& o : optional) known = known || o == name;
      if (!known) return p + ":1: unknown column " + "\"" + t.header[i] + "\"";
      if (!at.emplace(name, i).second) return p + ":1: column \"" + name + "\" appears twice";
    }
    for (const auto& r : required) {
      if (!at.count(r)) return p + ":1: column \"" + r + "\" is missing";
    }
    return "";
  }
  bool has(const std::string& name) const { return at.count(name) > 0; }
  // The position is used directly, so a row must have as many fields as the header.
  std::string get(const CsvRow& row, const std::string& name) const {
    auto it = at.find(name);
    return it == at.end() ? std::string() : row.fields[it->second];
  }
  std::string where(const CsvRow& row) const { return *path + ":" + std::to_string(row.line); }
  // A whole number in 0..9999; an empty cell or a missing column is 0.
  std::string number(const CsvRow& row, const std::string& name, int& out) const {
    std::string t = trim(get(row, name));
    out = 0;
    if (t.empty()) return "";
    // The length limit comes before the digits are added up, so out cannot overflow. It counts
    // leading zeros: "0042" is 42, but "00042" is refused.
    if (t.size() > 4) return where(row) + ": " + name + ": \"" + t + "\" is not a number from 0 to 9999";
    for (char c : t) {
      if (c < '0' || c > '9') return where(row) + ": " + name + ": \"" + t + "\" is not a number";
      // "365" builds up as 3, 36, 365. A sign is no digit, so "-1" is refused above.
      out = out * 10 + (c - '0');
    }
    return "";
  }
};

// Reads a table and binds its columns; "" or the message.
std::string load_table(const std::string& path, const std::vector<std::string>& required,
                       const std::vector<std::string>& optional, CsvTable& t, Columns& c) {
  // Reading comes first because bind works on the header that read_csv fills in; a read error is
  // returned before any column is looked at.
  std::string err = read_csv(path, t);
  if (!err.empty()) return err;
  return c.bind(t, path, required, optional);
}

// The cleaned text of one cell into out; "" or the message when a required
// text has nothing left once cleaned.
std::string clean_cell(const Columns& c, const CsvRow& row, const std::string& name, std::size_t max,
                       bool required, TextLog& log, std::string& out) {
  const std::string raw = c.get(row, name);
  // clean_text adds to running totals, so a copy taken beforehand is the way to tell whether this
  // one cell was altered.
  TextCounts before = log.counts;
  out = clean_text(raw, max, log.counts);
  // Refuses only a cell that held something and lost all of it. A required cell that was blank
  // from the start passes as empty text.
  if (required && out.empty() && !trim(raw).empty()) {
    return c.where(row) + ": " + name + ": " + writer::quoted(raw) +
           " has no character of the 6-bit alphabet left once cleaned";
  }
  if (log.counts.made_plain != before.made_plain || log.counts.blanked != before.blanked ||
      log.counts.cut != before.cut) {
    // The notes stop at kShown, but texts_changed goes on counting, so the total stays right for a
    // long table.
    if (log.notes.size() < TextLog::kShown) {
      log.notes.push_back(c.where(row) + ": " + name + ": " + writer::quoted(raw) + " stored as " +
                          writer::quoted(out));
    }
    ++log.texts_changed;
  }
  return "";
}

// The call sign, name and address columns that records and user entries
// share (both types name their fields alike); the texts cleaned. The
// columns listed in required must not be left empty by the cleaning.
template <typename Entry>
std::string take_person(const Columns& c, const CsvRow& row, const std::vector<std::string>& required,
                        TextLog& log, Entry& e) {
  // Set first, so callers can name the row in their own messages through the entry. Call sign and
  // postal code are taken exactly as written, neither trimmed nor cleaned.
  e.where = c.where(row);
  e.call_sign = c.get(row, "call_sign");
  e.postal_code = c.get(row, "postal_code");
  struct Text {
    const char* name;
    std::string* to;
    std::size_t max;  // 0: not cut (the writer checks the form)
  } texts[] = {{"surname", &e.surname, writer::surname_max}, {"given_name", &e.given_name, writer::given_name_max},
               {"initial", &e.initial, 0},                   {"street", &e.street, writer::street_max},
               {"city", &e.city, writer::city_max},          {"state", &e.state, 0}};
  // Each cleaned text goes straight into the entry through its pointer, so after a message the
  // entry is only partly filled and callers drop it.
  for (const Text& t : texts) {
    bool need = false;
    for (const std::string& r : required) need = need || r == t.name;
    std::string err = clean_cell(c, row, t.name, t.max, need, log, *t.to);
    if (!err.empty()) return err;
  }
  return "";
}

}  // namespace

// Appends one record per row to set.main. The first bad row ends the read with its message, and
// the rows before it stay in the set, so after a failure the set must not be taken as unchanged.
std::string read_main_csv(const std::string& path, writer::DataSet& set, TextLog* log) {
  // Stands in when the caller passes no log, so the cleaning code never has to test for null; its
  // counts are then thrown away.
  TextLog scratch;
  TextLog& texts = log ? *log : scratch;
  CsvTable t;
  Columns c;
  std::string err = load_table(
      path, {"call_sign", "licence_class", "surname", "city", "state", "postal_code"},
      {"given_name", "initial", "street", "birth_year", "birth_day", "expiration_day", "expiration_year",
       "first_licensed_day", "first_licensed_year"},
      t, c);
  if (!err.empty()) return err;
  // These flags follow the header, not the cells: a column that is present but empty throughout
  // still sets its flag, and its values are 0.
  set.with_birth = c.has("birth_day");
  set.with_expiration = c.has("expiration_day") || c.has("expiration_year");
  set.with_first_licensed = c.has("first_licensed_day") || c.has("first_licensed_year");
  set.main.reserve(t.rows.size());
  for (const CsvRow& row : t.rows) {
    writer::Record r;
    if (!(err = take_person(c, row, {"surname", "city", "state"}, texts, r)).empty()) return err;
    // " G " is accepted as 'G'. Only the length is checked here; the character is passed on as it
    // stands, case included.
    std::string cls = trim(c.get(row, "licence_class"));
    if (cls.size() != 1) return r.where + ": licence_class: \"" + cls + "\" is not one of N T G A E C R M";
    r.licence_class = cls[0];
    struct Num {
      const char* name;
      int* to;
    } nums[] = {{"birth_year", &r.birth_year},           {"birth_day", &r.birth_day},
                {"expiration_day", &r.expiration_day},   {"expiration_year", &r.expiration_year},
                {"first_licensed_day", &r.first_licensed_day}, {"first_licensed_year", &r.first_licensed_year}};
    // Optional columns that are absent come out as 0, just like empty cells. The limit is 0 to
    // 9999 for days and years alike.
    for (const Num& n : nums) {
      if (!(err = c.number(row, n.name, *n.to)).empty()) return err;
    }
    set.main.push_back(std::move(r));
  }
  return "";
}

// Works like read_main_csv without class and dates, and appends to set.canada. with_canada is set
// once the header is accepted, even if no row follows.
std::string read_canada_csv(const std::string& path, writer::DataSet& set, TextLog* log) {
  TextLog scratch;
  TextLog& texts = log ? *log : scratch;
  CsvTable t;
  Columns c;
  std::string err = load_table(path, {"call_sign", "surname", "city", "state", "postal_code"},
                               {"given_name", "initial", "street"}, t, c);
  if (!err.empty()) return err;
  set.with_canada = true;
  for (const CsvRow& row : t.rows) {
    writer::Record r;
    if (!(err = take_person(c, row, {"surname", "city", "state"}, texts, r)).empty()) return err;
    set.canada.push_back(std::move(r));
  }
  return "";
}

// Cells are copied as written, without trimming or cleaning, and added after whatever out already
// holds. Each entry keeps its file and line for later messages.
std::string read_zip_csv(const std::string& path, std::vector<writer::ZipText>& out) {
  CsvTable t;
  Columns c;
  std::string err = load_table(path, {"zip", "text"}, {}, t, c);
  if (!err.empty()) return err;
  for (const CsvRow& row : t.rows) out.push_back({c.get(row, "zip"), c.get(row, "text"), c.where(row)});
  return "";
}

// Both columns are required and nothing is cleaned; the order of first and second within a pair is
// kept.
std::string read_xref_csv(const std::string& path, std::vector<writer::XrefPair>& out) {
  CsvTable t;
  Columns c;
  std::string err = load_table(path, {"first", "second"}, {}, t, c);
  if (!err.empty()) return err;
  for (const CsvRow& row : t.rows) out.push_back({c.get(row, "first"), c.get(row, "second"), c.where(row)});
  return "";
}

// Same path as read_xref_csv: rows are appended in file order, with no check for repeated call
// signs.
std::string read_trustee_csv(const std::string& path, std::vector<writer::TrusteePair>& out) {
  CsvTable t;
  Columns c;
  std::string err = load_table(path, {"call_sign", "trustee"}, {}, t, c);
  if (!err.empty()) return err;
  for (const CsvRow& row : t.rows) out.push_back({c.get(row, "call_sign"), c.get(row, "trustee"), c.where(row)});
  return "";
}

// Unlike the record tables, city is optional here, so only surname and state are refused when
// cleaning leaves nothing. Entries go to out, not into a DataSet.
std::string read_userdb_csv(const std::string& path, std::vector<writer::UserEntry>& out, TextLog* log) {
  TextLog scratch;
  TextLog& texts = log ? *log : scratch;
  CsvTable t;
  Columns c;
  std::string err = load_table(path, {"call_sign", "surname", "state", "postal_code"},
                               {"given_name", "initial", "street", "city"}, t, c);
  if (!err.empty()) return err;
  for (const CsvRow& row : t.rows) {
    writer::UserEntry u;
    if (!(err = take_person(c, row, {"surname", "state"}, texts, u)).empty()) return err;
    out.push_back(std::move(u));
  }
  return "";
}

// The column names are the ones read_main_csv accepts, so the export can be read in again. All
// fifteen columns are written whatever the set's flags say, so reading it back turns on the birth,
// expiration and first-licensed flags.
std::string write_main_csv(const std::string& path, const writer::DataSet& set) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return path + ": cannot create file";
  out << "call_sign,licence_class,surname,given_name,initial,street,city,state,postal_code,birth_year,birth_day,"
         "expiration_day,expiration_year,first_licensed_day,first_licensed_year\n";
  for (const writer::Record& r : set.main) {
    out << csv_field(r.call_sign) << ',' << r.licence_class << ',' << csv_field(r.surname) << ','
        << csv_field(r.given_name) << ',' << csv_field(r.initial) << ',' << csv_field(r.street) << ','
        << csv_field(r.city) << ',' << csv_field(r.state) << ',' << csv_field(r.postal_code) << ','
        << r.birth_year << ',' << r.birth_day << ',' << r.expiration_day << ',' << r.expiration_year << ','
        << r.first_licensed_day << ',' << r.first_licensed_year << '\n';
  }
  // Closing before the test matters: buffered data may reach the disk only now, and a full disk
  // would otherwise go unnoticed.
  out.close();
  if (!out) return path + ": cannot write file";
  return "";
}

namespace {

// Writes the header, then one line per item; "" or the message.
template <class Items, class Line>
std::string write_csv(const std::string& path, const char* header, const Items& items, Line line) {
  // Binary mode keeps the line ends as plain LF on every platform; an existing file is emptied
  // first.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return path + ": cannot create file";
  out << header << '\n';
  // line returns the finished text without a line end and must do its own quoting through
  // csv_field. An empty list leaves a file with just the header.
  for (const auto& item : items) out << line(item) << '\n';
  out.close();
  if (!out) return path + ": cannot write file";
  return "";
}

}  // namespace

// Uses the header that read_zip_csv requires. Quoting lets a text with commas or line breaks stay
// one field.
std::string write_zip_csv(const std::string& path, const writer::DataSet& set) {
  return write_csv(path, "zip,text", set.zips,
                   [](const writer::ZipText& z) { return csv_field(z.zip) + ',' + csv_field(z.text); });
}

// Writes the pairs in the order of the set, under the two names read_xref_csv looks for.
std::string write_xref_csv(const std::string& path, const writer::DataSet& set) {
  return write_csv(path, "first,second", set.xrefs,
                   [](const writer::XrefPair& x) { return csv_field(x.first) + ',' + csv_field(x.second); });
}

}  // namespace tev::mktevdb
