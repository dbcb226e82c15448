// mktevdb [options] OUTDIR: builds a TEV data file set.
#include <iostream>
#include <string>
#include <vector>

#include "tools/mktevdb/options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tev::mktevdb::run_mktevdb(args, std::cout, std::cerr);
}
