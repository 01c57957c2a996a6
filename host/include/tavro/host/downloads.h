// Downloads that the page starts itself (a link with a download attribute
// and an object URL): each one asks where to save it with a save dialog over
// the main window, and is written where the user chose. Dismissing the
// dialog cancels the download, so nothing is written.
#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavro::host {

// The folder a save dialog opens in: the one the user last saved a download
// into while it still exists, otherwise the user's Downloads folder when it
// exists, otherwise the home folder.
class DownloadFolder {
 public:
  // `downloads` may be empty (the user has no Downloads folder configured).
  DownloadFolder(std::string downloads, std::string home);
  // From the user's folders as GLib knows them.
  static DownloadFolder for_user();

  std::string current() const;
  // Remembers the folder of `file`, where a download was just saved.
  void saved_to(const std::string& file);

 private:
  std::string downloads_;
  std::string home_;
  std::string last_;
};

// The name a save dialog proposes for a download whose suggested name is
// `suggested`: its last path component, or "download" when that names no
// file.
std::string download_file_name(std::string_view suggested);

// Every download started in `context` from now on asks where to go with a
// save dialog whose transient parent is `window`. The handler lives as long
// as the context.
void handle_downloads(WebKitWebContext* context, GtkWindow* window);

}  // namespace tavro::host
