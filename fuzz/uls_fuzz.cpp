// The reader of the FCC licence files: bytes 0-1 and 2-3 (little-endian)
// give the lengths of HD.dat and EN.dat, the rest of the input after them
// is AM.dat, and its lines that begin with "HS|" are also HS.dat (there is
// none without such a line); they are read as one weekly file.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_set.h"
#include "tests/support/files.h"
#include "tools/importer/uls_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 32768) return -1;
  static const std::string dir = tev::fuzz::scratch_dir("tev-fuzz-uls");
  std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  std::size_t hd = (data[0] | (data[1] << 8)) % (rest.size() + 1);
  std::size_t en = (data[2] | (data[3] << 8)) % (rest.size() - hd + 1);
  tev::test::write_file(dir + "/HD.dat", rest.substr(0, hd));
  tev::test::write_file(dir + "/EN.dat", rest.substr(hd, en));
  const std::string am = rest.substr(hd + en);
  tev::test::write_file(dir + "/AM.dat", am);
  std::string hs;
  for (std::size_t at = 0; at < am.size();) {
    std::size_t end = am.find('\n', at);
    end = end == std::string::npos ? am.size() : end + 1;
    if (am.compare(at, 3, "HS|") == 0) hs.append(am, at, end - at);
    at = end;
  }
  if (hs.empty())
    ::unlink((dir + "/HS.dat").c_str());
  else
    tev::test::write_file(dir + "/HS.dat", hs);
  tev::importer::UlsData uls;
  tev::importer::Summary summary;
  std::string error;
  tev::importer::import_uls(dir, uls, summary, error);
  return 0;
}
