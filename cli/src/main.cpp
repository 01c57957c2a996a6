// tavro: the command-line tool (tavro --help).
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tavro::cli::run(args, std::cout, std::cerr);
}
