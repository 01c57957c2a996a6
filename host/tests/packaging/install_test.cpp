// Installs the host into a temporary prefix with `cmake --install` and checks
// that a desktop finds what it needs there: the program its entry starts, the
// icon its entry names, the metadata and the document type; and that the
// freedesktop validators accept the files, where they are installed.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// status is 0 after a clean exit, 1 after any other end, and -1 when the program could not be
// spawned.
struct ProcessResult {
  int status = -1;
  std::string output;
};

// Runs args synchronously and waits, looking the program up in PATH. The argv pointers point into
// args, which outlives the call.
ProcessResult run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ProcessResult result;
  // A spawn failure keeps status at -1 and returns GLib's error message as the output.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait, &error)) {
    result.output = error->message;
    g_error_free(error);
    return result;
  }
  // stdout comes first, then stderr, with no separator.
  result.output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  // A non-zero exit or an end by signal both count as status 1.
  result.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
  return result;
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so afterwards pattern names the created directory.
    char pattern[] = "/tmp/tavro-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix_ = pattern;
    // TAVRO_CMAKE, TAVRO_BUILD_DIR and TAVRO_CONFIG are compile-time definitions. Only the desktop
    // component is installed, so the later file list can be exact.
    const ProcessResult installed = run({TAVRO_CMAKE, "--install", TAVRO_BUILD_DIR, "--config", TAVRO_CONFIG,
                                         "--prefix", prefix_.string(), "--component", "desktop"});
    // A fatal failure in SetUp skips the test body, and TearDown still removes the prefix.
    ASSERT_EQ(installed.status, 0) << installed.output;
  }
  void TearDown() override { fs::remove_all(prefix_); }

  fs::path prefix_;
};

TEST_F(HostInstall, PutsEachFileWhereTheDesktopLooksForIt) {
  const std::set<std::string> expected = {
      "bin/tavro_desktop",
      "share/applications/com.tavro.desktop.desktop",
      "share/icons/hicolor/scalable/apps/com.tavro.desktop.svg",
      "share/metainfo/com.tavro.desktop.metainfo.xml",
      "share/mime/packages/com.tavro.desktop.xml",
  };
  std::set<std::string> installed;
  // Only files are compared, so any extra or missing file fails, but directories are ignored.
  for (const auto& entry : fs::recursive_directory_iterator(prefix_))
    if (!entry.is_directory()) installed.insert(fs::relative(entry.path(), prefix_).string());
  EXPECT_EQ(installed, expected);
  const fs::perms mode = fs::status(prefix_ / "bin/tavro_desktop").permissions();
  // The program must be executable by others, so any user's desktop can start it.
  EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none);
}

TEST_F(HostInstall, TheDesktopEntryStartsTheInstalledProgramWithTheInstalledIcon) {
  GKeyFile* entry = g_key_file_new();
  const std::string desktop = (prefix_ / "share/applications/com.tavro.desktop.desktop").string();
  ASSERT_TRUE(g_key_file_load_from_file(entry, desktop.c_str(), G_KEY_FILE_NONE, nullptr));
  // A missing key reads as an empty string, so the expectations fail with a readable value instead
  // of a null pointer.
  const auto value = [&](const char* key) {
    gchar* text = g_key_file_get_string(entry, "Desktop Entry", key, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };
  const std::string exec = value("Exec");
  // The first word of Exec must name a file in the prefix's bin directory.
  EXPECT_TRUE(fs::exists(prefix_ / "bin" / exec.substr(0, exec.find(' ')))) << exec;
  EXPECT_NE(exec.find(" %U"), std::string::npos) << "documents and links reach the program as URIs";
  // Icon must be a bare name that resolves in the scalable hicolor directory with an .svg suffix.
  EXPECT_TRUE(fs::exists(prefix_ / "share/icons/hicolor/scalable/apps" / (value("Icon") + ".svg"))) << value("Icon");
  // The type list must hold the document type and the tavro URL scheme, each ended by a semicolon.
  EXPECT_EQ(value("MimeType"), "application/x-tavro;x-scheme-handler/tavro;");
  // The window's class is the application's id (its program name).
  EXPECT_EQ(value("StartupWMClass"), "com.tavro.desktop");
  g_key_file_free(entry);

  // The metadata and MIME files are checked by substring, not parsed.
  const std::string metainfo = slurp(prefix_ / "share/metainfo/com.tavro.desktop.metainfo.xml");
  EXPECT_NE(metainfo.find("<id>com.tavro.desktop</id>"), std::string::npos);
  EXPECT_NE(metainfo.find(R"(<launchable type="desktop-id">com.tavro.desktop.desktop</launchable>)"),
            std::string::npos);
  const std::string mime = slurp(prefix_ / "share/mime/packages/com.tavro.desktop.xml");
  EXPECT_NE(mime.find(R"(<mime-type type="application/x-tavro">)"), std::string::npos);
  EXPECT_NE(mime.find(R"(<glob pattern="*.tavro")"), std::string::npos);
}

TEST_F(HostInstall, TheFreedesktopValidatorsAcceptTheInstalledFiles) {
  struct Check {
    const char* program;
    std::vector<std::string> args;
    const char* file;
  };
  const Check checks[] = {
      {"desktop-file-validate", {}, "share/applications/com.tavro.desktop.desktop"},
      {"appstreamcli", {"validate", "--no-net"}, "share/metainfo/com.tavro.desktop.metainfo.xml"},
  };
  // Counts the validators that ran. A missing validator is only reported in the output, and the
  // test is skipped only when neither ran.
  int ran = 0;
  for (const Check& check : checks) {
    gchar* program = g_find_program_in_path(check.program);
    if (program == nullptr) {
      std::printf("%s is not installed: %s not validated\n", check.program, check.file);
      continue;
    }
    // The full path is copied into args before GLib's string is freed.
    std::vector<std::string> args = {program};
    g_free(program);
    args.insert(args.end(), check.args.begin(), check.args.end());
    args.push_back((prefix_ / check.file).string());
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 0) << check.program << ": " << result.output;
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither validator is installed";
}

}  // namespace
