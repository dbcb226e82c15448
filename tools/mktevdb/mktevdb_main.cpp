// mktevdb [options] OUTDIR: builds a TEV data file set.
#include <iostream>
#include <string>
#include <vector>

#include "tools/importer/importer.h"
#include "tools/mktevdb/options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --uls: built from the public licence databases by the importer.
  if (tev::importer::wants_import(args)) return tev::importer::import_main(argc, argv);
  return tev::mktevdb::run_mktevdb(args, std::cout, std::cerr);
}
