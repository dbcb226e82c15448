// Output of found records and other results in the chosen format: text
// (blocks, or a table for lists), csv (one header row, then rows) or json
// (one object per line).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "clients/callbook/country_file.h"
#include "clients/tevfmt/callbook_fields.h"
#include "clients/tevfmt/fields.h"
#include "tevcmd/lookups.h"

namespace tev::cmd {

enum class Format { TEXT, CSV, JSON };

// What `tev call` adds to each record: the country table (nullptr when
// none could be read), the user's own position, today's date.
struct CallbookContext {
  const callbook::CountryTable* countries = nullptr;
  std::optional<callbook::Position> from;
  tev_date today{};
};

class RecordOutput {
 public:
  // table: text output as one line per record (with name positions when
  // positions is set) instead of a block. With a callbook context, each
  // record gets the callbook's fields (fmt::callbook_fields) after its own.
  RecordOutput(std::FILE* out, Format format, bool table = false, bool positions = false,
               const CallbookContext* callbook = nullptr)
      : out_(out), format_(format), table_(table), positions_(positions), callbook_(callbook) {}
  void record(const Found& f, bool marked = false);
  // A call the data set does not hold, with what the country table tells
  // of it; false (nothing written) when it tells nothing.
  bool absent(const std::string& call);
  // Hands what is written so far to the stream (the caller flushes it).
  void flush();
  // Ends the output: a CSV header even when no record came; flushes.
  void finish();

 private:
  void header();
  void put(const std::string& s);
  fmt::CallbookInfo callbook_info(const Found& f) const;
  std::FILE* out_;
  Format format_;
  bool table_, positions_;
  const CallbookContext* callbook_;
  bool started_ = false;
  std::string row_;      // the CSV row being made
  std::string pending_;  // written, not yet handed to the stream
};

// One set of fields (info, xref, zip) in the format; text is used as given.
void write_fields(std::FILE* out, Format format, const fmt::Fields& fields, const std::string& text);

}  // namespace tev::cmd
