// Requests from outside the application to open URLs: `tavro:` deep links,
// and documents (a `.tavro` path given on the command line, handed over by a
// second launch, or opened from the file manager). GtkApplication's `open`
// signal delivers them; `handle_open_request` turns them into approvals and
// events for the UI.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavro/host/commands.h"
#include "tavro/host/document_files.h"
#include "tavro/host/startup.h"

namespace tavro::host {

inline constexpr std::string_view kDeepLinkEvent = "tavro://deep-link";
inline constexpr std::string_view kOpenFileEvent = "tavro://open-file";

// What handling a request asks of the window "main". Each call is a request
// whose failure is ignored; without a window they do nothing.
class OpenRequestWindow {
 public:
  virtual ~OpenRequestWindow() = default;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  // Sends the event to every web view. A UI that does not listen misses it,
  // except an opened document, which the host holds for the UI's first
  // subscription to `tavro://open-file` (EventSubscriptions).
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// The scheme of a URL (the text before the first ":", when that text is a
// valid scheme), as written.
std::optional<std::string_view> url_scheme(std::string_view url);

// The file path a URL names: the URL needs a hierarchical path and a host
// that is empty or "localhost"; its path, with "." and ".." segments resolved
// as URL syntax does, is percent-decoded. The scheme is not examined. Nothing
// when the URL cannot be read so (or the path would hold a NUL byte).
// Written here rather than taken from GLib: g_filename_from_uri accepts only
// the "file" scheme and keeps dot segments, while any scheme's path is read
// here as URL syntax resolves it.
std::optional<std::string> file_url_to_path(std::string_view url);

// A deep link's text as URL syntax writes it: the scheme in lower case,
// surrounding blanks and control characters dropped, and characters that a
// URL never holds literally percent-encoded.
std::string serialize_deep_link(std::string_view url);

// Handles one request, URL by URL in the order given:
// - a URL whose scheme is "tavro" (any letter case) is a deep link: it
//   replaces the pending deep link, the window is un-minimised and focused,
//   and `tavro://deep-link` is emitted with the link;
// - otherwise a URL that names a file whose extension is "tavro" (any letter
//   case) is a document: it is approved for the file commands, the window is
//   focused (not un-minimised), and `tavro://open-file` is emitted with the
//   canonical path, or with the path as read from the URL when it could not
//   be approved;
// - anything else is dropped without a word.
// Besides the pending deep link, what a UI that listens later receives is the
// window's business (see `OpenRequestWindow::emit`).
void handle_open_request(std::span<const std::string> urls, PendingDeepLink& pending, ApprovedTavroPaths& approved,
                         OpenRequestWindow& window);

}  // namespace tavro::host
