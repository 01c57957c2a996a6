// End-to-end tests of the real host: each test starts its own Xvfb, runs the
// host through the test driver (one scenario per run) and checks what the
// page and the host reported.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl(TAVRO_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct ProcessResult {
  int status = -1;
  std::string out, err;
};

ProcessResult spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ProcessResult run;
  if (!g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait, &error)) {
    run.err = error->message;
    g_error_free(error);
    return run;
  }
  run.out = out ? out : "";
  run.err = err ? err : "";
  g_free(out);
  g_free(err);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

// A process the test talks to while it runs: its output is read line by line
// as it comes, its errors go to a file. It leads a process group of its own,
// so that `kill_group` ends it together with every process it started and
// that still belongs to the group.
class Child {
 public:
  // With `hold_input` the child's standard input is a pipe that stays open
  // as long as this object lives.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& errors,
        bool hold_input = false) {
    int out[2], in[2] = {-1, -1};
    if (pipe(out) != 0 || (hold_input && pipe(in) != 0)) return;
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int input = hold_input ? in[0] : ::open("/dev/null", O_RDONLY);
      dup2(input, 0);
      dup2(out[1], 1);
      if (err >= 0) dup2(err, 2);
      for (int fd : {out[0], out[1], in[0], in[1], err, input})
        if (fd > 2) ::close(fd);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    // Set here too, so that the group exists whichever process runs first.
    if (pid_ > 0) setpgid(pid_, pid_);
    ::close(out[1]);
    out_ = out[0];
    if (hold_input) {
      ::close(in[0]);
      input_ = in[1];
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    kill_group();
    if (out_ >= 0) ::close(out_);
    if (input_ >= 0) ::close(input_);
  }

  // The rest of the next output line that starts with `prefix`; nothing when
  // the output ends first or no such line came within `bound`.
  std::optional<std::string> line_starting(std::string_view prefix, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (std::size_t start = 0, end; (end = seen_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (std::string_view(seen_).substr(start, end - start).starts_with(prefix)) {
          std::string line = seen_.substr(start + prefix.size(), end - start - prefix.size());
          seen_.erase(0, end + 1);
          return line;
        }
      }
      if (const auto last = seen_.rfind('\n'); last != std::string::npos) seen_.erase(0, last + 1);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd ready = {out_, POLLIN, 0};
      if (out_ < 0 || left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      seen_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // SIGKILL to the whole group: no process of it gets to clean up.
  void kill_group() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Waits for the child to end; its exit status, or -1 when a signal ended it.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, input_ = -1;
  std::string seen_;
};

class HostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavro-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* sub : {"data", "cache", "config", "state", "runtime"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs one scenario of the driver under a fresh Xvfb, with the host
  // arguments on the host's command line; answers its record. With a session
  // bus of its own the host is the application's one instance, which later
  // launches hand their arguments to.
  Json play(const std::string& scenario, const std::vector<std::string>& host_args = {}, bool session_bus = false) {
    Xvfb xvfb;
    EXPECT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    if (xvfb.display().empty()) return Json();
    std::vector<std::string> command;
    if (session_bus) command = {TAVRO_DBUS_RUN_SESSION, "--"};
    for (const std::string& arg : {std::string(TAVRO_E2E_DRIVER), scenario, dir_.string()}) command.push_back(arg);
    command.insert(command.end(), host_args.begin(), host_args.end());
    const ProcessResult run = spawn(command, environment(xvfb.display()));
    const auto at = run.out.find("E2E-RESULT ");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(at, std::string::npos) << run.out << run.err;
    if (at == std::string::npos) return Json();
    const auto end = run.out.find('\n', at);
    return Json::parse(run.out.substr(at + 11, end - at - 11));
  }

  std::vector<std::string> environment(const std::string& display) const {
    return {
        "DISPLAY=" + display,
        "HOME=" + dir_.string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "XDG_STATE_HOME=" + (dir_ / "state").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
        // No session bus: the host runs as a single, non-unique instance.
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "NO_AT_BRIDGE=1",
        "GDK_BACKEND=x11",
        "PATH=/usr/bin:/bin",
    };
  }

  fs::path dir_;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Rgba = std::array<int, 4>;

// The colours the editor draws: the empty canvas, and the first two shapes'
// fills (a new shape's fill rotates through a palette).
constexpr Rgba kEmptyCanvas = {230, 232, 237, 255};
constexpr Rgba kFirstShape = {59, 130, 245, 255};
constexpr Rgba kSecondShape = {237, 71, 153, 255};

// Whether two colours match within `tolerance` on every channel.
bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// A picture's size and, for each colour asked about, how many of its pixels
// have that colour (within 2 on every channel).
struct ColourCount {
  int width = 0, height = 0;
  std::vector<std::size_t> counts;
};
ColourCount count_colours(const fs::path& png, const std::vector<Rgba>& colours) {
  ColourCount result;
  result.counts.assign(colours.size(), 0);
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (picture == nullptr) return result;
  result.width = gdk_pixbuf_get_width(picture);
  result.height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      const Rgba pixel = {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
      for (std::size_t i = 0; i < colours.size(); ++i)
        if (near(pixel, colours[i])) ++result.counts[i];
    }
  }
  g_object_unref(picture);
  return result;
}

constexpr const char* kPolicyStart =
    "default-src 'self' tavro-app: asset: https: http://localhost:* http://127.0.0.1:*; "
    "script-src 'self' 'wasm-unsafe-eval' 'sha256-";
constexpr const char* kPolicyEnd =
    "; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https: http://localhost:* http://127.0.0.1:*; "
    "connect-src 'self' https: http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:* wss:; "
    "worker-src 'self' blob:;";

void expect_policy(const Json& csp) {
  ASSERT_TRUE(csp.is_string()) << csp;
  const std::string text = csp;
  EXPECT_EQ(text.rfind(kPolicyStart, 0), 0u) << text;
  EXPECT_TRUE(text.size() > std::strlen(kPolicyEnd) &&
              text.compare(text.size() - std::strlen(kPolicyEnd), std::string::npos, kPolicyEnd) == 0)
      << text;
}

TEST_F(HostE2E, ServesTheEntryPageFromTheEmbeddedTableUnderItsPolicy) {
  const Json record = play("page");
  ASSERT_TRUE(record.is_object());
  const Json& page = record["page"];
  // The router turns the entry page's own path into the route "/".
  EXPECT_EQ(page["url"], "tavro-app://localhost/");
  EXPECT_EQ(page["title"], "tavro. — Design Editor");
  EXPECT_EQ(page["desktop"], true);
  // The editor screen: its engine started in the window and draws with WebGL 2.
  EXPECT_EQ(page["editor"], Json({{"ready", "true"}, {"desktop", "true"}, {"documentName", "Untitled"}}));
  EXPECT_TRUE(page["graphicsError"].is_null()) << page["graphicsError"];
  EXPECT_EQ(page["backend"], "WebGL 2");
  EXPECT_EQ(page["activeBackend"], "WebGL 2");
  // The engine's drawing buffer has the canvas's size on screen (one device
  // pixel per CSS pixel here), and what it drew is the empty canvas's colour
  // everywhere: read back through a 2D canvas, where a canvas nothing was
  // drawn on reads as transparent black.
  const Json& canvas = page["canvas"];
  ASSERT_TRUE(canvas.is_object()) << page;
  EXPECT_GT(canvas["width"].get<int>(), 0);
  EXPECT_EQ(canvas["width"], canvas["cssWidth"]);
  EXPECT_EQ(canvas["height"], canvas["cssHeight"]);
  ASSERT_EQ(page["pixels"].size(), 5u) << page["pixels"];
  for (const Json& pixel : page["pixels"]) {
    const Rgba got = {pixel.at(0).get<int>(), pixel.at(1).get<int>(), pixel.at(2).get<int>(), pixel.at(3).get<int>()};
    EXPECT_TRUE(near(got, kEmptyCanvas)) << pixel;
  }
  // script-src has no 'unsafe-eval': the policy header is in force.
  EXPECT_EQ(page["evalBlocked"], true);

  const Json& first = record["requests"].at(0);
  EXPECT_EQ(first["path"], "/index.html");
  EXPECT_EQ(first["served"], "/index.html");
  EXPECT_EQ(first["mime"], "text/html");
  expect_policy(first["csp"]);

  // A percent-encoded asset path is decoded; style sheets carry no policy.
  EXPECT_EQ(page["css"]["status"], 200);
  EXPECT_EQ(page["css"]["type"], "text/css");
  EXPECT_TRUE(page["css"]["csp"].is_null());
  EXPECT_GT(page["css"]["length"].get<int>(), 0);
  // Unknown paths are UI routes: the entry page answers them, with its policy.
  for (const char* key : {"route", "root"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(page[key]["status"], 200);
    EXPECT_EQ(page[key]["type"], "text/html");
    EXPECT_EQ(page[key]["entry"], true);
    expect_policy(page[key]["csp"]);
  }

  // A page of another origin in the same view gets no bridge, and a message
  // it sends on the channel reaches nothing.
  const Json& remote = record["remote"];
  EXPECT_EQ(remote["url"], "https://remote.invalid/");
  EXPECT_EQ(remote["bridge"], "undefined");
  EXPECT_EQ(remote["answer"], Json({{"ok", false}, {"error", "Command app.version not allowed by ACL"}}));
}

TEST_F(HostE2E, AnswersCommandsThroughTheBridgeAndRefusesWhatIsNotAllowed) {
  const std::vector<std::uint8_t> original = {'T', 'A', 'V', 'R', 'O', 0, 7};
  {
    std::ofstream(dir_ / "Design.TAVRO", std::ios::binary).write(reinterpret_cast<const char*>(original.data()), 7);
    std::ofstream(dir_ / "Other.tavro") << "not handed over";
    std::ofstream(dir_ / ".tavro") << "hidden";
  }
  const Json record = play("commands");
  ASSERT_TRUE(record.is_object());
  const Json& c = record["commands"];
  const auto error = [&](const char* key) { return c[key].value("error", std::string("(no error)")); };

  EXPECT_EQ(c["read"], Json({{"ok", true}, {"value", original}}));
  EXPECT_EQ(c["write"], Json({{"ok", true}, {"value", nullptr}}));
  const std::vector<std::uint8_t> written = {84, 86, 82, 79, 1, 2, 255};
  EXPECT_EQ(c["readBack"]["value"], Json(written));
  const std::string on_disk = slurp(dir_ / "Design.TAVRO");
  EXPECT_EQ(std::vector<std::uint8_t>(on_disk.begin(), on_disk.end()), written);

  EXPECT_EQ(error("unapproved"), "File access was not authorized by the user");
  EXPECT_EQ(error("hidden"), "Only .tavro files are supported");
  EXPECT_EQ(error("missingArg"), "Command write_tavro_file: missing argument bytes");
  EXPECT_EQ(error("badBytes"), "Command write_tavro_file: argument bytes must be a list of integers from 0 to 255");
  EXPECT_EQ(error("wrongCase"), "Command Read_tavro_file not found");
  EXPECT_EQ(c["version"], Json({{"ok", true}, {"value", "0.1.1"}}));
  EXPECT_EQ(error("fsWrite"), "Command fs.write_file not allowed by ACL");
  EXPECT_EQ(error("updater"), "Command updater.check not allowed by ACL");
  EXPECT_EQ(error("openFtp"), "Command opener.open_url not allowed by ACL");
  // A message that did not come through the page's bridge (another frame)
  // reaches nothing.
  EXPECT_EQ(error("forged"), "Command read_tavro_file not allowed by ACL");
  EXPECT_FALSE(fs::exists(dir_ / "x.txt"));

  // Dialogs are real GTK dialogs, answered by the driver; the page gets the
  // user's choice once the dialog is closed.
  EXPECT_EQ(c["confirmOk"], Json({{"ok", true}, {"value", true}}));
  EXPECT_EQ(c["askNo"], Json({{"ok", true}, {"value", false}}));
  EXPECT_EQ(c["message"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(error("badKind"), "Command dialog.message: argument kind must be one of info, warning, error");
  EXPECT_EQ(c["save"], Json({{"ok", true}, {"value", (dir_ / "Export.svg").string()}}));
  EXPECT_EQ(c["openCancelled"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(record["dialogs"], Json::parse(R"([
    {"title": "Check", "text": "Keep going? [ok]", "type": "info"},
    {"title": "Tavro", "text": "Replace it? [no]", "type": "warning"},
    {"title": "Tavro", "text": "Saved. [ok]", "type": "error"},
    {"title": "Export [accept]", "chooser": true},
    {"title": "Open [cancel]", "chooser": true}])"));

  const Json& image = c["image"];
  ASSERT_EQ(image["made"]["ok"], true) << image;
  const std::string id = std::to_string(image["made"]["value"].get<std::int64_t>());
  EXPECT_EQ(image["size"], Json({{"ok", true}, {"value", {{"width", 2}, {"height", 1}}}}));
  EXPECT_EQ(image["rgba"], Json({{"ok", true}, {"value", {1, 2, 3, 4, 5, 6, 7, 8}}}));
  EXPECT_EQ(image["closed"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(image["after"], Json({{"ok", false}, {"error", "No image with id " + id}}));

  // What the host does not serve is not granted, whatever the arguments.
  EXPECT_EQ(error("menu"), "Command menu.new not allowed by ACL");
  EXPECT_EQ(error("tray"), "Command tray.new not allowed by ACL");
  EXPECT_EQ(error("rename"), "Command fs.rename not allowed by ACL");
  EXPECT_EQ(error("copy"), "Command fs.copy_file not allowed by ACL");
  // Every granted window and web-view query is answered by the window.
  ASSERT_GE(c["queries"].size(), 20u) << c["queries"];
  for (const auto& [query, answer] : c["queries"].items()) EXPECT_EQ(answer["ok"], true) << query << " " << answer;
  EXPECT_EQ(c["queries"]["window.title"]["value"], "Tavro");
  EXPECT_EQ(c["queries"]["webview.list"]["value"], Json::parse(R"([{"label":"main","windowLabel":"main"}])"));
}

TEST_F(HostE2E, DownloadsAndTheEditorsSavesGoWhereTheUserChooses) {
  // The user's Downloads folder, where the first dialog opens, and a file
  // that the first download replaces once the user agrees.
  fs::create_directories(dir_ / "Downloads");
  std::ofstream(dir_ / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  fs::create_directories(dir_ / "saved");
  std::ofstream(dir_ / "saved" / "Copy.tavro") << "an older copy";

  const Json record = play("download");
  ASSERT_TRUE(record.is_object());
  const auto chooser = [](const std::string& name, const fs::path& folder) {
    return Json({{"title", "Save As"},
                 {"save", true},
                 {"overwriteConfirmation", true},
                 {"name", name},
                 {"folder", folder.string()},
                 {"overMainWindow", true},
                 {"modal", true}});
  };
  // The second dialog opens where the first one saved. The editor's own
  // save (Ctrl+S) shows the host's native save dialog with the document's
  // name; the second Ctrl+S asks nothing.
  ASSERT_EQ(record["choosers"].size(), 3u) << record["choosers"];
  EXPECT_EQ(record["choosers"][0], chooser("Design.tavro", dir_ / "Downloads"));
  EXPECT_EQ(record["choosers"][1], chooser("Export.png", dir_ / "saved"));
  const Json& save = record["choosers"][2];
  EXPECT_EQ(save["title"], "Save As");
  EXPECT_EQ(save["save"], true);
  EXPECT_EQ(save["overwriteConfirmation"], true);
  EXPECT_EQ(save["name"], "Untitled.tavro");
  EXPECT_EQ(save["overMainWindow"], true);
  ASSERT_EQ(record["confirmations"].size(), 2u) << record["confirmations"];
  EXPECT_NE(record["confirmations"][0]["text"].get<std::string>().find("Copy.tavro"), std::string::npos);
  EXPECT_EQ(record["confirmations"][0]["overChooser"], true);

  const std::string saved_uri = "file://" + (dir_ / "saved" / "Copy.tavro").string();
  EXPECT_EQ(record["downloads"], Json::parse(R"([{"destination": ")" + saved_uri +
                                             R"(", "error": null}, {"destination": null, "error": "cancelled"}])"));
  // The editor's saves replaced the file with its document (a .tavro file:
  // its magic first), and the editor counts the document saved.
  EXPECT_EQ(record["saved"], Json::parse(R"({"saved": true, "unsaved": false})"));
  EXPECT_EQ(record["savedAgain"], Json::parse(R"({"saved": true, "unsaved": false})"));
  const std::string written = slurp(dir_ / "saved" / "Copy.tavro");
  ASSERT_GE(written.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 8),
            std::vector<std::uint8_t>({0x54, 0x41, 0x56, 0x52, 0x4F, 0x00, 0x01, 0x00}));
  // The cancelled one left nothing behind.
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    return found;
  };
  EXPECT_EQ(names(dir_ / "saved"), std::vector<std::string>{"Copy.tavro"});
  EXPECT_TRUE(names(dir_ / "Downloads").empty());
  EXPECT_FALSE(fs::exists(dir_ / "Export.png"));
}

TEST_F(HostE2E, MenuChoicesReachTheEditorAfterThePageHasSeenTheKeys) {
  const Json record = play("menu");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["menubar"], Json({"Tavro", "File", "Edit", "Object", "View", "Window"}));
  EXPECT_EQ(record["menubarShown"], true);
  const Json& start = record["start"];
  EXPECT_EQ(start["ready"], "true");
  EXPECT_EQ(start["listening"], "true");
  EXPECT_TRUE(start["graphicsError"].is_null()) << start["graphicsError"];

  // R and a drag drew a rectangle, O and a drag an ellipse (the newest first).
  EXPECT_EQ(record["drawn"]["layers"],
            Json::parse(R"([{"name": "Ellipse 1", "kind": 2}, {"name": "Rectangle 1", "kind": 1}])"));
  // Each key as the page saw it, with the number of layers after it: Ctrl+D
  // was taken by the page itself (nothing was duplicated), Ctrl+Z and
  // Ctrl+Shift+Z by the editor (undo and redo of the ellipse), Ctrl+A too
  // (both shapes selected); none of them reached the menu.
  const Json& keys = record["keys"];
  EXPECT_EQ(keys["keys"], Json::parse(R"([["r", 0], ["o", 1], ["d", 2], ["z", 1], ["Z", 2], ["a", 2]])"));
  EXPECT_EQ(keys["pageKeys"], 1);
  EXPECT_EQ(keys["seen"], Json::array());
  EXPECT_EQ(keys["selectedNodes"], 2);

  // Then Group Selection and Zoom In from the menu, and Ctrl+=, which the
  // page leaves to the menu's Zoom In: the choices reach the page in order,
  // and the editor ran each.
  const Json& menu = record["menu"];
  EXPECT_EQ(menu["seen"], Json({"object.group", "view.zoomIn", "view.zoomIn"}));
  EXPECT_EQ(menu["pageKeys"], 1);
  EXPECT_EQ(menu["layers"], Json::parse(R"([{"name": "Group", "depth": 0, "selected": true},
                                            {"name": "Ellipse 1", "depth": 1, "selected": false},
                                            {"name": "Rectangle 1", "depth": 1, "selected": false}])"));
  EXPECT_EQ(menu["selectedNodes"], 1);
  ASSERT_TRUE(keys["zoom"].is_number() && menu["zoom"].is_number()) << keys["zoom"] << " " << menu["zoom"];
  EXPECT_NEAR(menu["zoom"].get<double>(), keys["zoom"].get<double>() * 1.25 * 1.25, 1e-9);
  EXPECT_TRUE(menu["graphicsError"].is_null()) << menu["graphicsError"];

  // The picture of the window shows both shapes, zoomed, on the empty
  // canvas (the Edit menu open at the top left).
  ASSERT_TRUE(record.contains("screenshot")) << record.value("screenshot_error", "");
  const fs::path screenshot = record["screenshot"].get<std::string>();
  fs::create_directories(TAVRO_ARTIFACTS);
  fs::copy_file(screenshot, fs::path(TAVRO_ARTIFACTS) / "host-window.png", fs::copy_options::overwrite_existing);
  const ColourCount colours = count_colours(screenshot, {kEmptyCanvas, kFirstShape, kSecondShape});
  EXPECT_EQ(colours.width, 1440);
  EXPECT_EQ(colours.height, 900);
  RecordProperty("emptyCanvasPixels", std::to_string(colours.counts[0]));
  RecordProperty("rectanglePixels", std::to_string(colours.counts[1]));
  RecordProperty("ellipsePixels", std::to_string(colours.counts[2]));
  // Drawn at 240 by 260 pixels and zoomed by 1.5625: about 152,000 pixels
  // of rectangle and 120,000 of ellipse.
  EXPECT_GT(colours.counts[0], 300'000u) << "empty canvas";
  EXPECT_GT(colours.counts[1], 100'000u) << "rectangle";
  EXPECT_GT(colours.counts[2], 80'000u) << "ellipse";
}

// The Pen and the Pencil in the window, driven by the window's own pointer
// and key events: a closed, curved path filled with the path colour, and a
// freehand stroke.
TEST_F(HostE2E, ThePenAndThePencilDrawPathsInTheWindow) {
  const Json record = play("paths");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["start"]["ready"], "true");
  EXPECT_EQ(record["drawn"]["layers"],
            Json::parse(R"([{"name": "Vector 2", "kind": 6}, {"name": "Vector 1", "kind": 6}])"));
  EXPECT_TRUE(record["drawn"]["graphicsError"].is_null()) << record["drawn"]["graphicsError"];
  ASSERT_TRUE(record.contains("screenshot")) << record.value("screenshot_error", "");
  const fs::path screenshot = record["screenshot"].get<std::string>();
  fs::create_directories(TAVRO_ARTIFACTS);
  fs::copy_file(screenshot, fs::path(TAVRO_ARTIFACTS) / "host-paths.png", fs::copy_options::overwrite_existing);
  // A new path's fill is within two of the first shape's colour on every
  // channel. The closed path spans about 300 by 250 pixels.
  const ColourCount colours = count_colours(screenshot, {kFirstShape});
  RecordProperty("pathFillPixels", std::to_string(colours.counts[0]));
  EXPECT_GT(colours.counts[0], 40'000u) << "the closed path is filled";
}

TEST_F(HostE2E, DocumentsOpenedFromOutsideCanBeReadAndWrittenByThePage) {
  if (std::string(TAVRO_DBUS_RUN_SESSION).find("NOTFOUND") != std::string::npos)
    GTEST_SKIP() << "dbus-run-session is not installed: a second launch has no instance to reach";
  {
    std::ofstream(dir_ / "Launch.tavro") << "launched";
    std::ofstream(dir_ / "Second Design.TAVRO") << "second";
    std::ofstream(dir_ / "Other.tavro") << "not handed over";
    std::ofstream(dir_ / "notes.txt") << "not a document";
    fs::create_directory(dir_ / "folder.tavro");
    fs::create_symlink(dir_ / "Second Design.TAVRO", dir_ / "alias.tavro");
  }
  // Launched with a document (and a file that is not one); later a second
  // launch hands over another document through a link, a text file, a folder
  // and a deep link, which this instance announces to the listening page.
  const Json record = play("opened", {(dir_ / "Launch.tavro").string(), (dir_ / "notes.txt").string()}, true);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["secondLaunch"], 0);
  // The editor subscribed first and was handed the launch's document; the
  // page's listener, subscribing later, hears only the second launch.
  EXPECT_EQ(record["openListening"], "true");
  const Json& o = record["opened"];
  const std::string second = fs::canonical(dir_ / "Second Design.TAVRO").string();
  EXPECT_EQ(o["events"], Json::array({
                             {{"event", "tavro://open-file"}, {"payload", second}},
                             {{"event", "tavro://open-file"}, {"payload", (dir_ / "folder.tavro").string()}},
                             {{"event", "tavro://deep-link"}, {"payload", "tavro://auth/callback?code=1"}},
                         }));

  // Both documents: read, written back, read again, and on disk.
  const auto bytes = [](const std::string& text) { return Json(std::vector<std::uint8_t>(text.begin(), text.end())); };
  EXPECT_EQ(o["launched"]["read"], Json({{"ok", true}, {"value", bytes("launched")}}));
  EXPECT_EQ(o["launched"]["write"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(o["launched"]["readBack"], Json({{"ok", true}, {"value", {76, 1, 2, 3}}}));
  EXPECT_EQ(slurp(dir_ / "Launch.tavro"), std::string("L\x01\x02\x03"));
  EXPECT_EQ(o["second"]["path"], second);
  EXPECT_EQ(o["second"]["read"], Json({{"ok", true}, {"value", bytes("second")}}));
  EXPECT_EQ(o["second"]["write"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(o["second"]["readBack"], Json({{"ok", true}, {"value", {83, 4, 5}}}));
  EXPECT_EQ(slurp(dir_ / "Second Design.TAVRO"), std::string("S\x04\x05"));

  // What was not opened, or is not a document, stays out of reach.
  const auto error = [&](const char* key) { return o[key].value("error", std::string("(no error)")); };
  EXPECT_EQ(error("unopened"), "File access was not authorized by the user");
  EXPECT_EQ(error("unopenedWrite"), "File write was not authorized by the user");
  EXPECT_EQ(error("folder"), "File access was not authorized by the user");
  EXPECT_EQ(error("notes"), "Only .tavro files are supported");
  EXPECT_EQ(slurp(dir_ / "Other.tavro"), "not handed over");
}

// What the editor shows once it has opened the test document (copied as
// Design.TAVRO): its layers, the topmost first, and its name, taken from the
// file's name with the extension dropped whatever its case. The notice goes.
const Json kDesignShown = {{"name", "Design"},
                           {"engineName", "Design"},
                           {"notice", nullptr},
                           {"layers", {"Card", "Difference", "White", "Black"}}};

// Opening a document from the file manager while the application runs: a
// later launch hands the file to the running instance, whose editor reads it
// through the host and loads it. Each case is one launch, in order.
TEST_F(HostE2E, DocumentsHandedToTheRunningApplicationOpenInTheEditor) {
  if (std::string(TAVRO_DBUS_RUN_SESSION).find("NOTFOUND") != std::string::npos)
    GTEST_SKIP() << "dbus-run-session is not installed: a later launch has no instance to reach";
  fs::copy_file(TAVRO_DOCUMENT_FIXTURE, dir_ / "Design.TAVRO");
  std::ofstream(dir_ / "Broken.tavro") << "not a document";
  struct Case {
    const char* file;
    Json shown;  // what the editor shows after that launch
  };
  const Case cases[] = {
      // A file the engine cannot read leaves the document as it was and says why.
      {"Broken.tavro",
       {{"name", "Untitled"},
        {"engineName", "Untitled"},
        {"notice", "truncated file or unexpected end of input"},
        {"layers", Json::array()}}},
      // A document opens.
      {"Design.TAVRO", kDesignShown},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back((dir_ / c.file).string());
  const Json record = play("document", files, true);
  ASSERT_TRUE(record.is_object());
  const Json& start = record["start"];
  EXPECT_EQ(start["openListening"], "true");
  EXPECT_TRUE(start["graphicsError"].is_null()) << start["graphicsError"];
  EXPECT_EQ(start["shown"], Json({{"name", "Untitled"}, {"notice", nullptr}, {"layers", Json::array()}}));
  ASSERT_EQ(record["launches"].size(), std::size(cases)) << record["launches"];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    const Json& launch = record["launches"][i];
    EXPECT_EQ(launch["file"], files[i]);
    EXPECT_EQ(launch["status"], 0);
    EXPECT_EQ(launch["shown"], cases[i].shown);
  }
}

// Opening a document from the file manager when the application is not
// running: the launch announces the document before the page has loaded.
// The host holds it, and the editor opens it once it takes opened files.
TEST_F(HostE2E, ADocumentThatLaunchesTheApplicationOpensInTheEditor) {
  fs::copy_file(TAVRO_DOCUMENT_FIXTURE, dir_ / "Design.TAVRO");
  const Json record = play("launched", {(dir_ / "Design.TAVRO").string()});
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["start"]["openListening"], "true");
  EXPECT_TRUE(record["start"]["graphicsError"].is_null()) << record["start"]["graphicsError"];
  EXPECT_EQ(record["shown"], kDesignShown);
}

TEST_F(HostE2E, TheWindowAndTheAboutDialogShowTheApplicationsIcon) {
  const Json record = play("about");
  ASSERT_TRUE(record.is_object());
  EXPECT_GE(record["windowIcons"].get<int>(), 4);
  const Json& about = record["about"];
  EXPECT_EQ(about["program"], "Tavro");
  EXPECT_EQ(about["version"], "0.1.1");
  EXPECT_EQ(about["logo"], Json({128, 128}));

  ASSERT_TRUE(record.contains("screenshot")) << record.value("screenshot_error", "");
  fs::create_directories(TAVRO_ARTIFACTS);
  fs::copy_file(record["screenshot"].get<std::string>(), fs::path(TAVRO_ARTIFACTS) / "host-about.png",
                fs::copy_options::overwrite_existing);
}

// The recovery copy survives a crash of the desktop application. The window
// shows the persistence test page, which edits a document with autosave
// running (persistence worker, IndexedDB in the host's website data); the
// host is killed outright with edits that no round has saved yet, and the
// next start on the same data is offered the copy, which holds everything up
// to the last autosave.
TEST_F(HostE2E, AKilledHostIsOfferedEverythingUpToTheLastAutosave) {
  for (const fs::path& built :
       {fs::path(TAVRO_HARNESS_DIR) / "persistence.html", fs::path(TAVRO_WASM_DIR) / "tavro-engine.mjs"})
    ASSERT_TRUE(fs::exists(built)) << built << " is missing: `make harness wasm` builds it";
  // One server for both starts: the copy belongs to the page's origin.
  Child server({TAVRO_NODE, TAVRO_SERVE_PAGES, TAVRO_HARNESS_DIR, TAVRO_WASM_DIR}, {"PATH=/usr/bin:/bin"},
               dir_ / "server.log", true);
  const auto address = server.line_starting("http://", std::chrono::seconds(30));
  ASSERT_TRUE(address) << slurp(dir_ / "server.log");
  const std::string page = "http://" + *address + "persistence.html";
  // Each start has an X server of its own: one that loses its last client
  // (the killed host) resets, and refuses the next one while it does.
  const auto run = [&](const char* scenario, bool then_kill) {
    Xvfb xvfb;
    EXPECT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    std::vector<std::string> env = environment(xvfb.display());
    env.push_back("TAVRO_E2E_PAGE=" + page);
    const fs::path log = dir_ / (std::string(scenario) + ".log");
    Child host({TAVRO_E2E_DRIVER, scenario, dir_.string()}, env, log);
    const auto line = host.line_starting("E2E-RESULT ", std::chrono::seconds(180));
    if (then_kill) host.kill_group();
    else EXPECT_EQ(host.wait(), 0) << slurp(log);
    EXPECT_TRUE(line) << slurp(log);
    return line ? Json::parse(*line) : Json();
  };

  // The records are mutable: a key that is missing reads as null.
  Json first = run("autosave", true);
  ASSERT_EQ(first["page"]["status"], "ready") << first;
  EXPECT_EQ(first["url"], page);
  Json& before = first["page"];
  EXPECT_TRUE(before["offer"].is_null()) << "fresh website data has no copy: " << before["offer"];
  // A checkpoint, then rounds that append journal records.
  EXPECT_EQ(before["rounds"], Json({"saved", "saved", "saved", "saved"}));
  Json& saved = before["saved"];
  EXPECT_EQ(saved["appended"], true) << "the last rounds appended journal records";
  // The last edits changed the document and wait for their round.
  EXPECT_NE(before["unsaved"], saved["layers"]);
  EXPECT_EQ(before["statusAfter"], "pending");
  EXPECT_EQ(before["problems"], Json::array());
  // Where no module worker runs, the page thread packages the checkpoint: the
  // copy is the same either way, so this is only recorded.
  RecordProperty("checkpointPackagedBy", saved["usingWorker"] == true ? "persistence worker" : "page thread");

  Json second = run("recovery", false);
  ASSERT_EQ(second["page"]["status"], "ready") << second;
  Json& after = second["page"];
  const Json& offer = after["offer"];
  ASSERT_TRUE(offer.is_object()) << "no recovery offer: " << offer;
  EXPECT_GT(offer.value("checkpointBytes", 0), 0) << offer;
  EXPECT_GT(offer.value("journalBytes", 0), 0) << "the offer holds journal records: " << offer;
  EXPECT_EQ(after["restored"], saved["layers"]);
  EXPECT_EQ(after["state"]["status"], "saved");
  EXPECT_EQ(after["problems"], Json::array());
}

// The recovery copy outlives a normal close of the desktop application.
// Each case is one start of the application on the same profile, ended as
// its user ends it (the driver's scenarios say how), in order; `play` checks
// that the application then ended with status 0.
TEST_F(HostE2E, ADocumentLeftByANormalCloseIsOfferedBackOnTheNextStart) {
  const Json drawn = {"Ellipse 1", "Rectangle 1"};
  const Json offered = {{"title", "Recover your local document"}, {"buttons", {"Discard", "Restore"}}};
  const Json saved = {
      {"dialog", false}, {"layers", drawn}, {"autosaveStatus", "saved"}, {"chip", "Copy saved in this browser"}};
  struct Case {
    const char* scenario;
    Json offer;  // the dialog the start showed, if any
    Json shown;  // the editor when it was closed
  };
  const Case cases[] = {
      // A fresh profile: no dialog; shapes drawn, their copy saved, the
      // window closed.
      {"draw", nullptr, saved},
      // The copy is offered, and Restore brings the shapes back; then Quit.
      {"restore", offered, saved},
      // Restoring kept the copy; Discard drops it and leaves an empty
      // document; the window closed.
      {"discard",
       offered,
       {{"dialog", false}, {"layers", Json::array()}, {"autosaveStatus", "idle"}, {"chip", nullptr}}},
      // Nothing is offered any more: the start is like the first.
      {"draw", nullptr, saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    Json record = play(c.scenario);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["start"], Json({{"ready", "true"}, {"graphicsError", nullptr}}));
    Json offer = record["offer"];
    // The buttons' places are the driver's business: their names are checked.
    if (offer.is_object())
      for (Json& button : offer["buttons"]) button = button["text"];
    EXPECT_EQ(offer, c.offer);
    EXPECT_EQ(record["shown"], c.shown);
  }
}

TEST(HostStartup, WithoutADisplayEndsWithStatus101AndSaysWhy) {
  const ProcessResult run = spawn({TAVRO_DESKTOP},
                                  {"PATH=/usr/bin:/bin", "HOME=/tmp", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "error while building Tavro desktop application: cannot open the display\n");
}

}  // namespace
