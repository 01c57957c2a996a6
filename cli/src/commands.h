// The tool's commands (convert, export, info) and their help texts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavro::cli {

// Runs the command line (without the program name); messages go to `err`,
// read-outs (help, info) to `out`. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tavro::cli
