// gen_licence_files DIR [ACTIVE [INACTIVE [CANADIAN [DAYS [CHANGED]]]]]:
// writes synthetic FCC ULS files to DIR/uls, an ISED list to
// DIR/amateur_delim.txt and, with DAYS, daily transaction files of CHANGED
// licences each (default 20000) to DIR/daily1 ... DIR/dailyDAYS.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/import/uls_gen.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 7) {
    std::fprintf(stderr,
                 "usage: gen_licence_files DIR [ACTIVE [INACTIVE [CANADIAN [DAYS [CHANGED]]]]]\n");
    return 2;
  }
  tev::bench::GenCounts c;
  long days = 0, changed = 20000;
  long* fields[] = {&c.active, &c.inactive, &c.canadian, &days, &changed};
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    long v = std::strtol(argv[i], &end, 10);
    if (*argv[i] == 0 || *end != 0 || v < 0 || v > 5000000 || (i == 5 && v > 31)) {
      std::fprintf(stderr, "gen_licence_files: bad count %s\n", argv[i]);
      return 2;
    }
    *fields[i - 2] = v;
  }
  std::string error;
  std::vector<tev::bench::ActiveLicence> actives;
  if (!tev::bench::generate_licence_files(argv[1], c, error, days > 0 ? &actives : nullptr) ||
      (days > 0 && !tev::bench::generate_daily_files(argv[1], actives, static_cast<int>(days),
                                                     changed, 7, error))) {
    std::fprintf(stderr, "gen_licence_files: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
