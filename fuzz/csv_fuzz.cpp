// The CSV reader of mktevdb and the tables read with it. Byte 0 chooses:
// 0 the bare reader, whose table must come back the same when written out
// again field by field; 1 to 5 the --main, --canada, --zip, --xref and
// --userdb tables, read from a file holding the rest of the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_set.h"
#include "tests/support/files.h"
#include "tools/mktevdb/csv.h"
#include "tools/mktevdb/inputs.h"

using namespace tev::mktevdb;

namespace {

std::string line_of(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) out += (k ? "," : "") + csv_field(fields[k]);
  return out + "\n";
}

void round_trip(const std::string& text) {
  CsvTable t;
  if (!parse_csv(text, "in", t).empty()) return;
  // A row of one empty field writes as an empty line, which reads as none.
  auto lone_empty = [](const std::vector<std::string>& f) { return f.size() == 1 && f[0].empty(); };
  if (lone_empty(t.header)) return;
  std::string again = line_of(t.header);
  for (const CsvRow& r : t.rows) {
    if (lone_empty(r.fields)) return;
    again += line_of(r.fields);
  }
  CsvTable u;
  std::string m = parse_csv(again, "again", u);
  bool same = m.empty() && u.header == t.header && u.rows.size() == t.rows.size();
  for (std::size_t k = 0; same && k < t.rows.size(); ++k) same = u.rows[k].fields == t.rows[k].fields;
  if (!same) {
    std::fprintf(stderr, "the table does not read back: %s\n", m.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 16384) return -1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int which = data[0] % 6;
  if (which == 0) {
    round_trip(text);
    return 0;
  }
  static const std::string path = tev::fuzz::scratch_dir("tev-fuzz-csv") + "/in.csv";
  tev::test::write_file(path, text);
  tev::writer::DataSet set;
  std::vector<tev::writer::ZipText> zips;
  std::vector<tev::writer::XrefPair> pairs;
  std::vector<tev::writer::UserEntry> users;
  switch (which) {
    case 1: read_main_csv(path, set); break;
    case 2: read_canada_csv(path, set); break;
    case 3: read_zip_csv(path, zips); break;
    case 4: read_xref_csv(path, pairs); break;
    default: read_userdb_csv(path, users); break;
  }
  return 0;
}
