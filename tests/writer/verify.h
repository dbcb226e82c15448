// Checks a written data directory against the DataSet it was made from:
// every property the service relies on, read the way the service reads.
#pragma once

#include <string>

#include "tools/writer/tevdb_writer.h"

namespace writer_test {

// Adds a gtest failure for every property that does not hold.
void verify_data_set(const std::string& dir, const tev::writer::DataSet& set);

}  // namespace writer_test
