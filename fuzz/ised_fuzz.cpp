// The reader of the ISED amateur list, from a file holding the input.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_set.h"
#include "tests/support/files.h"
#include "tools/importer/ised_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 32768) return -1;
  static const std::string path = tev::fuzz::scratch_dir("tev-fuzz-ised") + "/amateur_delim.txt";
  tev::test::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
  std::vector<tev::writer::Record> records;
  tev::importer::Summary summary;
  std::string error;
  tev::importer::import_ised(path, records, summary, nullptr, error);
  return 0;
}
