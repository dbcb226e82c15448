// Records and field sets written as text, CSV or JSON.
#include "tevcmd/output.h"

#include "clients/tevfmt/writers.h"

namespace tev::cmd {

namespace {

void put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

// Output is handed to the stream in pieces of about this size.
constexpr std::size_t pending_limit = 1 << 16;

}  // namespace

void RecordOutput::put(const std::string& s) {
  pending_ += s;
  if (pending_.size() >= pending_limit) flush();
}

void RecordOutput::flush() {
  if (pending_.empty()) return;
  tev::cmd::put(out_, pending_);
  pending_.clear();
}

void RecordOutput::header() {
  if (started_) return;
  started_ = true;
  if (format_ == Format::CSV)
    put(fmt::csv_line(callbook_ != nullptr ? fmt::record_callbook_keys() : fmt::record_keys()));
  if (format_ == Format::TEXT && table_) put(fmt::text_table_header(positions_));
}

fmt::CallbookInfo RecordOutput::callbook_info(const Found& f) const {
  return fmt::callbook_info(&f.record, &f.extras, f.record.call_sign, callbook_->countries, callbook_->from,
                            callbook_->today);
}

void RecordOutput::record(const Found& f, bool marked) {
  bool first = !started_;
  header();
  if (format_ == Format::CSV) {
    // Straight into one reused row.
    row_.clear();
    fmt::CsvRowSink sink(row_);
    fmt::put_record_fields(f.record, f.extras, sink);
    if (callbook_ != nullptr) fmt::put_callbook_fields(callbook_info(f), sink);
    sink.end();
    put(row_);
    return;
  }
  fmt::Fields fields;
  fmt::CallbookInfo info;
  if (format_ != Format::TEXT || !table_) {
    fields = fmt::record_fields(f.record, f.extras);
    if (callbook_ != nullptr) {
      info = callbook_info(f);
      for (fmt::Field& c : fmt::callbook_fields(info)) fields.push_back(std::move(c));
    }
  }
  switch (format_) {
    case Format::CSV: break;
    case Format::JSON: put(fmt::json_line(fields)); break;
    case Format::TEXT:
      if (table_) {
        put(fmt::text_table_row(f.record, positions_, marked));
      } else {
        if (!first) put("\n");
        put(fmt::text_block(f.record, f.extras));
        if (callbook_ != nullptr) put(fmt::text_callbook(info));
      }
      break;
  }
}

bool RecordOutput::absent(const std::string& call) {
  if (callbook_ == nullptr || callbook_->countries == nullptr) return false;
  fmt::CallbookInfo info =
      fmt::callbook_info(nullptr, nullptr, call, callbook_->countries, callbook_->from, callbook_->today);
  if (!info.country) return false;
  bool first = !started_;
  header();
  switch (format_) {
    case Format::CSV: put(fmt::csv_row(fmt::absent_record_fields(call, info))); break;
    case Format::JSON: put(fmt::json_line(fmt::absent_record_fields(call, info))); break;
    case Format::TEXT:
      if (!first) put("\n");
      put(fmt::text_absent(call, info));
      break;
  }
  return true;
}

void RecordOutput::finish() {
  if (format_ == Format::CSV) header();
  flush();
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
