/*
 * Tests the helpers that decide which paths are documents and the approval set that
 * read_tavro_file and write_tavro_file check before they touch a file. The path rules
 * (is_document_path, validate_tavro_path, path_extension) look only at the extension of the last
 * component. ApprovedTavroPaths records canonical paths: approve takes existing regular files, and
 * approve_save_target also takes new files whose folder exists. Reads and writes then check, in
 * order, the extension, the path, the approval and the file itself, and each refusal has its own
 * fixed text. Each fixture test starts with a fresh TempDir and an empty set.
 */
#include "tavro/host/document_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "temp_dir.h"

namespace tavro::host {
namespace {

using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

// Turns text into the byte vector that the read and write calls use, so file contents can be
// compared directly.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// One parameter case: a path and whether it names a document. PrintTo makes a failing case show
// its path in quotes instead of raw struct bytes.
struct ExtensionCase {
  const char* path;
  bool document;
  friend void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }
};

class DocumentPathRule : public ::testing::TestWithParam<ExtensionCase> {};

// Both functions must agree on every case, and a valid path comes back exactly as it was given.
TEST_P(DocumentPathRule, NamesADocumentByTheExtensionOfItsLastComponent) {
  EXPECT_EQ(is_document_path(GetParam().path), GetParam().document);
  const auto validated = validate_tavro_path(GetParam().path);
  if (GetParam().document) {
    ASSERT_TRUE(validated.ok());
    EXPECT_EQ(validated.value(), GetParam().path);  // unchanged, not made absolute
  } else {
    EXPECT_EQ(validated.error(), "Only .tavro files are supported");
  }
}

// The extension is compared without regard to case and only in the last component, so
// "/a.tavro/Design" fails. A name that is a leading dot and nothing else has no extension
// (".tavro"), but "..tavro" has one. Non-ASCII bytes never match, and "/" and "" are not
// documents.
INSTANTIATE_TEST_SUITE_P(
    Paths, DocumentPathRule,
    ::testing::Values(ExtensionCase{"/a/Design.tavro", true}, ExtensionCase{"/a/Design.TAVRO", true},
                      ExtensionCase{"Design.TaVrO", true}, ExtensionCase{"relative/dir/x.tavro", true},
                      ExtensionCase{"/a/b.tavro/", true},  // a trailing "/" is ignored
                      ExtensionCase{"/a/archive.old.tavro", true},
                      ExtensionCase{"/a/..tavro", true},  // name "." + ext "tavro"
                      ExtensionCase{"/a/.tavro", false},  // hidden file, no extension
                      ExtensionCase{".tavro", false}, ExtensionCase{"/a/Design.tavro.bak", false},
                      ExtensionCase{"/a/Design.tavr", false}, ExtensionCase{"/a/Design.tavros", false},
                      ExtensionCase{"/a/Design", false}, ExtensionCase{"/a.tavro/Design", false},
                      ExtensionCase{"/a/Design.t\xC3\xA1vro", false}, ExtensionCase{"/a/Design.\xFF\xFE", false},
                      ExtensionCase{"/", false}, ExtensionCase{"", false}));

// std::nullopt means there is no extension, while "" means the name ends in a dot. Trailing
// slashes are dropped first, so "x.tavro//" gives "tavro", and ".." has none.
TEST(PathExtension, FollowsTheLastComponentRules) {
  EXPECT_EQ(path_extension("/a/b.c.d"), "d");
  EXPECT_EQ(path_extension("/a/b."), "");
  EXPECT_EQ(path_extension("/a/.hidden"), std::nullopt);
  EXPECT_EQ(path_extension("/a/.hidden.txt"), "txt");
  EXPECT_EQ(path_extension("/a.b/c"), std::nullopt);
  EXPECT_EQ(path_extension("x.tavro//"), "tavro");
  EXPECT_EQ(path_extension(".."), std::nullopt);
}

class Approval : public ::testing::Test {
 protected:
  TempDir dir;
  ApprovedTavroPaths approved;
};

// ".." is resolved only through folders that exist, so the first approve fails until "sub" is
// made. A link is approved as its target. Two spellings of one file leave a single entry in the
// set.
TEST_F(Approval, RecordsTheCanonicalPathOfAnExistingFile) {
  const std::string file = dir.write("Design.TAVRO", "x");
  fs::create_symlink(file, dir / "link.tavro");
  EXPECT_EQ(approved.approve(dir / "sub/../Design.TAVRO"), std::nullopt);  // "sub" does not exist
  fs::create_directory(dir / "sub");
  EXPECT_EQ(approved.approve(dir / "sub/../Design.TAVRO"), file);
  EXPECT_EQ(approved.approve(dir / "link.tavro"), file);
  EXPECT_EQ(approved.approve(dir / "missing.tavro"), std::nullopt);
  EXPECT_EQ(approved.with_set([](auto& set) { return set; }), (std::set<std::string>{file}));
}

// Folders, FIFOs and links to folders are refused by both kinds of approval. A link to a regular
// file is recorded as the file it points to.
TEST_F(Approval, OnlyARegularFileIsApproved) {
  const std::string file = dir.write("Design.tavro", "x");
  fs::create_directory(dir / "folder.tavro");
  ASSERT_EQ(mkfifo((dir / "pipe.tavro").c_str(), 0600), 0);
  fs::create_directory_symlink(dir / "folder.tavro", dir / "folder-link.tavro");
  fs::create_symlink(file, dir / "file-link.tavro");
  for (const char* name : {"folder.tavro", "pipe.tavro", "folder-link.tavro"}) {
    EXPECT_EQ(approved.approve(dir / name), std::nullopt) << name;
    EXPECT_EQ(approved.approve_save_target(dir / name), std::nullopt) << name;
  }
  EXPECT_EQ(approved.approve(dir / "file-link.tavro"), file);
  EXPECT_EQ(approved.with_set([](auto& set) { return set; }), (std::set<std::string>{file}));
}

TEST_F(Approval, ASaveTargetIsApprovedForWritingBeforeItExists) {
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "alias");
  // The canonical folder joined with the name: what a write checks.
  EXPECT_EQ(approved.approve_save_target(dir / "alias/New.tavro"), dir / "sub/New.tavro");
  // Approval as a save target does not make a missing file readable: the read fails while
  // resolving the path.
  EXPECT_EQ(read_tavro_file(approved, dir / "sub/New.tavro").error(),
            "Invalid path " + (dir / "sub/New.tavro") + ": No such file or directory");
  ASSERT_TRUE(write_tavro_file(approved, dir / "alias/New.tavro", bytes_of("new")).ok());
  auto read = read_tavro_file(approved, dir / "sub/New.tavro");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), bytes_of("new"));

  // An existing file is approved by its canonical path.
  const std::string existing = dir.write("Old.tavro", "old");
  fs::create_symlink(existing, dir / "old-link.tavro");
  // An existing target is recorded as the link's target, not as the link.
  EXPECT_EQ(approved.approve_save_target(dir / "old-link.tavro"), existing);
  EXPECT_TRUE(write_tavro_file(approved, existing, bytes_of("x")).ok());
  // Without a folder to put it in, nothing is approved.
  EXPECT_EQ(approved.approve_save_target(dir / "none/New.tavro"), std::nullopt);
  // A relative name resolves against the working directory, where nothing of that name exists.
  EXPECT_EQ(approved.approve_save_target("Relative-does-not-exist.tavro"), std::nullopt);
  EXPECT_EQ(approved.with_set([](auto& set) { return set; }), (std::set<std::string>{dir / "sub/New.tavro", existing}));
}

// Read checks come in order: the extension first (even for ".tavro" and a missing file), then
// whether the path resolves, then approval. "Other.tavro" exists but was never approved.
TEST_F(Approval, ReadNeedsAnApprovedDocument) {
  const std::string doc = dir.write("Design.TAVRO", "design bytes");
  const std::string other = dir.write("Other.tavro", "never opened");
  approved.approve(doc);

  auto read = read_tavro_file(approved, doc);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), bytes_of("design bytes"));

  EXPECT_EQ(read_tavro_file(approved, other).error(), "File access was not authorized by the user");
  EXPECT_EQ(read_tavro_file(approved, dir / ".tavro").error(), "Only .tavro files are supported");
  EXPECT_EQ(read_tavro_file(approved, dir / "notes.txt").error(), "Only .tavro files are supported");
  EXPECT_EQ(read_tavro_file(approved, dir / "gone.tavro").error(),
            "Invalid path " + (dir / "gone.tavro") + ": No such file or directory");
}

// The check uses the canonical path, so a link to an approved document reads it.
TEST_F(Approval, ReadThroughASymbolicLinkReachesTheApprovedDocument) {
  const std::string doc = dir.write("Design.tavro", "abc");
  approved.approve(doc);
  fs::create_symlink(doc, dir / "alias.tavro");
  auto read = read_tavro_file(approved, dir / "alias.tavro");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), bytes_of("abc"));
}

// The approval outlives the file. The read passes the checks and fails on the folder, and the
// message shows the canonical path with "./" removed.
TEST_F(Approval, ReadFailureNamesTheCanonicalPath) {
  // Approved as a document, then replaced by a folder of the same name.
  approved.approve(dir.write("folder.tavro", "x"));
  fs::remove(dir / "folder.tavro");
  fs::create_directory(dir / "folder.tavro");
  EXPECT_EQ(read_tavro_file(approved, dir / "./folder.tavro").error(),
            "Failed to read " + (dir / "folder.tavro") + ": Is a directory");
}

// The document's mode bits (0640 here) survive the write, and a shorter content fully replaces a
// longer one.
TEST_F(Approval, WriteReplacesAnApprovedDocument) {
  const std::string doc = dir.write("Design.tavro", "old content, longer than the new one");
  fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  approved.approve(doc);
  const auto done = write_tavro_file(approved, doc, bytes_of("new"));
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(doc), "new");
  EXPECT_EQ(fs::status(doc).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Only names made of ".", the document's own name, ".", exactly twelve lowercase hex digits and
// ".tmp" are removed. Uppercase digits, eleven or thirteen digits, a missing leading dot, another
// suffix or another document's name are all kept.
TEST_F(Approval, ASaveRemovesWhatInterruptedSavesOfThatDocumentLeftBehind) {
  const std::string doc = dir.write("Design.tavro", "content");
  approved.approve(doc);
  // Left by saves that were killed before their rename, and files that only
  // look alike: another document's, other names, other suffixes.
  const std::vector<std::pair<std::string, bool>> files{
      {".Design.tavro.0123456789ab.tmp", true},  {".Design.tavro.ffffffffffff.tmp", true},
      {".Other.tavro.0123456789ab.tmp", false},  {".Design.tavro.0123456789AB.tmp", false},
      {".Design.tavro.0123456789a.tmp", false},  {".Design.tavro.0123456789abc.tmp", false},
      {"Design.tavro.0123456789ab.tmp", false},  {".Design.tavro.0123456789ab.tmp.keep", false},
      {".Design.tavro.0123456789ab.bak", false},
  };
  for (const auto& [name, ours] : files) dir.write(name, "partial");
  ASSERT_TRUE(write_tavro_file(approved, doc, bytes_of("saved")).ok());
  EXPECT_EQ(read_text(doc), "saved");
  // Leftovers marked ours are gone, and every look-alike is still there.
  for (const auto& [name, ours] : files) EXPECT_EQ(fs::exists(dir / name), !ours) << name;
}

// An empty byte vector is accepted and leaves a zero-length file.
TEST_F(Approval, WriteOfEmptyBytesTruncates) {
  const std::string doc = dir.write("Design.tavro", "content");
  approved.approve(doc);
  ASSERT_TRUE(write_tavro_file(approved, doc, {}).ok());
  EXPECT_EQ(fs::file_size(doc), 0u);
}

// The approval is kept after the file is deleted, so a write recreates it.
TEST_F(Approval, WriteRecreatesAnApprovedDocumentThatWasDeleted) {
  const std::string doc = dir.write("Design.tavro", "content");
  approved.approve(doc);
  fs::remove(doc);
  ASSERT_TRUE(write_tavro_file(approved, doc, bytes_of("again")).ok());
  EXPECT_EQ(read_text(doc), "again");
}

// An unapproved write has its own text and creates no file. A missing parent folder is reported
// before approval is checked, because these paths were never approved.
TEST_F(Approval, WriteRefusalsAndTheirTexts) {
  const std::string doc = dir.write("Design.tavro", "content");
  approved.approve(doc);
  EXPECT_EQ(write_tavro_file(approved, dir / "Copy.tavro", bytes_of("x")).error(),
            "File write was not authorized by the user");
  EXPECT_FALSE(fs::exists(dir / "Copy.tavro"));
  EXPECT_EQ(write_tavro_file(approved, dir / "Design.svg", bytes_of("x")).error(), "Only .tavro files are supported");
  EXPECT_EQ(write_tavro_file(approved, dir / "no/such/dir/x.tavro", bytes_of("x")).error(),
            "Invalid parent dir: No such file or directory");
  // A bare relative name has the empty path as its parent.
  EXPECT_EQ(write_tavro_file(approved, "Design-relative-does-not-exist.tavro", bytes_of("x")).error(),
            "Invalid parent dir: No such file or directory");
  EXPECT_EQ(read_text(doc), "content");
}

// With RLIMIT_FSIZE at 4 bytes, writing 25 bytes fails with EFBIG. The document keeps its old
// text, and no temporary file stays in the folder.
TEST_F(Approval, AFailedWriteLeavesTheDocumentAsItWas) {
  const std::string doc = dir.write("Design.tavro", "the user's work");
  approved.approve(doc);
  // Files larger than 4 bytes cannot be written while this limit holds.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  // SIGXFSZ by default ends the process; ignoring it turns the oversized write into an error that
  // write_tavro_file returns.
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = write_tavro_file(approved, doc, bytes_of("a much longer replacement"));
  // Limits and the handler are restored before any EXPECT, so later tests write normally even if
  // one fails.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(result.error(), "Failed to write " + doc + ": File too large");
  EXPECT_EQ(read_text(doc), "the user's work");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Once a callback given to with_set throws, the set counts as broken. approve still answers with
// the canonical path but records nothing, and every approval check fails with "Lock error".
TEST_F(Approval, ABrokenLockRefusesChecksAndRecordsNothing) {
  const std::string doc = dir.write("Design.tavro", "x");
  approved.approve(doc);
  EXPECT_THROW(approved.with_set([](auto&) -> int { throw std::runtime_error("holder failed"); }), std::runtime_error);

  const std::string later = dir.write("Later.tavro", "y");
  EXPECT_EQ(approved.approve(later), later);  // answered, not recorded
  EXPECT_EQ(approved.is_approved_for_read(doc).error(), "Lock error");
  EXPECT_EQ(approved.is_approved_for_write(doc).error(), "Lock error");
  EXPECT_EQ(read_tavro_file(approved, later).error(), "Lock error");
  // Path errors still come first.
  EXPECT_EQ(approved.is_approved_for_read(dir / "gone.tavro").error(),
            "Invalid path " + (dir / "gone.tavro") + ": No such file or directory");
}

// Each byte that is not valid UTF-8 becomes U+FFFD (EF BF BD), and valid multi-byte sequences such
// as "é" stay as they are.
TEST(DisplayPath, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(display_path("/a/\xFF"
                         "b.tavro"),
            "/a/\xEF\xBF\xBD"
            "b.tavro");
  EXPECT_EQ(display_path("/a/\xC3\xA9.tavro"), "/a/\xC3\xA9.tavro");
}

}  // namespace
}  // namespace tavro::host
