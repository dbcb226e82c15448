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
// --userdb: call_sign, surname, state, postal_code (required); given_name,
//           initial, street, city (optional).
#pragma once

#include <string>
#include <vector>

#include "tools/writer/tevdb_writer.h"

namespace tev::mktevdb {

// Each returns "" on success, else the message (file, line and column).
std::string read_main_csv(const std::string& path, writer::DataSet& set);
std::string read_canada_csv(const std::string& path, writer::DataSet& set);
std::string read_zip_csv(const std::string& path, std::vector<writer::ZipText>& out);
std::string read_xref_csv(const std::string& path, std::vector<writer::XrefPair>& out);
std::string read_userdb_csv(const std::string& path, std::vector<writer::UserEntry>& out);

// Writes the main records in the --main format, with every date column.
std::string write_main_csv(const std::string& path, const writer::DataSet& set);

}  // namespace tev::mktevdb
