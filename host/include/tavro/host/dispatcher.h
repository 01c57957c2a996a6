// The command dispatcher: every command the UI invokes arrives here, is
// checked (origin, grants, arguments, scope) and handed to its handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavro/host/config.h"
#include "tavro/host/document_files.h"
#include "tavro/host/outcome.h"
#include "tavro/host/permissions.h"

namespace tavro::host {

// What the built-in services need from the window system. The GTK host
// implements it; tests give a stand-in.
class ShellSurface {
 public:
  virtual ~ShellSurface() = default;
  // Sends an event to every web view (or to the one labelled `target`).
  virtual Status emit_event(std::string_view target, std::string_view event, const Json& payload) = 0;
  // Read-only window queries and `window.toggle_maximize`.
  virtual Outcome<Json> window_command(std::string_view command, const Json& args) = 0;
  virtual Outcome<Json> webview_command(std::string_view command, const Json& args) = 0;
  // Opens a URL with the system's default handler.
  virtual Status open_url(const std::string& url) = 0;
  // Shows a file in the system's file manager.
  virtual Status reveal(const std::string& path) = 0;
};

struct CallContext {
  std::string window_label = "main";
  Origin origin = Origin::App;
};

class CommandDispatcher {
 public:
  CommandDispatcher(const HostConfig& config, AppDirs dirs, ApprovedTavroPaths& approved, ShellSurface& surface);

  // Answers exactly once: the command's JSON result, or one error text.
  Outcome<Json> dispatch(const CallContext& call, std::string_view command, const Json& args);

 private:
  Outcome<Json> checked_dispatch(const CallContext& call, std::string_view command, const Json& args);
  Outcome<Json> run_host_command(std::string_view command, const Json& args);
  Outcome<Json> run_builtin(std::string_view command, const Json& args);

  const HostConfig& config_;
  AppDirs dirs_;
  ApprovedTavroPaths& approved_;
  ShellSurface& surface_;
  std::int64_t next_listener_ = 1;
};

}  // namespace tavro::host
