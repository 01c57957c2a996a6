#include "tavro/host/dispatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include "tavro/host/text.h"

namespace tavro::host {
namespace {

std::vector<std::uint8_t> to_bytes(const Json& list) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(list.size());
  for (const Json& v : list) bytes.push_back(static_cast<std::uint8_t>(v.is_number_float() ? v.get<double>() : v.get<std::int64_t>()));
  return bytes;
}

Error unavailable(std::string_view command) {
  return fail("Command " + std::string(command) + " is not available in this host");
}

Outcome<std::string> read_whole(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    std::string message = "Failed to read " + display_path(path) + ": " + error->message;
    g_error_free(error);
    return fail(std::move(message));
  }
  std::string out(contents, length);
  g_free(contents);
  return out;
}

// Lexical normalisation: "." dropped, ".." removes the previous component.
std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.emplace_back(part);
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

Outcome<Json> path_command(std::string_view command, const Json& args, const AppDirs& dirs) {
  if (command == "path.resolve_directory") {
    const std::string kind = args["directory"];
    if (auto dir = dirs.by_kind(kind)) return Json(*dir);
    if (kind == "home") return Json(g_get_home_dir());
    if (kind == "temp") return Json(g_get_tmp_dir());
    static const std::pair<std::string_view, GUserDirectory> special[] = {
        {"desktop", G_USER_DIRECTORY_DESKTOP},   {"documents", G_USER_DIRECTORY_DOCUMENTS},
        {"downloads", G_USER_DIRECTORY_DOWNLOAD}, {"music", G_USER_DIRECTORY_MUSIC},
        {"pictures", G_USER_DIRECTORY_PICTURES},  {"videos", G_USER_DIRECTORY_VIDEOS},
    };
    for (const auto& [name, which] : special)
      if (kind == name) {
        const char* dir = g_get_user_special_dir(which);
        if (dir == nullptr) return fail("The " + kind + " directory is not known");
        return Json(dir);
      }
    return fail("Unknown directory " + kind);
  }
  if (command == "path.join") {
    std::string out;
    for (const Json& part : args["paths"]) {
      const std::string& p = part.get_ref<const std::string&>();
      if (!p.empty() && p.front() == '/') out = p;
      else if (out.empty() || out.back() == '/') out += p;
      else out += "/" + p;
    }
    return Json(out);
  }
  const std::string path = args["path"];
  if (command == "path.normalize") return Json(normalize_path(path));
  if (command == "path.is_absolute") return Json(!path.empty() && path.front() == '/');
  gchar* base = g_path_get_basename(path.c_str());
  gchar* dir = g_path_get_dirname(path.c_str());
  Json out;
  if (command == "path.basename") out = base;
  if (command == "path.dirname") out = dir;
  if (command == "path.extname") {
    const auto ext = path_extension(path);
    out = ext ? std::string(*ext) : std::string();
  }
  g_free(base);
  g_free(dir);
  return out;
}

Outcome<Json> fs_command(std::string_view command, const Json& args) {
  const std::string path = args["path"];
  if (command == "fs.exists") return Json(g_file_test(path.c_str(), G_FILE_TEST_EXISTS) != 0);
  if (command == "fs.mkdir") {
    const auto flag = args.find("recursive");
    const bool recursive = flag != args.end() && flag->is_boolean() && flag->get<bool>();
    const int rc = recursive ? g_mkdir_with_parents(path.c_str(), 0755) : ::mkdir(path.c_str(), 0755);
    if (rc != 0) return fail("Failed to create " + display_path(path) + ": " + system_error_text(errno));
    return Json(nullptr);
  }
  if (command == "fs.read_dir") {
    GError* error = nullptr;
    GDir* dir = g_dir_open(path.c_str(), 0, &error);
    if (dir == nullptr) {
      std::string message = "Failed to list " + display_path(path) + ": " + error->message;
      g_error_free(error);
      return fail(std::move(message));
    }
    Json entries = Json::array();
    while (const gchar* name = g_dir_read_name(dir)) {
      const std::string full = path + "/" + name;
      struct stat st;
      const bool link = ::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      const bool known = ::stat(full.c_str(), &st) == 0;
      entries.push_back({{"name", make_valid_utf8(name)},
                         {"isDirectory", known && S_ISDIR(st.st_mode)},
                         {"isFile", known && S_ISREG(st.st_mode)},
                         {"isSymlink", link}});
    }
    g_dir_close(dir);
    return entries;
  }
  auto contents = read_whole(path);
  if (!contents) return fail(contents.error());
  const std::string& text = contents.value();
  if (command == "fs.read_file") return Json(std::vector<std::uint8_t>(text.begin(), text.end()));
  if (command == "fs.read_text_file") return Json(make_valid_utf8(text));
  if (command == "fs.read_text_file_lines") {
    Json lines = Json::array();
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(make_valid_utf8(line));
      start = end + 1;
    }
    return lines;
  }
  return unavailable(command);
}

}  // namespace

CommandDispatcher::CommandDispatcher(const HostConfig& config, AppDirs dirs, ApprovedTavroPaths& approved,
                                     ShellSurface& surface)
    : config_(config), dirs_(std::move(dirs)), approved_(approved), surface_(surface) {}

Outcome<Json> CommandDispatcher::dispatch(const CallContext& call, std::string_view command, const Json& args) {
  // Every call is answered exactly once, even by a handler that throws.
  try {
    return checked_dispatch(call, command, args);
  } catch (const std::exception& e) {
    return fail("Command " + std::string(command) + " failed: " + e.what());
  }
}

Outcome<Json> CommandDispatcher::checked_dispatch(const CallContext& call, std::string_view command,
                                                  const Json& args) {
  // Pages that are not the application's own reach nothing, not even the
  // host's own commands.
  if (call.origin != Origin::App) return fail(not_allowed_error(command));

  if (const CommandSpec* spec = find_host_command(command)) {
    if (auto error = check_arguments(*spec, args)) return fail(*error);
    return run_host_command(command, args);
  }
  if (const CommandSpec* spec = find_builtin_command(command)) {
    if (!is_granted(config_.permissions, call.window_label, call.origin, command))
      return fail(not_allowed_error(command));
    if (auto error = check_arguments(*spec, args)) return fail(*error);
    if (!in_scope(config_.permissions, dirs_, command, args)) return fail(not_allowed_error(command));
    return run_builtin(command, args);
  }
  return fail(not_found_error(command));
}

Outcome<Json> CommandDispatcher::run_host_command(std::string_view command, const Json& args) {
  const std::string path = args["path"];
  if (command == "read_tavro_file") {
    auto bytes = read_tavro_file(approved_, path);
    if (!bytes) return fail(bytes.error());
    return Json(std::move(bytes.value()));
  }
  if (command == "write_tavro_file") {
    const std::vector<std::uint8_t> bytes = to_bytes(args["bytes"]);
    if (auto written = write_tavro_file(approved_, path, bytes); !written) return fail(written.error());
    return Json(nullptr);
  }
  return fail(not_found_error(command));
}

Outcome<Json> CommandDispatcher::run_builtin(std::string_view command, const Json& args) {
  const Identity& id = config_.identity;
  if (command == "app.name") return Json(id.product_name);
  if (command == "app.version") return Json(id.version);
  if (command == "app.identifier") return Json(id.identifier);
  if (command == "app.bundle_type") return Json("executable");
  if (command == "app.shell_version") return Json(id.version);
  if (command == "app.supports_multiple_windows") return Json(false);
  if (command == "app.listen" || command == "event.listen") return Json(next_listener_++);
  if (command == "app.unlisten" || command == "event.unlisten") return Json(nullptr);
  if (command == "event.emit" || command == "event.emit_to") {
    const std::string target = command == "event.emit_to" ? args["target"].get<std::string>() : std::string();
    const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (auto sent = surface_.emit_event(target, args["event"].get<std::string>(), payload); !sent)
      return fail(sent.error());
    return Json(nullptr);
  }
  if (command.substr(0, 5) == "path.") return path_command(command, args, dirs_);
  if (command.substr(0, 3) == "fs.") return fs_command(command, args);
  if (command == "opener.open_url") {
    if (auto opened = surface_.open_url(args["url"]); !opened) return fail(opened.error());
    return Json(nullptr);
  }
  if (command == "opener.reveal") {
    if (auto shown = surface_.reveal(args["path"]); !shown) return fail(shown.error());
    return Json(nullptr);
  }
  if (command == "resources.close")
    return fail("No resource with id " + std::to_string(args["id"].get<std::int64_t>()));
  if (command.substr(0, 7) == "window.") return surface_.window_command(command, args);
  if (command.substr(0, 8) == "webview.") return surface_.webview_command(command, args);
  return unavailable(command);
}

}  // namespace tavro::host
