// Reader of ADIF logs in the tagged form (.adi): optional header text and
// fields ending in <EOH>, then records of fields <NAME:LENGTH[:TYPE]>value
// ending in <EOR>. Names are compared without regard to case; LENGTH is a
// decimal count of the value's bytes; anything between fields is free text.
//
// The reader keeps the byte position of every tag and value, so a writer can
// copy the input and change only what it must. parse() works on a whole
// input in memory; Reader takes the input block by block and hands it out
// in pieces of whole records, so that a log of any size is filled in
// bounded memory. Neither reads outside its bytes; malformed input gives an
// error naming the record (counted from 1; 0 is the header) and the byte
// offset (from 0, in the whole input) of the tag at fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tev::adif {

struct Field {
  std::size_t tag_begin = 0;    // the '<'
  std::size_t value_begin = 0;  // just after the '>'
  std::size_t value_end = 0;    // value_begin + LENGTH
  std::string_view name;        // as written
  std::string_view type;        // the type indicator, empty when none
  std::string_view value;
};

struct Record {
  std::vector<Field> fields;
  std::size_t eor_begin = 0;  // the '<' of its <EOR>
  std::size_t eor_end = 0;    // just after it
};

struct Log {
  bool has_header = false;
  std::size_t header_end = 0;  // just after <EOH>; 0 without a header
  std::vector<Field> header_fields;
  std::vector<Record> records;
};

struct Error {
  std::size_t record = 0;  // 0: the header
  std::size_t offset = 0;
  std::string message;
};

struct ParseResult {
  bool ok = false;
  Log log;      // when ok
  Error error;  // when not
};

// The views in the result point into bytes, which must outlive it.
ParseResult parse(std::string_view bytes);

// Whether the start of an input is that of an ADX file (ADIF in XML): an
// XML declaration or an <ADX> element, after blanks and a byte order mark.
bool is_adx(std::string_view head);

// A run of whole records of a longer input (the header with the first
// one), with the bytes it spans: from the end of the piece before to the
// end of its last record, and for the last piece to the end of the input.
// Offsets in log are into bytes.
struct Piece {
  std::string_view bytes;
  Log log;
  // Values that are not bytes of the input as they stand (the decoded
  // texts of ADX); the fields' views point into them.
  std::deque<std::string> texts;
  std::size_t offset = 0;        // of bytes[0] in the input
  std::size_t first_record = 0;  // number (from 0) of log.records[0] in the input
};

// Reads up to n bytes into buf: the count, 0 at the end, -1 on an error
// (errno set).
using Source = std::function<long long(char* buf, std::size_t n)>;

// What hands out the pieces of a log, whatever its form.
class PieceReader {
 public:
  enum class Status { PIECE, END, MALFORMED, READ_FAILED };
  virtual ~PieceReader() = default;
  // The next piece; its views stay valid until the next call. END once the
  // whole input was handed out; MALFORMED with error(); READ_FAILED with
  // read_errno().
  virtual Status next(Piece& piece) = 0;
  virtual const Error& error() const = 0;
  virtual int read_errno() const = 0;
  // Whether the input showed itself a log (a header or a record).
  virtual bool saw_adif() const = 0;
};

// Pieces of an input read block by block. The buffer holds the piece and
// what was read past it: about one block, more only for a record larger
// than that, so it stays below twice the largest record plus two blocks.
class Reader : public PieceReader {
 public:
  // input_size, when known (a regular file), lets a damaged length that
  // runs past the end fail at once instead of reading on to the end.
  explicit Reader(Source source, std::size_t block = std::size_t{1} << 20, std::size_t input_size = SIZE_MAX);
  Status next(Piece& piece) override;

  const Error& error() const override { return error_; }
  int read_errno() const override { return read_errno_; }
  // Whether a header or a record was handed out.
  bool saw_adif() const override { return header_seen_ || records_ > 0; }
  // The largest the buffer has been, in bytes.
  std::size_t buffer_peak() const { return peak_; }

 private:
  bool read_more(std::size_t want);  // false on a read error
  Source source_;
  std::size_t block_;
  std::size_t input_size_;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0, length_ = 0, start_ = 0, peak_ = 0;
  bool eof_ = false;
  bool header_seen_ = false;
  bool text_first_ = false;  // the input begins with text, not a tag
  bool first_read_ = false;
  std::size_t records_ = 0, offset_ = 0;
  Error error_;
  int read_errno_ = 0;
};

// Field names compare without regard to (ASCII) case.
bool same_name(std::string_view a, std::string_view b);
// The first field of that name, or nullptr.
const Field* find_field(const Record& r, std::string_view name);

}  // namespace tev::adif
