/*
 * Defines the named commands the page may call, each with an access kind (Host, Granted or
 * Denied), a component taken from the name's prefix, declared argument specs, a scope and a
 * handler. command_table builds a release and a developer variant once, and the find functions
 * look entries up by name. check_arguments validates a JSON object against an entry's specs.
 * run_handler calls the handler through Args, whose typed accessors validate again and convert
 * each argument, and it turns thrown errors into failed outcomes. Handlers act through the
 * context's surface, approved documents, resources, subscriptions and directories.
 */
#include "tavro/host/commands.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tavro/host/dispatcher.h"
#include "tavro/host/text.h"

namespace tavro::host {
namespace {

using K = ArgKind;

// ---- Arguments -------------------------------------------------------------

bool is_byte_list(const Json& value) {
  // An empty array passes. Each element must be a whole number from 0 to 255 in any JSON number
  // form, so [0, 255.0] passes while [-1], [256] and [1.5] do not. The range is tested before the
  // cast to int, so the cast stays defined.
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
  // A whole-valued float such as 3.0 counts as an integer and 3.5 does not. The bounds stay below
  // 2^53, where doubles are exact, and they keep the cast to long long defined.
  return d > -9.0e15 && d < 9.0e15 && d == static_cast<double>(static_cast<long long>(d));
}

// This wording appears in "argument X must be ..." errors. The return after the switch covers
// values outside the enumerators.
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

// Optional kinds accept only their non-null type here, because check_argument handles a null
// optional before this point. Any and OptionalAny accept every value, null included.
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

std::string error_prefix(std::string_view command) { return "Command " + std::string(command) + ": "; }

std::optional<std::string> check_argument(std::string_view command, const ArgSpec& arg, const Json& args) {
  const auto found = args.find(std::string(arg.name));
  // A null value counts as absent only for optional kinds. A null for a required kind goes on to
  // matches and fails there, except for Any, which accepts it.
  if (found == args.end() || (found->is_null() && is_optional(arg.kind))) {
    if (is_optional(arg.kind)) return std::nullopt;
    return error_prefix(command) + "missing argument " + std::string(arg.name);
  }
  if (!matches(arg.kind, *found))
    return error_prefix(command) + "argument " + std::string(arg.name) + " must be " + std::string(kind_text(arg.kind));
  // Choices are compared as strings through get_ref, which fits the string kinds they are declared
  // on here. Example error: "Command dialog.message: argument kind must be one of info, warning,
  // error".
  if (!arg.choices.empty() &&
      std::find(arg.choices.begin(), arg.choices.end(), found->get_ref<const std::string&>()) == arg.choices.end()) {
    std::string listed;
    for (std::string_view choice : arg.choices) listed += (listed.empty() ? "" : ", ") + std::string(choice);
    return error_prefix(command) + "argument " + std::string(arg.name) + " must be one of " + listed;
  }
  return std::nullopt;
}

// This expects a list that has already passed is_byte_list, so every cast lands in 0..255 without
// loss.
std::vector<std::uint8_t> to_bytes(const Json& list) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(list.size());
  for (const Json& v : list)
    bytes.push_back(static_cast<std::uint8_t>(v.is_number_float() ? v.get<double>() : v.get<std::int64_t>()));
  return bytes;
}

// ---- Handlers ----------------------------------------------------------------

Json null() { return Json(nullptr); }

// Turns a Status into the JSON answer: null on success, or the status's error.
Outcome<Json> answer(const Status& status) {
  if (!status) return fail(status.error());
  return null();
}

// The host's own commands.

Outcome<Json> read_tavro(CommandContext& c, const Args& a) {
  // Reading goes through the approved-document list, so only paths handed over earlier can be
  // read.
  auto bytes = read_tavro_file(c.approved, a.string("path"));
  if (!bytes) return fail(bytes.error());
  return Json(std::move(bytes.value()));
}

Outcome<Json> write_tavro(CommandContext& c, const Args& a) {
  const std::string path = a.string("path");
  const std::vector<std::uint8_t> bytes = a.bytes("bytes");
  return answer(write_tavro_file(c.approved, path, bytes));
}

// Application information and events.

Outcome<Json> new_listener(CommandContext& c, const Args&) { return Json(c.next_listener++); }

// A subscription of the page. Whatever is due to it at once (opened documents
// announced while nobody listened) is delivered to it, oldest first; the
// dispatcher has already refused pages that are not the application's own.
Outcome<Json> listen(CommandContext& c, const Args& a) {
  // Ids come from the same counter as app.listen, so they stay unique within this context. Pending
  // payloads are delivered before the id is returned to the page, which is why the bridge buffers
  // them under the id until listen records it. Delivery failures are ignored.
  const std::int64_t id = c.next_listener++;
  const std::string event = a.string("event");
  for (const Json& payload : c.subscriptions.subscribe(id, event)) (void)c.surface.deliver_to(id, event, payload);
  return Json(id);
}

Outcome<Json> unlisten(CommandContext& c, const Args& a) {
  // Only the id is used; the declared event argument is validated but not read.
  c.subscriptions.unsubscribe(a.integer("id"));
  return null();
}

Outcome<Json> emit(CommandContext& c, const Args& a, const std::string& target) {
  const std::string event = a.string("event");
  // An absent or null payload is sent as null. An empty target is used for event.emit.
  return answer(c.surface.emit_event(target, event, a.value("payload")));
}

// Dialogs.

constexpr std::string_view kDialogKinds[] = {"info", "warning", "error"};

Outcome<Json> message(CommandContext& c, const Args& a, MessageDialog::Buttons buttons) {
  MessageDialog dialog;
  dialog.message = a.string("message");
  // The title defaults to the product name. An unknown kind has already been refused by the
  // declared choices, so the final Info branch covers only an absent kind.
  dialog.title = a.optional_string("title").value_or(c.config.identity.product_name);
  const std::string kind = a.optional_string("kind").value_or("info");
  dialog.kind = kind == "warning" ? MessageDialog::Kind::Warning
                : kind == "error" ? MessageDialog::Kind::Error
                                  : MessageDialog::Kind::Info;
  dialog.buttons = buttons;
  auto chosen = c.surface.message_dialog(dialog);
  if (!chosen) return fail(chosen.error());
  // An Ok-only dialog has nothing to choose and answers null. The other button sets answer with
  // the surface's value.
  if (buttons == MessageDialog::Buttons::Ok) return null();
  return Json(chosen.value());
}

// A cancelled chooser answers null; a chooser of several files a list. A
// document the user chose is handed over as if opened from outside: the file
// commands may read it (chosen to open) or write it (chosen to save to).
Outcome<Json> choose(CommandContext& c, const FileDialog& dialog) {
  // Approval is given only to document paths and only in the Open and Save modes, so directory
  // choices approve nothing. Approval results are ignored. The approved path stays raw while the
  // returned text is repaired UTF-8, so the two can differ for names that are not valid UTF-8.
  // Without multiple, only the first path is returned.
  auto chosen = c.surface.file_dialog(dialog);
  if (!chosen) return fail(chosen.error());
  const std::vector<std::string>& paths = chosen.value();
  if (paths.empty()) return null();
  for (const std::string& path : paths) {
    if (!is_document_path(path)) continue;
    if (dialog.mode == FileDialog::Mode::Save) (void)c.approved.approve_save_target(path);
    else if (dialog.mode == FileDialog::Mode::Open) (void)c.approved.approve(path);
  }
  if (!dialog.multiple) return Json(make_valid_utf8(paths.front()));
  Json list = Json::array();
  for (const std::string& path : paths) list.push_back(make_valid_utf8(path));
  return list;
}

Outcome<Json> open_dialog(CommandContext& c, const Args& a) {
  FileDialog dialog;
  dialog.title = a.optional_string("title").value_or("");
  dialog.mode = a.flag("directory") ? FileDialog::Mode::OpenDirectory : FileDialog::Mode::Open;
  dialog.multiple = a.flag("multiple");
  dialog.default_path = a.optional_string("defaultPath");
  return choose(c, dialog);
}

Outcome<Json> save_dialog(CommandContext& c, const Args& a) {
  FileDialog dialog;
  dialog.title = a.optional_string("title").value_or("");
  dialog.mode = FileDialog::Mode::Save;
  dialog.default_path = a.optional_string("defaultPath");
  return choose(c, dialog);
}

// The file system, confined to the application's directories by the scope.

Outcome<std::string> read_whole(const std::string& path) {
  // The whole file is read into memory at once. On failure, the GError text is copied into the
  // message before the error is freed.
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

Outcome<Json> fs_exists(CommandContext&, const Args& a) {
  return Json(g_file_test(a.string("path").c_str(), G_FILE_TEST_EXISTS) != 0);
}

Outcome<Json> fs_mkdir(CommandContext&, const Args& a) {
  const std::string path = a.string("path");
  // With recursive set, an existing directory counts as success. Plain mkdir fails on an existing
  // one, and errno is read straight after the failing call. Mode 0755 is further reduced by the
  // process umask.
  const int rc = a.flag("recursive") ? g_mkdir_with_parents(path.c_str(), 0755) : ::mkdir(path.c_str(), 0755);
  if (rc != 0) return fail("Failed to create " + display_path(path) + ": " + system_error_text(errno));
  return null();
}

Outcome<Json> fs_read_dir(CommandContext&, const Args& a) {
  const std::string path = a.string("path");
  GError* error = nullptr;
  GDir* dir = g_dir_open(path.c_str(), 0, &error);
  if (dir == nullptr) {
    std::string message = "Failed to list " + display_path(path) + ": " + error->message;
    g_error_free(error);
    return fail(std::move(message));
  }
  Json entries = Json::array();
  // g_dir_read_name skips "." and "..". lstat detects a link, then stat follows it into the same
  // buffer, so a link to a directory reports both isSymlink and isDirectory. A broken link reports
  // only isSymlink.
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

Outcome<Json> fs_read_file(CommandContext&, const Args& a) {
  auto contents = read_whole(a.string("path"));
  if (!contents) return fail(contents.error());
  const std::string& text = contents.value();
  // The file's raw bytes are returned with no UTF-8 repair, unlike the text readers.
  return Json(std::vector<std::uint8_t>(text.begin(), text.end()));
}

Outcome<Json> fs_read_text_file(CommandContext&, const Args& a) {
  auto contents = read_whole(a.string("path"));
  if (!contents) return fail(contents.error());
  return Json(make_valid_utf8(contents.value()));
}

Outcome<Json> fs_read_text_file_lines(CommandContext&, const Args& a) {
  auto contents = read_whole(a.string("path"));
  if (!contents) return fail(contents.error());
  const std::string& text = contents.value();
  Json lines = Json::array();
  std::size_t start = 0;
  // This splits on "\n" and drops one trailing "\r" per line. A final newline adds no empty line,
  // so "a\r\nb\n" gives ["a","b"], "a\n\nb" gives ["a","","b"], and an empty file gives an empty
  // list.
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

// Images, kept as resources until the UI closes them.

Outcome<Json> keep(CommandContext& c, Outcome<Image> image) {
  // The image stays in resources until resources.close is called; the page receives only its id.
  if (!image) return fail(image.error());
  return Json(c.resources.add(std::move(image.value())));
}

Outcome<const Image*> find_image(CommandContext& c, const Args& a) {
  const std::int64_t id = a.integer("id");
  // The pointer refers into resources and is valid only until that resource is closed.
  if (const Image* image = c.resources.image(id)) return image;
  return fail("No image with id " + std::to_string(id));
}

Outcome<Json> image_new(CommandContext& c, const Args& a) {
  std::vector<std::uint8_t> rgba = a.bytes("rgba");
  const std::int64_t width = a.integer("width");
  const std::int64_t height = a.integer("height");
  return keep(c, image_from_rgba(std::move(rgba), width, height));
}

Outcome<Json> image_rgba(CommandContext& c, const Args& a) {
  auto image = find_image(c, a);
  if (!image) return fail(image.error());
  return Json(image.value()->rgba);
}

Outcome<Json> image_size(CommandContext& c, const Args& a) {
  auto image = find_image(c, a);
  if (!image) return fail(image.error());
  return Json{{"width", image.value()->width}, {"height", image.value()->height}};
}

// The external opener.

Outcome<Json> open_url(CommandContext& c, const Args& a) { return answer(c.surface.open_url(a.string("url"))); }
Outcome<Json> reveal(CommandContext& c, const Args& a) { return answer(c.surface.reveal(a.string("path"))); }

// Paths.

// Lexical normalisation: "." dropped, ".." removes the previous component.
std::string normalize_path(std::string_view path) {
  // Example: "/a/./b/../c" becomes "/a/c". For a relative path, an unmatched ".." is kept, so
  // "../x/.." becomes "..". For an absolute path it is dropped, so "/.." becomes "/". An empty
  // result becomes ".".
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  // The <= bound processes the text after the last slash, and the empty part a trailing slash
  // produces is skipped, so "a/" becomes "a".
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

Outcome<Json> resolve_directory(CommandContext& c, const Args& a) {
  const std::string kind = a.string("directory");
  // Application directories from dirs are checked first, so they take precedence over the names
  // below. Special user directories may be unset on the system, which gives an error rather than
  // an empty path.
  if (auto dir = c.dirs.by_kind(kind)) return Json(*dir);
  if (kind == "home") return Json(g_get_home_dir());
  if (kind == "temp") return Json(g_get_tmp_dir());
  static const std::pair<std::string_view, GUserDirectory> special[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},    {"documents", G_USER_DIRECTORY_DOCUMENTS},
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

// An absolute part discards everything before it, so ["a","b/","/c","d"] gives "/c/d". An empty
// part after a non-slash end adds a trailing "/", so ["a",""] gives "a/".
Outcome<Json> join(CommandContext&, const Args& a) {
  std::string out;
  for (const std::string& p : a.strings("paths")) {
    if (!p.empty() && p.front() == '/') out = p;
    else if (out.empty() || out.back() == '/') out += p;
    else out += "/" + p;
  }
  return Json(out);
}

// A GLib path function whose answer GLib allocates.
template <gchar* (*Part)(const gchar*)>
Outcome<Json> glib_path_part(CommandContext&, const Args& a) {
  // The GLib functions return newly allocated strings, which are copied into the JSON value and
  // then freed.
  gchar* part = Part(a.string("path").c_str());
  Json out = part;
  g_free(part);
  return out;
}

Outcome<Json> extname(CommandContext&, const Args& a) {
  const std::string path = a.string("path");
  const auto ext = path_extension(path);
  // A path with no extension answers an empty string.
  return Json(ext ? std::string(*ext) : std::string());
}

// Forwarded to the window system.

Outcome<Json> window(CommandContext& c, const Args& a) { return c.surface.window_command(a.command()); }
// Only the command name is forwarded; these entries declare no arguments.
Outcome<Json> webview(CommandContext& c, const Args& a) { return c.surface.webview_command(a.command()); }

// Example: "fs.read_file" gives "fs"; a name with no dot is its own component.
std::string_view component_of(std::string_view name) { return name.substr(0, name.find('.')); }

// Host entries have an empty component and Host access. Denied entries have no handler, so
// run_handler reports them as not allowed. Denied entries still declare arguments, so the
// arguments can be checked by name even though the command never runs. Each name appears only
// once, because lookups return the first match.
std::vector<CommandEntry> build_table(bool developer_tools) {
  std::vector<CommandEntry> t;
  const auto host = [&](std::string_view name, std::vector<ArgSpec> args, CommandHandler handler) {
    t.push_back({name, "", std::move(args), Access::Host, Scope::None, handler});
  };
  const auto grant = [&](std::string_view name, std::vector<ArgSpec> args, CommandHandler handler,
                         Scope scope = Scope::None) {
    t.push_back({name, component_of(name), std::move(args), Access::Granted, scope, handler});
  };
  // Commands of the shell that this host neither grants nor serves: named,
  // so that a call is refused as not allowed rather than unknown.
  const auto deny = [&](std::initializer_list<std::string_view> names, const std::vector<ArgSpec>& args = {}) {
    for (std::string_view name : names) t.push_back({name, component_of(name), args, Access::Denied});
  };
  const ArgSpec path{"path", K::String};
  const ArgSpec scoped_path{"path", K::String, true};
  const ArgSpec id{"id", K::Integer};

  // The host's own commands.
  host("read_tavro_file", {path}, read_tavro);
  host("write_tavro_file", {path, {"bytes", K::ByteList}}, write_tavro);

  // Application information.
  grant("app.name", {},
        [](CommandContext& c, const Args&) -> Outcome<Json> { return Json(c.config.identity.product_name); });
  grant("app.version", {},
        [](CommandContext& c, const Args&) -> Outcome<Json> { return Json(c.config.identity.version); });
  grant("app.identifier", {},
        [](CommandContext& c, const Args&) -> Outcome<Json> { return Json(c.config.identity.identifier); });
  grant("app.bundle_type", {}, [](CommandContext&, const Args&) -> Outcome<Json> { return Json("executable"); });
  grant("app.shell_version", {},
        [](CommandContext& c, const Args&) -> Outcome<Json> { return Json(c.config.identity.version); });
  grant("app.supports_multiple_windows", {}, [](CommandContext&, const Args&) -> Outcome<Json> { return Json(false); });
  // app.listen only hands out an id and subscribes to nothing. app.unlisten accordingly does
  // nothing; event.listen is the form that actually subscribes.
  grant("app.listen", {{"event", K::String}}, new_listener);
  grant("app.unlisten", {{"event", K::String}, id},
        [](CommandContext&, const Args&) -> Outcome<Json> { return null(); });
  deny({"app.hide", "app.show"});
  deny({"app.set_theme"}, {{"theme", K::OptionalString}});

  // Events.
  grant("event.emit", {{"event", K::String}, {"payload", K::OptionalAny}},
        [](CommandContext& c, const Args& a) { return emit(c, a, ""); });
  grant("event.emit_to", {{"target", K::String}, {"event", K::String}, {"payload", K::OptionalAny}},
        [](CommandContext& c, const Args& a) { return emit(c, a, a.string("target")); });
  grant("event.listen", {{"event", K::String}}, listen);
  grant("event.unlisten", {{"event", K::String}, id}, unlisten);

  // Message and file dialogs.
  const std::vector<ArgSpec> message_args = {
      {"message", K::String}, {"title", K::OptionalString}, {"kind", K::OptionalString, false, kDialogKinds}};
  grant("dialog.message", message_args,
        [](CommandContext& c, const Args& a) { return message(c, a, MessageDialog::Buttons::Ok); });
  grant("dialog.ask", message_args,
        [](CommandContext& c, const Args& a) { return message(c, a, MessageDialog::Buttons::YesNo); });
  grant("dialog.confirm", message_args,
        [](CommandContext& c, const Args& a) { return message(c, a, MessageDialog::Buttons::OkCancel); });
  grant("dialog.open",
        {{"title", K::OptionalString},
         {"directory", K::OptionalBool},
         {"multiple", K::OptionalBool},
         {"defaultPath", K::OptionalString}},
        open_dialog);
  grant("dialog.save", {{"title", K::OptionalString}, {"defaultPath", K::OptionalString}}, save_dialog);

  // The file system: reading, and creating directories, inside the scope.
  grant("fs.exists", {scoped_path}, fs_exists, Scope::AppDirectories);
  grant("fs.read_dir", {scoped_path}, fs_read_dir, Scope::AppDirectories);
  grant("fs.read_file", {scoped_path}, fs_read_file, Scope::AppDirectories);
  grant("fs.read_text_file", {scoped_path}, fs_read_text_file, Scope::AppDirectories);
  grant("fs.read_text_file_lines", {scoped_path}, fs_read_text_file_lines, Scope::AppDirectories);
  grant("fs.mkdir", {scoped_path, {"recursive", K::OptionalBool}}, fs_mkdir, Scope::AppDirectories);
  deny({"fs.stat", "fs.truncate"}, {path});
  deny({"fs.remove"}, {path, {"recursive", K::OptionalBool}});
  deny({"fs.write_file"}, {path, {"data", K::ByteList}});
  deny({"fs.write_text_file"}, {path, {"data", K::String}});
  deny({"fs.rename", "fs.copy_file"}, {{"from", K::String}, {"to", K::String}});

  // Images.
  grant("image.from_bytes", {{"bytes", K::ByteList}},
        [](CommandContext& c, const Args& a) { return keep(c, decode_image(a.bytes("bytes"))); });
  // Unlike the fs entries, this and opener.reveal are registered without a scope.
  grant("image.from_path", {path},
        [](CommandContext& c, const Args& a) { return keep(c, load_image(a.string("path"))); });
  grant("image.new", {{"rgba", K::ByteList}, {"width", K::Integer}, {"height", K::Integer}}, image_new);
  grant("image.rgba", {id}, image_rgba);
  grant("image.size", {id}, image_size);

  // Menus and tray icons belong to the host alone: the menu bar is fixed at
  // start-up, and the desktop has no tray the host could rely on.
  deny({"menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.items", "menu.popup",
        "menu.text", "menu.set_text", "menu.is_enabled", "menu.set_enabled", "menu.is_checked", "menu.set_checked",
        "menu.set_icon", "menu.set_accelerator", "menu.set_as_app_menu", "menu.set_as_window_menu",
        "menu.set_as_window_list_menu", "menu.set_as_help_menu"});

  // The external opener.
  grant("opener.open_url", {{"url", K::String, true}}, open_url, Scope::UrlPatterns);
  grant("opener.reveal", {path}, reveal);
  deny({"opener.open_path"}, {path});

  // Paths.
  grant("path.resolve_directory", {{"directory", K::String}}, resolve_directory);
  grant("path.join", {{"paths", K::StringList}}, join);
  grant("path.normalize", {path},
        [](CommandContext&, const Args& a) -> Outcome<Json> { return Json(normalize_path(a.string("path"))); });
  grant("path.dirname", {path}, glib_path_part<g_path_get_dirname>);
  grant("path.basename", {path}, glib_path_part<g_path_get_basename>);
  grant("path.extname", {path}, extname);
  grant("path.is_absolute", {path}, [](CommandContext&, const Args& a) -> Outcome<Json> {
    const std::string p = a.string("path");
    return Json(!p.empty() && p.front() == '/');
  });

  // Resources the shell handed out (images).
  grant("resources.close", {id}, [](CommandContext& c, const Args& a) -> Outcome<Json> {
    const std::int64_t which = a.integer("id");
    if (!c.resources.close(which)) return fail("No resource with id " + std::to_string(which));
    return null();
  });

  deny({"tray.new", "tray.remove", "tray.set_icon", "tray.set_title", "tray.set_tooltip", "tray.set_menu",
        "tray.set_visible"});

  // Web views and windows: queries, maximisation, and in a debug build the
  // web inspector.
  for (std::string_view name : {"webview.list", "webview.position", "webview.size"}) grant(name, {}, webview);
  // Only this entry differs between the two tables.
  if (developer_tools) grant("webview.toggle_devtools", {}, webview);
  else deny({"webview.toggle_devtools"});
  deny({"webview.close"});
  deny({"webview.create"}, {{"label", K::String}, {"url", K::String}});
  deny({"webview.navigate"}, {{"url", K::String}});

  for (std::string_view name :
       {"window.title", "window.inner_size", "window.outer_size", "window.inner_position", "window.outer_position",
        "window.is_maximized", "window.is_minimized", "window.is_fullscreen", "window.is_focused", "window.is_visible",
        "window.is_decorated", "window.is_resizable", "window.theme", "window.scale_factor", "window.monitors",
        "window.current_monitor", "window.primary_monitor", "window.cursor_position", "window.toggle_maximize"})
    grant(name, {}, window);
  deny({"window.close", "window.minimize", "window.maximize", "window.unmaximize", "window.hide", "window.show",
        "window.center"});
  deny({"window.set_title"}, {{"title", K::String}});
  deny({"window.set_size", "window.set_min_size"}, {{"width", K::Integer}, {"height", K::Integer}});
  deny({"window.set_position"}, {{"x", K::Integer}, {"y", K::Integer}});
  deny({"window.set_fullscreen"}, {{"fullscreen", K::OptionalBool}});

  // Only the host checks for and installs updates.
  deny({"updater.check", "updater.download", "updater.install", "updater.download_and_install"});
  return t;
}

}  // namespace

// Both tables are built on the first call, whichever variant is asked for. Function-local static
// initialisation makes that happen once, and the returned span stays valid for the whole program.
std::span<const CommandEntry> command_table(bool developer_tools) {
  static const std::vector<CommandEntry> release = build_table(false);
  static const std::vector<CommandEntry> debug = build_table(true);
  return developer_tools ? debug : release;
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  for (const CommandEntry& entry : table)
    if (entry.name == name) return &entry;
  return nullptr;
}

const CommandEntry* find_host_command(std::string_view name) {
  // Host entries are built identically in both variants, so it does not matter which table this
  // consults.
  const CommandEntry* entry = find_command(command_table(), name);
  return entry && entry->access == Access::Host ? entry : nullptr;
}

const CommandEntry* find_builtin_command(std::string_view name) {
  const CommandEntry* entry = find_command(command_table(), name);
  return entry && entry->access != Access::Host ? entry : nullptr;
}

// Only the first failure is reported, in declaration order. Keys that are not declared are not
// checked.
std::optional<std::string> check_arguments(const CommandEntry& command, const Json& args) {
  if (!args.is_object()) return error_prefix(command.name) + "the arguments must be a JSON object";
  for (const ArgSpec& arg : command.args)
    if (auto error = check_argument(command.name, arg, args)) return error;
  return std::nullopt;
}

// Reading an undeclared argument, or reading one through the wrong accessor, throws logic_error,
// which run_handler reports as a failure. The argument is checked again here, so a handler can
// never get unvalidated data. Absent or null values come back as nullptr, which for required kinds
// happens only with Any.
const Json* Args::find(std::string_view name, std::initializer_list<ArgKind> kinds) const {
  const auto declared = std::find_if(entry_.args.begin(), entry_.args.end(),
                                     [&](const ArgSpec& arg) { return arg.name == name; });
  if (declared == entry_.args.end() || std::find(kinds.begin(), kinds.end(), declared->kind) == kinds.end())
    throw std::logic_error("the handler of " + std::string(entry_.name) + " reads argument " + std::string(name) +
                           " which its entry does not declare so");
  if (!json_.is_object()) throw ArgumentError(error_prefix(entry_.name) + "the arguments must be a JSON object");
  if (auto error = check_argument(entry_.name, *declared, json_)) throw ArgumentError(*error);
  const auto found = json_.find(std::string(name));
  return found == json_.end() || found->is_null() ? nullptr : &*found;
}

std::string Args::string(std::string_view name) const { return find(name, {K::String})->get<std::string>(); }

std::optional<std::string> Args::optional_string(std::string_view name) const {
  const Json* v = find(name, {K::OptionalString});
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

std::int64_t Args::integer(std::string_view name) const {
  const Json* v = find(name, {K::Integer});
  // is_integer has already limited floats to whole values within about ±9e15, so this cast is
  // exact.
  return v->is_number_float() ? static_cast<std::int64_t>(v->get<double>()) : v->get<std::int64_t>();
}

bool Args::flag(std::string_view name) const {
  const Json* v = find(name, {K::OptionalBool});
  // An absent or null flag reads as false.
  return v != nullptr && v->get<bool>();
}

std::vector<std::string> Args::strings(std::string_view name) const {
  return find(name, {K::StringList})->get<std::vector<std::string>>();
}

std::vector<std::uint8_t> Args::bytes(std::string_view name) const { return to_bytes(*find(name, {K::ByteList})); }

Json Args::value(std::string_view name) const {
  const Json* v = find(name, {K::Any, K::OptionalAny});
  return v ? *v : null();
}

// ArgumentError is caught first, so its message passes through as is. Every other exception,
// including the logic_error from Args::find, is reported as "Command X failed: ...".
Outcome<Json> run_handler(const CommandEntry& entry, CommandContext& context, const Json& args) {
  if (entry.handler == nullptr) return fail(not_allowed_error(entry.name));
  try {
    return entry.handler(context, Args(entry, args));
  } catch (const ArgumentError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail("Command " + std::string(entry.name) + " failed: " + e.what());
  }
}

}  // namespace tavro::host
