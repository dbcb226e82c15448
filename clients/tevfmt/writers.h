// Writers of named fields: one JSON object per line, RFC 4180 CSV (a header
// row, CR LF line ends, a cell quoted when it holds a comma, a double quote,
// CR or LF, its quotes doubled), and readable text for people: a block per
// record, or a table line per record.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/tevfmt/csv_cell.h"
#include "clients/tevfmt/fields.h"

namespace tev::fmt {

nlohmann::ordered_json to_json(const Fields& fields);
// The object on one line, ending in a line feed; never throws (bytes that
// are not UTF-8 become U+FFFD).
std::string json_line(const Fields& fields);

// One line of cells as RFC 4180 writes them (csv_cell: csv_cell.h).
std::string csv_line(const std::vector<std::string>& cells);
std::string csv_header(const Fields& fields);  // the keys
std::string csv_row(const Fields& fields);     // the values: none is empty, a list blank-separated

// Appends the values it is handed to out as csv_row writes them; end()
// closes the row. Reused from row to row, it makes no Fields.
class CsvRowSink : public FieldSink {
 public:
  explicit CsvRowSink(std::string& out) : out_(out) {}
  void text(const char* key, std::string_view value) override;
  void number(const char* key, long long value) override;
  void real(const char* key, double value, int decimals) override;
  void none(const char* key) override;
  void end();

 private:
  void next();
  std::string& out_;
  bool first_ = true;
};

// Text for people.
std::string text_block(const tev_record& r, const RecordExtras& extras);
// A table of records, one per line; with positions, the name position first
// and a '>' before the row marked as found.
std::string text_table_header(bool with_position);
std::string text_table_row(const tev_record& r, bool with_position, bool marked);
std::string text_info(const Info& info);
std::string text_xref(const XrefFields& x);
std::string text_zip(const std::string& zip, const std::optional<std::string>& text);

}  // namespace tev::fmt
