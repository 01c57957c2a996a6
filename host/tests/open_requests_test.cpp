#include "tavro/host/open_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tavro::host {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Records what the handler asks of the window, one line per request.
class RecordingWindow : public OpenRequestWindow {
 public:
  // Each override appends one line, so the order of window calls and events is part of what the
  // tests compare.
  void unminimize() override { calls.push_back("unminimize"); }
  void focus() override { calls.push_back("focus"); }
  void emit(std::string_view event, const Json& payload) override {
    calls.push_back(std::string(event) + " " + payload.get<std::string>());
  }
  std::vector<std::string> calls;
};

// "{dir}" in a case stands for the test's directory.
std::string expand(std::string text, const std::string& dir) {
  // 5 is the length of "{dir}". Each pass searches from the start again, and the loop ends when no
  // marker is left.
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) text.replace(at, 5, dir);
  return text;
}

// One single-URL case: the set of approved paths afterwards, the exact window calls, and the
// pending deep link, if any.
struct OpenCase {
  const char* url;
  // What the set holds afterwards (nothing: the set stays empty).
  std::optional<std::string> approved;
  std::vector<std::string> calls;
  // Defaults to no pending link, which every file case relies on.
  std::optional<std::string> pending = std::nullopt;
  friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }
};

// A directory of documents and things that look like them.
class OpenRequestFixture : public ::testing::Test {
 protected:
  // Design.tavro is a real document. The other entries differ from it in one way each: an
  // upper-case extension, a .txt file, a name that is only the extension, a symlink to the
  // document, and a directory with a document's name.
  void SetUp() override {
    dir.write("Design.tavro", "d");
    dir.write("My Design.TAVRO", "m");
    dir.write("notes.txt", "n");
    dir.write(".tavro", "h");
    fs::create_symlink(dir / "Design.tavro", dir / "link.tavro");
    fs::create_directory(dir / "folder.tavro");
  }

  TempDir dir;
  PendingDeepLink pending;
  ApprovedTavroPaths approved;
  RecordingWindow window;
};

class OpenRequest : public OpenRequestFixture, public ::testing::WithParamInterface<OpenCase> {};
using OpenRequests = OpenRequestFixture;

TEST_P(OpenRequest, ApprovesQualifyingDocumentsAndAnnouncesWhatItHandles) {
  const OpenCase& c = GetParam();
  const std::string home = dir.path().string();
  // Each case is one request holding one URL, with {dir} replaced by the temporary directory.
  const std::vector<std::string> urls = {expand(c.url, home)};
  handle_open_request(urls, pending, approved, window);

  std::set<std::string> expected_set;
  if (c.approved) expected_set.insert(expand(*c.approved, home));
  // The lambda returns a copy of the set, which is compared whole.
  EXPECT_EQ(approved.with_set([](auto& set) { return set; }), expected_set);
  std::vector<std::string> expected_calls;
  for (const std::string& call : c.calls) expected_calls.push_back(expand(call, home));
  EXPECT_EQ(window.calls, expected_calls);
  const auto expected_pending = c.pending ? std::optional(expand(*c.pending, home)) : std::nullopt;
  // with returns an optional around the lambda's result, which is empty once the holder is broken.
  // Here it is dereferenced, and the broken case at the end compares it to nullopt directly.
  EXPECT_EQ(*pending.url.with([](auto& v) { return v; }), expected_pending);
  // What was approved can be read by the file commands.
  if (c.approved) {
    EXPECT_TRUE(read_tavro_file(approved, expand(*c.approved, home)).ok());
  }
}

const std::vector<std::string> kNothing = {};

// Only files ending in .tavro (any case) with a name before the extension, on this host, are
// approved, and by canonical path, so a symlink approves its target. Query and fragment are
// ignored. Document URLs that cannot be approved are still announced. Deep links match the scheme
// in any case and are announced with a lower-case scheme, spaces and non-ASCII bytes
// percent-encoded. Only deep links unminimise the window.
INSTANTIATE_TEST_SUITE_P(
    Urls, OpenRequest,
    ::testing::Values(
        // Documents: approved by canonical path; the window is only focused.
        OpenCase{"file://{dir}/Design.tavro", "{dir}/Design.tavro", {"focus", "tavro://open-file {dir}/Design.tavro"}},
        OpenCase{"file://localhost{dir}/My%20Design.TAVRO",
                 "{dir}/My Design.TAVRO",
                 {"focus", "tavro://open-file {dir}/My Design.TAVRO"}},
        OpenCase{"file://{dir}/link.tavro", "{dir}/Design.tavro", {"focus", "tavro://open-file {dir}/Design.tavro"}},
        // URL syntax resolves ".." before the file system sees the path.
        OpenCase{"file://{dir}/absent/../Design.tavro",
                 "{dir}/Design.tavro",
                 {"focus", "tavro://open-file {dir}/Design.tavro"}},
        OpenCase{"file://{dir}/Design.tavro?at=1#top",
                 "{dir}/Design.tavro",
                 {"focus", "tavro://open-file {dir}/Design.tavro"}},
        // The scheme of a URL that is not a deep link is not examined.
        OpenCase{"https://localhost{dir}/Design.tavro",
                 "{dir}/Design.tavro",
                 {"focus", "tavro://open-file {dir}/Design.tavro"}},
        // Not approvable: announced with the path read from the URL.
        OpenCase{"file://{dir}/missing.tavro", std::nullopt, {"focus", "tavro://open-file {dir}/missing.tavro"}},
        OpenCase{"file://{dir}/folder.tavro", std::nullopt, {"focus", "tavro://open-file {dir}/folder.tavro"}},
        OpenCase{"file://{dir}/Bad%FF.tavro", std::nullopt, {"focus", "tavro://open-file {dir}/Bad\xEF\xBF\xBD.tavro"}},
        // Not documents, or not file paths: dropped without a word.
        OpenCase{"file://{dir}/notes.txt", std::nullopt, kNothing},
        OpenCase{"file://{dir}/.tavro", std::nullopt, kNothing},
        OpenCase{"file://{dir}/Design.tavro.bak", std::nullopt, kNothing},
        OpenCase{"file://elsewhere{dir}/Design.tavro", std::nullopt, kNothing},
        OpenCase{"file://{dir}/Design%00.tavro", std::nullopt, kNothing},
        OpenCase{"mailto:Design.tavro", std::nullopt, kNothing}, OpenCase{"{dir}/Design.tavro", std::nullopt, kNothing},
        // Deep links: kept for the UI, announced; the window is un-minimised
        // and focused. Nothing is approved.
        OpenCase{"tavro://auth/callback?code=abc",
                 std::nullopt,
                 {"unminimize", "focus", "tavro://deep-link tavro://auth/callback?code=abc"},
                 "tavro://auth/callback?code=abc"},
        OpenCase{"TAVRO://Auth/Callback",
                 std::nullopt,
                 {"unminimize", "focus", "tavro://deep-link tavro://Auth/Callback"},
                 "tavro://Auth/Callback"},
        OpenCase{"tavro://file{dir}/Design.tavro",
                 std::nullopt,
                 {"unminimize", "focus", "tavro://deep-link tavro://file{dir}/Design.tavro"},
                 "tavro://file{dir}/Design.tavro"},
        OpenCase{"tavro://open/My Design\xC3\xA9",
                 std::nullopt,
                 {"unminimize", "focus", "tavro://deep-link tavro://open/My%20Design%C3%A9"},
                 "tavro://open/My%20Design%C3%A9"}));

TEST_F(OpenRequests, HandlesEveryUrlOfARequestInOrderAndKeepsOnlyTheLatestDeepLink) {
  const std::string home = dir.path().string();
  // Each URL is handled in order with its own window calls, so files and deep links interleave.
  // notes.txt adds nothing, and the second deep link replaces the first as pending.
  const std::vector<std::string> urls = {"tavro://first", "file://" + home + "/notes.txt",
                                         "file://" + home + "/Design.tavro", "tavro://second",
                                         "file://" + home + "/missing.tavro"};
  handle_open_request(urls, pending, approved, window);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"unminimize", "focus", "tavro://deep-link tavro://first", "focus",
                                                    "tavro://open-file " + home + "/Design.tavro", "unminimize",
                                                    "focus", "tavro://deep-link tavro://second", "focus",
                                                    "tavro://open-file " + home + "/missing.tavro"}));
  EXPECT_EQ(*pending.url.with([](auto& v) { return v; }), "tavro://second");
  EXPECT_EQ(approved.with_set([](auto& set) { return set; }), (std::set<std::string>{home + "/Design.tavro"}));
}

TEST_F(OpenRequests, ADeepLinkIsStillAnnouncedWhenItsLockIsBroken) {
  // A throw inside with breaks the holder, as the last check confirms. Handling must still
  // announce the link rather than fail.
  EXPECT_THROW(pending.url.with([](auto&) -> bool { throw std::runtime_error("holder failed"); }), std::runtime_error);
  const std::vector<std::string> urls = {"tavro://auth"};
  handle_open_request(urls, pending, approved, window);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"unminimize", "focus", "tavro://deep-link tavro://auth"}));
  EXPECT_EQ(pending.url.with([](auto& v) { return v; }), std::nullopt);  // broken: nothing reachable
}

// A URL and the path it must yield, or nullopt when it is refused.
struct FileUrlCase {
  const char* url;
  std::optional<std::string> path;
  friend void PrintTo(const FileUrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }
};

class FileUrl : public ::testing::TestWithParam<FileUrlCase> {};

TEST_P(FileUrl, ReadsThePathOfAHierarchicalUrlOnThisHost) {
  EXPECT_EQ(file_url_to_path(GetParam().url), GetParam().path);
}

// Accepted hosts are empty or localhost in any case; userinfo and port are ignored. Dot segments
// are resolved, even percent-encoded ones, and never climb above the root. %2F becomes a slash,
// and malformed escapes such as %zz or a lone %4 stay as written. Refused are another host, a
// relative path, a NUL byte, an empty path, a non-file input, and an invalid scheme.
INSTANTIATE_TEST_SUITE_P(
    Urls, FileUrl,
    ::testing::Values(FileUrlCase{"file:///a/b.tavro", "/a/b.tavro"}, FileUrlCase{"file:/a/b.tavro", "/a/b.tavro"},
                      FileUrlCase{"FILE://LOCALHOST/a/b", "/a/b"}, FileUrlCase{"file://user@localhost:8/a", "/a"},
                      FileUrlCase{"file:///a/%2e%2E/b/./c", "/b/c"}, FileUrlCase{"file:///a/b/..", "/a/"},
                      FileUrlCase{"file:///../../x", "/x"}, FileUrlCase{"file:///a%2Fb", "/a/b"},
                      FileUrlCase{"file:///100%25%zz%4", "/100%%zz%4"}, FileUrlCase{"file://", std::nullopt},
                      FileUrlCase{"file://host/a", std::nullopt}, FileUrlCase{"file:a/b", std::nullopt},
                      FileUrlCase{"file:///a%00b", std::nullopt}, FileUrlCase{"/a/b", std::nullopt},
                      FileUrlCase{"1file:///a", std::nullopt}, FileUrlCase{"", std::nullopt}));

}  // namespace
}  // namespace tavro::host
