// mkpackdb: writes a distribution of the TEV data file set and program files.
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkpackdb/mkpackdb.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tev::mkpackdb::mkpackdb_main(args, std::cout, std::cerr);
}
