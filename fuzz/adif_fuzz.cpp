// The ADIF reader of `tev adif` and the log filling over it. Every position
// the reader gives must lie inside the input and in order; a log filled with
// nothing found must come back byte for byte; a log filled with a record for
// every QSO must read again with the same number of records. The reader
// that takes the input block by block must give the same records, or fail
// at the same place, whatever its block size. The same bytes read as ADX
// (ADIF in XML) must hold the same promises.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tevcmd/adif.h"
#include "tevcmd/adif_fill.h"
#include "tevcmd/adx.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "adif: %s\n", what);
  std::abort();
}

void check_field(const tev::adif::Field& f, std::string_view bytes) {
  if (!(f.tag_begin < f.value_begin && f.value_begin <= f.value_end && f.value_end <= bytes.size()))
    fail("a field's positions lie outside the input or out of order");
  if (f.value != bytes.substr(f.value_begin, f.value_end - f.value_begin)) fail("a value is not the input's bytes");
  if (bytes[f.tag_begin] != '<') fail("a tag does not start at '<'");
}

tev_record sample_record() {
  tev_record r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.call_sign, "W1AW");
  r.licence_class = 'E';
  std::strcpy(r.surname, "SMITH");
  std::strcpy(r.given_name, "ANN");
  std::strcpy(r.street, "1 MAIN ST");
  std::strcpy(r.city, "NEWINGTON");
  std::strcpy(r.state, "CT");
  std::strcpy(r.postal_code, "06111");
  return r;
}

// The input read as ADX through a small block: whatever it holds, the
// pieces lie inside it and make it up when it reads to the end; filled with
// a record for every QSO, it reads again with the same records.
void check_adx(std::string_view bytes) {
  std::size_t block = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[bytes.size() - 1]) % 64;
  std::size_t at = 0;
  auto source = [&](char* buf, std::size_t n) -> long long {
    std::size_t k = std::min(n, bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, k);
    at += k;
    return static_cast<long long>(k);
  };
  tev::adif::AdxReader reader(source, block);
  const tev_record sample = sample_record();
  tev::cmd::FillOptions options;
  options.form = tev::cmd::FillOptions::Form::ADX;
  std::string seen, filled;
  std::size_t records = 0;
  tev::adif::Piece piece;
  tev::adif::PieceReader::Status st;
  while ((st = reader.next(piece)) == tev::adif::PieceReader::Status::PIECE) {
    if (piece.offset != seen.size()) fail("an ADX piece does not start where the one before ended");
    for (const tev::adif::Record& r : piece.log.records) {
      for (const tev::adif::Field& f : r.fields)
        if (!(f.tag_begin < f.value_begin && f.value_begin <= f.value_end && f.value_end <= r.eor_begin &&
              piece.bytes[f.tag_begin] == '<'))
          fail("an ADX field's positions lie outside its record");
      if (!(r.eor_begin < r.eor_end && r.eor_end <= piece.bytes.size())) fail("a </RECORD> outside the piece");
    }
    seen += piece.bytes;
    records += piece.log.records.size();
    std::vector<const tev_record*> all(piece.log.records.size(), &sample);
    tev::cmd::FillSummary summary;
    filled += tev::cmd::fill_log(piece.bytes, piece.log, all, options, summary);
  }
  if (st == tev::adif::PieceReader::Status::MALFORMED) {
    if (reader.error().offset > bytes.size()) fail("an ADX error offset past the end of the input");
    return;
  }
  if (seen != bytes) fail("the ADX pieces are not the input");
  std::size_t again_at = 0;
  tev::adif::AdxReader again(
      [&](char* buf, std::size_t n) -> long long {
        std::size_t k = std::min(n, filled.size() - again_at);
        std::memcpy(buf, filled.data() + again_at, k);
        again_at += k;
        return static_cast<long long>(k);
      },
      4096);
  std::size_t again_records = 0;
  while ((st = again.next(piece)) == tev::adif::PieceReader::Status::PIECE) again_records += piece.log.records.size();
  if (st != tev::adif::PieceReader::Status::END || again_records != records)
    fail("a filled ADX log does not read again with the same records");
}

// The input through a Reader of a small block (from the input's first
// byte): the pieces must make up the input, and end or fail as parse did.
void check_pieces(std::string_view bytes, const tev::adif::ParseResult& whole) {
  std::size_t block = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 64;
  std::size_t at = 0;
  tev::adif::Reader reader(
      [&](char* buf, std::size_t n) -> long long {
        std::size_t k = std::min(n, bytes.size() - at);
        std::memcpy(buf, bytes.data() + at, k);
        at += k;
        return static_cast<long long>(k);
      },
      block);
  std::string seen;
  std::size_t records = 0;
  tev::adif::Piece piece;
  tev::adif::Reader::Status st;
  while ((st = reader.next(piece)) == tev::adif::Reader::Status::PIECE) {
    if (piece.offset != seen.size()) fail("a piece does not start where the one before ended");
    for (const tev::adif::Record& r : piece.log.records)
      for (const tev::adif::Field& f : r.fields) check_field(f, piece.bytes);
    seen += piece.bytes;
    records += piece.log.records.size();
  }
  if (whole.ok != (st == tev::adif::Reader::Status::END)) fail("the reader and parse disagree about the input");
  if (!whole.ok) {
    if (reader.error().offset != whole.error.offset || reader.error().record != whole.error.record)
      fail("the reader fails elsewhere than parse");
    return;
  }
  if (seen != bytes || records != whole.log.records.size()) fail("the pieces are not the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return -1;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tev::adif::ParseResult p = tev::adif::parse(bytes);
  check_pieces(bytes, p);
  check_adx(bytes);
  if (!p.ok) {
    if (p.error.offset > size) fail("an error offset past the end of the input");
    return 0;
  }
  std::size_t last = p.log.header_end;
  for (const tev::adif::Field& f : p.log.header_fields) check_field(f, bytes);
  for (const tev::adif::Record& r : p.log.records) {
    for (const tev::adif::Field& f : r.fields) {
      check_field(f, bytes);
      if (f.tag_begin < last || f.value_end > r.eor_begin) fail("a field outside its record");
    }
    if (!(r.eor_begin < r.eor_end && r.eor_end <= size)) fail("an <EOR> outside the input");
    last = r.eor_end;
  }

  tev::cmd::FillOptions options;
  tev::cmd::FillSummary none_summary;
  std::vector<const tev_record*> none(p.log.records.size(), nullptr);
  if (tev::cmd::fill_log(bytes, p.log, none, options, none_summary) != bytes)
    fail("a log with nothing found does not come back byte for byte");

  const tev_record sample = sample_record();
  std::vector<const tev_record*> all(p.log.records.size(), &sample);
  tev::cmd::FillSummary all_summary;
  options.overwrite = (size & 1) != 0;
  std::string filled = tev::cmd::fill_log(bytes, p.log, all, options, all_summary);
  tev::adif::ParseResult again = tev::adif::parse(filled);
  if (!again.ok || again.log.records.size() != p.log.records.size())
    fail("a filled log does not read again with the same records");
  return 0;
}
