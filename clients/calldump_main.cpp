// CALLDUMP call | CALLDUMP /c call | CALLDUMP call /c
#include <cstdio>

#include "clients/calldump.h"

int main(int argc, char** argv) {
  int rc = tev::clients::calldump_run(argc, argv, stdout);
  std::fflush(stdout);
  return rc;
}
