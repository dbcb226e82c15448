// Shared pieces of the writer tests: temporary directories, file access,
// little-endian readers and small readable record tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/writer/tevdb_writer.h"

namespace writer_test {

using tev::writer::DataSet;
using tev::writer::Record;

using tev::test::exists;
using tev::test::list_dir;
using tev::test::read_file;
using tev::test::TempDir;
using tev::test::write_file;

std::uint32_t u16(const std::string& f, std::size_t at);
std::uint32_t u32(const std::string& f, std::size_t at);
std::uint64_t bits(const std::string& f, std::uint64_t bit, int width);
std::uint32_t entry20(const std::string& f, std::size_t table, std::uint32_t n);

// A main record: call, class, surname, given name, initial, street, city,
// state, ZIP.
Record rec(const std::string& call, char cls, const std::string& surname, const std::string& given,
           const std::string& initial, const std::string& street, const std::string& city,
           const std::string& state, const std::string& zip);
// A Canadian record.
Record ve(const std::string& call, const std::string& surname, const std::string& given, const std::string& city,
          const std::string& province, const std::string& postal);

// A small set with every file: names around SMITH (with suffixes), the
// BAKER / BAKERS / BALL example, three Canadian records, dates, ZIP texts,
// cross-references and user entries.
DataSet small_set();

}  // namespace writer_test
