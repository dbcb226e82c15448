// tev: call sign look-ups for people and scripts.
#include "tevcmd/command.h"

int main(int argc, char** argv) { return tev::cmd::run_tev(argc, argv, tev::cmd::Streams{}); }
