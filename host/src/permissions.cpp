#include "tavro/host/permissions.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tavro::host {
namespace {

using K = ArgKind;

const std::vector<CommandSpec>& host_command_table() {
  static const std::vector<CommandSpec> table = {
      {"read_tavro_file", "", {{"path", K::String}}},
      {"write_tavro_file", "", {{"path", K::String}, {"bytes", K::ByteList}}},
  };
  return table;
}

const std::vector<CommandSpec>& builtin_table() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> t;
    const auto add = [&](std::string_view component, std::initializer_list<std::string_view> names,
                         std::vector<ArgSpec> args = {}) {
      for (std::string_view name : names) t.push_back({name, component, args});
    };
    const std::vector<ArgSpec> path{{"path", K::String}};

    add("app", {"app.name", "app.version", "app.identifier", "app.bundle_type", "app.shell_version",
                "app.supports_multiple_windows", "app.hide", "app.show"});
    add("app", {"app.set_theme"}, {{"theme", K::OptionalString}});
    add("app", {"app.listen"}, {{"event", K::String}});
    add("app", {"app.unlisten"}, {{"event", K::String}, {"id", K::Integer}});

    add("event", {"event.emit"}, {{"event", K::String}, {"payload", K::OptionalAny}});
    add("event", {"event.emit_to"}, {{"target", K::String}, {"event", K::String}, {"payload", K::OptionalAny}});
    add("event", {"event.listen"}, {{"event", K::String}});
    add("event", {"event.unlisten"}, {{"event", K::String}, {"id", K::Integer}});

    add("dialog", {"dialog.message", "dialog.ask", "dialog.confirm"},
        {{"message", K::String}, {"title", K::OptionalString}, {"kind", K::OptionalString}});
    add("dialog", {"dialog.open", "dialog.save"}, {{"title", K::OptionalString}});

    add("fs", {"fs.exists", "fs.read_dir", "fs.read_file", "fs.read_text_file", "fs.read_text_file_lines",
               "fs.stat", "fs.truncate"},
        path);
    add("fs", {"fs.mkdir", "fs.remove"}, {{"path", K::String}, {"recursive", K::OptionalBool}});
    add("fs", {"fs.write_file"}, {{"path", K::String}, {"data", K::ByteList}});
    add("fs", {"fs.write_text_file"}, {{"path", K::String}, {"data", K::String}});
    add("fs", {"fs.rename", "fs.copy_file"}, {{"from", K::String}, {"to", K::String}});

    add("image", {"image.from_bytes"}, {{"bytes", K::ByteList}});
    add("image", {"image.from_path"}, path);
    add("image", {"image.new"}, {{"rgba", K::ByteList}, {"width", K::Integer}, {"height", K::Integer}});
    add("image", {"image.rgba", "image.size"}, {{"id", K::Integer}});

    add("menu", {"menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.items",
                 "menu.popup", "menu.text", "menu.set_text", "menu.is_enabled", "menu.set_enabled",
                 "menu.is_checked", "menu.set_checked", "menu.set_icon", "menu.set_accelerator",
                 "menu.set_as_app_menu", "menu.set_as_window_menu", "menu.set_as_window_list_menu",
                 "menu.set_as_help_menu"});

    add("opener", {"opener.open_url"}, {{"url", K::String}});
    add("opener", {"opener.reveal", "opener.open_path"}, path);

    add("path", {"path.resolve_directory"}, {{"directory", K::String}});
    add("path", {"path.join"}, {{"paths", K::StringList}});
    add("path", {"path.normalize", "path.dirname", "path.basename", "path.extname", "path.is_absolute"}, path);

    add("resources", {"resources.close"}, {{"id", K::Integer}});

    add("tray", {"tray.new", "tray.remove", "tray.set_icon", "tray.set_title", "tray.set_tooltip",
                 "tray.set_menu", "tray.set_visible"});

    add("webview", {"webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
                    "webview.close"});
    add("webview", {"webview.create"}, {{"label", K::String}, {"url", K::String}});
    add("webview", {"webview.navigate"}, {{"url", K::String}});

    add("window", {"window.title", "window.inner_size", "window.outer_size", "window.inner_position",
                   "window.outer_position", "window.is_maximized", "window.is_minimized", "window.is_fullscreen",
                   "window.is_focused", "window.is_visible", "window.is_decorated", "window.is_resizable",
                   "window.theme", "window.scale_factor", "window.monitors", "window.current_monitor",
                   "window.primary_monitor", "window.cursor_position", "window.toggle_maximize",
                   "window.close", "window.minimize", "window.maximize", "window.unmaximize", "window.hide",
                   "window.show", "window.center"});
    add("window", {"window.set_title"}, {{"title", K::String}});
    add("window", {"window.set_size", "window.set_min_size"}, {{"width", K::Integer}, {"height", K::Integer}});
    add("window", {"window.set_position"}, {{"x", K::Integer}, {"y", K::Integer}});
    add("window", {"window.set_fullscreen"}, {{"fullscreen", K::OptionalBool}});

    add("updater", {"updater.check", "updater.download", "updater.install", "updater.download_and_install"});
    return t;
  }();
  return table;
}

const CommandSpec* find_in(std::span<const CommandSpec> table, std::string_view name) {
  for (const CommandSpec& spec : table)
    if (spec.name == name) return &spec;
  return nullptr;
}

bool is_byte_list(const Json& value) {
  if (!value.is_array()) return false;
  return std::all_of(value.begin(), value.end(), [](const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 255;
    if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
    if (v.is_number_float()) {
      const double d = v.get<double>();
      return d >= 0 && d <= 255 && d == static_cast<double>(static_cast<int>(d));
    }
    return false;
  });
}

bool is_integer(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double d = value.get<double>();
  return d > -9.0e15 && d < 9.0e15 && d == static_cast<double>(static_cast<long long>(d));
}

std::string_view kind_text(ArgKind kind) {
  switch (kind) {
    case K::String:
    case K::OptionalString: return "a string";
    case K::Integer: return "an integer";
    case K::OptionalBool: return "true or false";
    case K::StringList: return "a list of strings";
    case K::ByteList: return "a list of integers from 0 to 255";
    case K::Any:
    case K::OptionalAny: return "a value";
  }
  return "a value";
}

bool matches(ArgKind kind, const Json& value) {
  switch (kind) {
    case K::String:
    case K::OptionalString: return value.is_string();
    case K::Integer: return is_integer(value);
    case K::OptionalBool: return value.is_boolean();
    case K::StringList:
      return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
    case K::ByteList: return is_byte_list(value);
    case K::Any:
    case K::OptionalAny: return true;
  }
  return false;
}

bool is_optional(ArgKind kind) {
  return kind == K::OptionalString || kind == K::OptionalBool || kind == K::OptionalAny;
}

// Absolute, with symbolic links of the existing leading part resolved and
// "." dropped; nothing when a ".." follows a part that does not exist.
std::optional<std::string> resolve_weakly(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t start = 1; start <= path.size();) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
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

std::span<const CommandSpec> host_commands() { return host_command_table(); }
const CommandSpec* find_host_command(std::string_view name) { return find_in(host_command_table(), name); }
std::span<const CommandSpec> builtin_commands() { return builtin_table(); }
const CommandSpec* find_builtin_command(std::string_view name) { return find_in(builtin_table(), name); }

std::optional<std::string> check_arguments(const CommandSpec& command, const Json& args) {
  const std::string prefix = "Command " + std::string(command.name) + ": ";
  if (!args.is_object()) return prefix + "the arguments must be a JSON object";
  for (const ArgSpec& arg : command.args) {
    const auto found = args.find(std::string(arg.name));
    if (found == args.end() || (found->is_null() && is_optional(arg.kind))) {
      if (is_optional(arg.kind)) continue;
      return prefix + "missing argument " + std::string(arg.name);
    }
    if (!matches(arg.kind, *found))
      return prefix + "argument " + std::string(arg.name) + " must be " + std::string(kind_text(arg.kind));
  }
  return std::nullopt;
}

std::string not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_error(std::string_view command) { return "Command " + std::string(command) + " not found"; }

Origin classify_origin(const HostConfig& config, std::string_view page_uri) {
  const std::string text(page_uri);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return Origin::Remote;
  const auto same = [&](const std::string& scheme, const std::string& host, int port) {
    const char* s = g_uri_get_scheme(uri);
    const char* h = g_uri_get_host(uri);
    return s && h && g_ascii_strcasecmp(s, scheme.c_str()) == 0 && g_ascii_strcasecmp(h, host.c_str()) == 0 &&
           g_uri_get_port(uri) == port;
  };
  bool app = same(config.scheme, "localhost", -1);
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
  if (origin != Origin::App) return false;
  if (std::find(permissions.windows.begin(), permissions.windows.end(), window_label) == permissions.windows.end())
    return false;
  const CommandSpec* spec = find_builtin_command(command);
  if (spec == nullptr) return false;
  const auto component = permissions.granted.find(spec->component);
  if (component == permissions.granted.end()) return false;
  const auto& names = component->second;
  return std::find(names.begin(), names.end(), "*") != names.end() ||
         std::find(names.begin(), names.end(), command) != names.end();
}

bool in_scope(const PermissionConfig& permissions, const AppDirs& dirs, std::string_view command, const Json& args) {
  const CommandSpec* spec = find_builtin_command(command);
  if (spec == nullptr) return false;
  if (spec->component == "fs") {
    std::vector<std::string> allowed;
    for (const std::string& kind : permissions.fs_scope)
      if (auto dir = dirs.by_kind(kind)) allowed.push_back(*dir);
    for (const char* key : {"path", "from", "to"}) {
      const auto found = args.find(key);
      if (found != args.end() && (!found->is_string() || !path_in_directories(found->get<std::string>(), allowed)))
        return false;
    }
    return true;
  }
  if (command == "opener.open_url") {
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string()) return false;
    const std::string& text = url->get_ref<const std::string&>();
    return std::any_of(permissions.open_url_scope.begin(), permissions.open_url_scope.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, text); });
  }
  return true;
}

bool permits(const PermissionConfig& permissions, const AppDirs& dirs, std::string_view window_label, Origin origin,
             std::string_view command, const Json& args) {
  return is_granted(permissions, window_label, origin, command) && in_scope(permissions, dirs, command, args);
}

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
    if (!dir) continue;
    if (*candidate == *dir) return true;
    const std::string prefix = *dir == "/" ? "/" : *dir + "/";
    if (candidate->compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace tavro::host
