#include "tavro/host/dispatcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "asset_fixture.h"
#include "temp_dir.h"

namespace tavro::host {
namespace {

using testing::TempDir;

// Records what reaches the window system.
class FakeSurface : public ShellSurface {
 public:
  Status emit_event(std::string_view target, std::string_view event, const Json& payload) override {
    events.push_back({{"target", target}, {"event", event}, {"payload", payload}});
    return Done{};
  }
  Outcome<Json> window_command(std::string_view command, const Json&) override {
    calls.emplace_back(command);
    return Json("window answer");
  }
  Outcome<Json> webview_command(std::string_view command, const Json&) override {
    calls.emplace_back(command);
    return Json(nullptr);
  }
  Status open_url(const std::string& url) override {
    calls.push_back("open " + url);
    return Done{};
  }
  Status reveal(const std::string& path) override {
    calls.push_back("reveal " + path);
    return Done{};
  }
  Json events = Json::array();
  std::vector<std::string> calls;
};

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    fixture.add("/index.html", "<!doctype html>");
    table = fixture.table();
    config = build_host_config(table, {}, BuildSettings{});
    dirs.data = dir / "data";
    dirs.config = dir / "config";
    dirs.cache = dir / "cache";
    dirs.local_data = dirs.data;
    dirs.log = dir / "log";
  }
  Outcome<Json> call(std::string_view command, const Json& args, Origin origin = Origin::App) {
    if (!dispatcher) dispatcher = std::make_unique<CommandDispatcher>(config, dirs, approved, surface);
    return dispatcher->dispatch(CallContext{"main", origin}, command, args);
  }

  testing::AssetFixture fixture;
  AssetTable table;
  HostConfig config;
  TempDir dir;
  AppDirs dirs;
  ApprovedTavroPaths approved;
  FakeSurface surface;
  std::unique_ptr<CommandDispatcher> dispatcher;
};

TEST_F(Dispatch, RunsHostCommandsByTheirExactName) {
  const std::string doc = dir.write("Design.tavro", "\x01\x02");
  approved.approve(doc);
  const auto read = call("read_tavro_file", {{"path", doc}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), Json({1, 2}));
  const auto written = call("write_tavro_file", {{"path", doc}, {"bytes", {9, 8, 7}}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), Json(nullptr));
  EXPECT_EQ(testing::read_text(doc), "\x09\x08\x07");

  EXPECT_EQ(call("READ_TAVRO_FILE", {{"path", doc}}).error(), "Command READ_TAVRO_FILE not found");
  EXPECT_EQ(call("list_fonts", Json::object()).error(), "Command list_fonts not found");
}

TEST_F(Dispatch, RejectsBadArgumentsBeforeTheHandlerRuns) {
  const std::string doc = dir.write("Design.tavro", "keep");
  approved.approve(doc);
  EXPECT_EQ(call("write_tavro_file", {{"path", doc}, {"bytes", {1, 300}}}).error(),
            "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255");
  EXPECT_EQ(testing::read_text(doc), "keep");
}

TEST_F(Dispatch, RefusesEveryCommandFromPagesThatAreNotTheApplications) {
  const std::string doc = dir.write("Design.tavro", "x");
  approved.approve(doc);
  EXPECT_EQ(call("read_tavro_file", {{"path", doc}}, Origin::Remote).error(),
            "Command read_tavro_file not allowed by ACL");
  EXPECT_EQ(call("app.version", Json::object(), Origin::Remote).error(), "Command app.version not allowed by ACL");
}

TEST_F(Dispatch, RefusesBuiltinsOutsideTheGrantBeforeLookingAtArguments) {
  EXPECT_EQ(call("window.set_title", Json::object()).error(), "Command window.set_title not allowed by ACL");
  EXPECT_EQ(call("updater.check", Json::object()).error(), "Command updater.check not allowed by ACL");
  EXPECT_EQ(call("fs.remove", {{"path", dirs.data}}).error(), "Command fs.remove not allowed by ACL");
  EXPECT_TRUE(surface.calls.empty());
}

TEST_F(Dispatch, AnswersGrantedBuiltins) {
  EXPECT_EQ(call("app.name", Json::object()).value(), "Tavro");
  EXPECT_EQ(call("app.version", Json::object()).value(), "0.1.1");
  EXPECT_EQ(call("app.identifier", Json::object()).value(), "com.tavro.desktop");
  EXPECT_EQ(call("window.inner_size", Json::object()).value(), "window answer");
  EXPECT_EQ(call("path.resolve_directory", {{"directory", "data"}}).value(), dirs.data);
  EXPECT_EQ(call("path.join", {{"paths", {"/a", "b", "c.txt"}}}).value(), "/a/b/c.txt");
  EXPECT_EQ(call("path.normalize", {{"path", "/a/./b/../c"}}).value(), "/a/c");
  EXPECT_EQ(call("path.extname", {{"path", "/a/Design.tavro"}}).value(), "tavro");
  EXPECT_EQ(call("resources.close", {{"id", 4}}).error(), "No resource with id 4");
}

TEST_F(Dispatch, EmitsEventsToTheWindowSystem) {
  ASSERT_TRUE(call("event.emit", {{"event", "tavro://x"}, {"payload", {{"a", 1}}}}).ok());
  ASSERT_TRUE(call("event.emit_to", {{"target", "main"}, {"event", "y"}}).ok());
  EXPECT_EQ(surface.events, Json::parse(R"([{"target":"","event":"tavro://x","payload":{"a":1}},
                                             {"target":"main","event":"y","payload":null}])"));
  const auto first = call("event.listen", {{"event", "y"}});
  const auto second = call("event.listen", {{"event", "y"}});
  EXPECT_NE(first.value(), second.value());
}

TEST_F(Dispatch, OpensOnlyUrlsInsideTheOpenersScope) {
  EXPECT_TRUE(call("opener.open_url", {{"url", "mailto:a@example.test"}}).ok());
  EXPECT_EQ(call("opener.open_url", {{"url", "ftp://example.test"}}).error(),
            "Command opener.open_url not allowed by ACL");
  EXPECT_EQ(surface.calls, std::vector<std::string>{"open mailto:a@example.test"});
}

TEST_F(Dispatch, ReadsFilesInsideTheApplicationsDirectoriesOnly) {
  dir.write("data/prefs.json", "{\"a\":1}\nsecond line");
  dir.write("elsewhere.txt", "secret");
  EXPECT_EQ(call("fs.read_text_file", {{"path", dirs.data + "/prefs.json"}}).value(), "{\"a\":1}\nsecond line");
  EXPECT_EQ(call("fs.read_text_file_lines", {{"path", dirs.data + "/prefs.json"}}).value(),
            Json({"{\"a\":1}", "second line"}));
  EXPECT_EQ(call("fs.exists", {{"path", dirs.data + "/nothing"}}).value(), false);
  EXPECT_EQ(call("fs.read_file", {{"path", dir / "elsewhere.txt"}}).error(), "Command fs.read_file not allowed by ACL");
  ASSERT_TRUE(call("fs.mkdir", {{"path", dirs.cache + "/a/b"}, {"recursive", true}}).ok());
  EXPECT_FALSE(call("fs.mkdir", {{"path", dirs.cache + "/c/d"}, {"recursive", nullptr}}).ok());  // not recursive
  EXPECT_TRUE(std::filesystem::is_directory(dirs.cache + "/a/b"));
  const auto listing = call("fs.read_dir", {{"path", dirs.data}});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing.value(),
            Json::parse(R"([{"name":"prefs.json","isDirectory":false,"isFile":true,"isSymlink":false}])"));
}

}  // namespace
}  // namespace tavro::host
