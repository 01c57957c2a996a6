/*
 * Reads whole files and writes each output into a temporary file in the target's folder, which is
 * renamed over the target once complete, so the target holds either its old bytes or all of the
 * new ones. A SIGINT, SIGTERM or SIGHUP handler removes an unfinished temporary file; the name and
 * flag it reads are changed only while those signals are blocked. It also turns layer names into
 * file names and keeps a batch's output names distinct, ignoring letter case.
 */
#include "files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli_error.h"

namespace tavro::cli {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::error_code ec;
  // A folder is refused explicitly, with its own message.
  if (std::filesystem::is_directory(path, ec)) throw input_error("cannot read " + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw input_error("cannot read " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() marks a read error during the copy, as opposed to simply reaching the end of the file.
  if (in.bad()) throw input_error("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

void check_writable_folder(const std::filesystem::path& folder) {
  const std::string shown = folder.empty() ? std::string(".") : folder.string();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder.empty() ? "." : folder, ec))
    throw output_error("cannot write into " + shown + ": no such folder");
  // Creating and renaming entries in a folder needs both write and search permission.
  if (::access(shown.c_str(), W_OK | X_OK) != 0)
    throw output_error("cannot write into " + shown + ": " + std::strerror(errno));
}

namespace {

// The temporary file being written, for the signal handler to remove.
char g_temp_path[PATH_MAX + 1];
// Set only between a successful mkstemp and the rename or removal, so the handler never unlinks a
// stale name.
volatile sig_atomic_t g_temp_active = 0;

// Removes the temporary file, then restores the default action and raises the signal again, so the
// process still ends the way that signal ends it.
void remove_temp_and_stop(int signal_number) {
  if (g_temp_active) unlink(g_temp_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_cleanup_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The static flag installs the handlers only once per process.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, remove_temp_and_stop);
}

// Continues after partial writes and retries on EINTR; a zero-byte write or an error returns false
// and leaves errno for the caller.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  install_cleanup_handlers();
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string shown = target.string();
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) throw output_error("cannot write " + shown + ": it is a folder");
  // The temporary name keeps some of the target's, to be recognisable.
  const std::string stem = target.filename().string().substr(0, 100);
  // A hidden name in the target's own folder keeps the rename within one file system.
  std::string pattern = (folder / ("." + stem + ".tmp-XXXXXX")).string();
  // g_temp_path has room for PATH_MAX characters plus the terminator.
  if (pattern.size() > PATH_MAX) throw output_error("cannot write " + shown + ": the path is too long");
  std::memcpy(g_temp_path, pattern.c_str(), pattern.size() + 1);
  sigset_t block, previous;
  sigemptyset(&block);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, s);
  // The name is complete before a signal may look at it.
  sigprocmask(SIG_BLOCK, &block, &previous);
  // mkstemp replaces XXXXXX inside g_temp_path itself, so the handler sees the real name.
  const int fd = mkstemp(g_temp_path);
  if (fd >= 0) g_temp_active = 1;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) throw output_error("cannot write " + shown + ": " + std::strerror(errno));

  const auto fail = [&](int error) {
    ::close(fd);
    sigprocmask(SIG_BLOCK, &block, &previous);
    unlink(g_temp_path);
    g_temp_active = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return output_error("cannot write " + shown + ": " + std::strerror(error));
  };
  // The umask can only be read by setting it, so it is set and restored. mkstemp creates the file
  // as 0600, and fchmod gives it the permissions a new file normally gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) throw fail(errno);
  if (!write_all(fd, bytes)) throw fail(errno);
  // Flushing to disk before the rename ensures the new name never points at unwritten data.
  if (::fsync(fd) != 0) throw fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    unlink(g_temp_path);
    g_temp_active = 0;
    throw output_error("cannot write " + shown + ": " + std::strerror(error));
  }
  // Blocked so that no signal can find the flag still set once rename has moved the temporary name
  // away.
  sigprocmask(SIG_BLOCK, &block, &previous);
  const bool renamed = std::rename(g_temp_path, target.c_str()) == 0;
  const int error = errno;
  if (!renamed) unlink(g_temp_path);
  g_temp_active = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!renamed) throw output_error("cannot write " + shown + ": " + std::strerror(error));
}

// Example: "Q1: Plan/Draft" becomes "Q1_ Plan_Draft". Leading and trailing spaces, dots and tabs
// are trimmed, names longer than 120 bytes are cut at a UTF-8 character start, and an empty result
// becomes "Frame".
std::string file_name_for(std::string_view layer_name) {
  std::string name;
  for (char c : layer_name) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = u < 0x20 || u == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
    name += refused ? '_' : c;
  }
  const auto blank_or_dot = [](char c) { return c == ' ' || c == '.' || c == '\t'; };
  while (!name.empty() && blank_or_dot(name.back())) name.pop_back();
  std::size_t start = 0;
  while (start < name.size() && blank_or_dot(name[start])) ++start;
  name.erase(0, start);
  if (name.size() > 120) {
    std::size_t cut = 120;
    // Back to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    while (!name.empty() && blank_or_dot(name.back())) name.pop_back();
  }
  return name.empty() ? "Frame" : name;
}

// Names are compared in ASCII lower case, so "Card.png" blocks "card.png". Example: taking "Card"
// three times gives "Card.png", "Card 2.png" and "Card 3.png".
std::string UniqueNames::take(const std::string& stem, std::string_view extension) {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  std::string name = stem + std::string(extension);
  for (int n = 2; !taken_.insert(lower(name)).second; ++n)
    name = stem + " " + std::to_string(n) + std::string(extension);
  return name;
}

}  // namespace tavro::cli
