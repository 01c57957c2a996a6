// The host's configuration: everything it knows before it runs, fixed at
// build time. `build_host_config` constructs the whole object once at start-up.
#pragma once

#include "tavro/host/csp_hash.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/assets.h"

namespace tavro::host {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nothing when the text is not one.
std::optional<SemVer> parse_semver(std::string_view text);

struct Identity {
  std::string product_name = "Tavro";
  std::string version = "0.1.1";
  std::string identifier = "com.tavro.desktop";
  std::string description = "Tavro native macOS desktop host";
  std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns"};
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tavro";
  std::string content = "index.html";
  int width = 1440, height = 900;         // inner size, logical pixels
  int min_width = 960, min_height = 640;  // no maximum
  bool centered = false;                  // the window manager places it
  bool focused = true;
  bool fullscreen = false;
  bool decorations = true;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Who may call which built-in service of the shell. Host commands are not
// listed: they need no grant.
struct PermissionConfig {
  std::vector<std::string> windows = {"main"};
  // Per component: the granted command names, as the command table grants them.
  std::map<std::string, std::vector<std::string>, std::less<>> granted;
  // Application directories (by kind) that the file-system commands reach.
  std::vector<std::string> fs_scope;
  // Patterns ("*" matches any text) that `opener.open_url` accepts.
  std::vector<std::string> open_url_scope;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // empty when the build names none
  std::string pubkey;                  // Base64 of a minisign public-key file; empty when none
  bool require_signed_version = true;
};

struct HostConfig {
  Identity identity;
  SemVer version;
  WindowConfig window;
  // The private URL scheme that serves the embedded UI, on host "localhost".
  std::string scheme = "tavro-app";
  std::vector<CspDirective> csp;
  const AssetTable* assets = nullptr;
  // Hashes ('sha256-…') of the scripts the host injects into every page.
  std::vector<std::string> global_script_hashes;
  PermissionConfig permissions;
  UpdaterConfig updater;
  // A development build loads the UI from this address instead of the table.
  std::optional<std::string> dev_url;
  // The web inspector: enabled in the web view, and its toggle granted.
  bool developer_tools = false;

  // The address the window "main" loads.
  std::string start_url() const;
  // The origin of pages served from the embedded table ("tavro-app://localhost").
  std::string app_origin() const;
};

// Settings given to the build: the updater's endpoint and key, whether this
// is a development build, and whether it carries the developer tools (a
// debug build does).
struct BuildSettings {
  std::string update_endpoint;
  std::string update_pubkey;
  bool development = false;
  bool developer_tools = false;
};

// The settings this binary was built with.
BuildSettings compiled_build_settings();

class ConfigError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Constructs the configuration. `injected_scripts` are the exact texts of the
// scripts the host injects into every page. Throws ConfigError when a build
// setting is malformed.
HostConfig build_host_config(const AssetTable& assets, std::span<const std::string> injected_scripts,
                             const BuildSettings& settings);

// The policy text: directives joined with "; " and ended with ";", with the
// script hashes appended to script-src and style hashes to style-src.
std::string build_policy(std::span<const CspDirective> directives, std::span<const std::string> script_hashes,
                         std::span<const std::string> style_hashes);

// Checks the updater settings: an HTTPS endpoint with the path
// "/updates/latest.json", and a key that encodes a minisign public-key file.
void validate_updater_settings(const UpdaterConfig& updater);

}  // namespace tavro::host
