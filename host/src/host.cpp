/*
 * Runs the desktop host: a GTK application with one window holding a WebKit web view, which is fed
 * from embedded assets over a private URI scheme and talks to the host through a script-message
 * bridge. The free run function registers the shared states, creates a random token and the bridge
 * script that embeds it, builds the configuration, initialises GTK and hands all of it to a Host
 * object. Host::run connects the application's startup, activate and open signals. Start-up builds
 * the window and then the menu, and a failure in either is kept in startup_error_ and becomes the
 * start-up failure status once the main loop returns. Each page message must carry the token
 * before the command dispatcher sees it, and events travel back by evaluating calls on the page's
 * bridge object.
 */
#include "tavro/host/host.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tavro/host/app_icon.h"
#include "tavro/host/dispatcher.h"
#include "tavro/host/downloads.h"
#include "tavro/host/menu.h"
#include "tavro/host/open_requests.h"

namespace tavro::host {
namespace {

// The same name registers the reply handler and forms the detail of the signal that handler
// listens on, so the two uses must stay in step.
constexpr const char* kMessageChannel = "tavro";

// 128 random bits as hex: ties bridge messages to the page that got the script.
std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps requesting the remainder. A
  // zero or negative return ends start-up with ConfigError rather than leaving part of the token
  // unfilled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) throw ConfigError("no random bytes for the bridge token");
    got += static_cast<std::size_t>(n);
  }
  std::string hex;
  // Each byte becomes two lowercase hex digits, high nibble first. For example 0xA7 gives 0xA7 >>
  // 4 = 10, which is 'a', and 0xA7 & 15 = 7, which is '7'. The token is therefore always 32
  // characters long.
  for (unsigned char b : bytes) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Different lengths return at once. Otherwise the loop ORs the XOR of every byte pair into diff
// without stopping at the first mismatch, so diff is zero only when all bytes are equal.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
Json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// A null monitor becomes JSON null, and a monitor without a model reports an empty name. Position
// and size are taken from the monitor's geometry rectangle.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? model : ""},
          {"position", point_json(area.x, area.y)},
          {"size", size_json(area.width, area.height)},
          {"scaleFactor", gdk_monitor_get_scale_factor(monitor)}};
}

// StandardEntry pairs the host with a plain function. A pointer to one entry is the user data of
// each standard menu action.
class Host;
using StandardEntry = std::pair<Host*, void (*)(Host*)>;

// Implements both ShellSurface and HostHandle. The dispatcher is built with a reference to this
// object, so dispatched commands reach the overrides below.
class Host final : public ShellSurface, public HostHandle {
 public:
  // The initialiser order follows the declaration order. dirs_ is built from config_, and
  // dispatcher_ from config_ and dirs_, so config_ must be declared before both.
  Host(HostConfig config, StateRegistry& states, std::string token, std::string bridge, const RunHooks& hooks)
      : config_(std::move(config)),
        states_(states),
        token_(std::move(token)),
        bridge_(std::move(bridge)),
        hooks_(hooks),
        dirs_(AppDirs::for_user(config_.identity.identifier)),
        dispatcher_(config_, dirs_, states.get<ApprovedTavroPaths>(), *this) {}

  // Only the application reference is released here; the window and the web view are not
  // unreferenced by the host.
  ~Host() override {
    if (app_) g_object_unref(app_);
  }

  // G_APPLICATION_HANDLES_OPEN makes files and URIs given at launch arrive through the open signal
  // instead of activate. All three handlers are connected before g_application_run starts the
  // loop.
  int run(int argc, char** argv) {
    app_ = gtk_application_new(config_.identity.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_, "startup",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Host*>(self)->start_up(); }), this);
    g_signal_connect(app_, "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Host*>(self)->present(); }), this);
    // Each GFile is turned into a URI string, which is copied into the vector before the GLib
    // string is freed.
    g_signal_connect(app_, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                       std::vector<std::string> uris;
                       for (gint i = 0; i < count; ++i) {
                         gchar* uri = g_file_get_uri(files[i]);
                         uris.emplace_back(uri);
                         g_free(uri);
                       }
                       static_cast<Host*>(self)->open_urls(uris);
                     }),
                     this);
    // This call blocks until the application quits. Afterwards a recorded start-up error wins,
    // then a status passed to quit(), and only then GLib's own exit status.
    const int status = g_application_run(G_APPLICATION(app_), argc, argv);
    if (!startup_error_.empty()) {
      std::fprintf(stderr, "%s\n", build_failure_message(startup_error_).c_str());
      return kStartupFailureStatus;
    }
    return exit_status_ ? *exit_status_ : status;
  }

  // HostHandle
  GtkApplication* application() override { return app_; }
  GtkWindow* window() override { return window_; }
  WebKitWebView* web_view() override { return view_; }
  StateRegistry& states() override { return states_; }
  const HostConfig& config() override { return config_; }
  // What the host itself announces; an opened document that no subscription
  // hears is held for the first one.
  void emit(std::string_view event, const Json& payload) override {
    // The subscriptions see every announcement first, so an open-file payload with no subscriber
    // is held. The delivery to the page then goes to all listeners, and its status is discarded.
    dispatcher_.subscriptions().announced(event, payload);
    (void)emit_event("", event, payload);
  }
  void quit(int status) override {
    // The status is recorded before quitting so that run() returns it in place of the status from
    // g_application_run.
    exit_status_ = status;
    g_application_quit(G_APPLICATION(app_));
  }

  // ShellSurface
  Status emit_event(std::string_view target, std::string_view event, const Json& payload) override {
    // An empty target means every listener. Any label other than the single configured window
    // label fails.
    if (!target.empty() && target != config_.window.label) return fail("No web view named " + std::string(target));
    // The event reaches the page as a call to the bridge's __deliver with the event name and the
    // payload as JSON arguments.
    return call_bridge("__deliver", {Json(std::string(event)), payload});
  }

  Status deliver_to(std::int64_t subscription, std::string_view event, const Json& payload) override {
    // Unlike emit_event, this call addresses one subscription by its id through the bridge's
    // __deliverTo.
    return call_bridge("__deliverTo", {Json(subscription), Json(std::string(event)), payload});
  }

  Outcome<Json> window_command(std::string_view command) override {
    if (window_ == nullptr) return fail("The window is not open");
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // Before the window is realised there is no GdkWindow, so the state is zero and the minimised
    // and fullscreen queries report false.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    GdkDisplay* display = gtk_widget_get_display(widget);
    int x = 0, y = 0, w = 0, h = 0;
    if (command == "window.title") return Json(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
    if (command == "window.inner_size") {
      gtk_window_get_size(window_, &w, &h);
      return size_json(w, h);
    }
    if (command == "window.inner_position") {
      gtk_window_get_position(window_, &x, &y);
      return point_json(x, y);
    }
    if (command == "window.outer_size" || command == "window.outer_position") {
      GdkRectangle frame{};
      // Frame extents include the decorations. Without a GdkWindow the rectangle stays zeroed, and
      // zeros are reported.
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return command == "window.outer_size" ? size_json(frame.width, frame.height) : point_json(frame.x, frame.y);
    }
    if (command == "window.is_maximized") return Json(gtk_window_is_maximized(window_) != 0);
    if (command == "window.is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "window.is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "window.is_focused") return Json(gtk_window_is_active(window_) != 0);
    if (command == "window.is_visible") return Json(gtk_widget_get_visible(widget) != 0);
    if (command == "window.is_decorated") return Json(gtk_window_get_decorated(window_) != 0);
    if (command == "window.is_resizable") return Json(gtk_window_get_resizable(window_) != 0);
    if (command == "window.scale_factor") return Json(gtk_widget_get_scale_factor(widget));
    if (command == "window.theme") {
      gboolean dark = FALSE;
      gchar* theme = nullptr;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
                   nullptr);
      // The theme counts as dark when the prefer-dark setting is on, or when the theme name ends
      // in "-dark" even though that setting is off.
      if (theme && g_str_has_suffix(theme, "-dark")) dark = TRUE;
      g_free(theme);
      return Json(dark ? "dark" : "light");
    }
    if (command == "window.monitors") {
      Json list = Json::array();
      // Monitors are listed by index; any index for which GDK gives no monitor adds a null entry.
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    }
    if (command == "window.current_monitor")
      return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    if (command == "window.primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (command == "window.cursor_position") {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      // Without a pointer device, x and y keep their initial zeros.
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      return point_json(x, y);
    }
    if (command == "window.toggle_maximize") {
      toggle_maximize();
      return Json(nullptr);
    }
    // Any command not matched above fails with its name in the message.
    return fail("Command " + std::string(command) + " is not available in this host");
  }

  Outcome<Json> webview_command(std::string_view command) override {
    if (view_ == nullptr) return fail("The window is not open");
    GtkAllocation area;
    // The allocation is the view's area inside the window, so position and size are relative to
    // the window.
    gtk_widget_get_allocation(GTK_WIDGET(view_), &area);
    if (command == "webview.list")
      return Json::array({{{"label", config_.window.label}, {"windowLabel", config_.window.label}}});
    if (command == "webview.position") return point_json(area.x, area.y);
    if (command == "webview.size") return size_json(area.width, area.height);
    if (command == "webview.toggle_devtools") {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
      // A non-null inspector web view means the inspector is open, so the command closes it;
      // otherwise it shows it.
      if (webkit_web_inspector_get_web_view(inspector) != nullptr) webkit_web_inspector_close(inspector);
      else webkit_web_inspector_show(inspector);
      return Json(nullptr);
    }
    return fail("Command " + std::string(command) + " is not available in this host");
  }

  Status open_url(const std::string& url) override {
    GError* error = nullptr;
    // The system's default handler for the URI is launched, and on failure GLib's error message
    // becomes the failure text.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      return fail(std::move(message));
    }
    return Done{};
  }

  Status reveal(const std::string& path) override {
    // The URI and the parent are taken before the GFile is released; the parent stays referenced
    // until the fallback has run.
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    GFile* parent = g_file_get_parent(file);
    g_object_unref(file);
    // The freedesktop file-manager interface selects the file in its folder;
    // without one, the folder itself is opened.
    GError* error = nullptr;
    bool shown = false;
    // The ShowItems call waits at most 3000 ms. A non-null reply counts as shown, and call errors
    // are not collected, so error stays null on this path.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      const gchar* uris[] = {uri, nullptr};
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
      shown = reply != nullptr;
      if (reply) g_variant_unref(reply);
      g_object_unref(bus);
    }
    g_free(uri);
    // A path with no parent, such as the root, skips the fallback and so cannot be shown.
    if (!shown && parent != nullptr) {
      gchar* folder = g_file_get_uri(parent);
      shown = g_app_info_launch_default_for_uri(folder, nullptr, &error);
      g_free(folder);
    }
    if (parent) g_object_unref(parent);
    if (!shown) {
      // The fallback's launch error is preferred. Without one, for example when the path has no
      // parent, a generic message naming the path is used.
      std::string message = error ? error->message : "no file manager could show " + path;
      if (error) g_error_free(error);
      return fail(std::move(message));
    }
    return Done{};
  }

  // Dialogs run modally on the main thread: the call is answered once the
  // user has answered the dialog.
  Outcome<bool> message_dialog(const MessageDialog& dialog) override {
    // Any kind other than Warning or Error gives an information dialog. Any button set other than
    // YesNo or OkCancel gives a single OK button.
    const GtkMessageType type = dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING
                                : dialog.kind == MessageDialog::Kind::Error ? GTK_MESSAGE_ERROR
                                                                            : GTK_MESSAGE_INFO;
    const GtkButtonsType buttons = dialog.buttons == MessageDialog::Buttons::YesNo      ? GTK_BUTTONS_YES_NO
                                   : dialog.buttons == MessageDialog::Buttons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                                        : GTK_BUTTONS_OK;
    GtkWidget* box = gtk_message_dialog_new(window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type, buttons, "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    // gtk_dialog_run runs a nested main loop until the user answers, and the dialog is destroyed
    // before the result is returned.
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Only OK or Yes count as true. Cancel, No, or closing the dialog all give false, which is
    // still a successful outcome.
    return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  }

  Outcome<std::vector<std::string>> file_dialog(const FileDialog& dialog) override {
    const bool save = dialog.mode == FileDialog::Mode::Save;
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : dialog.mode == FileDialog::Mode::OpenDirectory
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(dialog.title.empty() ? nullptr : dialog.title.c_str(),
                                                               window_, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    // Multiple selection is never offered when saving, and overwrite confirmation is turned on
    // only when saving.
    gtk_file_chooser_set_select_multiple(chooser, dialog.multiple && !save);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    if (dialog.default_path) {
      // A folder opens the chooser there; a file is proposed by name, in its
      // folder.
      const std::string& path = *dialog.default_path;
      // A directory always opens the chooser there. Otherwise a save splits the path into folder
      // and name, and an open preselects the file.
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
      } else if (save) {
        gchar* folder = g_path_get_dirname(path.c_str());
        gchar* name = g_path_get_basename(path.c_str());
        // A relative path's folder is not applied. For example "report.svg" has dirname ".", which
        // is not absolute, so only the name is proposed.
        if (g_path_is_absolute(folder)) gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
      } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    std::vector<std::string> chosen;
    // Cancel or closing the chooser returns an empty vector, not a failure.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      // Each filename is copied into the vector before the list and its strings are freed with
      // g_free.
      for (GSList* f = files; f != nullptr; f = f->next) chosen.emplace_back(static_cast<const char*>(f->data));
      g_slist_free_full(files, g_free);
    }
    g_object_unref(native);
    return chosen;
  }

 private:
  // Start-up steps 6 and 7: the window with its web view, then the menu bar
  // and its handler. A failure ends start-up with no window left.
  void start_up() {
    std::string error;
    if (!build_window(error) || !install_menu(error)) {
      // A failure with no message still leaves startup_error_ non-empty, which run() relies on to
      // report failure.
      startup_error_ = error.empty() ? "start-up failed" : error;
      // The window is destroyed and both pointers are cleared, so later commands answer "The
      // window is not open" instead of touching freed widgets.
      if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
      window_ = nullptr;
      view_ = nullptr;
      // Quitting here makes g_application_run return, and run() then prints the error and returns
      // the failure status.
      g_application_quit(G_APPLICATION(app_));
      return;
    }
    // Shown once the menu bar is in place: a realised window does not pick
    // up a menu bar installed after it.
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    // Focus goes to the web view so that keys reach the page, which the key-press handler sends
    // them to first.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // The update check arrives with the updater; nothing else starts here.
  }

  void present() {
    // Activation, such as a second launch, only raises the existing window and never builds
    // another one.
    if (window_) gtk_window_present(window_);
  }

  // The run-event handler: documents and links opened from outside (the
  // command line, a second launch, the file manager).
  void open_urls(const std::vector<std::string>& urls) {
    // Adapts the host to OpenRequestWindow for the length of this call; the adapter only reaches
    // the host through the reference it holds.
    struct MainWindow final : OpenRequestWindow {
      Host& host;
      explicit MainWindow(Host& h) : host(h) {}
      void unminimize() override {
        if (host.window_) gtk_window_deiconify(host.window_);
      }
      // Asks the window manager for focus without un-minimising the window.
      void focus() override {
        GdkWindow* gdk = host.window_ ? gtk_widget_get_window(GTK_WIDGET(host.window_)) : nullptr;
        // The current event's time is passed so the window manager can order this focus request
        // against other user actions.
        if (gdk) gdk_window_focus(gdk, gtk_get_current_event_time());
      }
      // Routing through Host::emit keeps an opened document that has no subscriber yet, so the
      // first subscription still receives it.
      void emit(std::string_view event, const Json& payload) override { host.emit(event, payload); }
    } window(*this);
    handle_open_request(urls, states_.get<PendingDeepLink>(), states_.get<ApprovedTavroPaths>(), window);
  }

  // The icon, at the sizes window managers and docks ask for, becomes every
  // window's icon (the About dialog's and the file choosers' too).
  void install_icons() {
    GList* icons = nullptr;
    // Sizes whose pixbuf cannot be made are skipped, so the list may be shorter than seven entries
    // or empty.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
      if (GdkPixbuf* icon = app_icon_pixbuf(size)) icons = g_list_append(icons, icon);
    if (icons == nullptr) {
      // No SVG loader: the icon theme may still know the installed icon.
      gtk_window_set_default_icon_name(config_.identity.identifier.c_str());
      return;
    }
    // The default list reaches windows created later. The main window already exists at this
    // point, so it is given the list directly as well.
    gtk_window_set_default_icon_list(icons);
    gtk_window_set_icon_list(window_, icons);
    // The list and its references are released once both calls have been made.
    g_list_free_full(icons, g_object_unref);
  }

  bool build_window(std::string& error) {
    const WindowConfig& wc = config_.window;
    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_window_set_title(window_, wc.title.c_str());
    install_icons();
    gtk_window_set_default_size(window_, wc.width, wc.height);
    GdkGeometry geometry{};
    geometry.min_width = wc.min_width;
    geometry.min_height = wc.min_height;
    // Only the minimum size is hinted. The default size can still be smaller than the configured
    // minimum, and GTK enforces the hint.
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window_, wc.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_decorated(window_, wc.decorations);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
    // The page sees every key first; the menu's accelerators get only what
    // the page leaves.
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventKey* event, gpointer) -> gboolean {
                       // The key goes to the focused widget, the page, first. Only when it is not
                       // handled do mnemonics and accelerators run, and TRUE stops the default
                       // handler from processing the key a second time.
                       if (gtk_window_propagate_key_event(GTK_WINDOW(w), event)) return TRUE;
                       gtk_window_activate_key(GTK_WINDOW(w), event);
                       return TRUE;
                     }),
                     nullptr);

    // The web view keeps its storage in the application's own directories.
    const std::string data_dir = dirs_.data + "/webview";
    const std::string cache_dir = dirs_.cache + "/webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context is given the manager, so the local reference is released.
    g_object_unref(data);
    // Every request on the configured scheme is answered by serve(); no destroy notify is given,
    // so the host must outlive the context.
    webkit_web_context_register_uri_scheme(
        context, config_.scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<Host*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Registering the scheme as secure lets its pages count as secure contexts, and CORS-enabled
    // lets requests to it be made across origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());
    // Saves and exports end in a download that the page starts: the user
    // picks where it goes.
    handle_downloads(context, window_);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A failed registration releases the content manager and the context and reports an error.
    // start_up then destroys the half-built window.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel, nullptr)) {
      error = "the bridge's message channel could not be registered";
      g_object_unref(content);
      g_object_unref(context);
      return false;
    }
    // The detail limits the handler to messages posted on this channel.
    const std::string signal = std::string("script-message-with-reply-received::") + kMessageChannel;
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                       static_cast<Host*>(self)->answer(message, reply);
                       // Returning TRUE tells WebKit the reply is taken care of; answer() replies
                       // on every path.
                       return TRUE;
                     }),
                     this);
    // The bridge goes into the application's own pages only; a remote page
    // that the view might show never sees it.
    std::vector<std::string> own = {config_.app_origin() + "/*"};
    if (config_.dev_url) own.push_back(*config_.dev_url + "*");
    // The array holds pointers into the strings in own and ends with the null that
    // webkit_user_script_new expects. own must outlive this call.
    std::vector<const gchar*> allow;
    for (const std::string& pattern : own) allow.push_back(pattern.c_str());
    allow.push_back(nullptr);
    // The script is injected at document start in the top frame only, so the bridge exists before
    // the page's own scripts run.
    WebKitUserScript* script = webkit_user_script_new(bridge_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                                      nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The view keeps the context and the content manager it was created with, so the local
    // references are dropped.
    g_object_unref(content);
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, config_.developer_tools);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* host = static_cast<Host*>(self);
                       // A new document starts with a bridge of its own, which
                       // holds no subscriptions.
                       if (event == WEBKIT_LOAD_COMMITTED) host->dispatcher_.subscriptions().page_replaced();
                       // Every finished load arrives here, and first_load ignores all but the
                       // first.
                       if (event == WEBKIT_LOAD_FINISHED) host->first_load();
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Loading is asynchronous; build_window reports success before the page has arrived.
    webkit_web_view_load_uri(view_, config_.start_url().c_str());
    return true;
  }

  bool install_menu(std::string& error) {
    BuiltMenu built = build_menu_model(app_menu_model());
    // A null menubar signals failure, and built.error carries the reason on to start-up.
    if (built.menubar == nullptr) {
      error = built.error;
      return false;
    }
    gtk_application_set_menubar(app_, G_MENU_MODEL(built.menubar));
    g_object_unref(built.menubar);
    // Each action gets exactly one accelerator, passed as a null-terminated array of one.
    for (const auto& [action, accel] : built.accelerators) {
      const gchar* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(app_, action.c_str(), accels);
    }

    // The menu-event handler: forwarded items become `tavro://menu-action`.
    GSimpleAction* forward = g_simple_action_new(std::string(kForwardAction).c_str(), G_VARIANT_TYPE_STRING);
    g_signal_connect(forward, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer self) {
                       static_cast<Host*>(self)->emit(kMenuActionEvent, Json(g_variant_get_string(id, nullptr)));
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(forward));
    g_object_unref(forward);

    // Each entry is placed in standard_actions_ and its address becomes the signal's user data.
    const auto add = [&](const char* name, void (*run)(Host*)) {
      GSimpleAction* action = g_simple_action_new(name, nullptr);
      g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                         auto* entry = static_cast<StandardEntry*>(data);
                         entry->second(entry->first);
                       }),
                       &standard_actions_.emplace_back(this, run));
      g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
      g_object_unref(action);
    };
    // emplace_back must not reallocate, or earlier entries' addresses held by the signals would
    // dangle. The ten actions below fit within 16, so more than 16 needs a larger reserve.
    standard_actions_.reserve(16);
    add("about", [](Host* h) { h->show_about(); });
    // Hide and minimize both iconify the window; neither hides it.
    add("hide", [](Host* h) { h->iconify(); });
    add("minimize", [](Host* h) { h->iconify(); });
    add("maximize", [](Host* h) { h->toggle_maximize(); });
    add("quit", [](Host* h) { g_application_quit(G_APPLICATION(h->app_)); });
    add("close-window", [](Host* h) {
      if (h->window_) gtk_window_close(h->window_);
    });
    add("cut", [](Host* h) { h->edit(WEBKIT_EDITING_COMMAND_CUT); });
    add("copy", [](Host* h) { h->edit(WEBKIT_EDITING_COMMAND_COPY); });
    add("paste", [](Host* h) { h->edit(WEBKIT_EDITING_COMMAND_PASTE); });
    add("select-all", [](Host* h) { h->edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); });
    return true;
  }

  void show_about() {
    const Identity& id = config_.identity;
    // A pixbuf logo is preferred; without one the dialog asks the icon theme for the application's
    // id.
    if (GdkPixbuf* logo = app_icon_pixbuf(128)) {
      gtk_show_about_dialog(window_, "program-name", id.product_name.c_str(), "version", id.version.c_str(), "comments",
                            "Vector design editor", "logo", logo, nullptr);
      g_object_unref(logo);
    } else {
      gtk_show_about_dialog(window_, "program-name", id.product_name.c_str(), "version", id.version.c_str(), "comments",
                            "Vector design editor", "logo-icon-name", id.identifier.c_str(), nullptr);
    }
  }
  void iconify() {
    if (window_) gtk_window_iconify(window_);
  }
  void toggle_maximize() {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
  }
  void edit(const char* command) {
    // The editing command acts on whatever the page currently has focused or selected.
    if (view_) webkit_web_view_execute_editing_command(view_, command);
  }

  // Calls one of the bridge's functions in the page with JSON arguments.
  Status call_bridge(std::string_view function, std::initializer_list<Json> args) {
    if (view_ == nullptr) return fail("The window is not open");
    std::string list;
    // Each argument is dumped compactly with non-ASCII escaped and invalid UTF-8 replaced. For
    // example emit("x", {"a":1}) builds `(() => { const h = window.__TAVRO_HOST__; if (h)
    // h.__deliver("x", {"a":1}); })();`.
    for (const Json& arg : args)
      list += (list.empty() ? "" : ", ") + arg.dump(-1, ' ', true, Json::error_handler_t::replace);
    // If the page has no bridge object, for example a page outside the injection patterns, the
    // call does nothing.
    const std::string script = "(() => { const h = window.__TAVRO_HOST__; if (h) h." + std::string(function) + "(" +
                               list + "); })();";
    // The script's result is not awaited, so Done means only that evaluation was requested.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return Done{};
  }

  void first_load() {
    // loaded_ is never reset, so the hook runs once per Host even though later pages are loaded.
    if (loaded_) return;
    loaded_ = true;
    if (hooks_.on_first_load) hooks_.on_first_load(*this);
  }

  // The private scheme: assets from the embedded table, on host "localhost".
  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    // The host name must be "localhost", compared ignoring case. A missing host or any other host
    // falls through to "asset not found".
    const bool local = parsed && g_uri_get_host(parsed) && g_ascii_strcasecmp(g_uri_get_host(parsed), "localhost") == 0;
    const std::string path = parsed ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    Outcome<ServedAsset> answer = local ? serve_asset(config_, path) : Outcome<ServedAsset>(fail("asset not found"));
    // The hook sees every request's outcome, failures included, before the response is sent.
    if (hooks_.on_request) hooks_.on_request(path, answer);
    if (!answer) {
      // Every failure, whatever its cause, is reported to WebKit as a not-found error carrying the
      // outcome's message.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    ServedAsset& asset = answer.value();
    const gsize size = asset.bytes.size();
    // The bytes move onto the heap and are owned by the GBytes. Its free function deletes the
    // vector once the stream no longer needs the data.
    auto* owned = new std::vector<std::uint8_t>(std::move(asset.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), size, +[](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.mime_type.c_str());
    // Content-Type is set both on the response and in its headers. The Content-Security-Policy
    // header is added only when the asset carries one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.mime_type.c_str());
    if (asset.content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // One bridge message: {token, command, args}. Answers exactly once.
  void answer(JSCValue* message, WebKitScriptMessageReply* reply) {
    gchar* text = jsc_value_to_json(message, 0);
    // Parsing never throws. Malformed JSON yields a discarded value that is not an object, so the
    // command stays empty and the token check fails.
    const Json parsed = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    std::string command;
    if (parsed.is_object() && parsed.contains("command") && parsed["command"].is_string())
      command = parsed["command"].get<std::string>();
    // Only a string token equal to the one in the injected bridge lets the command through to the
    // dispatcher.
    const bool trusted = parsed.is_object() && parsed.contains("token") && parsed["token"].is_string() &&
                         same_token(parsed["token"].get_ref<const std::string&>(), token_);
    // Without a matching token the message is answered with the not-allowed error for its command.
    Outcome<Json> result = fail(not_allowed_error(command));
    if (trusted) {
      CallContext call;
      call.window_label = config_.window.label;
      const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
      // The origin comes from the URI the view currently shows, or an empty string when it has
      // none.
      call.origin = classify_origin(config_, page ? page : "");
      // A message with no args passes an empty object to the dispatcher.
      const Json args = parsed.contains("args") ? parsed["args"] : Json::object();
      result = dispatcher_.dispatch(call, command, args);
    }
    if (!result) {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      return;
    }
    // Unlike the bridge calls, non-ASCII text is kept as is. The JSON is rebuilt as a value in the
    // message's own JavaScript context.
    const std::string json = result.value().dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  HostConfig config_;
  StateRegistry& states_;
  std::string token_;
  std::string bridge_;
  // A reference: the RunHooks must outlive the Host, which holds for both run overloads because
  // the host ends inside the call.
  const RunHooks& hooks_;
  AppDirs dirs_;
  CommandDispatcher dispatcher_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Entries whose addresses the standard menu actions hold as user data; see the reserve in
  // install_menu.
  std::vector<StandardEntry> standard_actions_;
  // Non-empty only after a failed start-up; run() checks it once the loop ends.
  std::string startup_error_;
  // Set only by quit(), and it takes precedence over GLib's exit status.
  std::optional<int> exit_status_;
  bool loaded_ = false;
};

}  // namespace

// The temporary RunHooks lives until this call returns, which covers the whole run.
int run(int argc, char** argv) { return run(argc, argv, RunHooks{}); }

int run(int argc, char** argv, const RunHooks& hooks) {
  // Steps 1 to 4: the shared states, the platform components (their
  // commands are entries of the command table) and the dispatcher, which the
  // host object below wires in.
  StateRegistry states;
  register_host_states(states);

  // Step 5: the configuration, constructed on a thread with a large stack.
  std::string token, bridge;
  // The token and the bridge are filled inside the lambda, so the bridge script embeds the token
  // and the configuration is built with that script.
  auto config = construct_on_large_stack([&] {
    token = random_token();
    bridge = bridge_script(token);
    return build_host_config(embedded_assets(), std::vector<std::string>{bridge}, compiled_build_settings());
  });
  // Configuration errors are printed and end the program before GTK is touched.
  if (!config) {
    std::fprintf(stderr, "Tavro could not construct its configuration: %s\n", config.error().c_str());
    return kStartupFailureStatus;
  }

  // Step 6: the application, its window and web view. The program name is
  // the application's id, so that the window's class matches the desktop
  // entry's StartupWMClass.
  g_set_prgname(config.value().identity.identifier.c_str());
  // GTK is initialised before the Host exists; without a display the program ends with the
  // start-up failure status.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s\n", build_failure_message("cannot open the display").c_str());
    return kStartupFailureStatus;
  }
  // The configuration, token and bridge are moved into the host, which keeps them for the whole
  // run.
  Host host(std::move(config.value()), states, std::move(token), std::move(bridge), hooks);
  return host.run(argc, argv);
}

}  // namespace tavro::host
