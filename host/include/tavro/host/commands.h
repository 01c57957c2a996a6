// The one table of commands the UI can name: the host's own commands and the
// built-in services of the shell. Each entry carries the command's arguments,
// its handler and the grant that covers it. The dispatcher routes by it, the
// permission set is derived from it, and the tests walk it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/outcome.h"

namespace tavro::host {

using Json = nlohmann::json;

enum class ArgKind {
  String,
  OptionalString,
  Integer,
  OptionalBool,
  StringList,
  ByteList,  // list of integers 0 to 255
  Any,       // any JSON value, present
  OptionalAny,
};

struct ArgSpec {
  std::string_view name;
  ArgKind kind;
  // The scope of the command's grant applies to this argument.
  bool scoped = false;
  // When not empty, the only texts a string argument may hold.
  std::span<const std::string_view> choices = {};
};

// Who may call a command.
enum class Access {
  Host,     // one of the host's own commands: needs no grant
  Granted,  // a built-in service that the grant set names
  Denied,   // a built-in service of the shell that this host neither grants nor serves
};

// What the scoped arguments of a granted command must stay inside.
enum class Scope {
  None,
  AppDirectories,  // paths inside the application's own directories
  UrlPatterns,     // URLs that match one of the opener's patterns
};

struct CommandContext;  // what handlers work with (dispatcher.h)
class Args;

using CommandHandler = Outcome<Json> (*)(CommandContext& context, const Args& args);

struct CommandEntry {
  std::string_view name;       // exact, case-sensitive
  std::string_view component;  // the permission that covers it; empty for the host's own commands
  std::vector<ArgSpec> args;
  Access access = Access::Denied;
  Scope scope = Scope::None;
  CommandHandler handler = nullptr;  // null exactly for denied commands
};

// Every command the UI can name, the host's own first. The table of a build
// with developer tools (a debug build) also grants the web inspector's
// toggle; in the other it is denied. Names, components, arguments and
// scopes are the same in both.
std::span<const CommandEntry> command_table(bool developer_tools = false);

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);
// The host's own command of that name, or null.
const CommandEntry* find_host_command(std::string_view name);
// The built-in service of that name, granted or not, or null.
const CommandEntry* find_builtin_command(std::string_view name);

// Checks the named arguments against the command's declared arguments; answers
// the error (naming the argument and the command) of the first that is
// missing or malformed. Arguments that the command does not take are ignored.
std::optional<std::string> check_arguments(const CommandEntry& command, const Json& args);

// A missing or malformed argument met by a handler; its text is the answer.
class ArgumentError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A handler's view of its arguments. Each accessor reads one declared
// argument and throws ArgumentError with the same text as check_arguments
// when it is missing or malformed; reading an argument the entry does not
// declare, or as another kind, is a programming error (std::logic_error).
class Args {
 public:
  Args(const CommandEntry& entry, const Json& json) : entry_(entry), json_(json) {}

  std::string_view command() const { return entry_.name; }

  std::string string(std::string_view name) const;
  std::optional<std::string> optional_string(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  // An optional flag: false when left out.
  bool flag(std::string_view name) const;
  std::vector<std::string> strings(std::string_view name) const;
  std::vector<std::uint8_t> bytes(std::string_view name) const;
  // Any value; null when an optional one is left out.
  Json value(std::string_view name) const;

 private:
  const Json* find(std::string_view name, std::initializer_list<ArgKind> kinds) const;

  const CommandEntry& entry_;
  const Json& json_;
};

// Runs the entry's handler and answers exactly once: its result, the text of
// an argument error, or "Command NAME failed: …" when it throws otherwise.
Outcome<Json> run_handler(const CommandEntry& entry, CommandContext& context, const Json& args);

}  // namespace tavro::host
