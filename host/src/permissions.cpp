/*
 * Decides whether a page may call a host command. The page must come from the app's own origin,
 * its window must be listed, the command's component must grant it, and each scoped argument must
 * lie inside the allowed directories or match an allowed URL pattern. permits joins is_granted and
 * in_scope. Directory checks resolve both sides with resolve_weakly, so symbolic links and paths
 * that don't exist yet are compared in the same form. AppDirs maps scope kind names to per-user
 * XDG directories under the app identifier.
 */
#include "tavro/host/permissions.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tavro::host {
namespace {

// Absolute, with symbolic links of the existing leading part resolved and
// "." dropped; nothing when a ".." follows a part that does not exist.
std::optional<std::string> resolve_weakly(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t start = 1; start <= path.size();) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    // Empty parts from doubled slashes and "." parts are dropped; ".." is kept for realpath to
    // handle.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  // Example: for "/home/u/new/f", where /home/u exists but new does not, realpath fails for the
  // 4-part and 3-part prefixes, succeeds for the 2-part one, and new and f are appended to its
  // result.
  for (std::size_t keep = parts.size() + 1; keep-- > 0;) {
    std::string prefix = "/";
    for (std::size_t i = 0; i < keep; ++i) prefix += (i ? "/" : "") + parts[i];
    char* real = ::realpath(prefix.c_str(), nullptr);
    if (real == nullptr) continue;
    std::string out(real);
    std::free(real);
    for (std::size_t i = keep; i < parts.size(); ++i) {
      if (parts[i] == "..") return std::nullopt;
      if (out != "/") out += "/";
      out += parts[i];
    }
    return out;
  }
  return std::nullopt;
}

std::string join_dir(const gchar* base, std::string_view identifier, std::string_view sub = {}) {
  std::string out = std::string(base) + "/" + std::string(identifier);
  if (!sub.empty()) out += "/" + std::string(sub);
  return out;
}

}  // namespace

std::string not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_error(std::string_view command) { return "Command " + std::string(command) + " not found"; }

Origin classify_origin(const HostConfig& config, std::string_view page_uri) {
  const std::string text(page_uri);
  // A URI that cannot be parsed counts as remote.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return Origin::Remote;
  // Scheme and host compare ignoring ASCII case, and a port of -1 means the URI gives no port, so
  // the app scheme with host localhost matches only when no port is written.
  const auto same = [&](const std::string& scheme, const std::string& host, int port) {
    const char* s = g_uri_get_scheme(uri);
    const char* h = g_uri_get_host(uri);
    return s && h && g_ascii_strcasecmp(s, scheme.c_str()) == 0 && g_ascii_strcasecmp(h, host.c_str()) == 0 &&
           g_uri_get_port(uri) == port;
  };
  bool app = same(config.scheme, "localhost", -1);
  // A configured dev URL is a second app origin, compared on scheme, host and port.
  if (!app && config.dev_url) {
    GUri* dev = g_uri_parse(config.dev_url->c_str(), G_URI_FLAGS_NONE, nullptr);
    if (dev) {
      app = same(g_uri_get_scheme(dev), g_uri_get_host(dev), g_uri_get_port(dev));
      g_uri_unref(dev);
    }
  }
  g_uri_unref(uri);
  return app ? Origin::App : Origin::Remote;
}

AppDirs AppDirs::for_user(std::string_view identifier) {
  AppDirs dirs;
  dirs.config = join_dir(g_get_user_config_dir(), identifier);
  dirs.data = join_dir(g_get_user_data_dir(), identifier);
  // Local data and data are the same directory here.
  dirs.local_data = dirs.data;
  dirs.cache = join_dir(g_get_user_cache_dir(), identifier);
  dirs.log = join_dir(g_get_user_state_dir(), identifier, "logs");
  return dirs;
}

std::optional<std::string> AppDirs::by_kind(std::string_view kind) const {
  if (kind == "config") return config;
  if (kind == "data") return data;
  if (kind == "local-data") return local_data;
  if (kind == "cache") return cache;
  if (kind == "log") return log;
  return std::nullopt;
}

bool is_granted(const PermissionConfig& permissions, std::string_view window_label, Origin origin,
                std::string_view command) {
  // Each check refuses on failure: a remote origin, an unlisted window, an unknown command, or a
  // component that does not list the command.
  if (origin != Origin::App) return false;
  if (std::find(permissions.windows.begin(), permissions.windows.end(), window_label) == permissions.windows.end())
    return false;
  const CommandEntry* entry = find_builtin_command(command);
  if (entry == nullptr) return false;
  const auto component = permissions.granted.find(entry->component);
  if (component == permissions.granted.end()) return false;
  const auto& names = component->second;
  return std::find(names.begin(), names.end(), command) != names.end();
}

bool in_scope(const PermissionConfig& permissions, const AppDirs& dirs, std::string_view command, const Json& args) {
  const CommandEntry* entry = find_builtin_command(command);
  if (entry == nullptr) return false;
  if (entry->scope == Scope::None) return true;
  std::vector<std::string> directories;
  // Scope kinds that by_kind does not know add no directory.
  if (entry->scope == Scope::AppDirectories)
    for (const std::string& kind : permissions.fs_scope)
      if (auto dir = dirs.by_kind(kind)) directories.push_back(*dir);
  const auto inside = [&](const std::string& value) {
    // Any other scope checks the value against the URL glob patterns, and one match is enough.
    if (entry->scope == Scope::AppDirectories) return path_in_directories(value, directories);
    return std::any_of(permissions.open_url_scope.begin(), permissions.open_url_scope.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, value); });
  };
  // Every scoped argument that is given must lie inside; one left out (an
  // optional one) has nothing to check.
  for (const ArgSpec& arg : entry->args) {
    if (!arg.scoped) continue;
    const auto found = args.find(std::string(arg.name));
    if (found == args.end() || found->is_null()) continue;
    // A scoped argument that is present but not a string is refused.
    if (!found->is_string() || !inside(found->get<std::string>())) return false;
  }
  return true;
}

bool permits(const PermissionConfig& permissions, const AppDirs& dirs, std::string_view window_label, Origin origin,
             std::string_view command, const Json& args) {
  // in_scope runs only after is_granted passes.
  return is_granted(permissions, window_label, origin, command) && in_scope(permissions, dirs, command, args);
}

// "*" matches any run of characters, slash included, and every other character matches only
// itself: "*.png" against "a.png" first fails comparing "." with "a", then retries with the star
// taking "a" and matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_in_directories(std::string_view path, std::span<const std::string> directories) {
  const auto candidate = resolve_weakly(path);
  if (!candidate) return false;
  for (const std::string& directory : directories) {
    const auto dir = resolve_weakly(directory);
    // A directory that cannot be resolved is skipped, not counted as a match.
    if (!dir) continue;
    if (*candidate == *dir) return true;
    // The trailing "/" keeps "/data2" from counting as inside "/data"; the root serves as its own
    // prefix.
    const std::string prefix = *dir == "/" ? "/" : *dir + "/";
    if (candidate->compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace tavro::host
