// The command table walked whole: every entry reaches its own handler, the
// grant set and the table agree, and every argument that is missing or of
// the wrong kind is answered with the clean error, for every command.
#include "tavro/host/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dispatch_fixture.h"

namespace tavro::host {
namespace {

using Table = testing::DispatchFixture;

// Arguments every declared argument of the entry accepts, inside the scopes.
Json valid_args(const CommandEntry& entry, const AppDirs& dirs) {
  Json args = Json::object();
  for (const ArgSpec& arg : entry.args) {
    // operator[] creates the key, so value is a reference into args that the switch fills in.
    Json& value = args[std::string(arg.name)];
    switch (arg.kind) {
      case ArgKind::String:
      case ArgKind::OptionalString:
        // A string with choices takes its first choice. A scoped string is placed inside the
        // entry's scope, under the data directory or as an https URL, so the scope checks pass.
        if (!arg.choices.empty()) value = std::string(arg.choices.front());
        else if (arg.scoped && entry.scope == Scope::AppDirectories) value = dirs.data + "/x";
        else if (arg.scoped && entry.scope == Scope::UrlPatterns) value = "https://example.test/";
        else value = "x";
        break;
      case ArgKind::Integer: value = 1; break;
      case ArgKind::OptionalBool: value = true; break;
      case ArgKind::StringList: value = {"a", "b"}; break;
      case ArgKind::ByteList: value = {1, 2}; break;
      case ArgKind::Any:
      case ArgKind::OptionalAny: value = {{"a", 1}}; break;
    }
  }
  return args;
}

// Optional kinds are the ones a call may leave out, and the tests expect leaving them out to
// succeed.
bool optional(ArgKind kind) {
  return kind == ArgKind::OptionalString || kind == ArgKind::OptionalBool || kind == ArgKind::OptionalAny;
}

// A value of another kind, and how the error names the kind expected.
struct WrongKind {
  Json value;
  std::string expected;
};
// Any and OptionalAny have no entry because every value passes their check. The ByteList value is
// all integers but 256 is out of range, and the StringList value mixes a string with a number, so
// the check must cover the whole list.
const std::map<ArgKind, WrongKind>& wrong_kinds() {
  static const std::map<ArgKind, WrongKind> kinds = {
      {ArgKind::String, {7, "a string"}},
      {ArgKind::OptionalString, {Json::array(), "a string"}},
      {ArgKind::Integer, {"1", "an integer"}},
      {ArgKind::OptionalBool, {"yes", "true or false"}},
      {ArgKind::StringList, {Json::array({"a", 1}), "a list of strings"}},
      {ArgKind::ByteList, {Json::array({0, 256}), "a list of integers from 0 to 255"}},
  };
  return kinds;
}

// Stands in for every handler: answers the name of the entry it runs for.
int stub_runs = 0;
// Answering args.command() lets a test confirm the stub ran for the command that was called.
Outcome<Json> stub(CommandContext&, const Args& args) {
  ++stub_runs;
  return Json(std::string(args.command()));
}

// Copies the real table so names, access, scopes and argument specs stay as shipped. Only entries
// that had a handler get the stub, so denied entries stay without one.
std::vector<CommandEntry> stubbed_table() {
  std::vector<CommandEntry> copy(command_table().begin(), command_table().end());
  for (CommandEntry& entry : copy)
    if (entry.handler) entry.handler = stub;
  return copy;
}

// Having a handler and not being Denied must go together for every entry.
TEST(CommandTable, HandlersServeExactlyWhatIsCallable) {
  for (const CommandEntry& entry : command_table()) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(entry.handler != nullptr, entry.access != Access::Denied);
    // A scope belongs to a grant and confines at least one argument; nothing
    // else is confined.
    int scoped = 0;
    for (const ArgSpec& arg : entry.args) scoped += arg.scoped;
    if (entry.scope == Scope::None) {
      EXPECT_EQ(scoped, 0);
    } else {
      EXPECT_GT(scoped, 0);
      EXPECT_EQ(entry.access, Access::Granted);
    }
  }
}

// Checks both directions. Each granted name is a table entry of the same component, with Granted
// access and a handler, and each Granted entry appears in the grant set.
TEST_F(Table, EveryGrantedCommandIsInTheTableWithAHandler) {
  std::set<std::string> granted;
  for (const auto& [component, names] : config.permissions.granted)
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      granted.insert(name);
      const CommandEntry* entry = find_builtin_command(name);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->component, component);
      EXPECT_EQ(entry->access, Access::Granted);
      EXPECT_NE(entry->handler, nullptr);
    }
  for (const CommandEntry& entry : command_table())
    EXPECT_EQ(granted.count(std::string(entry.name)), entry.access == Access::Granted ? 1u : 0u) << entry.name;
  // The updater is the host's alone; menus and tray icons have no handler here.
  for (const char* component : {"updater", "menu", "tray"}) EXPECT_EQ(config.permissions.granted.count(component), 0u);
}

// With stubs in place, a Denied entry must fail with the ACL error without running its stub. Every
// other entry must run its stub once and answer its own name.
TEST_F(Table, EveryEntryDispatchesToItsOwnHandler) {
  const std::vector<CommandEntry> commands = stubbed_table();
  use_commands(commands);
  for (const CommandEntry& entry : commands) {
    SCOPED_TRACE(std::string(entry.name));
    stub_runs = 0;
    const auto answer = call(entry.name, valid_args(entry, dirs));
    if (entry.access == Access::Denied) {
      EXPECT_EQ(answer.error(), "Command " + std::string(entry.name) + " not allowed by ACL");
      EXPECT_EQ(stub_runs, 0);
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value(), entry.name);
      EXPECT_EQ(stub_runs, 1);
    }
  }
}

TEST_F(Table, EveryRealHandlerAnswersWithinItsOwnTerms) {
  // Each handler with arguments of the right kinds: its own answer or its
  // own error, never one of the dispatcher's or an escaped failure.
  for (const CommandEntry& entry : command_table()) {
    if (entry.access == Access::Denied) continue;
    SCOPED_TRACE(std::string(entry.name));
    const auto answer = call(entry.name, valid_args(entry, dirs));
    if (answer.ok()) continue;
    const std::string& error = answer.error();
    // These fragments mark the dispatcher's own errors, so a handler's failure must contain none
    // of them.
    for (const char* generic : {" not allowed by ACL", " not found", " is not available in this host", " failed: "})
      EXPECT_EQ(error.find(generic), std::string::npos) << error;
    // rfind(prefix, 0) is 0 only when the error starts with the prefix, so this rejects the
    // dispatcher's "Command NAME: " argument-error form.
    EXPECT_NE(error.rfind("Command " + std::string(entry.name) + ": ", 0), 0u) << error;
  }
}

TEST_F(Table, MissingOrWrongKindArgumentsAnswerTheCleanErrorBeforeAnyHandler) {
  const std::vector<CommandEntry> commands = stubbed_table();
  use_commands(commands);
  stub_runs = 0;
  int checked = 0;
  for (const CommandEntry& entry : commands) {
    if (entry.access == Access::Denied) continue;
    const std::string prefix = "Command " + std::string(entry.name) + ": ";
    const Json valid = valid_args(entry, dirs);
    for (const ArgSpec& arg : entry.args) {
      const std::string name(arg.name);
      SCOPED_TRACE(std::string(entry.name) + " " + name);
      // Each argument is tested on a fresh copy of the valid set, so only the argument under test
      // is wrong.
      Json args = valid;
      args.erase(name);
      if (optional(arg.kind)) {
        // Leaving out an optional argument reaches the stub, and the total of such runs is checked
        // at the end.
        EXPECT_TRUE(call(entry.name, args).ok());
      } else {
        EXPECT_EQ(call(entry.name, args).error(), prefix + "missing argument " + name);
        // A required argument given as null is of the wrong kind.
        args[name] = nullptr;
        // Null is checked only for kinds that have a wrong-kind entry; Any kinds accept null.
        if (wrong_kinds().count(arg.kind)) {
          EXPECT_EQ(call(entry.name, args).error(),
                    prefix + "argument " + name + " must be " + wrong_kinds().at(arg.kind).expected);
        }
        // Counts the required arguments checked, so the final check shows the loop covered a real
        // table rather than an empty one.
        ++checked;
      }
      const auto wrong = wrong_kinds().find(arg.kind);
      if (wrong == wrong_kinds().end()) continue;  // any value will do
      args[name] = wrong->second.value;
      EXPECT_EQ(call(entry.name, args).error(), prefix + "argument " + name + " must be " + wrong->second.expected);
    }
    SCOPED_TRACE(std::string(entry.name));
    // An array as the whole argument set is refused before any single argument is read.
    EXPECT_EQ(call(entry.name, Json::array()).error(), prefix + "the arguments must be a JSON object");
  }
  EXPECT_GT(checked, 20);
  // Only the calls with every required argument reached a handler.
  const std::size_t optional_leftouts = [&] {
    std::size_t n = 0;
    for (const CommandEntry& entry : commands)
      if (entry.access != Access::Denied)
        for (const ArgSpec& arg : entry.args) n += optional(arg.kind);
    return n;
  }();
  EXPECT_EQ(static_cast<std::size_t>(stub_runs), optional_leftouts);
}

// An empty object and a non-object both get the ACL error, so access is checked before the shape
// of the arguments.
TEST_F(Table, DeniedCommandsAreRefusedBeforeTheirArgumentsAreLookedAt) {
  for (const char* command :
       {"fs.rename", "fs.copy_file", "fs.write_file", "menu.new", "tray.new", "window.set_size"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, Json::object()).error(), std::string("Command ") + command + " not allowed by ACL");
    EXPECT_EQ(call(command, Json::array()).error(), std::string("Command ") + command + " not allowed by ACL");
  }
}

TEST_F(Table, HandlersGivenNoArgumentsAnswerTheCleanErrorOfOneTheyRead) {
  // Straight to each handler, past the dispatcher's own check: a handler
  // that reads an argument it was not given answers the clean error naming
  // it, never undefined behaviour. (Handlers may ignore arguments they take.)
  ResourceTable resources;
  EventSubscriptions subscriptions;
  // The context is built by hand from fixture state, so run_handler can be called without going
  // through the dispatcher.
  CommandContext context{config, dirs, approved, surface, resources, subscriptions};
  for (const CommandEntry& entry : command_table()) {
    if (entry.handler == nullptr) continue;
    SCOPED_TRACE(std::string(entry.name));
    const auto answer = run_handler(entry, context, Json::object());
    if (answer.ok()) continue;
    const std::string prefix = "Command " + std::string(entry.name) + ": missing argument ";
    // A failure must be a missing-argument error, and the name after the prefix must be a required
    // argument that the entry declares.
    ASSERT_EQ(answer.error().rfind(prefix, 0), 0u) << answer.error();
    const std::string missing = answer.error().substr(prefix.size());
    const bool declared = std::any_of(entry.args.begin(), entry.args.end(),
                                      [&](const ArgSpec& arg) { return arg.name == missing && !optional(arg.kind); });
    EXPECT_TRUE(declared) << missing;
  }
}

// The release and debug tables line up index by index. Only webview.toggle_devtools differs:
// denied with no handler in release, granted in debug.
TEST(CommandTable, OnlyTheDebugTableGrantsTheWebInspector) {
  const std::span<const CommandEntry> release = command_table(false), debug = command_table(true);
  ASSERT_EQ(release.size(), debug.size());
  for (std::size_t i = 0; i < release.size(); ++i) {
    SCOPED_TRACE(std::string(release[i].name));
    EXPECT_EQ(release[i].name, debug[i].name);
    EXPECT_EQ(release[i].component, debug[i].component);
    EXPECT_EQ(release[i].scope, debug[i].scope);
    if (release[i].name == "webview.toggle_devtools") {
      EXPECT_EQ(release[i].access, Access::Denied);
      EXPECT_EQ(release[i].handler, nullptr);
      EXPECT_EQ(debug[i].access, Access::Granted);
    } else {
      EXPECT_EQ(release[i].access, debug[i].access);
    }
  }
}

TEST_F(Table, TheWebInspectorsToggleIsRefusedUnlessTheBuildCarriesDeveloperTools) {
  // The fixture's config comes from default BuildSettings, so the toggle is refused and the
  // surface stays untouched.
  EXPECT_EQ(call("webview.toggle_devtools", Json::object()).error(),
            "Command webview.toggle_devtools not allowed by ACL");
  EXPECT_TRUE(surface.untouched());

  BuildSettings with_tools;
  with_tools.developer_tools = true;
  const HostConfig debug = build_host_config(table, {}, with_tools);
  // The second dispatcher shares the fixture's surface, so the forwarded toggle shows up in
  // surface.calls.
  CommandDispatcher debug_dispatcher(debug, dirs, approved, surface);
  const auto toggled = debug_dispatcher.dispatch(CallContext{}, "webview.toggle_devtools", Json::object());
  ASSERT_TRUE(toggled.ok()) << toggled.error();
  EXPECT_EQ(surface.calls, std::vector<std::string>{"webview.toggle_devtools"});
}

TEST_F(Table, ThisBuildCarriesDeveloperToolsOnlyIfItIsADebugBuild) {
  // TAVRO_TEST_DEBUG_BUILD comes from the build. The compiled settings must turn on developer
  // tools and the devtools grant exactly when it is nonzero.
  const bool debug_build = TAVRO_TEST_DEBUG_BUILD != 0;
  const HostConfig built = build_host_config(table, {}, compiled_build_settings());
  EXPECT_EQ(built.developer_tools, debug_build);
  EXPECT_EQ(is_granted(built.permissions, "main", Origin::App, "webview.toggle_devtools"), debug_build);
}

TEST_F(Table, UnknownCommandsAreNotFound) {
  // Names must match exactly: a change of case, a trailing space, a bare component name or a
  // component with an empty command are all not found.
  for (const char* command : {"", "list_fonts", "READ_TAVRO_FILE", "read_tavro_file ", "app", "app.", "fs.delete",
                              "window.set_title2", "updater"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, Json::object()).error(), std::string("Command ") + command + " not found");
  }
  EXPECT_TRUE(surface.untouched());
}

}  // namespace
}  // namespace tavro::host
