// Reader of ADX logs, ADIF in XML:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ADX>
//     <HEADER><ADIF_VER>3.1.4</ADIF_VER>...</HEADER>
//     <RECORDS>
//       <RECORD><CALL>W1AW</CALL><QSO_DATE>20240105</QSO_DATE>...</RECORD>
//     </RECORDS>
//   </ADX>
//
// Each element in a RECORD is a field: its name, its text (entities and
// character references decoded). APP and USERDEF elements count as fields
// of those names. The XML is read by expat, block by block, and handed out
// like the tagged form: pieces of whole records with byte positions, so a
// writer copies the input and changes only what it must. In a field of an
// ADX piece, tag_begin is the '<' of its start tag, value_begin the byte
// after it, and value_end the byte after its end tag (the whole element);
// value is the decoded text; eor_begin is the '<' of </RECORD> (of an
// empty <RECORD/>, that element: it has no field to fill).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tevcmd/adif.h"

namespace tev::adif {

class AdxReader : public PieceReader {
 public:
  explicit AdxReader(Source source, std::size_t block = std::size_t{1} << 20);
  ~AdxReader() override;
  AdxReader(const AdxReader&) = delete;
  AdxReader& operator=(const AdxReader&) = delete;

  Status next(Piece& piece) override;
  const Error& error() const override { return error_; }
  int read_errno() const override { return read_errno_; }
  bool saw_adif() const override;
  // The largest the buffer of raw bytes has been.
  std::size_t buffer_peak() const;

  struct State;

 private:
  Source source_;
  std::size_t block_;
  std::unique_ptr<State> state_;
  Error error_;
  int read_errno_ = 0;
};

// The text of a value in XML: & < > escaped, CR as a character reference
// (a parser would turn a bare CR into LF).
std::string xml_text(std::string_view value);

}  // namespace tev::adif
