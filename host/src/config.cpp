/*
 * Builds the host's fixed configuration from compile-time settings and checks it before use.
 * build_host_config parses the identity's version as a semantic version, sets the content security
 * policy from the scheme, and requires the window's start page in the embedded asset table. It
 * then hashes each injected script for that policy, derives grants from the command table, and
 * fills and validates the updater. A failed check throws ConfigError, and build_policy later joins
 * the directives and hashes into one policy string.
 */
#include "tavro/host/config.h"

#include <glib.h>

#include <charconv>

#include "tavro/host/build_settings.h"
#include "tavro/host/commands.h"

namespace tavro::host {
namespace {

// Accepts only decimal digits that fill the whole view and fit in 64 bits, with no leading zero
// except "0" itself: "7" and "0" parse, while "07", "", "+7", "7a" and anything above 2^64-1 give
// nullopt.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Checks dot-separated parts of ASCII letters, digits and '-': "rc.1" passes, while "", "rc..1",
// "rc." and ".rc" fail on an empty part and "rc_1" fails on the underscore.
bool is_identifier_list(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    const auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Length and alphabet are checked before GLib sees the text, so only groups of four with '=' in
// the last two places at most are decoded; the std::string copy supplies the terminating NUL that
// g_base64_decode reads up to and a string_view does not carry.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool padding = c == '=' && i >= text.size() - 2;
    if (!(alnum || c == '+' || c == '/' || padding)) return std::nullopt;
  }
  gsize length = 0;
  const std::string copy(text);
  guchar* decoded = g_base64_decode(copy.c_str(), &length);
  std::vector<std::uint8_t> out(decoded, decoded + length);
  g_free(decoded);
  return out;
}

// script-src lists no inline allowance, so injected scripts are admitted only through the hashes
// build_policy appends to it.
std::vector<CspDirective> configured_policy(const std::string& scheme) {
  return {
      {"default-src", {"'self'", scheme + ":", "asset:", "https:", "http://localhost:*", "http://127.0.0.1:*"}},
      {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:", "https:", "http://localhost:*", "http://127.0.0.1:*"}},
      {"connect-src",
       {"'self'", "https:", "http://localhost:*", "http://127.0.0.1:*", "ws://localhost:*", "ws://127.0.0.1:*",
        "wss:"}},
      {"worker-src", {"'self'", "blob:"}},
  };
}

PermissionConfig configured_permissions(bool developer_tools) {
  PermissionConfig p;
  // The grant set is the command table's: every entry it grants, by the
  // component that covers it. Nothing of "updater" is granted: only the host
  // checks for and installs updates.
  for (const CommandEntry& entry : command_table(developer_tools))
    if (entry.access == Access::Granted) p.granted[std::string(entry.component)].emplace_back(entry.name);
  p.fs_scope = {"config", "data", "local-data", "cache", "log"};
  p.open_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return p;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!is_identifier_list(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!is_identifier_list(v.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto dot1 = text.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, dot1));
  const auto minor = parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto patch = parse_number(text.substr(dot2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string HostConfig::app_origin() const { return scheme + "://localhost"; }

std::string HostConfig::start_url() const {
  if (dev_url) return *dev_url;
  return app_origin() + "/" + window.content;
}

BuildSettings compiled_build_settings() {
  BuildSettings s;
  s.update_endpoint = TAVRO_UPDATE_ENDPOINT;
  s.update_pubkey = TAVRO_UPDATE_PUBKEY;
  s.development = TAVRO_DEVELOPMENT_BUILD != 0;
  s.developer_tools = TAVRO_DEVELOPER_TOOLS != 0;
  return s;
}

// Each directive becomes its name and sources, joined by "; " and ended with ";", with script
// hashes only after a directive named script-src and style hashes only after style-src. Example:
// script-src 'self' with hash 'sha256-X' followed by img-src data: gives "script-src 'self'
// 'sha256-X'; img-src data:;", and an empty list gives ";".
std::string build_policy(std::span<const CspDirective> directives, std::span<const std::string> script_hashes,
                         std::span<const std::string> style_hashes) {
  std::string policy;
  for (const CspDirective& d : directives) {
    if (!policy.empty()) policy += "; ";
    policy += d.name;
    for (const std::string& source : d.sources) policy += " " + source;
    if (d.name == "script-src")
      for (const std::string& hash : script_hashes) policy += " " + hash;
    if (d.name == "style-src")
      for (const std::string& hash : style_hashes) policy += " " + hash;
  }
  policy += ";";
  return policy;
}

void validate_updater_settings(const UpdaterConfig& updater) {
  for (const std::string& endpoint : updater.endpoints) {
    constexpr std::string_view scheme = "https://";
    constexpr std::string_view path = "/updates/latest.json";
    const bool https = endpoint.rfind(scheme, 0) == 0;
    const auto host_end = https ? endpoint.find('/', scheme.size()) : std::string::npos;
    if (!https || host_end == scheme.size() || host_end == std::string::npos ||
        std::string_view(endpoint).substr(host_end) != path)
      throw ConfigError("the update endpoint must be an HTTPS address with the path " + std::string(path) + ": " +
                        endpoint);
  }
  if (updater.pubkey.empty()) return;
  // 152 characters of Base64 for the two lines of a minisign public-key file.
  const auto file = updater.pubkey.size() == 152 ? base64_decode(updater.pubkey) : std::nullopt;
  const std::string text = file ? std::string(file->begin(), file->end()) : std::string();
  const auto newline = text.find('\n');
  bool valid = newline != std::string::npos && text.rfind("untrusted comment: ", 0) == 0;
  if (valid) {
    std::string key_line = text.substr(newline + 1);
    while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
    // "Ed", an 8-byte key id and a 32-byte Ed25519 key.
    const auto key = base64_decode(key_line);
    valid = key && key->size() == 42 && (*key)[0] == 'E' && (*key)[1] == 'd';
  }
  if (!valid) throw ConfigError("the update public key is not a Base64-encoded minisign public key");
}

HostConfig build_host_config(const AssetTable& assets, std::span<const std::string> injected_scripts,
                             const BuildSettings& settings) {
  HostConfig config;
  // The version comes from the identity of the freshly constructed config, so a bad built-in
  // version stops startup.
  const auto version = parse_semver(config.identity.version);
  if (!version) throw ConfigError("the version " + config.identity.version + " is not a semantic version");
  config.version = *version;
  config.csp = configured_policy(config.scheme);
  // Only the address is kept, so the caller's table must outlive the returned config.
  config.assets = &assets;
  if (assets.find("/" + config.window.content) == nullptr)
    throw ConfigError("the embedded UI has no /" + config.window.content);
  for (const std::string& script : injected_scripts) config.global_script_hashes.push_back(csp_script_hash(script));
  config.developer_tools = settings.developer_tools;
  config.permissions = configured_permissions(settings.developer_tools);
  // An empty compiled endpoint is not added, so it cannot fail the HTTPS check below.
  if (!settings.update_endpoint.empty()) config.updater.endpoints = {settings.update_endpoint};
  config.updater.pubkey = settings.update_pubkey;
  config.updater.require_signed_version = true;
  validate_updater_settings(config.updater);
  // A development build starts at this fixed local address instead of the embedded UI, because
  // start_url prefers dev_url.
  if (settings.development) config.dev_url = "http://127.0.0.1:5173/";
  return config;
}

}  // namespace tavro::host
