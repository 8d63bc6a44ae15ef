/*
 * Hands the command line to program_main and returns its result as the exit status.
 */
#include "app/program.h"

int main(int argc, char** argv) { return foliator::program_main(argc, argv); }
