// gen_licence_files DIR [ACTIVE [INACTIVE [CANADIAN]]]: writes synthetic FCC
// ULS files to DIR/uls and an ISED list to DIR/amateur_delim.txt.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/import/uls_gen.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: gen_licence_files DIR [ACTIVE [INACTIVE [CANADIAN]]]\n");
    return 2;
  }
  tev::bench::GenCounts c;
  long* fields[] = {&c.active, &c.inactive, &c.canadian};
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    long v = std::strtol(argv[i], &end, 10);
    if (*argv[i] == 0 || *end != 0 || v < 0 || v > 5000000) {
      std::fprintf(stderr, "gen_licence_files: bad count %s\n", argv[i]);
      return 2;
    }
    *fields[i - 2] = v;
  }
  std::string error;
  if (!tev::bench::generate_licence_files(argv[1], c, error)) {
    std::fprintf(stderr, "gen_licence_files: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
