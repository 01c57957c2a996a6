// A dispatcher over a stand-in window system, with the application's
// directories in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asset_fixture.h"
#include "tavro/host/dispatcher.h"
#include "temp_dir.h"

namespace tavro::host::testing {

// Records what reaches the window system; dialogs answer as set.
class FakeSurface : public ShellSurface {
 public:
  Status emit_event(std::string_view target, std::string_view event, const Json& payload) override {
    // Each event is stored as an object of target, event and payload, so a test can compare the
    // whole list with one JSON value.
    events.push_back({{"target", target}, {"event", event}, {"payload", payload}});
    return Done{};
  }
  Status deliver_to(std::int64_t subscription, std::string_view event, const Json& payload) override {
    deliveries.push_back({{"subscription", subscription}, {"event", event}, {"payload", payload}});
    return Done{};
  }
  // Window commands answer a fixed string and webview commands answer null; both log the command
  // name in calls.
  Outcome<Json> window_command(std::string_view command) override {
    calls.emplace_back(command);
    return Json("window answer");
  }
  Outcome<Json> webview_command(std::string_view command) override {
    calls.emplace_back(command);
    return Json(nullptr);
  }
  // URL opening and reveal are logged in the same calls list with a prefix, so their order among
  // the other calls is kept.
  Status open_url(const std::string& url) override {
    calls.push_back("open " + url);
    return Done{};
  }
  Status reveal(const std::string& path) override {
    calls.push_back("reveal " + path);
    return Done{};
  }
  // Dialogs are recorded and then answered from user_agrees or chosen, which a test sets before
  // each call.
  Outcome<bool> message_dialog(const MessageDialog& dialog) override {
    messages.push_back(dialog);
    return user_agrees;
  }
  Outcome<std::vector<std::string>> file_dialog(const FileDialog& dialog) override {
    choosers.push_back(dialog);
    return chosen;
  }
  // Nothing reached the window system.
  bool untouched() const {
    return events.empty() && deliveries.empty() && calls.empty() && messages.empty() && choosers.empty();
  }

  Json events = Json::array();
  Json deliveries = Json::array();
  std::vector<std::string> calls;
  std::vector<MessageDialog> messages;
  std::vector<FileDialog> choosers;
  bool user_agrees = true;
  std::vector<std::string> chosen;
};

class DispatchFixture : public ::testing::Test {
 protected:
  DispatchFixture() {
    // The entry page goes in first because build_host_config throws without it. local_data shares
    // the data directory.
    fixture.add("/index.html", "<!doctype html>");
    table = fixture.table();
    config = build_host_config(table, {}, BuildSettings{});
    dirs.data = dir / "data";
    dirs.config = dir / "config";
    dirs.cache = dir / "cache";
    dirs.local_data = dirs.data;
    dirs.log = dir / "log";
  }
  // A dispatcher over `commands` instead of the host's own table.
  void use_commands(std::span<const CommandEntry> commands) {
    dispatcher = std::make_unique<CommandDispatcher>(config, dirs, approved, surface, commands);
  }
  Outcome<Json> call(std::string_view command, const Json& args, Origin origin = Origin::App) {
    return the_dispatcher().dispatch(CallContext{"main", origin}, command, args);
  }
  CommandDispatcher& the_dispatcher() {
    // Built lazily, so a test that calls use_commands first gets its own table instead of the
    // host's.
    if (!dispatcher) dispatcher = std::make_unique<CommandDispatcher>(config, dirs, approved, surface);
    return *dispatcher;
  }

  AssetFixture fixture;
  AssetTable table;
  HostConfig config;
  TempDir dir;
  AppDirs dirs;
  ApprovedTavroPaths approved;
  FakeSurface surface;
  // Declared last so it is destroyed first, before the config, dirs, approved set and surface it
  // was given.
  std::unique_ptr<CommandDispatcher> dispatcher;
};

}  // namespace tavro::host::testing
