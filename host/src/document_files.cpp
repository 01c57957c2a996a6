/*
 * Guards reads and writes of ".tavro" documents. ApprovedTavroPaths keeps a set of canonical
 * paths, and approve or approve_save_target must add a path before read_tavro_file or
 * write_tavro_file accept it. Both check the extension first, then look the path up in canonical
 * form, so another spelling of an approved file still matches. Reads return the whole file; writes
 * go to a random hidden sibling that is synced and renamed over the document, followed by a folder
 * sync and removal of temporaries left by interrupted saves.
 */
#include "tavro/host/document_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tavro/host/text.h"

namespace tavro::host {
namespace {

// Drops trailing "/" (keeping a lone root) and trailing "/." components.
std::string_view trim_trailing(std::string_view path) {
  // Example: "a/b//./" loses "/", then "/.", then "/" again and ends as "a/b", while "/" stays
  // "/".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() > 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    return path;
  }
}

// Splits a path into its parent ("" for a bare name) and its last component.
std::pair<std::string, std::string> split_last(std::string_view path) {
  // "notes.tavro" gives {"", "notes.tavro"}, "/notes.tavro" gives {"/", "notes.tavro"} and "/a/b/"
  // gives {"/a", "b"}.
  path = trim_trailing(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  std::string parent(path.substr(0, slash));
  if (parent.empty()) parent = "/";
  return {parent, std::string(path.substr(slash + 1))};
}

std::string join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// Sole owner of one descriptor, closed on destruction unless close_now already closed it; copying
// is deleted so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error close gave, if any.
  int close_now() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// On success path and fd are set and error is 0; on failure fd is -1 and error holds the errno
// value.
struct Sibling {
  std::string path;
  int fd = -1;
  int error = 0;
};

// Creates a new, empty file beside `target`.
Sibling create_sibling(const std::string& target) {
  const auto [dir, name] = split_last(target);
  // Six random bytes become the twelve lowercase hex digits that is_our_temp looks for, as in
  // ".doc.tavro.0a1b2c3d4e5f.tmp". O_EXCL never opens an existing file, so a name clash retries up
  // to 16 times, while any other error returns at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {"", -1, errno};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3],
                  random[4], random[5]);
    std::string path = join(dir, "." + name + "." + suffix + ".tmp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {path, fd, 0};
    if (errno != EEXIST) return {"", -1, errno};
  }
  return {"", -1, EEXIST};
}

// Whether `entry` is a temporary file that a save of the document `name`
// left behind: "." NAME "." and twelve hexadecimal digits ".tmp".
bool is_our_temp(std::string_view entry, std::string_view name) {
  // prefix counts the leading '.', the name and the '.' after it: for "a.tavro" it is 9, and a
  // match is 9 + 12 + 4 = 25 characters long.
  const std::size_t prefix = name.size() + 2, suffix = 4, digits = 12;
  if (entry.size() != prefix + digits + suffix) return false;
  if (entry[0] != '.' || entry.substr(1, name.size()) != name || entry[prefix - 1] != '.') return false;
  if (entry.substr(prefix + digits) != ".tmp") return false;
  for (char c : entry.substr(prefix, digits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Removes what earlier, interrupted saves of the document left beside it.
void remove_stale_temps(const std::string& dir, const std::string& name) {
  // An empty dir stands for a bare file name, so the current folder is scanned; entries are
  // unlinked relative to the open folder, and failures are ignored.
  DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!folder) return;
  while (const dirent* entry = ::readdir(folder)) {
    if (is_our_temp(entry->d_name, name)) ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

// Writes the folder's entries to disk, so that a rename done in it survives
// a power loss. Failure is not reported: the document itself is written.
void sync_folder(const std::string& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

// Takes the text after the last '.' of the last component: "x/notes.TAVRO" gives "TAVRO", "a.b/"
// gives "b" and "file." gives an empty extension, while ".tavro", "." and ".." give none.
std::optional<std::string_view> path_extension(std::string_view path) {
  path = trim_trailing(path);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_document_path(std::string_view path) {
  const auto ext = path_extension(path);
  return ext && ascii_iequals(*ext, "tavro");
}

Outcome<std::string> validate_tavro_path(const std::string& path) {
  if (!is_document_path(path)) return fail(std::string(kOnlyTavroFiles));
  return path;
}

Outcome<std::string> canonical_path(const std::string& path) {
  // realpath resolves symlinks, "." and "..", and fails if any part is missing; the malloc'd
  // result is freed once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return fail(system_error_text(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string display_path(std::string_view path) { return make_valid_utf8(path); }

// The path must exist and resolve to a regular file; insert's result is unused, so approving one
// path twice leaves a single entry.
std::optional<std::string> ApprovedTavroPaths::approve(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return std::nullopt;
  // Only a regular file is a document: a folder, a device or a pipe that
  // bears the name is never handed to the file commands.
  struct stat st;
  if (::stat(canonical.value().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  paths_.with([&](std::set<std::string>& set) { return set.insert(canonical.value()).second; });
  return canonical.value();
}

// Unlike approve, a path that does not exist yet is accepted, because a save may create the file;
// an existing path must be a regular file.
std::optional<std::string> ApprovedTavroPaths::approve_save_target(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
  auto candidate = write_candidate(path);
  if (!candidate) return std::nullopt;
  paths_.with([&](std::set<std::string>& set) { return set.insert(candidate.value()).second; });
  return candidate.value();
}

// Approval and the write check both derive their key here, so they agree: an existing path is
// canonicalized whole, and a new one is its parent's canonical path, which must exist, plus its
// last name.
Outcome<std::string> ApprovedTavroPaths::write_candidate(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    auto canonical = canonical_path(path);
    if (!canonical) return fail("Invalid path " + display_path(path) + ": " + canonical.error());
    return canonical.value();
  }
  const auto [parent, name] = split_last(path);
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent) return fail("Invalid parent dir: " + canonical_parent.error());
  return join(canonical_parent.value(), name);
}

// Reading needs the file to exist, since canonical_path fails otherwise; an empty result from with
// is reported as kLockError, apart from a path that is simply not in the set.
Outcome<std::string> ApprovedTavroPaths::is_approved_for_read(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return fail("Invalid path " + display_path(path) + ": " + canonical.error());
  const auto held = paths_.with([&](std::set<std::string>& set) { return set.count(canonical.value()) > 0; });
  if (!held) return fail(std::string(kLockError));
  if (!*held) return fail(std::string(kReadNotAuthorized));
  return canonical.value();
}

Outcome<std::string> ApprovedTavroPaths::is_approved_for_write(const std::string& path) {
  auto found = write_candidate(path);
  if (!found) return fail(found.error());
  const std::string& candidate = found.value();
  const auto held = paths_.with([&](std::set<std::string>& set) { return set.count(candidate) > 0; });
  if (!held) return fail(std::string(kLockError));
  if (!*held) return fail(std::string(kWriteNotAuthorized));
  return candidate;
}

Outcome<std::vector<std::uint8_t>> read_tavro_file(ApprovedTavroPaths& approved, const std::string& path) {
  if (auto valid = validate_tavro_path(path); !valid) return fail(valid.error());
  auto target = approved.is_approved_for_read(path);
  if (!target) return fail(target.error());
  const std::string& file = target.value();
  const auto failed = [&](int errnum) {
    return fail("Failed to read " + display_path(file) + ": " + system_error_text(errnum));
  };

  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failed(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  std::vector<std::uint8_t> bytes;
  // The size only presizes the buffer; reading goes on until read returns 0, so a file that
  // changes size meanwhile is still read to its end.
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// The extension and approval are checked before any file is created. The temporary sits in the
// document's own folder so the rename replaces the document in one step and a reader sees the old
// or the new content, and every failure after its creation unlinks it.
Status write_tavro_file(ApprovedTavroPaths& approved, const std::string& path, std::span<const std::uint8_t> bytes) {
  if (auto valid = validate_tavro_path(path); !valid) return fail(valid.error());
  auto target = approved.is_approved_for_write(path);
  if (!target) return fail(target.error());
  const std::string& file = target.value();
  const auto failed = [&](int errnum) {
    return fail("Failed to write " + display_path(file) + ": " + system_error_text(errnum));
  };

  const Sibling sibling = create_sibling(file);
  if (sibling.fd < 0) return failed(sibling.error);
  const std::string& temp = sibling.path;
  Fd fd(sibling.fd);
  const auto abandon = [&](int errnum) {
    ::unlink(temp.c_str());
    return failed(errnum);
  };

  // The replacement keeps the permissions and, where allowed, the owner of
  // the document it replaces.
  struct stat existing;
  // For a new document stat fails, and the temporary keeps its creation mode of 0666 less the
  // umask.
  if (::stat(file.c_str(), &existing) == 0) {
    if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return abandon(errno);
    if (::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
      // Another owner cannot be kept by an ordinary user; the mode still is.
    }
  }
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop resumes at done, retrying on EINTR, until
  // every byte is written.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Syncing, and checking close's result, before the rename puts the data on disk before the name
  // points at it.
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (const int err = fd.close_now(); err != 0) return abandon(err);
  if (::rename(temp.c_str(), file.c_str()) != 0) return abandon(errno);
  const auto [dir, name] = split_last(file);
  sync_folder(dir);
  // Runs after the rename, so the temporary just used no longer exists under its old name and only
  // leftovers of earlier saves match.
  remove_stale_temps(dir, name);
  return Done{};
}

}  // namespace tavro::host
