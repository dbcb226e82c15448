// Records and field sets written as text, CSV or JSON.
#include "tevcmd/output.h"

#include "clients/tevfmt/writers.h"

namespace tev::cmd {

namespace {

void put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

}  // namespace

void RecordOutput::header() {
  if (started_) return;
  started_ = true;
  if (format_ == Format::CSV) put(out_, fmt::csv_line(fmt::record_keys()));
  if (format_ == Format::TEXT && table_) put(out_, fmt::text_table_header(positions_));
}

void RecordOutput::record(const Found& f, bool marked) {
  // This has to be read before header() runs, since header() sets started_ in every format. The
  // first text block thus gets no blank line in front, and each later one does.
  bool first = !started_;
  header();
  switch (format_) {
    case Format::CSV: put(out_, fmt::csv_row(fmt::record_fields(f.record, f.extras))); break;
    case Format::JSON: put(out_, fmt::json_line(fmt::record_fields(f.record, f.extras))); break;
    case Format::TEXT:
      if (table_) {
        put(out_, fmt::text_table_row(f.record, positions_, marked));
      } else {
        if (!first) put(out_, "\n");
        put(out_, fmt::text_block(f.record, f.extras));
      }
      break;
  }
}

void RecordOutput::finish() {
  // With no record the output is still the one header line; after a record started_ makes this
  // call do nothing. A text table without records stays empty, without its header.
  if (format_ == Format::CSV) header();
  std::fflush(out_);
}

void write_fields(std::FILE* out, Format format, const fmt::Fields& fields, const std::string& text) {
  switch (format) {
    // Header and row go out together, so a second call on the same stream would repeat the header.
    case Format::CSV: put(out, fmt::csv_header(fields) + fmt::csv_row(fields)); break;
    case Format::JSON: put(out, fmt::json_line(fields)); break;
    case Format::TEXT: put(out, text); break;
  }
}

}  // namespace tev::cmd
