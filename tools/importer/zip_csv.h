// Reader of a CSV of ZIP texts: one ZIP code and its text a line,
// `ZIP,TEXT`, the text running to the end of the line (it may hold commas);
// a first line whose ZIP is not a number is a header and skipped.
#pragma once

#include <string>
#include <vector>

#include "tools/writer/tevdb_writer.h"

namespace tev::importer {

bool read_zip_csv(const std::string& path, std::vector<writer::ZipText>& out,
                  std::string& error);

}  // namespace tev::importer
