// CALLDUMP call | CALLDUMP /c call | CALLDUMP call /c
#include <cstdio>

#include "clients/calldump.h"
#include "clients/tool_output.h"

int main(int argc, char** argv) {
  int rc = tev::clients::calldump_run(argc, argv, stdout);
  return tev::clients::finish_output(stdout, rc, "CALLDUMP");
}
