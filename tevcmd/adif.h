// Reader of ADIF logs in the tagged form (.adi): optional header text and
// fields ending in <EOH>, then records of fields <NAME:LENGTH[:TYPE]>value
// ending in <EOR>. Names are compared without regard to case; LENGTH is a
// decimal count of the value's bytes; anything between fields is free text.
//
// The reader keeps the byte position of every tag and value, so a writer can
// copy the input and change only what it must. It works on the whole input
// in memory and never reads outside it; malformed input gives an error
// naming the record (counted from 1; 0 is the header) and the byte offset
// (from 0) of the tag at fault.
#pragma once

#include <cstddef>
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

// Field names compare without regard to (ASCII) case.
bool same_name(std::string_view a, std::string_view b);
// The first field of that name, or nullptr.
const Field* find_field(const Record& r, std::string_view name);

}  // namespace tev::adif
