// A fresh directory under /tmp for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavro::host::testing {

// Each instance owns one uniquely named directory from mkdtemp and deletes it, with everything
// inside, when destroyed.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tavro-host-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern names the created directory afterwards.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical from the start, so expected paths need no resolving.
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing; a failed cleanup is silently
    // ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    // Parent directories are created so nested names such as "a/b.txt" work.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file byte for byte; an unopenable file yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tavro::host::testing
