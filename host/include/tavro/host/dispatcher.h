// The command dispatcher: every command the UI invokes arrives here, is
// looked up in the command table, checked (origin, grant, arguments, scope)
// and handed to the entry's handler.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/commands.h"
#include "tavro/host/config.h"
#include "tavro/host/document_files.h"
#include "tavro/host/event_subscriptions.h"
#include "tavro/host/images.h"
#include "tavro/host/outcome.h"
#include "tavro/host/permissions.h"

namespace tavro::host {

// A message dialog and the buttons it offers.
struct MessageDialog {
  enum class Kind { Info, Warning, Error };
  enum class Buttons { Ok, YesNo, OkCancel };
  std::string message;
  std::string title;
  Kind kind = Kind::Info;
  Buttons buttons = Buttons::Ok;
};

// A file chooser: pick files or a folder to open, or a file to save to.
struct FileDialog {
  enum class Mode { Open, OpenDirectory, Save };
  Mode mode = Mode::Open;
  std::string title;  // empty: the toolkit's own
  bool multiple = false;
  std::optional<std::string> default_path;
};

// What the built-in services need from the window system. The GTK host
// implements it; tests give a stand-in.
class ShellSurface {
 public:
  virtual ~ShellSurface() = default;
  // Sends an event to every web view (or to the one labelled `target`).
  virtual Status emit_event(std::string_view target, std::string_view event, const Json& payload) = 0;
  // Sends an event to one subscription of the page, by its id; the page
  // keeps it for that subscription until the subscription is in place.
  virtual Status deliver_to(std::int64_t subscription, std::string_view event, const Json& payload) = 0;
  // Read-only window queries and `window.toggle_maximize`.
  virtual Outcome<Json> window_command(std::string_view command) = 0;
  virtual Outcome<Json> webview_command(std::string_view command) = 0;
  // Opens a URL with the system's default handler.
  virtual Status open_url(const std::string& url) = 0;
  // Shows a file in the system's file manager.
  virtual Status reveal(const std::string& path) = 0;
  // Shows a modal message dialog until the user answers it: true for OK or Yes.
  virtual Outcome<bool> message_dialog(const MessageDialog& dialog) = 0;
  // Shows a modal file chooser: the chosen paths, none when cancelled.
  virtual Outcome<std::vector<std::string>> file_dialog(const FileDialog& dialog) = 0;
};

struct CallContext {
  std::string window_label = "main";
  Origin origin = Origin::App;
};

// What handlers work with.
struct CommandContext {
  const HostConfig& config;
  const AppDirs& dirs;
  ApprovedTavroPaths& approved;
  ShellSurface& surface;
  ResourceTable& resources;
  EventSubscriptions& subscriptions;
  std::int64_t next_listener = 1;
};

class CommandDispatcher {
 public:
  // Routes by the command table of the configuration's build.
  CommandDispatcher(const HostConfig& config, AppDirs dirs, ApprovedTavroPaths& approved, ShellSurface& surface);
  // Routes by `table`; tests pass a copy with other handlers.
  CommandDispatcher(const HostConfig& config, AppDirs dirs, ApprovedTavroPaths& approved, ShellSurface& surface,
                    std::span<const CommandEntry> table);

  // Answers exactly once: the command's JSON result, or one error text.
  Outcome<Json> dispatch(const CallContext& call, std::string_view command, const Json& args);

  // The page's subscriptions, which `event.listen` and `event.unlisten`
  // keep, and the opened documents held for them.
  EventSubscriptions& subscriptions() { return subscriptions_; }

 private:
  Outcome<Json> checked_dispatch(const CallContext& call, std::string_view command, const Json& args);

  const HostConfig& config_;
  AppDirs dirs_;
  ResourceTable resources_;
  EventSubscriptions subscriptions_;
  std::span<const CommandEntry> table_;
  CommandContext context_;
};

}  // namespace tavro::host
