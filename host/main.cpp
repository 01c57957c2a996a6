/*
 * Entry point that passes the command line to run and returns its status as the exit code.
 */
#include "tavro/host/host.h"

int main(int argc, char** argv) { return tavro::host::run(argc, argv); }
