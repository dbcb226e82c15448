// The readers of the callbook's outside files. Byte 0 chooses: even, the
// country file (cty.csv) read as a table and then asked for calls made of
// the input's own tokens; odd, the ZCTA gazetteer file. Neither may crash or
// read out of bounds; every position the gazetteer gives is within range,
// and every answer of the country table points at one of its entities.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "clients/callbook/country_file.h"
#include "clients/callbook/locator.h"
#include "tools/mktevdb/gazetteer.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void country(const std::string& text) {
  tev::callbook::CountryTable t;
  std::string error;
  if (!t.parse(text, error)) return;
  std::istringstream words(text);
  std::string w;
  for (int i = 0; i < 64 && words >> w; ++i) {
    for (const std::string& call : {w, w + "/P", "DL/" + w, w + "/4", w.substr(0, w.size() / 2)}) {
      auto a = t.resolve(call);
      if (!a) continue;
      if (!a->entity || a->cq < 1 || a->cq > 40 || a->itu < 1 || a->itu > 90 || a->lat < -90 ||
          a->lat > 90 || a->lon < -180 || a->lon > 180)
        fail("a country answer out of range");
      std::string grid = tev::callbook::maidenhead({a->lat, a->lon});
      if (grid.size() != 6) fail("no locator for a position in range");
    }
  }
}

void gazetteer(const std::string& text) {
  tev::mktevdb::GazetteerResult r;
  std::string error;
  if (!tev::mktevdb::parse_gazetteer(text, "in", r, error)) return;
  for (const auto& p : r.positions) {
    if (p.zip.size() != 5) fail("a ZIP code that is not five characters");
    if (p.lat_e6 < -90000000 || p.lat_e6 > 90000000 || p.lon_e6 < -180000000 || p.lon_e6 > 180000000)
      fail("a position out of range");
  }
  if (r.messages.size() > 10) fail("more than ten lines named");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 16384) return -1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0)
    country(text);
  else
    gazetteer(text);
  return 0;
}
