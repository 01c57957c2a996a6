// `.tavro` documents: the document-path rule, the set of paths the operating
// system handed to the application, and the two commands that read and write
// those documents for the UI.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/guarded.h"
#include "tavro/host/outcome.h"

namespace tavro::host {

inline constexpr std::string_view kOnlyTavroFiles = "Only .tavro files are supported";
inline constexpr std::string_view kLockError = "Lock error";
inline constexpr std::string_view kReadNotAuthorized = "File access was not authorized by the user";
inline constexpr std::string_view kWriteNotAuthorized = "File write was not authorized by the user";

// The extension of a path's last component: the text after its final ".".
// Trailing "/" are ignored; a last component that starts with "." and has no
// other "." (".tavro") has none.
std::optional<std::string_view> path_extension(std::string_view path);

// True when the path names a document: its extension is "tavro", ignoring
// ASCII letter case.
bool is_document_path(std::string_view path);

// Answers the path unchanged, or "Only .tavro files are supported". The path
// is neither made absolute nor checked for existence.
Outcome<std::string> validate_tavro_path(const std::string& path);

// The canonical form of a path: absolute, symbolic links resolved, no "." or
// ".." components. The file must exist. Fails with the system's error text.
Outcome<std::string> canonical_path(const std::string& path);

// Text for error messages: bytes that are not valid UTF-8 replaced.
std::string display_path(std::string_view path);

// The documents the user handed to the application (opened from outside it,
// or chosen in the host's file dialogs), by canonical path. Entries are only
// ever added; nothing is persisted.
class ApprovedTavroPaths {
 public:
  // Records the canonical form of an existing regular file and answers it.
  // Answers nothing (and records nothing) when the path cannot be
  // canonicalised or is not a regular file; with a broken lock, answers the
  // canonical path without recording it.
  std::optional<std::string> approve(const std::string& path);

  // Records a file chosen to save to, which need not exist yet: the same
  // path `is_approved_for_write` checks (the canonical path of an existing
  // regular file, or the canonical parent joined with the last component).
  // Answers nothing when neither can be formed or the target exists and is
  // not a regular file.
  std::optional<std::string> approve_save_target(const std::string& path);

  // The canonical path to read, or "Invalid path …", "Lock error" or
  // "File access was not authorized by the user".
  Outcome<std::string> is_approved_for_read(const std::string& path);

  // The path to write: the canonical path of an existing target, or the
  // canonical parent joined with the last component of a missing one; or
  // "Invalid path …", "Invalid parent dir: …", "Lock error" or
  // "File write was not authorized by the user".
  Outcome<std::string> is_approved_for_write(const std::string& path);

  // Runs fn on the set under its lock (tests break the lock this way).
  template <class F>
  auto with_set(F&& fn) {
    return paths_.with(std::forward<F>(fn));
  }

 private:
  // The path a write to `path` would touch, or why it cannot be formed.
  static Outcome<std::string> write_candidate(const std::string& path);

  Guarded<std::set<std::string>> paths_;
};

// The `read_tavro_file` command: the whole file at an approved path.
Outcome<std::vector<std::uint8_t>> read_tavro_file(ApprovedTavroPaths& approved, const std::string& path);

// The `write_tavro_file` command: replaces the whole content of an approved
// document. The new content is written beside the target and moved over it
// once complete, so a failed write leaves the document as it was.
Status write_tavro_file(ApprovedTavroPaths& approved, const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tavro::host
