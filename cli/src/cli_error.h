// The command-line tool's failures: one message line and the exit status that
// tells a script which kind of thing went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace tavro::cli {

// Exit statuses (tavro --help lists them).
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,   // the command line: unknown command or option, bad value, file type
  kExitInput = 2,   // the input: unreadable, invalid, or without the page or layer asked for
  kExitRender = 3,  // no GPU context, or drawing or encoding failed
  kExitOutput = 4,  // the output file or folder cannot be written
  kExitFault = 5,   // anything else: a fault of the tool itself
};

class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

inline CliError usage_error(const std::string& message) { return CliError(kExitUsage, message); }
inline CliError input_error(const std::string& message) { return CliError(kExitInput, message); }
inline CliError render_error(const std::string& message) { return CliError(kExitRender, message); }
inline CliError output_error(const std::string& message) { return CliError(kExitOutput, message); }

}  // namespace tavro::cli
