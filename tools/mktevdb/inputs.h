// The CSV inputs of mktevdb and what they fill in a DataSet.
//
// Column names are matched without regard to case; a column the table
// does not know is an error, so a misspelt name is not silently dropped.
//
// --main:   call_sign, licence_class, surname, city, state, postal_code
//           (required);
//           given_name, initial, street, birth_year (optional, empty/0);
//           birth_day (-> TEVDBB.DAT), expiration_day and expiration_year
//           (-> TEVDBX.DAT), first_licensed_day and first_licensed_year
//           (-> TEVDBI.DAT): a date file is written when one of its
//           columns is present; a missing column of a pair counts as 0.
// --canada: call_sign, surname, city, state (the province), postal_code
//           (required);
//           given_name, initial, street (optional).
// --zip:    zip, text.
// --xref:   first, second.
// --trustees: call_sign, trustee (the licence's and its trustee's call
//           sign; each licence once).
// --userdb: call_sign, surname, state, postal_code (required); given_name,
//           initial, street, city (optional).
//
// Name and address texts (surname, given_name, initial, street, city, state)
// go through the shared text cleaner: accented letters become their plain
// capitals, typographic quotes and dashes ASCII, any other character outside
// the 6-bit alphabet a blank, and a text longer than its field is cut (not
// the state: a state that is not two characters stays an error). A text of a
// required column that cleaning leaves empty is an error.
#pragma once

#include <string>
#include <vector>

#include "tools/mktevdb/text_clean.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::mktevdb {

// What cleaning changed in the texts of the tables read: the counts, and a
// note for each of the first kShown texts it changed.
struct TextLog {
  static constexpr std::size_t kShown = 10;
  TextCounts counts;
  long texts_changed = 0;
  std::vector<std::string> notes;  // FILE:LINE: field: "raw" stored as "clean"
};

// Each returns "" on success, else the message (file, line and column).
// Changes made to texts are counted into log when it is given.
std::string read_main_csv(const std::string& path, writer::DataSet& set, TextLog* log = nullptr);
std::string read_canada_csv(const std::string& path, writer::DataSet& set, TextLog* log = nullptr);
std::string read_zip_csv(const std::string& path, std::vector<writer::ZipText>& out);
std::string read_xref_csv(const std::string& path, std::vector<writer::XrefPair>& out);
std::string read_trustee_csv(const std::string& path, std::vector<writer::TrusteePair>& out);
std::string read_userdb_csv(const std::string& path, std::vector<writer::UserEntry>& out,
                            TextLog* log = nullptr);

// Writes the main records in the --main format, with every date column.
std::string write_main_csv(const std::string& path, const writer::DataSet& set);
// The ZIP texts in the --zip format, the cross-reference pairs in the --xref
// format (each a header line, even when the set has none).
std::string write_zip_csv(const std::string& path, const writer::DataSet& set);
std::string write_xref_csv(const std::string& path, const writer::DataSet& set);

}  // namespace tev::mktevdb
