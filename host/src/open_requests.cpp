/*
 * Handles URLs the application is asked to open. tavro: deep links get a normalised spelling, are
 * stored as the pending link and are sent to the window, while other URLs are turned into local
 * paths, approved and sent as files to open. url_scheme finds the scheme. file_url_to_path checks
 * the host, strips the query and fragment, resolves dot segments and then percent-decodes. A URL
 * that yields no path, or a path that is_document_path rejects, is skipped.
 */
#include "tavro/host/open_requests.h"

#include <vector>

#include "tavro/host/text.h"

namespace tavro::host {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "." and "..", also written with "%2e".
bool is_dot(std::string_view segment) { return segment == "." || ascii_iequals(segment, "%2e"); }
bool is_dot_dot(std::string_view segment) {
  if (segment == "..") return true;
  return ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") || ascii_iequals(segment, "%2e%2e");
}

// Resolves "." and ".." segments of an absolute URL path as URL syntax does:
// ".." never climbs above the root, and a path ending in either keeps its
// trailing "/".
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  // The caller has already checked the leading "/", so the first segment begins after it.
  std::string_view rest = path.substr(1);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    // Example: "/a/b/../c" pushes a and b, pops b and pushes c, giving "/a/c"; "/a/.." pops a and
    // keeps an empty last segment, giving "/".
    if (is_dot_dot(segment)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (is_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string joined;
  for (std::string_view segment : out) {
    joined += '/';
    joined += segment;
  }
  // Only an empty list joins to an empty string, and "/" stands for the root then.
  return joined.empty() ? "/" : joined;
}

}  // namespace

std::optional<std::string_view> url_scheme(std::string_view url) {
  if (url.empty() || !is_alpha(url.front())) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  const auto scheme = url_scheme(url);
  if (!scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme->size() + 1);
  // The query and the fragment are not part of the path.
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));

  std::string_view path = rest;
  // With an authority, any user info up to the last "@" and any port are dropped, and only an
  // empty host or localhost in any case is accepted; a bracketed IPv6 host keeps its brackets and
  // so is refused.
  if (rest.substr(0, 2) == "//") {
    const auto end = rest.find('/', 2);
    std::string_view host = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    if (!host.empty() && !ascii_iequals(host, "localhost")) return std::nullopt;
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string decoded = percent_decode(remove_dot_segments(path));
  // A path that decodes to contain a NUL byte, from %00, is refused.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

std::string serialize_deep_link(std::string_view url) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && blank(url.back())) url.remove_suffix(1);
  const std::size_t scheme_size = url_scheme(url).value_or(std::string_view()).size();
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (i < scheme_size) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void handle_open_request(std::span<const std::string> urls, PendingDeepLink& pending, ApprovedTavroPaths& approved,
                         OpenRequestWindow& window) {
  for (const std::string& url : urls) {
    const auto scheme = url_scheme(url);
    if (scheme && ascii_iequals(*scheme, "tavro")) {
      const std::string link = serialize_deep_link(url);
      // A broken lock keeps nothing; the link is still announced.
      (void)pending.url.with([&](std::optional<std::string>& held) {
        held = link;
        return true;
      });
      window.unminimize();
      window.focus();
      window.emit(kDeepLinkEvent, Json(link));
      continue;
    }
    const auto path = file_url_to_path(url);
    if (!path || !is_document_path(*path)) continue;
    const auto canonical = approved.approve(*path);
    window.focus();
    // If approve gives no canonical path, the decoded path is sent instead; either way, invalid
    // UTF-8 is replaced so that the event carries valid text.
    window.emit(kOpenFileEvent, Json(make_valid_utf8(canonical.value_or(*path))));
  }
}

}  // namespace tavro::host
