// Filling a parsed ADIF log with what the data base knows of each QSO's
// call: NAME, QTH (the city), STATE (the state, or the province of a
// Canadian record, which also gets VE_PROV for older readers) and ADDRESS
// (name, street, town and country on CR LF separated lines); from the
// country file, for every QSO found or not, DXCC (ADIF's entity number),
// COUNTRY (the country file's entity name), CQZ, ITUZ and CONT of the call as
// logged (DL/K1ABC is Germany); with grid, GRIDSQUARE: the 6-character
// locator of the centre of the record's ZIP code, only for a call logged as
// its home call (a portable station is not at home) and never over a
// GRIDSQUARE the QSO holds, even with overwrite. A field is filled only
// where the QSO lacks it or holds it empty, or everywhere with overwrite.
// Everything else is copied byte for byte; new fields go just before the
// record's <EOR> (ADX: its </RECORD>), in the tagged form each followed by
// one blank.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <optional>

#include "clients/callbook/country_file.h"
#include "clients/callbook/locator.h"
#include "tev/tev.h"
#include "tevcmd/adif.h"

namespace tev::cmd {

struct FillOptions {
  bool overwrite = false;
  // The form fields are written in: ADIF's tags, or ADX's elements
  // (<NAME>text</NAME>, the text escaped; a replaced element keeps its
  // name's spelling).
  enum class Form { ADI, ADX } form = Form::ADI;
  bool grid = false;                                // GRIDSQUARE from the ZIP code's centre
  const callbook::CountryTable* countries = nullptr;  // none: no country fields
};

// What the look-ups found of a QSO's home call: its record (nullptr: not in
// the data base) and the position of the record's ZIP code.
struct QsoFound {
  const tev_record* record = nullptr;
  std::optional<callbook::Position> position;
};

struct FillSummary {
  std::size_t qsos = 0;
  std::size_t filled = 0;     // found, at least one field written
  std::size_t complete = 0;   // found, nothing to write
  std::size_t not_found = 0;  // a call the data base does not hold
  std::size_t skipped = 0;    // no CALL, or an empty one
};

// The home call of each record's CALL ("" when it has none, or no part of
// it has the shape of a call sign); has_call tells the two apart.
struct QsoCall {
  bool has_call = false;
  std::string home;
};
std::vector<QsoCall> qso_calls(const adif::Log& log);

// The fields a record gives, in the order they are written; empty values
// are left out.
std::vector<std::pair<std::string, std::string>> fill_values(const tev_record& r);
// The fields the country file gives of a call as logged: DXCC, COUNTRY,
// CQZ, ITUZ, CONT; none when it resolves to no entity.
std::vector<std::pair<std::string, std::string>> country_values(const callbook::CountryTable& t,
                                                                const std::string& call);

// found[i] is what was found of log.records[i]'s call.
std::string fill_log(std::string_view bytes, const adif::Log& log, const std::vector<QsoFound>& found,
                     const FillOptions& options, FillSummary& summary);
// found[i] is the record of log.records[i]'s call, or nullptr.
std::string fill_log(std::string_view bytes, const adif::Log& log, const std::vector<const tev_record*>& found,
                     const FillOptions& options, FillSummary& summary);

// "12 QSOs: 8 filled, 1 already complete, 2 not found, 1 skipped (no CALL)"
std::string summary_text(const FillSummary& s);

}  // namespace tev::cmd
