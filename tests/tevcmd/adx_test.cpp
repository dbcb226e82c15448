// ADX logs (ADIF in XML): read block by block into pieces, and filled in
// the XML form, over bytes in memory with looked-up records given by a
// table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "tests/tevcmd/tev_records.h"
#include "tevcmd/adif_fill.h"
#include "tevcmd/adx.h"

namespace tev::adif {
namespace {

using tev::test::decoded;

// A declaration, a header, records with an entity, a character reference,
// an empty element, an application field, a record without CALL.
const std::string adx_log =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ADX>\n"
    "  <HEADER><ADIF_VER>3.1.4</ADIF_VER><PROGRAMID>LOGGER</PROGRAMID></HEADER>\n"
    "  <RECORDS>\n"
    "    <RECORD><CALL>W1AW/P</CALL><QSO_DATE>20240105</QSO_DATE><COMMENT>R &amp; R &lt;5&gt;</COMMENT></RECORD>\n"
    "    <RECORD><CALL>VE3ABC</CALL><QTH/><NAME>JEAN</NAME>"
    "<APP PROGRAMID=\"LOGGER\" FIELDNAME=\"RIG\" TYPE=\"S\">IC-7300</APP></RECORD>\n"
    "    <RECORD><QSO_DATE>20240106</QSO_DATE></RECORD><RECORD/>\n"
    "    <RECORD><CALL>W9QQQ</CALL><QTH></QTH></RECORD>\n"
    "  </RECORDS>\n"
    "</ADX>\n";

// Two of the log's calls can be found here, one of them only through its home call, as the log has
// W1AW/P. W9QQQ has no row.
std::map<std::string, tev_record> data_base() {
  return {
      {"W1AW", decoded("W1AW", 'E', "MAXIM", "HIRAM", 'P', "225 MAIN ST", "NEWINGTON", "CT", "06111")},
      {"VE3ABC", decoded("VE3ABC", 0, "TREMBLAY", "JEAN", 0, "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4", true)},
  };
}

// One entry for each call that qso_calls gives, in its order, null where nothing is found. The
// pointers stay good only while db does.
std::vector<const tev_record*> looked_up(const Log& log, const std::map<std::string, tev_record>& db) {
  std::vector<const tev_record*> found;
  for (const cmd::QsoCall& q : cmd::qso_calls(log)) {
    auto it = db.find(q.home);
    found.push_back(it == db.end() ? nullptr : &it->second);
  }
  return found;
}

// Keeps a reference to bytes, so a reader made from it must not outlive the string. The position
// is shared through the pointer, and a return of 0 means the end.
Source memory_source(const std::string& bytes, std::size_t step) {
  auto at = std::make_shared<std::size_t>(0);
  return [&bytes, step, at](char* buf, std::size_t n) -> long long {
    std::size_t k = std::min({n, step, bytes.size() - *at});
    std::memcpy(buf, bytes.data() + *at, k);
    *at += k;
    return static_cast<long long>(k);
  };
}

// Every piece of the input, filled; the status that ended the reading.
struct Read {
  // Has no value until the loop in read_all sets it.
  PieceReader::Status status;
  // bytes joins the pieces as read and must give back the input; filled joins their filled forms.
  std::string bytes, filled;
  std::size_t records = 0;
  cmd::FillSummary summary;
};
// The table, the source and the reader live only inside this call, so the result holds copies and
// no views. EXPECT is used rather than ASSERT, which needs a function returning void.
Read read_all(const std::string& in, std::size_t block, std::size_t step, bool overwrite = false) {
  auto db = data_base();
  AdxReader reader(memory_source(in, step), block);
  Read r;
  Piece piece;
  cmd::FillOptions o;
  // Makes fill_log write elements with escaped text instead of tags with a length.
  o.form = cmd::FillOptions::Form::ADX;
  o.overwrite = overwrite;
  while ((r.status = reader.next(piece)) == PieceReader::Status::PIECE) {
    EXPECT_EQ(piece.offset, r.bytes.size());
    r.bytes += piece.bytes;
    r.records += piece.log.records.size();
    for (const Record& rec : piece.log.records) {
      for (const Field& f : rec.fields) {
        // In an ADX log the span of a field is the whole element, from the '<' of its start tag to
        // just past its last '>'. So value_end is not the end of the text, and bytes in the span
        // may differ from the decoded value.
        EXPECT_EQ(piece.bytes[f.tag_begin], '<');
        EXPECT_EQ(piece.bytes[f.value_end - 1], '>');
      }
      std::string_view eor = piece.bytes.substr(rec.eor_begin, rec.eor_end - rec.eor_begin);
      // A record normally ends with its end tag. <RECORD/> is start and end in one, so the whole
      // element is the end marker and there can be no fields.
      EXPECT_TRUE(eor == "</RECORD>" || (eor == "<RECORD/>" && rec.fields.empty())) << eor;
    }
    // fill_log gets a fresh summary for each piece, and the counts are then added up, so the
    // totals hold for any cutting into pieces.
    cmd::FillSummary s;
    r.filled += cmd::fill_log(piece.bytes, piece.log, looked_up(piece.log, db), o, s);
    r.summary.qsos += s.qsos;
    r.summary.filled += s.filled;
    r.summary.complete += s.complete;
    r.summary.not_found += s.not_found;
    r.summary.skipped += s.skipped;
  }
  return r;
}

TEST(AdxReader, FieldsAndTextsOfEveryRecord) {
  // The block is larger than the log, so the first piece is sure to hold the header and all five
  // records.
  AdxReader reader(memory_source(adx_log, 4096), 1 << 16);
  Piece piece;
  ASSERT_EQ(reader.next(piece), PieceReader::Status::PIECE);
  EXPECT_TRUE(reader.saw_adif());
  EXPECT_TRUE(piece.log.has_header);
  ASSERT_EQ(piece.log.records.size(), 5u);
  const Record& r0 = piece.log.records[0];
  ASSERT_EQ(r0.fields.size(), 3u);
  EXPECT_EQ(r0.fields[0].name, "CALL");
  EXPECT_EQ(r0.fields[0].value, "W1AW/P");
  // The value is decoded, while the bytes keep &amp; and &lt;. The call is compared in this
  // decoded form too, which is what a look-up needs.
  EXPECT_EQ(r0.fields[2].value, "R & R <5>");
  EXPECT_EQ(piece.bytes.substr(r0.fields[0].tag_begin, r0.fields[0].value_end - r0.fields[0].tag_begin),
            "<CALL>W1AW/P</CALL>");
  const Record& r1 = piece.log.records[1];
  EXPECT_EQ(find_field(r1, "QTH")->value, "");
  EXPECT_EQ(piece.bytes.substr(find_field(r1, "QTH")->tag_begin, 6), "<QTH/>");
  // An empty element has no end tag, so its span is the 6 bytes of <QTH/>. All of them must be
  // replaced when it is filled.
  EXPECT_EQ(find_field(r1, "QTH")->value_end - find_field(r1, "QTH")->tag_begin, 6u);
  // The field goes by its element name APP. RIG, the FIELDNAME attribute, is not what find_field
  // looks for here.
  EXPECT_EQ(find_field(r1, "APP")->value, "IC-7300");
  EXPECT_EQ(find_field(piece.log.records[2], "CALL"), nullptr);
  // The rest of the input comes with the last piece.
  std::string bytes(piece.bytes);
  while (reader.next(piece) == PieceReader::Status::PIECE) bytes += piece.bytes;
  // Text after the last record has to come out as well, or a filled copy would lose its closing
  // tags.
  EXPECT_EQ(bytes, adx_log);
}

TEST(AdxFill, ElementsAddedAndEmptyOnesFilledWhateverTheBlocks) {
  // The carriage return is written as &#13; because an XML parser turns a plain CR LF into LF.
  // Written raw, it would be gone when the log is read again.
  const std::string address = "HIRAM P MAXIM&#13;\n225 MAIN ST&#13;\nNEWINGTON, CT 06111&#13;\nUSA";
  const std::string ca_address = "JEAN TREMBLAY&#13;\n1 RUE PRINCIPALE&#13;\nMONTREAL, QC H2X1Y4&#13;\nCANADA";
  std::string want = adx_log;
  // Only the first match is replaced, so each search text has to be one that first occurs in the
  // record meant. The assert leaves the lambda alone, not the test, and names the text that was
  // not found.
  auto replace = [&want](const std::string& from, const std::string& to) {
    std::size_t at = want.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    want.replace(at, from.size(), to);
  };
  // Record 0 is W1AW/P. New elements go right before </RECORD>, with no blanks between them, and
  // the old escapes stay untouched.
  replace("&lt;5&gt;</COMMENT></RECORD>", "&lt;5&gt;</COMMENT><NAME>HIRAM P MAXIM</NAME><QTH>NEWINGTON</QTH>"
                                          "<STATE>CT</STATE><ADDRESS>" + address + "</ADDRESS></RECORD>");
  // NAME kept; the empty QTH written with its spelling.
  replace("<QTH/>", "<QTH>MONTREAL</QTH>");
  // STATE, VE_PROV and ADDRESS follow the last field. The empty QTH of W9QQQ is left as it is,
  // since that call is not found.
  replace("IC-7300</APP></RECORD>", "IC-7300</APP><STATE>QC</STATE><VE_PROV>QC</VE_PROV><ADDRESS>" + ca_address + "</ADDRESS></RECORD>");
  // A block of 1 cuts inside tags and entities, the largest takes the log in one go, and the
  // result must not depend on it.
  for (std::size_t block : {1, 7, 64, 100000})
    for (std::size_t step : {1, 5, 100000}) {
      Read r = read_all(adx_log, block, step);
      ASSERT_EQ(r.status, PieceReader::Status::END) << block << " " << step;
      EXPECT_EQ(r.bytes, adx_log);
      EXPECT_EQ(r.filled, want) << block << " " << step;
      EXPECT_EQ(r.records, 5u);
      EXPECT_EQ(r.summary.filled, 2u);
      EXPECT_EQ(r.summary.not_found, 1u);
      // Two are skipped for want of a CALL: the record with only a date and the empty <RECORD/>.
      EXPECT_EQ(r.summary.skipped, 2u);
    }
  // The filled log reads again; filling it once more changes nothing.
  Read again = read_all(want, 64, 100000);
  ASSERT_EQ(again.status, PieceReader::Status::END);
  EXPECT_EQ(again.filled, want);
  // The table now has nothing to add to either record, so both move from filled to complete.
  EXPECT_EQ(again.summary.complete, 2u);
  // Overwriting replaces the whole element.
  Read over = read_all(want, 64, 100000, true);
  // Without overwrite the logged JEAN was kept. Now the element gives way to the full name from
  // the table.
  EXPECT_NE(over.filled.find("<NAME>JEAN TREMBLAY</NAME>"), std::string::npos) << over.filled;
}

TEST(AdxReader, FaultsNameRecordAndOffset) {
  struct Case {
    std::string text;
    std::size_t record;
    std::string message;
  };
  // One whole record comes first, so a later fault is in record 2. That holds even where no second
  // record has begun, as with the junk after the root element: the number is that of the records
  // ended, plus one.
  const std::string head = "<ADX><RECORDS><RECORD><CALL>W1AW</CALL></RECORD>";
  // Record 0 stands for a fault before any record, in the header, at a wrong root element or in an
  // empty input. Unlike an empty ADIF log, an empty ADX log is a fault, since XML needs a root
  // element.
  const std::vector<Case> cases = {
      {"<LOG><RECORD/></LOG>", 0, "the root element is <LOG>, not <ADX>"},
      {head + "<RECORD><CALL>K2ZZ</NAME></RECORD></RECORDS></ADX>", 2, "XML: mismatched tag"},
      {head + "<RECORD><CALL>K2ZZ</CALL>", 2, "XML: no element found"},
      {head + "</RECORDS></ADX><ADX/>", 2, "XML: junk after document element"},
      {"<ADX><HEADER>&bogus;</HEADER></ADX>", 0, "XML: undefined entity"},
      {"", 0, "XML: no element found"},
  };
  for (const Case& c : cases)
    for (std::size_t block : {3, 4096}) {
      // Runs the checks on each piece given out before the fault. It returns no error details, so
      // a second reader below goes through the same input for them.
      Read r = read_all(c.text, block, 4096);
      ASSERT_EQ(r.status, PieceReader::Status::MALFORMED) << c.text;
      AdxReader reader(memory_source(c.text, 4096), block);
      Piece piece;
      while (reader.next(piece) == PieceReader::Status::PIECE) {
      }
      EXPECT_EQ(reader.error().record, c.record) << c.text;
      EXPECT_EQ(reader.error().message, c.message) << c.text;
      // The end itself is allowed: an element left open shows only when the input runs out, and
      // for the empty input 0 is the sole possible offset.
      EXPECT_LE(reader.error().offset, c.text.size()) << c.text;
    }
}

// The buffer holds about a block and the record being read.
TEST(AdxReader, BufferStaysBoundedByTheLargestRecord) {
  std::string log = "<ADX><RECORDS>\n";
  // Each record is 64 bytes with its line break, so the log comes to about 1.9 MB.
  for (int i = 0; i < 30000; ++i) log += "<RECORD><CALL>W1AW</CALL><QSO_DATE>20240105</QSO_DATE></RECORD>\n";
  log += "</RECORDS></ADX>\n";
  AdxReader reader(memory_source(log, 65536), 4096);
  Piece piece;
  std::size_t bytes = 0;
  while (reader.next(piece) == PieceReader::Status::PIECE) bytes += piece.bytes.size();
  EXPECT_EQ(bytes, log.size());
  // 16384 bytes, less than a hundredth of the log, so bytes already given out cannot have been
  // kept.
  EXPECT_LE(reader.buffer_peak(), 4 * 4096u);
}

TEST(AdxText, Escapes) {
  // Quotes stay, as the text goes between tags and not into an attribute. Of the line break only
  // the CR becomes a reference.
  EXPECT_EQ(xml_text("A & B <C> \"D\"\r\nE"), "A &amp; B &lt;C&gt; \"D\"&#13;\nE");
}

}  // namespace
}  // namespace tev::adif
