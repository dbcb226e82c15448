/*
 * Hands the command line to update_main and returns its exit status.
 */
#include "tevupdate/update.h"

int main(int argc, char** argv) { return tev::update::update_main(argc, argv); }
