/*
 * Routes every download of a web context through a native save dialog. handle_downloads stores
 * shared state on the context and listens for new downloads. When WebKit asks a download for a
 * destination, a PendingSave opens the dialog and either sets the chosen file and remembers its
 * folder, or cancels. The PendingSave is deleted when answered or when the download fails first,
 * and the dialog opens in the last folder saved to, else the user's download folder, else home.
 */
#include "tavro/host/downloads.h"

#include <utility>

namespace tavro::host {
namespace {

constexpr const char* kDownloadsKey = "tavro-downloads";
constexpr const char* kDialogTitle = "Save As";

bool is_folder(const std::string& path) { return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// What one web context's downloads share: the dialogs' parent (cleared when
// the window goes) and the folder the next dialog opens in.
struct Downloads {
  // Registered as a weak pointer, so GObject sets it to null when the window is destroyed and
  // later dialogs open without a parent.
  GtkWindow* window = nullptr;
  DownloadFolder folder = DownloadFolder::for_user();

  explicit Downloads(GtkWindow* parent) : window(parent) {
    if (window) g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  }
  ~Downloads() {
    if (window) g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  }
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
};

// A download waiting for the user's answer. It holds the context (and so the
// shared state), the download and the dialog until the dialog is answered or
// the download ends first.
struct PendingSave {
  WebKitWebContext* context;
  WebKitDownload* download;
  GtkFileChooserNative* dialog = nullptr;
  // Id of this object's "failed" handler, set to 0 once disconnected so the destructor disconnects
  // only a live handler.
  gulong ended_handler = 0;

  PendingSave(WebKitWebContext* c, WebKitDownload* d)
      : context(WEBKIT_WEB_CONTEXT(g_object_ref(c))), download(WEBKIT_DOWNLOAD(g_object_ref(d))) {}
  ~PendingSave() {
    // Handlers are removed before references are dropped, so neither the download's "failed" nor
    // the dialog's "response" can reach this object after deletion.
    if (ended_handler) g_signal_handler_disconnect(download, ended_handler);
    if (dialog) {
      g_signal_handlers_disconnect_by_data(dialog, this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    g_object_unref(download);
    g_object_unref(context);
  }
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;

  // Valid only for contexts set up by handle_downloads; the held context reference keeps that
  // state alive.
  Downloads& shared() const { return *static_cast<Downloads*>(g_object_get_data(G_OBJECT(context), kDownloadsKey)); }
};

void answered(PendingSave* pending, gint response) {
  // Cancelling reports a failure at once: the pending save stops listening
  // for one first.
  g_signal_handler_disconnect(pending->download, pending->ended_handler);
  pending->ended_handler = 0;
  // Only an accepted response yields a file; cancelling, closing the dialog, or a name with no URI
  // form all cancel the download.
  gchar* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->dialog))
                                                : nullptr;
  gchar* uri = file ? g_filename_to_uri(file, nullptr, nullptr) : nullptr;
  if (uri != nullptr) {
    // The dialog has already asked whether to replace an existing file.
    webkit_download_set_allow_overwrite(pending->download, TRUE);
    webkit_download_set_destination(pending->download, uri);
    pending->shared().folder.saved_to(file);
  } else {
    webkit_download_cancel(pending->download);
  }
  g_free(uri);
  g_free(file);
  // Deleting ends the pending save: its destructor destroys the dialog and releases the download
  // and the context.
  delete pending;
}

// context arrives as the user data that download_started passed.
gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer context) {
  auto* pending = new PendingSave(WEBKIT_WEB_CONTEXT(context), download);
  Downloads& shared = pending->shared();
  pending->dialog = gtk_file_chooser_native_new(kDialogTitle, shared.window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
                                                "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string folder = shared.folder.current();
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // A null suggestion becomes "", which download_file_name turns into "download".
  gtk_file_chooser_set_current_name(chooser, download_file_name(suggested ? suggested : "").c_str());
  g_signal_connect(pending->dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer data) {
                     answered(static_cast<PendingSave*>(data), response);
                   }),
                   pending);
  // A download that ends while its dialog is open (the page went away) takes
  // the dialog with it.
  pending->ended_handler = g_signal_connect(
      download, "failed",
      G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) { delete static_cast<PendingSave*>(data); }), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
  // Handled: the download waits for a destination or a cancel.
  return TRUE;
}

// A cancel by the user, including the dialog's Cancel, is only a debug message; any other failure
// is a warning.
void download_failed(WebKitDownload*, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    g_debug("a download was cancelled");
    return;
  }
  g_warning("a download could not be saved: %s", error->message);
}

void download_started(WebKitWebContext* context, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), context);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), nullptr);
}

}  // namespace

DownloadFolder::DownloadFolder(std::string downloads, std::string home)
    : downloads_(std::move(downloads)), home_(std::move(home)) {}

DownloadFolder DownloadFolder::for_user() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return DownloadFolder(downloads ? downloads : "", g_get_home_dir());
}

// Falls back in order from the last folder saved to, to the user's download folder, to home; the
// first two are used only if they are existing folders.
std::string DownloadFolder::current() const {
  if (is_folder(last_)) return last_;
  if (is_folder(downloads_)) return downloads_;
  return home_;
}

void DownloadFolder::saved_to(const std::string& file) {
  gchar* folder = g_path_get_dirname(file.c_str());
  // Only an absolute folder is kept, so a bare file name, whose dirname is ".", changes nothing.
  if (g_path_is_absolute(folder)) last_ = folder;
  g_free(folder);
}

// "a/b/report.pdf" gives "report.pdf", while "dir/", "." and ".." give "download".
std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "download";
  return std::string(name);
}

void handle_downloads(WebKitWebContext* context, GtkWindow* window) {
  // The destroy notify deletes the Downloads when the context is finalized or the key is set
  // again.
  g_object_set_data_full(
      G_OBJECT(context), kDownloadsKey, new Downloads(window),
      +[](gpointer shared) { delete static_cast<Downloads*>(shared); });
  g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);
}

}  // namespace tavro::host
