// The desktop host: `run` starts the application, builds the window "main"
// with its web view and menu bar, and runs the event loop until the
// application exits.
#pragma once

#include <functional>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "tavro/host/assets.h"
#include "tavro/host/config.h"
#include "tavro/host/permissions.h"
#include "tavro/host/startup.h"

namespace tavro::host {

// Answers the exit status: 0 after a normal quit, 101 when start-up failed.
int run(int argc, char** argv);

// What a program that drives the host (its end-to-end tests) can reach once
// the host runs.
class HostHandle {
 public:
  virtual ~HostHandle() = default;
  virtual GtkApplication* application() = 0;
  virtual GtkWindow* window() = 0;
  virtual WebKitWebView* web_view() = 0;
  virtual StateRegistry& states() = 0;
  virtual const HostConfig& config() = 0;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Ends the event loop; `run` then answers `status`.
  virtual void quit(int status) = 0;
};

struct RunHooks {
  // Called once, when the first page has finished loading.
  std::function<void(HostHandle&)> on_first_load;
  // Called for every request of the private scheme with what it answers.
  std::function<void(std::string_view request_path, const Outcome<ServedAsset>& answer)> on_request;
};

// `run` for programs that drive the host; the application itself calls the
// plain form, which passes no hooks.
int run(int argc, char** argv, const RunHooks& hooks);

// The script installed in every page before the page's own scripts; it
// defines `window.__TAVRO_HOST__`. `token` ties its messages to this page.
std::string bridge_script(std::string_view token);

}  // namespace tavro::host
