/*
 * Tests the command permission layer. Command names resolve to table entries, and check_arguments
 * enforces the shape of each entry's arguments. is_granted decides from the built configuration
 * which commands the main window's own pages may call. classify_origin separates application pages
 * from remote ones, and permits adds scope checks on arguments such as URLs and file paths.
 * configured() builds the release permission set from a one-page asset table, and the grant and
 * scope tests all use it.
 */
#include "tavro/host/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "asset_fixture.h"
#include "temp_dir.h"

namespace tavro::host {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A single index page is enough for build_host_config; default BuildSettings are the release
// settings used across these tests.
PermissionConfig configured() {
  testing::AssetFixture fixture;
  fixture.add("/index.html", "<!doctype html>");
  const AssetTable table = fixture.table();
  return build_host_config(table, {}, BuildSettings{}).permissions;
}

// One argument check: the command, its arguments as JSON, and the exact expected error.
struct ArgsCase {
  const char* command;
  Json args;
  const char* error;  // nullptr: accepted
  friend void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.command << ' ' << c.args.dump(); }
};

class Arguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(Arguments, MissingOrMalformedArgumentsAreNamedWithTheCommand) {
  // Host commands and built-in ones have separate lookups, so the host table is tried first.
  const CommandEntry* entry = find_host_command(GetParam().command);
  if (entry == nullptr) entry = find_builtin_command(GetParam().command);
  ASSERT_NE(entry, nullptr);
  const auto error = check_arguments(*entry, GetParam().args);
  if (GetParam().error == nullptr) EXPECT_EQ(error, std::nullopt);
  else EXPECT_EQ(error, std::optional<std::string>(GetParam().error));
}

// Extra keys are accepted. A missing key, a null or a wrongly typed value is reported with the
// argument's name. bytes accepts 3.0 as an integer but refuses 256, -1, 1.5 and a string. An array
// in place of an object gets its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgsCase{"read_tavro_file", {{"path", "/a.tavro"}}, nullptr},
        ArgsCase{"read_tavro_file", {{"path", "/a.tavro"}, {"extra", 1}}, nullptr},
        ArgsCase{"read_tavro_file", Json::object(), "Command read_tavro_file: missing argument path"},
        ArgsCase{"read_tavro_file", {{"path", nullptr}}, "Command read_tavro_file: argument path must be a string"},
        ArgsCase{"read_tavro_file", {{"path", 7}}, "Command read_tavro_file: argument path must be a string"},
        ArgsCase{"read_tavro_file", Json::array({"/a.tavro"}),
                 "Command read_tavro_file: the arguments must be a JSON object"},
        ArgsCase{"write_tavro_file", {{"path", "/a.tavro"}, {"bytes", Json::array()}}, nullptr},
        ArgsCase{"write_tavro_file", {{"path", "/a.tavro"}, {"bytes", {0, 255, 3.0}}}, nullptr},
        ArgsCase{"write_tavro_file", {{"path", "/a.tavro"}}, "Command write_tavro_file: missing argument bytes"},
        ArgsCase{"write_tavro_file", {{"bytes", {1}}}, "Command write_tavro_file: missing argument path"},
        ArgsCase{"write_tavro_file",
                 {{"path", "/a.tavro"}, {"bytes", {256}}},
                 "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255"},
        ArgsCase{"write_tavro_file",
                 {{"path", "/a.tavro"}, {"bytes", {-1}}},
                 "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255"},
        ArgsCase{"write_tavro_file",
                 {{"path", "/a.tavro"}, {"bytes", {1.5}}},
                 "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255"},
        ArgsCase{"write_tavro_file",
                 {{"path", "/a.tavro"}, {"bytes", "AQI="}},
                 "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255"},
        ArgsCase{"event.emit", {{"event", "x"}}, nullptr},  // the payload may be left out
        ArgsCase{
            "event.unlisten", {{"event", "x"}, {"id", 2.5}}, "Command event.unlisten: argument id must be an integer"},
        ArgsCase{"fs.mkdir",
                 {{"path", "/x"}, {"recursive", "yes"}},
                 "Command fs.mkdir: argument recursive must be true or false"},
        ArgsCase{"path.join", {{"paths", {"a", 1}}}, "Command path.join: argument paths must be a list of strings"}));

// Lookup is exact: a changed letter case or a trailing space finds nothing, and a host command is
// not among the built-ins.
TEST(CommandNames, AreExactAndCaseSensitive) {
  EXPECT_NE(find_host_command("read_tavro_file"), nullptr);
  EXPECT_EQ(find_host_command("Read_tavro_file"), nullptr);
  EXPECT_EQ(find_host_command("read_tavro_file "), nullptr);
  EXPECT_EQ(find_builtin_command("read_tavro_file"), nullptr);
  EXPECT_EQ(not_found_error("Read_tavro_file"), "Command Read_tavro_file not found");
  EXPECT_EQ(not_allowed_error("fs.remove"), "Command fs.remove not allowed by ACL");
}

// Names must be unique across the table. Host entries have no component, and every other name
// starts with its component and a dot, as in fs.mkdir.
TEST(CommandNames, EveryBuiltinBelongsToAComponentAndIsListedOnce) {
  std::set<std::string_view> seen;
  for (const CommandEntry& entry : command_table()) {
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
    if (entry.access == Access::Host) {
      EXPECT_TRUE(entry.component.empty()) << entry.name;
      continue;
    }
    EXPECT_FALSE(entry.component.empty()) << entry.name;
    EXPECT_EQ(entry.name.substr(0, entry.component.size() + 1), std::string(entry.component) + ".") << entry.name;
  }
}

struct GrantCase {
  const char* command;
  bool granted;
  friend void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.command; }
};

class Grants : public ::testing::TestWithParam<GrantCase> {};

// Grants are an allow list, so anything not listed is denied, including an unknown name such as
// no.such.
TEST_P(Grants, DenyEverythingNotGranted) {
  EXPECT_EQ(is_granted(configured(), "main", Origin::App, GetParam().command), GetParam().granted);
}

// Within fs, read_file and mkdir are granted while write_file, write_text_file, remove, rename,
// copy_file and stat are not. The listed menu, tray, webview and updater commands, and every
// window command here except inner_size and toggle_maximize, are all denied.
INSTANTIATE_TEST_SUITE_P(
    Commands, Grants,
    ::testing::Values(
        GrantCase{"app.version", true}, GrantCase{"app.hide", false}, GrantCase{"event.emit", true},
        GrantCase{"event.listen", true}, GrantCase{"dialog.open", true}, GrantCase{"fs.read_file", true},
        GrantCase{"fs.mkdir", true}, GrantCase{"fs.write_file", false}, GrantCase{"fs.write_text_file", false},
        GrantCase{"fs.remove", false}, GrantCase{"fs.rename", false}, GrantCase{"fs.copy_file", false},
        GrantCase{"fs.stat", false}, GrantCase{"image.from_bytes", true}, GrantCase{"image.from_path", true},
        GrantCase{"dialog.confirm", true}, GrantCase{"menu.set_as_app_menu", false}, GrantCase{"menu.new", false},
        GrantCase{"opener.open_url", true}, GrantCase{"opener.reveal", true}, GrantCase{"opener.open_path", false},
        GrantCase{"path.join", true}, GrantCase{"resources.close", true}, GrantCase{"tray.new", false},
        GrantCase{"webview.toggle_devtools", false}, GrantCase{"webview.create", false},
        GrantCase{"webview.navigate", false}, GrantCase{"window.inner_size", true},
        GrantCase{"window.toggle_maximize", true}, GrantCase{"window.set_size", false},
        GrantCase{"window.set_title", false}, GrantCase{"window.close", false}, GrantCase{"window.set_position", false},
        GrantCase{"window.maximize", false}, GrantCase{"updater.check", false}, GrantCase{"updater.install", false},
        GrantCase{"updater.download_and_install", false}, GrantCase{"no.such", false}));

// The same command is denied from a remote origin and from a window other than main.
TEST(Grants, ApplyOnlyToTheApplicationsOwnPagesInTheMainWindow) {
  const PermissionConfig p = configured();
  EXPECT_TRUE(is_granted(p, "main", Origin::App, "app.version"));
  EXPECT_FALSE(is_granted(p, "main", Origin::Remote, "app.version"));
  EXPECT_FALSE(is_granted(p, "other", Origin::App, "app.version"));
}

TEST(Origins, OnlyTheSchemeOnLocalhostIsTheApplication) {
  testing::AssetFixture fixture;
  fixture.add("/index.html", "<!doctype html>");
  const AssetTable table = fixture.table();
  const HostConfig release = build_host_config(table, {}, BuildSettings{});
  EXPECT_EQ(classify_origin(release, "tavro-app://localhost/index.html"), Origin::App);
  EXPECT_EQ(classify_origin(release, "tavro-app://localhost/files/abc?x=1"), Origin::App);
  EXPECT_EQ(classify_origin(release, "TAVRO-APP://LOCALHOST/"), Origin::App);
  for (const char* remote : {"tavro-app://localhost.example.test/", "tavro-app://evil/", "https://localhost/",
                             "http://127.0.0.1:5173/", "about:blank", "", "not a uri"})
    EXPECT_EQ(classify_origin(release, remote), Origin::Remote) << remote;

  BuildSettings dev;
  dev.development = true;
  const HostConfig development = build_host_config(table, {}, dev);
  EXPECT_EQ(classify_origin(development, "http://127.0.0.1:5173/files"), Origin::App);
  EXPECT_EQ(classify_origin(development, "http://127.0.0.1:5174/"), Origin::Remote);
}

struct UrlCase {
  const char* url;
  bool allowed;
  friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }
};

class OpenUrlScope : public ::testing::TestWithParam<UrlCase> {};

// Only the lower-case schemes mailto, tel, https and http pass. An upper-case scheme or a leading
// space is refused, so matching is literal, not normalised.
TEST_P(OpenUrlScope, AcceptsMailTelephoneAndWebLinksOnly) {
  const Json args = {{"url", GetParam().url}};
  EXPECT_EQ(permits(configured(), AppDirs{}, "main", Origin::App, "opener.open_url", args), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Urls, OpenUrlScope,
                         ::testing::Values(UrlCase{"mailto:team@example.test", true}, UrlCase{"tel:+441234", true},
                                           UrlCase{"https://example.test/a", true},
                                           UrlCase{"http://example.test/", true},
                                           UrlCase{"ftp://example.test/file", false},
                                           UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
                                           UrlCase{"HTTPS://example.test/", false},
                                           UrlCase{" https://example.test/", false}));

TEST(Glob, StarMatchesAnyText) {
  EXPECT_TRUE(glob_match("a*", "a"));
  EXPECT_TRUE(glob_match("*b", "aab"));
  EXPECT_TRUE(glob_match("a*c*e", "abcde"));
  EXPECT_FALSE(glob_match("a*c*e", "abcdef"));
  EXPECT_FALSE(glob_match("https://*", "https:/"));
  EXPECT_TRUE(glob_match("*", ""));
}

class FsScope : public ::testing::Test {
 protected:
  // Only data and cache are created, so config and log do not exist. data holds a symlink named
  // escape that points to a directory outside the scope.
  FsScope() {
    dirs.config = dir / "config/com.tavro.desktop";
    dirs.data = dir / "data/com.tavro.desktop";
    dirs.local_data = dirs.data;
    dirs.cache = dir / "cache/com.tavro.desktop";
    dirs.log = dir / "state/com.tavro.desktop/logs";
    fs::create_directories(dirs.data);
    fs::create_directories(dirs.cache);
    dir.write("outside/secret.txt", "s");
    fs::create_symlink(dir / "outside", dirs.data + "/escape");
  }
  // Each check goes through the full permits call with only a path argument, in the main window
  // from an application origin.
  bool allows(const std::string& command, const std::string& path) {
    return permits(configured(), dirs, "main", Origin::App, command, Json{{"path", path}});
  }
  TempDir dir;
  AppDirs dirs;
};

TEST_F(FsScope, ReachesOnlyTheApplicationsOwnDirectories) {
  EXPECT_TRUE(allows("fs.read_file", dirs.data + "/prefs.json"));
  EXPECT_TRUE(allows("fs.read_dir", dirs.data));
  EXPECT_TRUE(allows("fs.exists", dirs.cache + "/a/b/c"));
  EXPECT_TRUE(allows("fs.mkdir", dirs.config + "/new"));  // the directory need not exist yet
  EXPECT_TRUE(allows("fs.read_file", dirs.log + "/today.log"));

  // A file outside the scope is refused. So is a symlink that leads out of it, and so are ..
  // segments, even through a missing directory. Scope matching is by whole path component, not by
  // string prefix.
  EXPECT_FALSE(allows("fs.read_file", dir / "outside/secret.txt"));
  EXPECT_FALSE(allows("fs.read_file", dirs.data + "/escape/secret.txt"));  // a link out of the scope
  EXPECT_FALSE(allows("fs.read_file", dirs.data + "/../../outside/secret.txt"));
  EXPECT_FALSE(allows("fs.read_file", dirs.data + "/missing/../../../outside/secret.txt"));
  EXPECT_FALSE(allows("fs.read_file", dirs.data + "Extra/x"));  // a sibling with a longer name
  // Relative paths and system paths are refused outright.
  EXPECT_FALSE(allows("fs.read_file", "relative/prefs.json"));
  EXPECT_FALSE(allows("fs.read_file", "/etc/passwd"));
  // Writes are refused whatever the path.
  EXPECT_FALSE(permits(configured(), dirs, "main", Origin::App, "fs.write_file",
                       Json{{"path", dirs.data + "/x"}, {"data", {1}}}));
}

}  // namespace
}  // namespace tavro::host
