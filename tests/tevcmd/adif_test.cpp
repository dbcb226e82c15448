// The ADIF reader, the home call rule and the filling of a log, over bytes
// in memory with looked-up records given by a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "tests/tevcmd/tev_records.h"
#include "tevcmd/adif.h"
#include "tevcmd/adif_fill.h"
#include "tevcmd/home_call.h"

namespace tev::cmd {
namespace {

using tev::test::decoded;

// A header with free text and fields, then records: tags in mixed case,
// typed fields, multi-digit lengths, a value holding '<' and '>', text
// between fields, an application-defined field, a record without CALL.
const std::string log_text =
    "Exported by a logging program\r\n"
    "<ADIF_VER:5>3.1.4 <PROGRAMID:6>LOGGER\r\n"
    "<EOH>\r\n"
    "<CALL:4>W1AW <QSO_DATE:8:D>20240105 <band:3>20m <COMMENT:13>a <b> c, \"d\"  <EOR>\r\n"
    "<call:6>W1AW/P <Name:4>HIRA <qth:0> <APP_LOGGER_RIG:10>IC-7300 #2 <eor>\r\n"
    "<Call:8>VE3/W1AW <FREQ:6:N>14.074\n<eor>\n"
    "<CALL:8>VE3ABC/M <EOR>\n"
    "<QSO_DATE:8>20240106 <NOTES:12>no call here<EOR>\n"
    "<CALL:5>W9QQQ <EOR>\n"
    "trailing text\n";

// Two stations are known, one American and one Canadian. W9QQQ of the log is left out on purpose
// of the table, so its look-up gives nothing and the not-found path is taken.
std::map<std::string, tev_record> data_base() {
  return {
      {"W1AW", decoded("W1AW", 'E', "MAXIM", "HIRAM", 'P', "225 MAIN ST", "NEWINGTON", "CT", "06111")},
      {"VE3ABC", decoded("VE3ABC", 0, "TREMBLAY", "JEAN", 0, "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4", true)},
  };
}

// What fill_log gets from the look-ups of the log's home calls.
std::vector<const tev_record*> looked_up(const adif::Log& log, const std::map<std::string, tev_record>& db) {
  // The result runs parallel to qso_calls(log): entry i answers call i, with a null pointer where
  // the table has no such home call. The pointers go into db itself, so db has to outlive the
  // vector and the fill_log call that reads it.
  std::vector<const tev_record*> found;
  for (const QsoCall& q : qso_calls(log)) {
    // The search key is the home call, not the call as logged, so W1AW/P and VE3/W1AW both find
    // the W1AW row.
    auto it = db.find(q.home);
    found.push_back(it == db.end() ? nullptr : &it->second);
  }
  return found;
}

// Checks both the decoded values and the offsets, since fill_log works from the offsets and a
// wrong one would damage the copied text. The asserts on counts come before the indexing they
// protect.
TEST(AdifRead, HeaderRecordsFieldsAndPositions) {
  adif::ParseResult p = adif::parse(log_text);
  ASSERT_TRUE(p.ok) << p.error.message;
  const adif::Log& log = p.log;
  EXPECT_TRUE(log.has_header);
  // header_end lies just past the '>' of <EOH>, which is 5 bytes long. The line break after it is
  // not counted into the header.
  EXPECT_EQ(log_text.substr(0, log.header_end), log_text.substr(0, log_text.find("<EOH>") + 5));
  // The free text in front gives no field; only ADIF_VER and PROGRAMID are counted.
  ASSERT_EQ(log.header_fields.size(), 2u);
  EXPECT_EQ(log.header_fields[1].value, "LOGGER");
  // The text after the last <EOR> makes no seventh record and no error.
  ASSERT_EQ(log.records.size(), 6u);
  const adif::Record& r0 = log.records[0];
  ASSERT_EQ(r0.fields.size(), 4u);
  EXPECT_EQ(r0.fields[1].type, "D");
  // The length alone ends a value. Thirteen characters take in <b>, the quotes and one of the two
  // blanks before <EOR>; the second blank is text between fields. A reader that looked for the
  // next '<' would stop after "a ".
  EXPECT_EQ(r0.fields[3].value, "a <b> c, \"d\" ");
  // A length of 0 gives a field that is present with an empty value, unlike a field that is not
  // there, for which find_field returns a null pointer. Names match without regard to case: the
  // log spells this one qth.
  EXPECT_EQ(adif::find_field(log.records[1], "QTH")->value, "");
  EXPECT_EQ(adif::find_field(log.records[1], "name")->value, "HIRA");
  EXPECT_EQ(adif::find_field(log.records[1], "app_logger_rig")->value, "IC-7300 #2");
  EXPECT_EQ(adif::find_field(log.records[2], "FREQ")->type, "N");
  EXPECT_EQ(adif::find_field(log.records[4], "CALL"), nullptr);
  for (const adif::Record& r : log.records) {
    // eor_begin points at the '<' of the closing tag, so one byte further on stand the three
    // letters, in the spelling of the log: EOR or eor.
    EXPECT_TRUE(adif::same_name(log_text.substr(r.eor_begin + 1, 3), "EOR"));
    // value_begin counts from the start of the whole input, not from the record. The value must
    // equal the bytes found there.
    for (const adif::Field& f : r.fields) EXPECT_EQ(log_text.substr(f.value_begin, f.value.size()), f.value);
  }
  // A log without a header, and one whose header starts with a field.
  adif::ParseResult bare = adif::parse("<CALL:4>W1AW<EOR>");
  ASSERT_TRUE(bare.ok);
  // The input starts with a field and holds no <EOH>, so that field belongs to the first record.
  EXPECT_FALSE(bare.log.has_header);
  EXPECT_EQ(bare.log.records.size(), 1u);
  adif::ParseResult tagged = adif::parse("<ADIF_VER:5>3.1.4<EOH><CALL:4>W1AW<EOR>");
  ASSERT_TRUE(tagged.ok);
  // Here the first byte is a tag too, but the <EOH> further on makes ADIF_VER a header field. The
  // first tag alone can't tell the two forms apart.
  EXPECT_TRUE(tagged.log.has_header);
  EXPECT_EQ(tagged.log.records.size(), 1u);
  // A length of 12 digits is read as a number (and here runs on to the end).
  adif::ParseResult long_len = adif::parse("<CALL:000000000004>W1AW<EOR>");
  ASSERT_TRUE(long_len.ok);
  // Leading zeros count for nothing: 000000000004 is 4, and the value ends before <EOR>.
  EXPECT_EQ(long_len.log.records[0].fields[0].value, "W1AW");
  // An empty input is a log with nothing in it, not a fault.
  EXPECT_TRUE(adif::parse("").ok);
}

TEST(AdifRead, MalformedLogsNameRecordAndOffset) {
  // record counts from 1 and names the record being read, with 0 for the header. offset is the
  // byte where the fault is reported, and message is a part of the text expected.
  struct Case {
    std::string text;
    std::size_t record;
    std::size_t offset;
    std::string message;
  };
  // 8 bytes of tag, 4 of value, 5 of <EOR> and the line break make 18, so what follows one copy
  // starts at offset 18 in record 2, and after two copies at 36 in record 3.
  const std::string good = "<CALL:4>W1AW<EOR>\n";  // 18 bytes
  // The offset is that of the faulty tag's '<': with <CALL:4>K1AB before it, the open NAME tag
  // stands at 18 + 12 = 30. A record that lacks its <EOR> is reported at its own start, 18. The
  // long row of nines is too large for 64 bits and must count as past the end, not wrap round to a
  // small length. In the header case 9 bytes are asked for and 8 are left.
  const std::vector<Case> cases = {
      {good + "<NAME:50>JOHN<EOR>\n", 2, 18, "runs past the end of the file"},
      {good + "<NAME:99999999999999999999999999>JOHN<EOR>", 2, 18, "runs past the end of the file"},
      {good + "<CALL:4>K1AB<NAME:4 JOHN<EOR>", 2, 30, "without its '>'"},
      {good + good + "<NAME", 3, 36, "without its '>'"},
      {good + "<NAME:4:S", 2, 18, "without its '>'"},
      {good + "<NAME:x>JOHN<EOR>", 2, 18, "is not a number"},
      {good + "<NAME:4x>JOHN<EOR>", 2, 18, "is not a number"},
      {good + "<NAME:-4>JOHN<EOR>", 2, 18, "is not a number"},
      {good + "<NAME:>JOHN<EOR>", 2, 18, "is not a number"},
      {good + "<NAME>JOHN<EOR>", 2, 18, "without a length"},
      {good + "<>", 2, 18, "without a field name"},
      {good + "<CALL:4>K1AB", 2, 18, "without <EOR>"},
      {good + "<EOH>", 2, 18, "<EOH> after the header"},
      {"Header text <ADIF_VER:9>3.1<EOH>", 0, 12, "runs past the end of the file"},
  };
  for (const Case& c : cases) {
    adif::ParseResult p = adif::parse(c.text);
    // The error fields are compared only once the parse is known to have failed. The assert ends
    // the whole test, not just this case.
    ASSERT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error.record, c.record) << c.text;
    EXPECT_EQ(p.error.offset, c.offset) << c.text;
    // Searching for a part leaves the rest of the message free to change, such as a field name in
    // it.
    EXPECT_NE(p.error.message.find(c.message), std::string::npos) << c.text << ": " << p.error.message;
  }
}

// Every cut of the log and every byte turned into a tag character either
// parses or fails with an offset inside the input; what parses fills and
// parses again (the sanitizer build watches the bounds).
TEST(AdifRead, CutsAndDamagedBytesAreHandled) {
  auto db = data_base();
  std::vector<std::string> inputs;
  // The upper bound is included, so the cuts run from the empty string to the whole log.
  for (std::size_t n = 0; n <= log_text.size(); ++n) inputs.push_back(log_text.substr(0, n));
  for (std::size_t i = 0; i < log_text.size(); ++i)
    for (char c : {'<', '>', ':', '9', 'x'}) {
      // A fresh copy for each change keeps the damage to one byte, at most, per input.
      std::string d = log_text;
      d[i] = c;
      inputs.push_back(d);
    }
  std::size_t parsed = 0;
  for (const std::string& in : inputs) {
    adif::ParseResult p = adif::parse(in);
    if (!p.ok) {
      // The strict bound also means that the empty input has to parse, as no offset is less than
      // 0.
      EXPECT_LT(p.error.offset, in.size()) << in;
      // The log has six records, so a fault in the text after the last one, for example a '<' put
      // into it, belongs to a seventh.
      EXPECT_LE(p.error.record, 7u);
      continue;
    }
    ++parsed;
    FillSummary s;
    // The parsed log holds offsets into in, so fill_log has to get the very same bytes. A log
    // parsed from another string would point at the wrong places.
    std::string out = fill_log(in, p.log, looked_up(p.log, db), FillOptions{}, s);
    adif::ParseResult again = adif::parse(out);
    ASSERT_TRUE(again.ok) << in;
    // Filling may add or replace fields, but must not split, join or drop a record, even where the
    // damage moved a record's limits.
    EXPECT_EQ(again.log.records.size(), p.log.records.size());
  }
  // Guards against an empty success: a parser that refused nearly every input would skip the
  // checks above and still pass without this line.
  EXPECT_GT(parsed, 100u);
}

// A source over bytes in memory that gives at most step bytes a read.
adif::Source memory_source(const std::string& bytes, std::size_t step) {
  // The read position is on the heap because the lambda lives on after this function returns.
  // Copies of the lambda share the one position, so they go on from the same place.
  auto at = std::make_shared<std::size_t>(0);
  // bytes is captured by reference, so the caller's string has to stay alive and unchanged as long
  // as the source is read.
  return [&bytes, step, at](char* buf, std::size_t n) -> long long {
    // The smallest of what is asked for, the step and what is left. Ten bytes with a step of 3
    // come as 3, 3, 3, 1 and then 0, and 0 is the end of the input.
    std::size_t k = std::min({n, step, bytes.size() - *at});
    std::memcpy(buf, bytes.data() + *at, k);
    *at += k;
    // The signed type leaves room for -1, which a source returns when a read fails.
    return static_cast<long long>(k);
  };
}

// The pieces of a Reader, filled one by one, give what parse and fill_log
// give for the whole input, and fail where parse fails, whatever the block
// and read sizes.
TEST(AdifReader, PiecesFillAsTheWholeLog) {
  auto db = data_base();
  // Besides the full log these are the small forms: nothing at all, text without a tag, a bare
  // <EOH>, a record with and without text around it, and a header with no record after it.
  std::vector<std::string> inputs = {log_text, "", "no tags at all\n", "<EOH>", "<CALL:4>W1AW<EOR>",
                                     "text <CALL:4>W1AW<EOR> text", "<ADIF_VER:1>3<EOH>trailing"};
  // Every seventh position only, as each input is read below with 6 block sizes times 3 steps, 18
  // times in all.
  for (std::size_t i = 0; i < log_text.size(); i += 7) {
    std::string d = log_text;
    d[i] = '<';
    inputs.push_back(d);
    inputs.push_back(log_text.substr(0, i));
  }
  for (const std::string& in : inputs) {
    // parse on the whole input is the yardstick, both for the result and for the error. want stays
    // empty for a malformed input and is then not compared.
    adif::ParseResult whole = adif::parse(in);
    std::string want;
    if (whole.ok) {
      FillSummary s;
      want = fill_log(in, whole.log, looked_up(whole.log, db), FillOptions{}, s);
    }
    // Tiny blocks cut tags, lengths and values at many places, while 4096 holds the whole of each
    // input here or a good part of it. The step varies apart from the block, since a source may
    // give less than was asked for.
    for (std::size_t block : {1, 2, 5, 16, 64, 4096})
      for (std::size_t step : {1, 3, 1000}) {
        adif::Reader reader(memory_source(in, step), block);
        std::string got, bytes;
        std::size_t records = 0;
        adif::Piece piece;
        adif::Reader::Status st;
        // next fills the same piece object again and again, so what is needed of it is copied out
        // in the body. After the loop st holds the status that ended the reading.
        while ((st = reader.next(piece)) == adif::Reader::Status::PIECE) {
          // bytes holds what earlier pieces gave, so its size is where this piece must start.
          // Equality on each turn rules out gaps and overlaps.
          EXPECT_EQ(piece.offset, bytes.size());
          // first_record is the number of records in front of this piece, 0 for the first, so it
          // counts from 0 while the record in an error counts from 1.
          EXPECT_EQ(piece.first_record, records);
          bytes += piece.bytes;
          records += piece.log.records.size();
          FillSummary s;
          // Offsets in piece.log count from the start of piece.bytes, not of the input, so the two
          // have to be passed together.
          got += fill_log(piece.bytes, piece.log, looked_up(piece.log, db), FillOptions{}, s);
        }
        std::string name = "block " + std::to_string(block) + " step " + std::to_string(step) + ": " + in;
        if (!whole.ok) {
          // Pieces before the fault may already have been given out. What was filled from them is
          // not compared; only the final status and error are.
          ASSERT_EQ(st, adif::Reader::Status::MALFORMED) << name;
          EXPECT_EQ(reader.error().record, whole.error.record) << name;
          // The reader must turn its place in the buffer back into an offset in the whole input,
          // or it would differ from parse after the first piece.
          EXPECT_EQ(reader.error().offset, whole.error.offset) << name;
          EXPECT_EQ(reader.error().message, whole.error.message) << name;
          continue;
        }
        ASSERT_EQ(st, adif::Reader::Status::END) << name << ": " << reader.error().message;
        EXPECT_EQ(bytes, in) << name;
        EXPECT_EQ(got, want) << name;
        EXPECT_EQ(records, whole.log.records.size()) << name;
        // An input with neither header nor record still ends with END, and saw_adif is then false.
        // That is how a caller can tell "no tags at all" from a log.
        EXPECT_EQ(reader.saw_adif(), whole.log.has_header || !whole.log.records.empty()) << name;
      }
  }
}

// The buffer holds about a block and the record being read: a long log
// of short records keeps it at two blocks, one long record at about twice
// that record's length.
TEST(AdifReader, BufferStaysBoundedByTheLargestRecord) {
  const std::size_t block = 4096;
  std::string many = "<ADIF_VER:5>3.1.4 <EOH>\n";
  // Each line is 40 bytes, far below a block, so a block holds about a hundred records.
  for (int i = 0; i < 40000; ++i) many += "<CALL:4>W1AW <QSO_DATE:8>20240105 <EOR>\n";  // 1.6 MB
  std::string big(100000, 'x');
  // The search starts in the middle, at 800000, and the + 1 steps over the line break found, so
  // the long record goes in at the start of a line.
  std::size_t cut = many.find('\n', 800000) + 1;  // between two records
  std::string with_long = many.substr(0, cut) + "<CALL:4>K2ZZ <COMMENT:" + std::to_string(big.size()) + ">" + big +
                          " <EOR>\n" + many.substr(cut);
  // largest_record is an upper bound, not the exact length. A short line of 40 bytes is under 64,
  // and the long record has 36 bytes of tags and blanks around its 100000. The pointer spares a
  // copy of the log.
  struct Case {
    const std::string* log;
    std::size_t largest_record;
  };
  for (const Case& c : {Case{&many, 64}, Case{&with_long, big.size() + 64}})
    for (std::size_t step : {std::size_t{512}, std::size_t{65536}}) {
      // A step of 512 makes many reads for one block. A step of 65536 would hand over more than a
      // block if the reader asked for it, so the bound below also limits what it asks for.
      adif::Reader reader(memory_source(*c.log, step), block);
      adif::Piece piece;
      std::size_t bytes = 0;
      adif::Reader::Status st;
      while ((st = reader.next(piece)) == adif::Reader::Status::PIECE) bytes += piece.bytes.size();
      EXPECT_EQ(st, adif::Reader::Status::END);
      EXPECT_EQ(bytes, c.log->size());
      // For the short records this is 2 * 64 + 2 * 4096 = 8320 bytes, against a log of 1.6 MB. For
      // the long one it is 208320. A reader that kept what it had already given out would go far
      // past the first figure.
      EXPECT_LE(reader.buffer_peak(), 2 * c.largest_record + 2 * block) << c.log->size() << " step " << step;
    }
}

// A damaged length in a file of known size fails where it stands, without
// reading on to the end for a value that cannot be there.
TEST(AdifReader, LengthPastAKnownEndFailsAtOnce) {
  std::string log;
  for (int i = 0; i < 40000; ++i) log += "<CALL:4>W1AW <QSO_DATE:8>20240105 <EOR>\n";
  // The size is taken before the damaged record goes in front, so it is the length of the plain
  // lines, 1600000, and serves again below as a length that fits.
  std::size_t at = log.size();
  log.insert(0, "<CALL:4>K2ZZ <COMMENT:99999999> <EOR>\n");
  // The third argument is the size of the input. With it the reader can compare a length to what
  // is left without reading on.
  adif::Reader reader(memory_source(log, 65536), 4096, log.size());
  adif::Piece piece;
  ASSERT_EQ(reader.next(piece), adif::Reader::Status::MALFORMED);
  EXPECT_EQ(reader.error().record, 1u);
  // <CALL:4>K2ZZ and its blank take 13 bytes, so the COMMENT tag stands at 13.
  EXPECT_EQ(reader.error().offset, 13u);
  EXPECT_NE(reader.error().message.find("runs past the end"), std::string::npos);
  // The proof that it failed at once: two blocks at most were held, though 1.6 MB followed.
  EXPECT_LE(reader.buffer_peak(), 2 * 4096u);
  // A length that fits the file is read on for.
  std::string fits = "<CALL:4>K2ZZ <COMMENT:" + std::to_string(at) + ">" + log.substr(log.size() - at) + "<EOR>\n";
  adif::Reader long_one(memory_source(fits, 65536), 4096, fits.size());
  ASSERT_EQ(long_one.next(piece), adif::Reader::Status::PIECE);
  // The value is itself the text of 40000 records. As it lies inside the counted length, its <EOR>
  // tags end nothing and one record comes out.
  EXPECT_EQ(piece.log.records.size(), 1u);
}

// A read that fails is told apart from the end of the input.
TEST(AdifReader, ReadFailureIsReported) {
  int calls = 0;
  adif::Reader reader(
      [&calls](char* buf, std::size_t n) -> long long {
        // The first call gives data and later ones fail, so the failure comes in the middle of a
        // log.
        if (++calls > 1) {
          errno = EIO;
          return -1;
        }
        // One whole record and the start of a second, whose value has 2 of its 4 bytes. Its 27
        // bytes are less than the block of 64, so the reader asks again and meets the error.
        std::string first = "<CALL:4>W1AW<EOR><CALL:4>K2";
        std::size_t k = std::min(n, first.size());
        std::memcpy(buf, first.data(), k);
        return static_cast<long long>(k);
      },
      64);
  adif::Piece piece;
  // The failure is reported by the first call of next, though a whole record had been read by
  // then. It must not pass for the end of the input, which would give a complaint about a record
  // without <EOR>.
  EXPECT_EQ(reader.next(piece), adif::Reader::Status::READ_FAILED);
  // The reader keeps the errno of the failed read, as later calls could change the global one.
  EXPECT_EQ(reader.read_errno(), EIO);
}

// Only the beginning counts: a byte order mark and white space may come first, other text may not.
// <ADX has to be followed by something that ends an XML name, so <ADX:3> is an ADIF field and
// <ADXX> another element. A head cut off right after <ADX is not enough to decide and gives false.
TEST(AdifReader, AdxIsRecognised) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<?xml version=\"1.0\"?><ADX>", true},  {"<?XML version='1.0'?>", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", true}, {"\r\n  <ADX>\n<HEADER>", true},
      {"<adx xmlns=\"x\">", true},              {"<ADX:3>abc<EOR>", false},
      {"<ADIF_VER:5>3.1.4<EOH>", false},        {"<ADXX>", false},
      {"exported <?xml", false},                {"", false},
      {"<ADX", false},
  };
  for (const auto& [head, adx] : cases) EXPECT_EQ(adif::is_adx(head), adx) << head;
}

// The cases fix the shape of a home call: one or two letters, a digit, then one to three letters.
// 4X1ABC, KAA1ABC, K1ABCD and K1 each break one part of it and give an empty string. A part such
// as VE3, 4 or QRP lacks the shape and is passed over. Where two parts have it, the later is
// taken: VP2E/W1AW gives W1AW, but W1AW/VP2E gives VP2E.
TEST(HomeCall, PortableFormsGiveTheHomeCall) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"W1AW", "W1AW"},         {"w1aw", "W1AW"},         {" W1AW ", "W1AW"},
      {"W1AW/P", "W1AW"},       {"W1AW/M", "W1AW"},       {"W1AW/MM", "W1AW"},
      {"W1AW/QRP", "W1AW"},     {"W1AW/4", "W1AW"},       {"VE3/W1AW", "W1AW"},
      {"W1AW/VE3", "W1AW"},     {"KH6/W1AW/M", "W1AW"},   {"VE3ABC/W1", "VE3ABC"},
      {"KA1ABC", "KA1ABC"},     {"K1A", "K1A"},           {"VP2E/W1AW", "W1AW"},
      {"W1AW/VP2E", "VP2E"},    {"4X1ABC", ""},           {"KAA1ABC", ""},
      {"K1ABCD", ""},           {"SWL", ""},              {"", ""},
      {"/", ""},                {"W1AW//", "W1AW"},       {"K1", ""},
  };
  for (const auto& [call, home] : cases) EXPECT_EQ(home_call(call), home) << call;
}

// Compares the whole output byte for byte, so a change in spacing, line ends or tag case outside
// the filled fields fails as well as a wrong value.
TEST(AdifFill, FillsOnlyMissingFieldsAndCopiesTheRest) {
  adif::ParseResult p = adif::parse(log_text);
  ASSERT_TRUE(p.ok);
  auto db = data_base();
  FillSummary s;
  std::string out = fill_log(log_text, p.log, looked_up(p.log, db), FillOptions{}, s);
  const std::string address = "HIRAM P MAXIM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUSA";
  // New fields go right before the <EOR> in the order NAME, QTH, STATE, ADDRESS, each with a blank
  // after it. The address length counts both bytes of each line break.
  const std::string filled_w1aw = "<NAME:13>HIRAM P MAXIM <QTH:9>NEWINGTON <STATE:2>CT <ADDRESS:" +
                                  std::to_string(address.size()) + ">" + address + " ";
  // A Canadian record differs in two ways: the last line is CANADA, and the province is written
  // twice, as STATE and as VE_PROV.
  const std::string ca_address = "JEAN TREMBLAY\r\n1 RUE PRINCIPALE\r\nMONTREAL, QC H2X1Y4\r\nCANADA";
  const std::string want =
      "Exported by a logging program\r\n"
      "<ADIF_VER:5>3.1.4 <PROGRAMID:6>LOGGER\r\n"
      "<EOH>\r\n"
      "<CALL:4>W1AW <QSO_DATE:8:D>20240105 <band:3>20m <COMMENT:13>a <b> c, \"d\"  " + filled_w1aw + "<EOR>\r\n"
      // NAME kept, the empty QTH filled in place with its tag's spelling
      "<call:6>W1AW/P <Name:4>HIRA <qth:9>NEWINGTON <APP_LOGGER_RIG:10>IC-7300 #2 <STATE:2>CT <ADDRESS:" +
      std::to_string(address.size()) + ">" + address + " <eor>\r\n"
      "<Call:8>VE3/W1AW <FREQ:6:N>14.074\n" + filled_w1aw + "<eor>\n"
      "<CALL:8>VE3ABC/M <NAME:13>JEAN TREMBLAY <QTH:8>MONTREAL <STATE:2>QC <VE_PROV:2>QC <ADDRESS:" +
      std::to_string(ca_address.size()) + ">" + ca_address + " <EOR>\n"
      "<QSO_DATE:8>20240106 <NOTES:12>no call here<EOR>\n"
      "<CALL:5>W9QQQ <EOR>\n"
      "trailing text\n";
  EXPECT_EQ(out, want);
  // The four counts below add up to this one, 4 + 0 + 1 + 1: each QSO falls into one of them.
  EXPECT_EQ(s.qsos, 6u);
  EXPECT_EQ(s.filled, 4u);
  EXPECT_EQ(s.complete, 0u);
  EXPECT_EQ(s.not_found, 1u);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_EQ(summary_text(s), "6 QSOs: 4 filled, 0 already complete, 1 not found, 1 skipped (no CALL)");

  // The filled log reads back with the same records, and filling it again
  // changes nothing.
  adif::ParseResult again = adif::parse(out);
  ASSERT_TRUE(again.ok) << again.error.message;
  ASSERT_EQ(again.log.records.size(), 6u);
  // The address spans four lines. Reading it back whole shows that the length written agrees with
  // the bytes written.
  EXPECT_EQ(adif::find_field(again.log.records[0], "ADDRESS")->value, address);
  FillSummary s2;
  // again.log belongs to out, so out has to be passed here and not log_text. A fresh summary keeps
  // the counts of the two runs apart.
  EXPECT_EQ(fill_log(out, again.log, looked_up(again.log, db), FillOptions{}, s2), out);
  // The four QSOs filled before now count as complete; the one not found and the one without CALL
  // stay as they were.
  EXPECT_EQ(s2.complete, 4u);
  EXPECT_EQ(s2.filled, 0u);
}

TEST(AdifFill, OverwriteReplacesInPlaceKeepingTagSpellingAndType) {
  const std::string text =
      "<QTH:6:S>BOSTON <CALL:4>W1AW <name:4:S>JOHN <STATE:2>MA <ADDRESS:1>x <EOR>";
  adif::ParseResult p = adif::parse(text);
  ASSERT_TRUE(p.ok);
  auto db = data_base();
  FillSummary s;
  FillOptions o;
  o.overwrite = true;
  std::string out = fill_log(text, p.log, looked_up(p.log, db), o, s);
  const std::string address = "HIRAM P MAXIM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUSA";
  // Each field keeps its place, its name's case and its :S, while the length follows the new
  // value, as in QTH from 6 to 9. Fields before CALL are replaced too, so the call has to be known
  // before the first field is written.
  EXPECT_EQ(out, "<QTH:9:S>NEWINGTON <CALL:4>W1AW <name:13:S>HIRAM P MAXIM <STATE:2>CT <ADDRESS:" +
                     std::to_string(address.size()) + ">" + address + " <EOR>");
  // The count is of QSOs, not of fields: four replaced fields make one.
  EXPECT_EQ(s.filled, 1u);
  // Without overwrite nothing changes: every field is there.
  std::string kept = fill_log(text, p.log, looked_up(p.log, db), FillOptions{}, s);
  EXPECT_EQ(kept, text);
  EXPECT_EQ(s.complete, 1u);
}

TEST(AdifFill, EmptyRecordTextsAreNotWritten) {
  // No first name, no initial and no street, the texts that would leave stray blanks or an empty
  // line if they were joined blindly.
  tev_record bare = decoded("K2ZZ", 'N', "GREEN", "", 0, "", "ALBANY", "NY", "12201");
  auto v = fill_values(bare);
  // Asserted first, because the lines below index up to 3.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], (std::pair<std::string, std::string>{"NAME", "GREEN"}));
  // The empty street leaves no blank line: the name is followed directly by the city.
  EXPECT_EQ(v[3].second, "GREEN\r\nALBANY, NY 12201\r\nUSA");
}

// Country fields for every QSO with a call, found or not, of the call as
// logged; GRIDSQUARE only when asked, only for a call logged as its home
// call, never over one the QSO holds (not even with overwrite).
TEST(AdifFill, CountryFieldsAndGridSquare) {
  callbook::CountryTable countries;
  std::string error;
  // Three kinds of row: two plain entities and one whose * marks it as being on the WAE list only.
  // The last must give no country fields, as it has no DXCC number of its own.
  ASSERT_TRUE(countries.parse("K,United States,291,NA,5,8,37.60,91.87,5.0,K N W;\n"
                              "DL,Fed. Rep. of Germany,230,EU,14,28,51.00,-10.00,-1.0,DL;\n"
                              "*TA1,Turkey (Europe),390,EU,20,39,41.02,-28.97,-2.0,TA1;\n",
                              error))
      << error;
  // The country fields follow the record's fields in this fixed order, so the cases below can be
  // put together from the two strings.
  const std::string us = "<DXCC:3>291 <COUNTRY:13>United States <CQZ:1>5 <ITUZ:1>8 <CONT:2>NA ";
  const std::string address = "<ADDRESS:52>HIRAM P MAXIM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUSA ";
  const std::string record = "<NAME:13>HIRAM P MAXIM <QTH:9>NEWINGTON <STATE:2>CT " + address;
  // overwrite is set only in the case with FN42, to show that it doesn't reach GRIDSQUARE.
  // with_position counts only where the record is found.
  struct Case {
    const char* name;
    std::string in;
    bool grid, overwrite, with_position;
    std::string out;
  } cases[] = {
      {"found, no grid asked", "<CALL:4>W1AW <EOR>", false, false, true, "<CALL:4>W1AW " + record + us + "<EOR>"},
      {"found, grid", "<CALL:4>w1aw <EOR>", true, false, true,
       "<CALL:4>w1aw " + record + us + "<GRIDSQUARE:6>FN31pq <EOR>"},
      {"found, no position", "<CALL:4>W1AW <EOR>", true, false, false, "<CALL:4>W1AW " + record + us + "<EOR>"},
      {"portable: not at home", "<CALL:6>W1AW/P <EOR>", true, false, true, "<CALL:6>W1AW/P " + record + us + "<EOR>"},
      {"abroad: the country of the prefix", "<CALL:7>DL/W1AW <EOR>", true, false, true,
       "<CALL:7>DL/W1AW " + record +
           "<DXCC:3>230 <COUNTRY:20>Fed. Rep. of Germany <CQZ:2>14 <ITUZ:2>28 <CONT:2>EU <EOR>"},
      {"a grid square of the log stays", "<CALL:4>W1AW <GRIDSQUARE:4>FN42 <EOR>", true, true, true,
       "<CALL:4>W1AW <GRIDSQUARE:4>FN42 " + record + us + "<EOR>"},
      {"an empty grid square is filled", "<CALL:4>W1AW <GRIDSQUARE:0> <EOR>", true, false, true,
       "<CALL:4>W1AW <GRIDSQUARE:6>FN31pq " + record + us + "<EOR>"},
      {"country fields of the log stay", "<CALL:4>W1AW <DXCC:3>291 <CQZ:1>4 <EOR>", false, false, true,
       "<CALL:4>W1AW <DXCC:3>291 <CQZ:1>4 " + record + "<COUNTRY:13>United States <ITUZ:1>8 <CONT:2>NA <EOR>"},
      {"not found: the country all the same", "<CALL:5>W9QQQ <EOR>", true, false, true, "<CALL:5>W9QQQ " + us + "<EOR>"},
      {"no entity", "<CALL:5>ZZ9ZZ <EOR>", true, false, true, "<CALL:5>ZZ9ZZ <EOR>"},
      {"of the WAE list only: no DXCC entity", "<CALL:6>TA1ABC <EOR>", false, false, true, "<CALL:6>TA1ABC <EOR>"},
  };
  auto db = data_base();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adif::ParseResult p = adif::parse(c.in);
    ASSERT_TRUE(p.ok);
    std::vector<QsoFound> found;
    for (const QsoCall& q : qso_calls(p.log)) {
      // Starts without record and position, and stays so for a call not in the table. Such a QSO
      // still gets its country fields.
      QsoFound f;
      auto it = db.find(q.home);
      if (it != db.end()) f.record = &it->second;
      // Degrees here are positive to the east, the reverse of the country file. The value gives
      // FN31pq: -72.73 + 180 = 107.27 yields F, 3 and p, and 41.686 + 90 = 131.686 yields N, 1 and
      // q.
      if (f.record != nullptr && c.with_position) f.position = callbook::Position{41.686, -72.73};
      found.push_back(f);
    }
    FillOptions o;
    o.grid = c.grid;
    o.overwrite = c.overwrite;
    // Country fields are written only when a table is set; the earlier tests leave it out and get
    // none.
    o.countries = &countries;
    FillSummary s;
    EXPECT_EQ(fill_log(c.in, p.log, found, o, s), c.out);
  }
}

}  // namespace
}  // namespace tev::cmd
