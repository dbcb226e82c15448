// Output of found records and other results in the chosen format: text
// (blocks, or a table for lists), csv (one header row, then rows) or json
// (one object per line).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "clients/tevfmt/fields.h"
#include "tevcmd/lookups.h"

namespace tev::cmd {

enum class Format { TEXT, CSV, JSON };

class RecordOutput {
 public:
  // table: text output as one line per record (with name positions when
  // positions is set) instead of a block.
  RecordOutput(std::FILE* out, Format format, bool table = false, bool positions = false)
      : out_(out), format_(format), table_(table), positions_(positions) {}
  void record(const Found& f, bool marked = false);
  // Ends the output: a CSV header even when no record came.
  void finish();

 private:
  void header();
  std::FILE* out_;
  Format format_;
  bool table_, positions_;
  bool started_ = false;
};

// One set of fields (info, xref, zip) in the format; text is used as given.
void write_fields(std::FILE* out, Format format, const fmt::Fields& fields, const std::string& text);

}  // namespace tev::cmd
