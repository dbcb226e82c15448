// ADX logs read through expat, block by block, into pieces of whole records.
#include "tevcmd/adx.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tev::adif {

namespace {

constexpr int root_depth = 1, part_depth = 2, record_depth = 3, field_depth = 4;

}  // namespace

struct AdxReader::State {
  // A field or a record as the handlers see it: positions in the input,
  // names and texts kept until the piece is handed out.
  struct FieldAt {
    std::size_t tag_begin = 0, value_begin = 0, value_end = 0;
    std::string name, text;
  };
  struct RecordAt {
    std::vector<FieldAt> fields;
    std::size_t eor_begin = 0, eor_end = 0;
  };

  XML_Parser parser = nullptr;
  std::string raw;        // the input from base on
  std::size_t base = 0;   // offset of raw[0] in the input
  std::size_t drop = 0;   // bytes of raw handed out in the last piece
  std::size_t peak = 0;
  bool eof = false, done = false;
  bool root_seen = false, records_seen = false;
  bool header_pending = false;  // the header ended and was not handed out
  std::size_t header_end = 0;
  std::size_t handed = 0;       // records handed out
  int depth = 0;
  bool in_header = false, in_records = false, in_record = false, in_field = false;
  RecordAt record;
  std::size_t record_start = 0, record_start_end = 0;  // its start tag
  std::size_t header_start_end = 0;
  FieldAt field;
  std::vector<RecordAt> pending;  // complete, not handed out
  std::string fault;              // a fault of ours that stopped the parser
  std::size_t fault_at = 0;

  // Where the parser stands; the end of what it was given when it stands
  // nowhere (-1, as before the first byte or after an error at the end).
  std::size_t at() const {
    XML_Index i = XML_GetCurrentByteIndex(parser);
    return i < 0 ? base + raw.size() : static_cast<std::size_t>(i);
  }
  std::size_t after() const { return at() + static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }

  void start(const char* name) {
    ++depth;
    std::string_view n(name);
    if (depth == root_depth) {
      if (!same_name(n, "ADX")) {
        fault = "the root element is <" + std::string(n) + ">, not <ADX>";
        fault_at = at();
        XML_StopParser(parser, XML_FALSE);
        return;
      }
      root_seen = true;
    } else if (depth == part_depth) {
      in_header = same_name(n, "HEADER");
      in_records = same_name(n, "RECORDS");
      if (in_header) header_start_end = after();
      records_seen = records_seen || in_records;
    } else if (depth == record_depth && in_records && same_name(n, "RECORD")) {
      in_record = true;
      record = RecordAt{};
      record_start = at();
      record_start_end = after();
    } else if (depth == field_depth && in_record) {
      in_field = true;
      field = FieldAt{};
      field.tag_begin = at();
      field.value_begin = after();
      field.name = name;
    }
  }

  void end() {
    if (depth == field_depth && in_field) {
      std::size_t e = after();
      field.value_end = e < field.value_begin ? field.value_begin : e;  // <QTH/> ends with its start tag
      record.fields.push_back(std::move(field));
      in_field = false;
    } else if (depth == record_depth && in_record) {
      record.eor_begin = at();
      record.eor_end = after();
      if (record.eor_end <= record_start_end) {  // <RECORD/>: the element is its start tag
        record.eor_begin = record_start;
        record.eor_end = record_start_end;
      }
      pending.push_back(std::move(record));
      in_record = false;
    } else if (depth == part_depth && in_header) {
      in_header = false;
      header_pending = true;
      header_end = std::max(after(), header_start_end);
    } else if (depth == part_depth) {
      in_records = false;
    }
    --depth;
  }

  void text(const char* s, int len) {
    if (in_field && len > 0) field.text.append(s, static_cast<std::size_t>(len));
  }

  static void on_start(void* user, const XML_Char* name, const XML_Char**) { static_cast<State*>(user)->start(name); }
  static void on_end(void* user, const XML_Char*) { static_cast<State*>(user)->end(); }
  static void on_text(void* user, const XML_Char* s, int len) { static_cast<State*>(user)->text(s, len); }

  // Hands out the bytes up to end with the pending records (all of them).
  void hand_out(std::size_t end, Piece& piece) {
    piece = Piece{};
    piece.offset = base;
    piece.first_record = handed;
    piece.bytes = std::string_view(raw).substr(0, end - base);
    if (header_pending) {
      piece.log.has_header = true;
      piece.log.header_end = header_end - base;
      header_pending = false;
    }
    for (RecordAt& r : pending) {
      Record rec;
      for (FieldAt& f : r.fields) {
        Field out;
        out.tag_begin = f.tag_begin - base;
        out.value_begin = f.value_begin - base;
        out.value_end = f.value_end - base;
        piece.texts.push_back(std::move(f.name));
        out.name = piece.texts.back();
        piece.texts.push_back(std::move(f.text));
        out.value = piece.texts.back();
        rec.fields.push_back(out);
      }
      rec.eor_begin = r.eor_begin - base;
      rec.eor_end = r.eor_end - base;
      piece.log.records.push_back(std::move(rec));
    }
    handed += pending.size();
    pending.clear();
    drop = end - base;
  }
};

AdxReader::AdxReader(Source source, std::size_t block)
    : source_(std::move(source)), block_(block == 0 ? 1 : block), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.parser = XML_ParserCreate(nullptr);
  if (s.parser == nullptr) return;
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, &State::on_start, &State::on_end);
  XML_SetCharacterDataHandler(s.parser, &State::on_text);
}

AdxReader::~AdxReader() {
  if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

bool AdxReader::saw_adif() const { return state_->root_seen; }

std::size_t AdxReader::buffer_peak() const { return state_->peak; }

AdxReader::Status AdxReader::next(Piece& piece) {
  State& s = *state_;
  if (s.parser == nullptr) {
    error_ = Error{0, 0, "no memory for the XML parser"};
    return Status::MALFORMED;
  }
  if (s.done) return Status::END;
  s.raw.erase(0, s.drop);
  s.base += s.drop;
  s.drop = 0;
  for (;;) {
    if (s.eof) {
      s.done = true;
      if (s.raw.empty() && s.pending.empty() && !s.header_pending) return Status::END;
      s.hand_out(s.base + s.raw.size(), piece);
      return Status::PIECE;
    }
    if (!s.pending.empty()) {
      s.hand_out(s.pending.back().eor_end, piece);
      return Status::PIECE;
    }
    std::size_t old = s.raw.size();
    s.raw.resize(old + block_);
    if (s.raw.capacity() > s.peak) s.peak = s.raw.capacity();
    long long r = source_(s.raw.data() + old, block_);
    if (r < 0) {
      read_errno_ = errno;
      s.raw.resize(old);
      return Status::READ_FAILED;
    }
    s.raw.resize(old + static_cast<std::size_t>(r));
    if (r == 0) s.eof = true;
    if (XML_Parse(s.parser, s.raw.data() + old, static_cast<int>(r), r == 0 ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      std::size_t record = s.records_seen ? s.handed + s.pending.size() + 1 : 0;
      if (!s.fault.empty())
        error_ = Error{record, s.fault_at, s.fault};
      else
        error_ = Error{record, s.at(), std::string("XML: ") + XML_ErrorString(XML_GetErrorCode(s.parser))};
      s.done = true;
      return Status::MALFORMED;
    }
  }
}

std::string xml_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tev::adif
