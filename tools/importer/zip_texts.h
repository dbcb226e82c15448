// ZIP texts made from the licence holders themselves: for each five-digit
// ZIP code of the main data base, the "CITY, ST" that most of its licence
// holders give (among equally common ones the first in byte order). ZIP
// 00000, which stands for an unreadable ZIP code, and records without a city
// get no text.
#pragma once

#include <vector>

#include "tools/writer/tevdb_writer.h"

namespace tev::importer {

std::vector<writer::ZipText> zip_texts_from_records(
    const std::vector<writer::Record>& records);

}  // namespace tev::importer
