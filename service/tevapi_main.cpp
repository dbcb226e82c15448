// TEVAPI: the resident call sign data base service.
#include "service/startup.h"

int main(int argc, char** argv) { return tev::tevapi_start(argc, argv); }
