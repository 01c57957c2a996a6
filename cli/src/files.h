// Reading input files, and writing output files so that no half-written file
// is ever left behind: the bytes go to a temporary file beside the target,
// which is renamed over it once complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::cli {

// The whole file; an input error naming the path and the reason.
std::vector<std::uint8_t> read_file(const std::string& path);

// An output error unless the folder exists and files can be made in it
// (checked before any work whose result would have nowhere to go).
void check_writable_folder(const std::filesystem::path& folder);

// Writes the bytes under a temporary name in the target's folder and renames
// the file over the target (permissions as a new file gets them). An output
// error, with nothing left behind, when any step fails. An interrupt (Ctrl+C)
// during the write removes the temporary file.
void write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// A layer name as a file name: characters that file systems refuse or treat
// specially become "_", blanks and dots at the ends go, at most 120 bytes
// (whole UTF-8 characters); "Frame" when nothing is left.
std::string file_name_for(std::string_view layer_name);

// Gives each name once: a name already given (compared without letter case,
// as on case-insensitive file systems) gets " 2", " 3" ... before its
// extension.
class UniqueNames {
 public:
  std::string take(const std::string& stem, std::string_view extension);

 private:
  std::set<std::string> taken_;  // lower-case
};

}  // namespace tavro::cli
