/*
 * Tests the names proposed for downloads and the folder a save dialog starts in.
 * download_file_name keeps only the last path component and falls back to "download" when that is
 * empty, "." or "..". DownloadFolder prefers the folder last saved into while it exists, then a
 * configured Downloads folder that exists, then home.
 */
#include "tavro/host/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace tavro::host {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct NameCase {
  const char* suggested;
  const char* proposed;
};

TEST(DownloadFileName, ProposesTheLastComponentOfTheSuggestedName) {
  const NameCase cases[] = {
      {"Design.tavro", "Design.tavro"},
      {"Poster (2x).png", "Poster (2x).png"},
      {"folder/inner/Export.svg", "Export.svg"},
      {"/etc/passwd", "passwd"},
      {".hidden", ".hidden"},
      {"", "download"},
      {"folder/", "download"},
      {"..", "download"},
      {"a/.", "download"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.proposed) << '"' << c.suggested << '"';
}

class DownloadFolderTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string home = dir / "home";
  std::string downloads = dir / "home/Downloads";
  void SetUp() override { fs::create_directories(home); }
};

TEST_F(DownloadFolderTest, StartsInTheDownloadsFolderWhenThereIsOne) {
  struct Case {
    const char* what;
    std::string downloads;
    bool create;
    std::string expected;
  };
  const Case cases[] = {
      {"existing Downloads", downloads, true, downloads},
      {"Downloads configured but missing", downloads, false, home},
      {"no Downloads configured", "", false, home},
  };
  for (const Case& c : cases) {
    if (c.create) fs::create_directories(c.downloads);
    EXPECT_EQ(DownloadFolder(c.downloads, home).current(), c.expected) << c.what;
    // Downloads is removed after each case so the next case starts without it.
    fs::remove_all(downloads);
  }
}

TEST_F(DownloadFolderTest, ReturnsToTheFolderLastSavedIntoWhileItExists) {
  fs::create_directories(downloads);
  const std::string chosen = dir / "elsewhere";
  fs::create_directories(chosen);
  DownloadFolder folder(downloads, home);

  folder.saved_to(chosen + "/Design.tavro");
  EXPECT_EQ(folder.current(), chosen);
  // A relative name says nothing about a folder: the last one stays.
  folder.saved_to("Design.tavro");
  EXPECT_EQ(folder.current(), chosen);

  // current() notices the removal without another saved_to call and falls back to Downloads.
  fs::remove_all(chosen);
  EXPECT_EQ(folder.current(), downloads);
}

}  // namespace
}  // namespace tavro::host
