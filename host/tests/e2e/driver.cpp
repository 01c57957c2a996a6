// Drives the real host for its end-to-end tests: runs the host with hooks,
// and once the UI has loaded plays one scenario in the page (through the
// page's own bridge), then prints "E2E-RESULT " and a JSON record and quits.
//
//   tavro_desktop_e2e_driver SCENARIO WORKDIR [HOST-ARGUMENT...]
//
// with SCENARIO one of page, commands, menu, opened, document, launched,
// about, autosave, recovery, draw, restore, discard, download, paths.
//
// The host arguments reach the host's command line as they would reach the
// application's (documents and links to open); in the scenario "document"
// the host starts with none, and later launches of the application hand
// them over one at a time once the editor takes opened files. The scenarios
// "autosave" and "recovery" leave the UI for the page at TAVRO_E2E_PAGE (the
// persistence test page); "autosave" prints its record and then waits to be
// killed. The scenarios "draw", "restore" and "discard" print their record
// and then end the application as its user would.
//
// This program is built only with the tests; the application itself
// (tavro_desktop) has no such mode.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavro/host/commands.h"
#include "tavro/host/document_files.h"
#include "tavro/host/host.h"

using tavro::host::Json;

namespace {

struct Driver {
  std::string scenario;
  std::string workdir;
  Json record = Json::object();
  Json requests = Json::array();
  tavro::host::HostHandle* host = nullptr;
};

Driver driver;

void report() {
  driver.record["requests"] = driver.requests;
  std::printf("E2E-RESULT %s\n", driver.record.dump().c_str());
  std::fflush(stdout);
}

void finish(int status) {
  report();
  driver.host->quit(status);
}

// Runs an async function body in the page; `then` receives its result, which
// the body hands back as a JSON text.
void run_in_page(const std::string& body, std::function<void(Json)> then) {
  auto* next = new std::function<void(Json)>(std::move(then));
  webkit_web_view_call_async_javascript_function(
      driver.host->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Json)>> next(static_cast<std::function<void(Json)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
          driver.record["script_error"] = error->message;
          g_error_free(error);
          finish(2);
          return;
        }
        gchar* text = jsc_value_to_string(value);
        Json parsed = Json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        (*next)(parsed);
      },
      next);
}

void send_key(guint keyval, GdkModifierType modifiers) {
  GtkWidget* window = GTK_WIDGET(driver.host->window());
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    if (count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// One pointer event over the web view at (x, y), in the view's coordinates:
// a move, or a press or release of the left button.
void send_pointer(GdkEventType type, double x, double y, guint state) {
  GtkWidget* view = GTK_WIDGET(driver.host->web_view());
  GdkWindow* window = gtk_widget_get_window(view);
  GdkDisplay* display = gtk_widget_get_display(view);
  // A view without a window of its own gets its parent's: offset by its place there.
  GtkAllocation at{};
  if (!gtk_widget_get_has_window(view)) gtk_widget_get_allocation(view, &at);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  // Motion and button events carry the place, the time and the state in
  // fields of the same names.
  const auto place = [&](auto& fields) {
    fields.window = GDK_WINDOW(g_object_ref(window));
    fields.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    fields.x = x + at.x;
    fields.y = y + at.y;
    fields.x_root = origin_x + fields.x;
    fields.y_root = origin_y + fields.y;
    fields.state = state;
  };
  GdkEvent* event = gdk_event_new(type);
  if (type == GDK_MOTION_NOTIFY) {
    place(event->motion);
  } else {
    place(event->button);
    event->button.button = 1;
  }
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// A left-button drag from (x0, y0) to (x1, y1): a press, moves in steps with
// the button held, a release.
void send_drag(double x0, double y0, double x1, double y1) {
  send_pointer(GDK_MOTION_NOTIFY, x0, y0, 0);
  send_pointer(GDK_BUTTON_PRESS, x0, y0, 0);
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i)
    send_pointer(GDK_MOTION_NOTIFY, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, GDK_BUTTON1_MASK);
  send_pointer(GDK_BUTTON_RELEASE, x1, y1, GDK_BUTTON1_MASK);
}

// A left-button click at (x, y).
void send_click(double x, double y) {
  send_pointer(GDK_MOTION_NOTIFY, x, y, 0);
  send_pointer(GDK_BUTTON_PRESS, x, y, 0);
  send_pointer(GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK);
}

// A rectangle left of the canvas's centre and an ellipse right of it (the
// canvas's box as `canvasBox` gives it), each drawn with its tool's key and a
// drag.
void draw_shapes(const Json& canvas) {
  const double cx = canvas["x"].get<double>() + canvas["width"].get<double>() / 2;
  const double cy = canvas["y"].get<double>() + canvas["height"].get<double>() / 2;
  gtk_widget_grab_focus(GTK_WIDGET(driver.host->web_view()));
  send_key(GDK_KEY_r, GdkModifierType(0));
  send_drag(cx - 300, cy - 90, cx - 60, cy + 170);
  send_key(GDK_KEY_o, GdkModifierType(0));
  send_drag(cx + 60, cy - 70, cx + 300, cy + 190);
}

// Input events played one every 30 ms, as a hand makes them (sent all at
// once, WebKit merges the pointer moves into one), then `done`.
void play_input(std::vector<std::function<void()>> steps, std::function<void()> done) {
  struct Play {
    std::vector<std::function<void()>> steps;
    std::function<void()> done;
    std::size_t next = 0;
  };
  auto* play = new Play{std::move(steps), std::move(done)};
  g_timeout_add(
      30,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Play*>(data);
        if (p->next < p->steps.size()) {
          p->steps[p->next++]();
          return G_SOURCE_CONTINUE;
        }
        const std::function<void()> done = std::move(p->done);
        delete p;
        done();
        return G_SOURCE_REMOVE;
      },
      play);
}

// Paths drawn as a user draws them, around the canvas's centre: with the
// Pen, two clicks, a drag that pulls a curve out of the third point and a
// click back on the first point to close the path; with the Pencil, a wavy
// stroke below it.
void draw_paths(const Json& canvas, std::function<void()> done) {
  const double cx = canvas["x"].get<double>() + canvas["width"].get<double>() / 2;
  const double cy = canvas["y"].get<double>() + canvas["height"].get<double>() / 2;
  gtk_widget_grab_focus(GTK_WIDGET(driver.host->web_view()));
  std::vector<std::function<void()>> steps;
  const auto pointer = [&steps](GdkEventType type, double x, double y, guint state) {
    steps.push_back([=] { send_pointer(type, x, y, state); });
  };
  const auto click = [&](double x, double y) {
    pointer(GDK_MOTION_NOTIFY, x, y, 0);
    pointer(GDK_BUTTON_PRESS, x, y, 0);
    pointer(GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK);
  };
  steps.push_back([] { send_key(GDK_KEY_p, GdkModifierType(0)); });
  click(cx - 250, cy - 200);
  click(cx + 50, cy - 200);
  pointer(GDK_MOTION_NOTIFY, cx + 50, cy + 50, 0);
  pointer(GDK_BUTTON_PRESS, cx + 50, cy + 50, 0);
  for (int i = 1; i <= 8; ++i) pointer(GDK_MOTION_NOTIFY, cx + 50 - i * 12, cy + 50, GDK_BUTTON1_MASK);
  pointer(GDK_BUTTON_RELEASE, cx - 46, cy + 50, GDK_BUTTON1_MASK);
  // A pause, so that the closing click is not taken for the second click of
  // a double click on the first point.
  for (int i = 0; i < 30; ++i) steps.push_back([] {});
  click(cx - 248, cy - 199);
  steps.push_back([] { send_key(GDK_KEY_P, GDK_SHIFT_MASK); });
  pointer(GDK_MOTION_NOTIFY, cx - 250, cy + 180, 0);
  pointer(GDK_BUTTON_PRESS, cx - 250, cy + 180, 0);
  for (int i = 1; i <= 60; ++i)
    pointer(GDK_MOTION_NOTIFY, cx - 250 + i * 8, cy + 180 + 40 * std::sin(i / 5.0), GDK_BUTTON1_MASK);
  pointer(GDK_BUTTON_RELEASE, cx + 230, cy + 180 + 40 * std::sin(12.0), GDK_BUTTON1_MASK);
  play_input(std::move(steps), std::move(done));
}

// The menu bar widget GTK put in the window, if any.
GtkWidget* find_menubar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer out) {
        auto** result = static_cast<GtkWidget**>(out);
        if (*result == nullptr) *result = find_menubar(child);
      },
      &found);
  return found;
}

// What the X server shows at the window's place on the screen, saved as
// WORKDIR/NAME; the record's "screenshot" names the file.
void save_screenshot(GtkWidget* window, const std::string& name) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  const std::string path = driver.workdir + "/" + name;
  GError* error = nullptr;
  if (shot == nullptr || !gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) {
    driver.record["screenshot_error"] = error ? error->message : "no pixels";
    if (error) g_error_free(error);
  } else {
    driver.record["screenshot"] = path;
  }
  if (shot) g_object_unref(shot);
}

// What the editor scenarios' scripts read: the editor's root and its
// surfaces. Each script starts with these.
const char* kEditorHelpers = R"js(
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const editor = () => document.querySelector('[data-testid="editor"]');
  const graphicsError = () => document.querySelector('[data-testid="graphics-error"]')?.textContent ?? null;
  const notice = () => document.querySelector('[data-testid="notice"] span')?.textContent ?? null;
  const layerNames = () => (window.__TAVRO_EDITOR__?.getLayerRange(0, 100) ?? []).map((row) => row.name);
  const diagnostics = () => window.__TAVRO_EDITOR__?.getDiagnostics() ?? null;
  const canvasBox = () => {
    const box = document.querySelector('canvas[data-testid="canvas"]')?.getBoundingClientRect();
    return box ? { x: box.left, y: box.top, width: box.width, height: box.height } : null;
  };
)js";

// Waits (bounded) for the editor screen to be ready or to report that it
// could not start, then for the frame the engine draws once it has started.
const char* kWaitEditorScript = R"js(
  for (let i = 0; i < 600 && editor()?.dataset.ready !== 'true' && graphicsError() === null; i++) await sleep(50);
  // The engine draws on the frame after it started.
  await frame();
  await frame();
)js";

// Page scenario: what the page shows, and what the scheme answers.
const char* kPageScript = R"js(
  const css = document.querySelector('link[rel="stylesheet"]').getAttribute('href');
  const look = async (path) => {
    const r = await fetch(path);
    const body = await r.text();
    return { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
             length: body.length, entry: body.includes('<div id="root">') };
  };
  let evalBlocked = false;
  try { (0, eval)('1'); } catch (e) { evalBlocked = true; }
  // What the engine drew, read back through a 2D canvas: the centre and the
  // four points halfway to the corners.
  const canvas = document.querySelector('canvas[data-testid="canvas"]');
  const pixels = [];
  if (canvas && canvas.width > 0 && canvas.height > 0) {
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]])
      pixels.push(Array.from(context.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data));
  }
  const box = canvas?.getBoundingClientRect();
  const root = editor();
  return JSON.stringify({
    url: location.href,
    title: document.title,
    editor: root ? { ready: root.dataset.ready, desktop: root.dataset.desktop, documentName: root.dataset.documentName } : null,
    graphicsError: graphicsError(),
    backend: window.__TAVRO_EDITOR__?.backendName ?? null,
    activeBackend: window.__TAVRO_EDITOR__?.getDiagnostics()?.activeBackend ?? null,
    canvas: canvas ? { width: canvas.width, height: canvas.height, cssWidth: box.width, cssHeight: box.height } : null,
    pixels,
    desktop: typeof window.__TAVRO_HOST__ === 'object',
    evalBlocked,
    css: { path: css, ...(await look(css.replace('-', '%2D'))) },
    route: await look('/files/abc'),
    root: await look('/'),
  });
)js";

// A page of another origin: no bridge, and the channel answers nothing.
const char* kRemoteScript = R"js(
  let answer;
  try {
    answer = { ok: true, value: await window.webkit.messageHandlers.tavro.postMessage(
      { token: 'guess', command: 'app.version', args: {} }) };
  } catch (e) { answer = { ok: false, error: e.message }; }
  return JSON.stringify({ url: location.href, bridge: typeof window.__TAVRO_HOST__, answer });
)js";

// Commands scenario: each call through the page's bridge, answer or error.
const char* kCommandsScript = R"js(
  const call = async (command, args) => {
    try { return { ok: true, value: await window.__TAVRO_HOST__.invoke(command, args) }; }
    catch (e) { return { ok: false, error: e instanceof Error ? e.message : String(e) }; }
  };
  const forged = async (message) => {
    try { return { ok: true, value: await window.webkit.messageHandlers.tavro.postMessage(message) }; }
    catch (e) { return { ok: false, error: e instanceof Error ? e.message : String(e) }; }
  };
  const approved = ARGS.approved, unapproved = ARGS.unapproved;
  const out = {};
  out.read = await call('read_tavro_file', { path: approved });
  out.write = await call('write_tavro_file', { path: approved, bytes: [84, 86, 82, 79, 1, 2, 255] });
  out.readBack = await call('read_tavro_file', { path: approved });
  out.unapproved = await call('read_tavro_file', { path: unapproved });
  out.hidden = await call('read_tavro_file', { path: ARGS.dir + '/.tavro' });
  out.missingArg = await call('write_tavro_file', { path: approved });
  out.badBytes = await call('write_tavro_file', { path: approved, bytes: [1, 256] });
  out.wrongCase = await call('Read_tavro_file', { path: approved });
  out.version = await call('app.version', {});
  out.fsWrite = await call('fs.write_file', { path: ARGS.dir + '/x.txt', data: [1] });
  out.updater = await call('updater.check', {});
  out.openFtp = await call('opener.open_url', { url: 'ftp://example.invalid/file' });
  out.forged = await forged({ command: 'read_tavro_file', args: { path: approved } });

  // Dialogs: the driver answers each as its text (or a chooser's title) says.
  out.confirmOk = await call('dialog.confirm', { message: 'Keep going? [ok]', title: 'Check' });
  out.askNo = await call('dialog.ask', { message: 'Replace it? [no]', kind: 'warning' });
  out.message = await call('dialog.message', { message: 'Saved. [ok]', kind: 'error' });
  out.badKind = await call('dialog.message', { message: 'Saved.', kind: 'fatal' });
  out.save = await call('dialog.save', { title: 'Export [accept]', defaultPath: ARGS.dir + '/Export.svg' });
  out.openCancelled = await call('dialog.open', { title: 'Open [cancel]', multiple: true });

  const made = await call('image.new', { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 });
  out.image = { made, size: await call('image.size', { id: made.value }), rgba: await call('image.rgba', { id: made.value }),
                closed: await call('resources.close', { id: made.value }), after: await call('image.size', { id: made.value }) };

  out.menu = await call('menu.new', {});
  out.tray = await call('tray.new', {});
  out.rename = await call('fs.rename', {});
  out.copy = await call('fs.copy_file', { from: ARGS.dir + '/Design.TAVRO' });
  out.queries = {};
  for (const query of ARGS.queries) out.queries[query] = await call(query, {});
  return JSON.stringify(out);
)js";

// Answers the host's modal dialogs while the commands scenario runs: a
// message dialog by the button its text names, a file chooser by its title.
gboolean answer_dialogs(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget) || g_object_get_data(G_OBJECT(widget), "answered"))
      continue;
    const std::string title = gtk_window_get_title(GTK_WINDOW(widget)) ? gtk_window_get_title(GTK_WINDOW(widget)) : "";
    Json seen = {{"title", title}};
    gint response = GTK_RESPONSE_NONE;
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      gchar* text = nullptr;
      GtkMessageType type = GTK_MESSAGE_OTHER;
      g_object_get(widget, "text", &text, "message-type", &type, nullptr);
      const std::string message = text ? text : "";
      g_free(text);
      seen["text"] = message;
      seen["type"] = type == GTK_MESSAGE_WARNING ? "warning" : type == GTK_MESSAGE_ERROR ? "error" : "info";
      for (const auto& [word, answer] : {std::pair{"[ok]", GTK_RESPONSE_OK}, std::pair{"[no]", GTK_RESPONSE_NO},
                                         std::pair{"[yes]", GTK_RESPONSE_YES}})
        if (message.find(word) != std::string::npos) response = answer;
    } else if (GTK_IS_FILE_CHOOSER(widget)) {
      seen["chooser"] = true;
      const bool accept = title.find("[cancel]") == std::string::npos;
      // A chooser accepts only once it has loaded its folder and shows a
      // file; until then it is answered on a later round.
      gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget));
      const bool ready = file != nullptr;
      g_free(file);
      if (accept && !ready) continue;
      response = accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL;
    } else {
      continue;
    }
    driver.record["dialogs"].push_back(seen);
    g_object_set_data(G_OBJECT(widget), "answered", GINT_TO_POINTER(1));
    gtk_dialog_response(GTK_DIALOG(widget), response);
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

// Menu scenario. Keys and menu choices reach the editor in the desktop
// window: tool keys and drags draw shapes on the canvas; keys the page takes
// (its own Ctrl+D, the editor's undo, redo and select all) never reach the
// menu; menu choices, chosen or reached by a key the page leaves, run in the
// editor in order.
const char* kMenuListenScript = R"js(
  // Menu choices made before the editor listens are lost: wait for its subscription.
  for (let i = 0; i < 400 && editor()?.dataset.listening !== 'true'; i++) await sleep(50);
  window.__seen = [];
  await window.__TAVRO_HOST__.listen('tavro://menu-action', (e) => window.__seen.push(e.payload));
  // Captured on the window, ahead of the editor's own shortcuts: Ctrl+D is this page's.
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey && e.key.toLowerCase() === 'd') { e.preventDefault(); window.__pageKeys = (window.__pageKeys || 0) + 1; }
  }, true);
  // Each key as it is released, with the number of layers after it.
  window.__keys = [];
  window.addEventListener('keyup', (e) => window.__keys.push([e.key, layerNames().length]), true);
  return JSON.stringify({ ready: editor()?.dataset.ready ?? null, listening: editor()?.dataset.listening ?? null,
                          graphicsError: graphicsError(), canvas: canvasBox() });
)js";

// After the tool keys and the drags: the shapes drawn.
const char* kMenuDrawnScript = R"js(
  for (let i = 0; i < 400 && layerNames().length < 2; i++) await sleep(50);
  return JSON.stringify({ layers: (window.__TAVRO_EDITOR__?.getLayerRange(0, 100) ?? []).map((r) => ({ name: r.name, kind: r.kind })) });
)js";

// Paths scenario: the editor's canvas, then the layers the Pen and the
// Pencil made, and the first path's closure.
const char* kPathsStartScript = R"js(
  return JSON.stringify({ ready: editor()?.dataset.ready ?? null, graphicsError: graphicsError(), canvas: canvasBox() });
)js";
const char* kPathsDrawnScript = R"js(
  for (let i = 0; i < 400 && layerNames().length < 2; i++) await sleep(50);
  await frame();
  await frame();
  const rows = window.__TAVRO_EDITOR__?.getLayerRange(0, 100) ?? [];
  return JSON.stringify({ layers: rows.map((r) => ({ name: r.name, kind: r.kind })), graphicsError: graphicsError() });
)js";

// After Ctrl+D, Ctrl+Z, Ctrl+Shift+Z and Ctrl+A: what the page made of every
// key. The editor's menu commands follow the selection once the screen has
// drawn it.
const char* kMenuKeysScript = R"js(
  for (let i = 0; i < 400 && window.__keys.length < 6; i++) await sleep(50);
  await frame();
  await frame();
  return JSON.stringify({ keys: window.__keys, pageKeys: window.__pageKeys || 0, seen: [...window.__seen],
                          selectedNodes: diagnostics()?.selectedNodes ?? null, zoom: diagnostics()?.cameraZoom ?? null });
)js";

// After the menu's Group Selection and Zoom In, and Ctrl+= (the menu's Zoom
// In).
const char* kMenuCollectScript = R"js(
  for (let i = 0; i < 400 && window.__seen.length < 3; i++) await sleep(50);
  await frame();
  await frame();
  const d = diagnostics();
  return JSON.stringify({
    seen: window.__seen,
    pageKeys: window.__pageKeys || 0,
    layers: (window.__TAVRO_EDITOR__?.getLayerRange(0, 100) ?? []).map((r) => ({ name: r.name, depth: r.depth, selected: r.selected })),
    selectedNodes: d?.selectedNodes ?? null,
    zoom: d?.cameraZoom ?? null,
    graphicsError: graphicsError(),
  });
)js";

// Opened scenario: the host was launched with documents; the page listens for
// what is opened later, then a second launch hands more to this instance.
// The editor subscribes to opened files first and so is handed the documents
// of the launch, which nobody heard; the page's own listener, subscribing
// after it, hears only what is announced while it listens.
const char* kOpenedListenScript = R"js(
  for (let i = 0; i < 400 && editor()?.dataset.openListening !== 'true'; i++) await sleep(50);
  window.__opened = [];
  for (const event of ['tavro://open-file', 'tavro://deep-link'])
    await window.__TAVRO_HOST__.listen(event, (e) => window.__opened.push({ event: e.event, payload: e.payload }));
  return JSON.stringify({ openListening: editor()?.dataset.openListening ?? null });
)js";

const char* kOpenedCheckScript = R"js(
  for (let i = 0; i < 400 && window.__opened.length < ARGS.expectedEvents; i++)
    await new Promise((r) => setTimeout(r, 50));
  const call = async (command, args) => {
    try { return { ok: true, value: await window.__TAVRO_HOST__.invoke(command, args) }; }
    catch (e) { return { ok: false, error: e instanceof Error ? e.message : String(e) }; }
  };
  const roundTrip = async (path, bytes) => ({
    path,
    read: await call('read_tavro_file', { path }),
    write: await call('write_tavro_file', { path, bytes }),
    readBack: await call('read_tavro_file', { path }),
  });
  const announced = window.__opened.find((e) => e.event === 'tavro://open-file');
  return JSON.stringify({
    events: window.__opened,
    launched: await roundTrip(ARGS.launched, [76, 1, 2, 3]),
    second: await roundTrip(announced ? announced.payload : '', [83, 4, 5]),
    unopened: await call('read_tavro_file', { path: ARGS.dir + '/Other.tavro' }),
    unopenedWrite: await call('write_tavro_file', { path: ARGS.dir + '/Other.tavro', bytes: [1] }),
    folder: await call('read_tavro_file', { path: ARGS.dir + '/folder.tavro' }),
    notes: await call('read_tavro_file', { path: ARGS.dir + '/notes.txt' }),
  });
)js";

struct OpenedScenario {
  Json page;
  std::optional<int> second_launch;  // the second launch's exit status, once it ended
};
OpenedScenario opened;

void finish_opened() {
  if (opened.page.is_null() || !opened.second_launch) return;
  driver.record["opened"] = opened.page;
  driver.record["secondLaunch"] = *opened.second_launch;
  finish(0);
}

// Starts the application itself once more, as a user would, with the given
// arguments; it hands them to this instance over the session bus and ends.
// `ended` gets its exit status.
void launch_again(const std::vector<std::string>& arguments, std::function<void(int)> ended) {
  std::vector<std::string> args = {TAVRO_DESKTOP};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
    driver.record["error"] = std::string("later launch: ") + error->message;
    g_error_free(error);
    finish(2);
    return;
  }
  g_child_watch_add(
      pid,
      +[](GPid child, gint status, gpointer data) {
        std::unique_ptr<std::function<void(int)>> ended(static_cast<std::function<void(int)>*>(data));
        g_spawn_close_pid(child);
        (*ended)(g_spawn_check_wait_status(status, nullptr) ? 0 : WEXITSTATUS(status));
      },
      new std::function<void(int)>(std::move(ended)));
}

// Document scenario: documents that later launches hand to the running
// application (as opening a file from the file manager does) open in the
// editor, or leave it as it was with a notice.
const char* kDocumentShownScript = R"js(
  const shown = () => ({ name: editor()?.dataset.documentName ?? null, notice: notice(), layers: layerNames() });
)js";

// Once the editor takes opened files: what it shows.
const char* kDocumentListenScript = R"js(
  for (let i = 0; i < 400 && editor()?.dataset.openListening !== 'true'; i++) await sleep(50);
  return JSON.stringify({ openListening: editor()?.dataset.openListening ?? null, graphicsError: graphicsError(),
                          shown: shown() });
)js";

// After a launch: what the editor shows once that has changed from
// ARGS.before, with the engine's own name of the document. (ARGS.before comes
// with its keys sorted: compared field by field.)
const char* kDocumentChangedScript = R"js(
  const fields = (s) => JSON.stringify([s.name, s.notice, s.layers]);
  const before = fields(ARGS.before);
  for (let i = 0; i < 400 && fields(shown()) === before; i++) await sleep(50);
  await frame();
  await frame();
  return JSON.stringify({ ...shown(), engineName: window.__TAVRO_EDITOR__?.getDocumentName() ?? null });
)js";

struct DocumentScenario {
  std::vector<std::string> files;  // handed over one launch each, in order
  std::size_t next = 0;
  Json shown;  // what the editor showed after the last step
};
DocumentScenario documents;

void open_next_document() {
  if (documents.next == documents.files.size()) {
    finish(0);
    return;
  }
  const std::string file = documents.files[documents.next++];
  launch_again({file}, [file](int status) {
    const Json args = {{"before", documents.shown}};
    run_in_page("const ARGS = " + args.dump() + ";\n" + kEditorHelpers + kDocumentShownScript + kDocumentChangedScript,
                [file, status](Json shown) {
                  driver.record["launches"].push_back({{"file", file}, {"status", status}, {"shown", shown}});
                  documents.shown = {{"name", shown["name"]}, {"notice", shown["notice"]}, {"layers", shown["layers"]}};
                  open_next_document();
                });
  });
}

// About scenario: the About dialog, opened from the application menu.
void look_at_about() {
  GtkWindow* main_window = driver.host->window();
  GList* icons = gtk_window_get_icon_list(main_window);
  driver.record["windowIcons"] = g_list_length(icons);
  g_list_free(icons);
  g_action_group_activate_action(G_ACTION_GROUP(driver.host->application()), "about", nullptr);
  // The picture is taken once the dialog has been drawn (a bound, not a
  // check: what the record says is known at once).
  g_timeout_add(
      1500,
      +[](gpointer) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
          if (!GTK_IS_ABOUT_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
          GtkAboutDialog* about = GTK_ABOUT_DIALOG(w->data);
          const auto text = [](const gchar* value) { return value ? Json(value) : Json(); };
          GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
          driver.record["about"] = {
              {"program", text(gtk_about_dialog_get_program_name(about))},
              {"version", text(gtk_about_dialog_get_version(about))},
              {"logo", logo ? Json::array({gdk_pixbuf_get_width(logo), gdk_pixbuf_get_height(logo)}) : Json()},
              {"logoIconName", text(gtk_about_dialog_get_logo_icon_name(about))},
          };
          save_screenshot(GTK_WIDGET(about), "host-about.png");
        }
        g_list_free(windows);
        finish(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Crash scenarios, on the persistence test page. Every error the page meets,
// from its first script on:
const char* kCollectProblemsScript = R"js(
  window.__problems = [];
  window.addEventListener('error', (e) => window.__problems.push(e.message));
  window.addEventListener('unhandledrejection', (e) => window.__problems.push(String(e.reason?.message ?? e.reason)));
)js";

// What the page says about itself once it has started (or given up).
const char* kWaitReadyScript = R"js(
  const text = () => document.getElementById('status')?.textContent ?? null;
  for (let i = 0; i < 1200 && (text() === null || text() === 'starting'); i++)
    await new Promise((r) => setTimeout(r, 50));
  const status = text();
  const h = window.tavroHarness;
  if (status !== 'ready') return JSON.stringify({ status, problems: window.__problems });
)js";

// Autosave rounds: a checkpoint, then rounds that append journal records;
// then edits that no round has saved yet when the host is killed. Once it has
// answered, the page hangs (as one that is force-quit might): the round those
// edits scheduled never runs, however late the kill comes.
const char* kAutosaveScript = R"js(
  const offer = h.offer();
  const rounds = [];
  for (let round = 0; round < 4; round++) {
    h.edit(5);
    rounds.push(await h.settle());
  }
  const saved = h.state();
  const unsaved = h.edit(3);
  setTimeout(() => { for (;;); }, 0);
  return JSON.stringify({ status, offer, rounds, saved, unsaved, statusAfter: h.state().status,
                          problems: window.__problems });
)js";

// Recovery: the start-up check's offer, and the document it restores.
const char* kRecoveryScript = R"js(
  const offer = h.offer();
  let restored;
  try { restored = await h.restore(); } catch (e) { restored = { error: e.message }; }
  return JSON.stringify({ status, offer, restored, state: h.state(), problems: window.__problems });
)js";

struct TestPage {
  const char* script = nullptr;
  bool then_quit = true;
  gulong load_handler = 0;
};
TestPage test_page;

// Leaves the UI for the page at TAVRO_E2E_PAGE in the same web view (with
// the host's persistent website data), runs `script` there once it has
// loaded and reports the page's answer; then quits, or leaves the host
// running for the test to kill.
void play_on_test_page(const char* script, bool then_quit) {
  const char* page = g_getenv("TAVRO_E2E_PAGE");
  if (page == nullptr) {
    driver.record["error"] = "TAVRO_E2E_PAGE names no page";
    finish(2);
    return;
  }
  WebKitWebView* view = driver.host->web_view();
  WebKitUserScript* problems = webkit_user_script_new(kCollectProblemsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), problems);
  webkit_user_script_unref(problems);
  test_page = {script, then_quit, 0};
  test_page.load_handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        g_signal_handler_disconnect(view, test_page.load_handler);
        driver.record["url"] = webkit_web_view_get_uri(view);
        run_in_page(std::string(kWaitReadyScript) + test_page.script, [](Json result) {
          driver.record["page"] = result;
          if (test_page.then_quit) finish(0);
          else report();
        });
      }),
      nullptr);
  webkit_web_view_load_uri(view, page);
}

// Session scenarios: one start of the editor each, on the profile the
// previous starts left, ended the way a user ends the application.
//   draw     the shapes drawn (tool keys and drags) and their recovery copy
//            saved; then the window is closed (the window manager's delete
//            event).
//   restore  the recovery dialog answered with Restore (a click on the
//            button); then Ctrl+Q (the application's Quit).
//   discard  the recovery dialog answered with Discard; then the window is
//            closed.
// Each prints its record before it closes: "offer" is the dialog as the start
// showed it (draw: once the copy was saved, which autosave does only when no
// copy waits for an answer), "shown" the editor before the close. The
// application's exit status is the driver's.
const char* kSessionHelpers = R"js(
  const dialog = () => document.querySelector('[role="dialog"]');
  const offer = () => {
    const d = dialog();
    if (d === null) return null;
    return {
      title: document.getElementById(d.getAttribute('aria-labelledby'))?.textContent ?? null,
      buttons: [...d.querySelectorAll('button')].map((b) => {
        const box = b.getBoundingClientRect();
        return { text: b.textContent, x: box.left + box.width / 2, y: box.top + box.height / 2 };
      }),
    };
  };
  const shown = () => ({
    dialog: dialog() !== null,
    layers: layerNames(),
    autosaveStatus: diagnostics()?.autosaveStatus ?? null,
    chip: document.querySelector('[data-testid="status-chip"] [data-status]')?.textContent ?? null,
  });
)js";

// Once the editor has started: the canvas, and the dialog once it has shown
// (restore and discard wait for it).
const char* kSessionStartScript = R"js(
  for (let i = 0; i < 400 && ARGS.offerExpected && dialog() === null && graphicsError() === null; i++) await sleep(50);
  return JSON.stringify({ ready: editor()?.dataset.ready ?? null, graphicsError: graphicsError(), canvas: canvasBox(),
                          offer: offer() });
)js";

// After the drags: both shapes there and the copy saved (with the status
// chip saying so), or a dialog in the way.
const char* kSessionDrawnScript = R"js(
  // Saved means every revision has its copy: the drags have ended (the page
  // may still be working through the events the driver sent) and the copy
  // holds the document's current revision.
  const done = () => {
    const d = diagnostics();
    return layerNames().length >= 2 && !window.__TAVRO_EDITOR__.isDragging() && d?.autosaveStatus === 'saved' &&
           d.documentRevision === d.autosavedRevision && shown().chip === 'Copy saved in this browser';
  };
  for (let i = 0; i < 400 && dialog() === null && !done(); i++) await sleep(50);
  return JSON.stringify({ offer: offer(), shown: shown() });
)js";

// After the click on the dialog's button: the dialog gone and what the editor
// shows then.
const char* kSessionAnsweredScript = R"js(
  for (let i = 0; i < 400 && dialog() !== null; i++) await sleep(50);
  await frame();
  return JSON.stringify(shown());
)js";

// Ends the application the way its user would, and bounds how long that may
// take.
void close_normally(bool quit_key) {
  report();
  if (quit_key) {
    send_key(GDK_KEY_q, GDK_CONTROL_MASK);
  } else {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(driver.host->window()))));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_timeout_add_seconds(
      30,
      +[](gpointer) -> gboolean {
        std::fprintf(stderr, "the application did not end after it was closed\n");
        std::_Exit(4);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void play_session() {
  const bool draw = driver.scenario == "draw";
  const Json args = {{"offerExpected", !draw}};
  const std::string helpers = "const ARGS = " + args.dump() + ";\n" + kEditorHelpers + kSessionHelpers;
  run_in_page(helpers + kWaitEditorScript + kSessionStartScript, [helpers, draw](Json start) {
    driver.record["start"] = {{"ready", start["ready"]}, {"graphicsError", start["graphicsError"]}};
    if (draw) {
      if (start["canvas"].is_object()) draw_shapes(start["canvas"]);
      run_in_page(helpers + kSessionDrawnScript, [](Json drawn) {
        driver.record["offer"] = drawn["offer"];
        driver.record["shown"] = drawn["shown"];
        close_normally(false);
      });
      return;
    }
    driver.record["offer"] = start["offer"];
    const std::string answer = driver.scenario == "restore" ? "Restore" : "Discard";
    if (start["offer"].is_object())
      for (const Json& button : start["offer"]["buttons"])
        if (button["text"] == answer) send_click(button["x"].get<double>(), button["y"].get<double>());
    run_in_page(helpers + kSessionAnsweredScript, [](Json shown) {
      driver.record["shown"] = shown;
      close_normally(driver.scenario == "restore");
    });
  });
}

// Download scenario: the page starts two downloads the way the editor
// exports (an object URL behind a link with a download attribute, revoked a
// second later). The first save dialog is answered with
// WORKDIR/saved/Copy.tavro, a file that exists already, so the dialog asks
// whether to replace it and is told yes; the second dialog is cancelled.
// Each of these dialogs is answered only once the page has revoked the URL.
// Then Ctrl+S saves the editor's document: the host's native save dialog is
// answered with the same file again, and a second Ctrl+S writes it without a
// dialog. The record holds "choosers" (each save dialog as it first showed),
// "confirmations" (the replace questions), "downloads" (how each download
// ended), "saved" and "savedAgain" (each editor save as the page saw it).
const char* kDownloadScript = R"js(
  const url = URL.createObjectURL(new Blob([new Uint8Array(ARGS.bytes)], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = ARGS.name;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  await new Promise((r) => setTimeout(r, 1000));
  URL.revokeObjectURL(url);
  return JSON.stringify(true);
)js";

struct DownloadStep {
  const char* name;  // null: the editor saves its document (Ctrl+S)
  std::vector<int> bytes;
  bool accept;
};

// After Ctrl+S: waits until the editor reports a save newer than the last
// one seen, and tells how it stands.
const char* kEditorSaveScript = R"js(
  const before = window.__lastSeenSave ?? 0;
  let diagnostics = window.__TAVRO_EDITOR__.getDiagnostics();
  for (let i = 0; i < 400 && !(diagnostics.lastSaveTimeMs > before); i++) {
    await new Promise((r) => setTimeout(r, 50));
    diagnostics = window.__TAVRO_EDITOR__.getDiagnostics();
  }
  window.__lastSeenSave = diagnostics.lastSaveTimeMs;
  return JSON.stringify({ saved: diagnostics.lastSaveTimeMs > before, unsaved: diagnostics.hasUnsavedChanges });
)js";

struct Downloads {
  std::vector<DownloadStep> steps = {
      {"Design.tavro", {84, 65, 86, 82, 79, 0, 1, 2, 127, 128, 200, 254, 255}, true},
      {"Export.png", {137, 80, 78, 71}, false},
      {nullptr, {}, true},
  };
  std::size_t current = 0;
  bool revoked = false;
} downloads;

std::string chooser_folder(GtkFileChooser* chooser) {
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  std::string text = folder ? folder : "";
  g_free(folder);
  return text;
}

void respond_later(GtkWidget* dialog, gint response) {
  // From an idle call: the chooser may run its replace question in a loop of
  // its own, and this answerer must still run meanwhile.
  struct Answer {
    GtkWidget* dialog;
    gint response;
  };
  g_idle_add_once(
      +[](gpointer data) {
        std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        gtk_dialog_response(GTK_DIALOG(answer->dialog), answer->response);
        g_object_unref(answer->dialog);
      },
      new Answer{GTK_WIDGET(g_object_ref(dialog)), response});
}

// Answers the save dialogs and their replace questions as the steps say.
gboolean answer_save_dialogs(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    GObject* object = G_OBJECT(widget);
    if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget) || g_object_get_data(object, "answered")) continue;
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      gchar* text = nullptr;
      g_object_get(widget, "text", &text, nullptr);
      GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(widget));
      driver.record["confirmations"].push_back(
          {{"text", text ? text : ""}, {"overChooser", parent != nullptr && GTK_IS_FILE_CHOOSER(parent)}});
      g_free(text);
      g_object_set_data(object, "answered", GINT_TO_POINTER(1));
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
      continue;
    }
    if (!GTK_IS_FILE_CHOOSER(widget) || downloads.current >= downloads.steps.size()) continue;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    // Recorded once the chooser shows a folder (it loads one after it has
    // opened), and answered after that.
    const std::string shown = chooser_folder(chooser);
    if (shown.empty()) continue;
    if (!g_object_get_data(object, "seen")) {
      g_object_set_data(object, "seen", GINT_TO_POINTER(1));
      gchar* name = gtk_file_chooser_get_current_name(chooser);
      driver.record["choosers"].push_back(
          {{"title", gtk_window_get_title(GTK_WINDOW(widget)) ? gtk_window_get_title(GTK_WINDOW(widget)) : ""},
           {"save", gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE},
           {"overwriteConfirmation", gtk_file_chooser_get_do_overwrite_confirmation(chooser) != 0},
           {"name", name ? name : ""},
           {"folder", shown},
           {"overMainWindow", gtk_window_get_transient_for(GTK_WINDOW(widget)) == driver.host->window()},
           {"modal", gtk_window_get_modal(GTK_WINDOW(widget)) != 0}});
      g_free(name);
    }
    if (!downloads.revoked) continue;
    if (!downloads.steps[downloads.current].accept) {
      g_object_set_data(object, "answered", GINT_TO_POINTER(1));
      respond_later(widget, GTK_RESPONSE_CANCEL);
      continue;
    }
    const std::string folder = driver.workdir + "/saved", target = folder + "/Copy.tavro";
    if (!g_object_get_data(object, "named")) {
      g_object_set_data(object, "named", GINT_TO_POINTER(1));
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      gtk_file_chooser_set_current_name(chooser, "Copy.tavro");
    }
    // Accepted once the chooser shows the new folder and name.
    gchar* file = gtk_file_chooser_get_filename(chooser);
    const bool ready = file != nullptr && target == file;
    g_free(file);
    if (!ready) continue;
    g_object_set_data(object, "answered", GINT_TO_POINTER(1));
    respond_later(widget, GTK_RESPONSE_ACCEPT);
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

void start_download() {
  const DownloadStep& step = downloads.steps[downloads.current];
  downloads.revoked = false;
  if (step.name == nullptr) {
    // The editor writes through the host: there is no URL to wait for.
    downloads.revoked = true;
    send_key(GDK_KEY_s, GDK_CONTROL_MASK);
    run_in_page(kEditorSaveScript, [](Json first) {
      driver.record["saved"] = first;
      send_key(GDK_KEY_s, GDK_CONTROL_MASK);
      run_in_page(kEditorSaveScript, [](Json second) {
        driver.record["savedAgain"] = second;
        finish(0);
      });
    });
    return;
  }
  const Json args = {{"name", step.name}, {"bytes", step.bytes}};
  run_in_page("const ARGS = " + args.dump() + ";\n" + kDownloadScript, [](Json) { downloads.revoked = true; });
}

// Each download's end: where it went, or why it did not. The next step
// starts once the previous download has ended.
void watch_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(
      download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
        const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
        g_object_set_data_full(G_OBJECT(d), "error", g_strdup(cancelled ? "cancelled" : error->message), g_free);
      }),
      nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                     const char* destination = webkit_download_get_destination(d);
                     const char* error = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "error"));
                     driver.record["downloads"].push_back(
                         {{"destination", error == nullptr && destination ? Json(destination) : Json()},
                          {"error", error ? Json(error) : Json()}});
                     if (++downloads.current < downloads.steps.size()) start_download();
                     else finish(0);
                   }),
                   nullptr);
}

void play_downloads() {
  for (const char* key : {"choosers", "confirmations", "downloads"}) driver.record[key] = Json::array();
  g_signal_connect(webkit_web_view_get_context(driver.host->web_view()), "download-started", G_CALLBACK(watch_download),
                   nullptr);
  g_timeout_add(50, answer_save_dialogs, nullptr);
  start_download();
}

void play(tavro::host::HostHandle& host) {
  driver.host = &host;
  if (driver.scenario == "page") {
    run_in_page(std::string(kEditorHelpers) + kWaitEditorScript + kPageScript, [](Json page) {
      driver.record["page"] = page;
      // Then the same view shows a page of another origin.
      WebKitWebView* view = driver.host->web_view();
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         run_in_page(kRemoteScript, [](Json remote) {
                           driver.record["remote"] = remote;
                           finish(0);
                         });
                       }),
                       nullptr);
      webkit_web_view_load_html(view, "<!doctype html><p>elsewhere</p>", "https://remote.invalid/");
    });
  } else if (driver.scenario == "commands") {
    const std::string dir = driver.workdir;
    auto& approved = host.states().get<tavro::host::ApprovedTavroPaths>();
    // What the operating system's open request does for a document.
    driver.record["approved"] = approved.approve(dir + "/Design.TAVRO").value_or("");
    // Every granted window and web-view query, straight from the table (the
    // toggles change the window and are left out).
    Json queries = Json::array();
    for (const tavro::host::CommandEntry& entry : tavro::host::command_table()) {
      const bool query = entry.component == "window" || entry.component == "webview";
      if (query && entry.access == tavro::host::Access::Granted && entry.name.find("toggle") == std::string_view::npos)
        queries.push_back(entry.name);
    }
    driver.record["dialogs"] = Json::array();
    g_timeout_add(50, answer_dialogs, nullptr);
    const Json args = {
        {"approved", dir + "/Design.TAVRO"}, {"unapproved", dir + "/Other.tavro"}, {"dir", dir}, {"queries", queries}};
    std::string script = kCommandsScript;
    script = "const ARGS = " + args.dump() + ";\n" + script;
    run_in_page(script, [](Json results) {
      driver.record["commands"] = results;
      finish(0);
    });
  } else if (driver.scenario == "menu") {
    const std::string helpers = kEditorHelpers;
    run_in_page(helpers + kWaitEditorScript + kMenuListenScript, [helpers](Json start) {
      driver.record["start"] = start;
      const Json& canvas = start["canvas"];
      if (!canvas.is_object()) {
        finish(2);
        return;
      }
      // Below the Edit menu, which is open in the picture.
      draw_shapes(canvas);
      run_in_page(helpers + kMenuDrawnScript, [helpers](Json drawn) {
        driver.record["drawn"] = drawn;
        send_key(GDK_KEY_d, GDK_CONTROL_MASK);
        send_key(GDK_KEY_z, GDK_CONTROL_MASK);
        send_key(GDK_KEY_Z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
        send_key(GDK_KEY_a, GDK_CONTROL_MASK);
        run_in_page(helpers + kMenuKeysScript, [helpers](Json keys) {
          driver.record["keys"] = keys;
          GActionGroup* actions = G_ACTION_GROUP(driver.host->application());
          g_action_group_activate_action(actions, "menu-action", g_variant_new_string("object.group"));
          g_action_group_activate_action(actions, "menu-action", g_variant_new_string("view.zoomIn"));
          send_key(GDK_KEY_equal, GDK_CONTROL_MASK);
          run_in_page(helpers + kMenuCollectScript, [](Json menu) {
            driver.record["menu"] = menu;
            GMenuModel* bar = gtk_application_get_menubar(driver.host->application());
            Json titles = Json::array();
            for (int i = 0; bar && i < g_menu_model_get_n_items(bar); ++i) {
              gchar* label = nullptr;
              g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
              titles.push_back(label ? label : "");
              g_free(label);
            }
            driver.record["menubar"] = titles;
            GtkWidget* bar_widget = find_menubar(GTK_WIDGET(driver.host->window()));
            driver.record["menubarShown"] = bar_widget != nullptr && gtk_widget_get_mapped(bar_widget) &&
                                            gtk_widget_get_allocated_height(bar_widget) > 0;
            // Open the Edit menu for the picture.
            if (bar_widget) {
              GList* items = gtk_container_get_children(GTK_CONTAINER(bar_widget));
              if (GList* edit = g_list_nth(items, 2))
                gtk_menu_shell_select_item(GTK_MENU_SHELL(bar_widget), GTK_WIDGET(edit->data));
              g_list_free(items);
            }
            // The picture is taken once the window has been drawn (a bound, not a
            // check: the record above is already complete).
            g_timeout_add(
                1500,
                +[](gpointer) -> gboolean {
                  save_screenshot(GTK_WIDGET(driver.host->window()), "host-window.png");
                  finish(0);
                  return G_SOURCE_REMOVE;
                },
                nullptr);
          });
        });
      });
    });
  } else if (driver.scenario == "paths") {
    const std::string helpers = kEditorHelpers;
    run_in_page(helpers + kWaitEditorScript + kPathsStartScript, [helpers](Json start) {
      driver.record["start"] = start;
      if (!start["canvas"].is_object()) {
        finish(2);
        return;
      }
      draw_paths(start["canvas"], [helpers] {
        run_in_page(helpers + kPathsDrawnScript, [](Json drawn) {
          driver.record["drawn"] = drawn;
          g_timeout_add(
              1000,
              +[](gpointer) -> gboolean {
                save_screenshot(GTK_WIDGET(driver.host->window()), "host-paths.png");
                finish(0);
                return G_SOURCE_REMOVE;
              },
              nullptr);
        });
      });
    });
  } else if (driver.scenario == "opened") {
    const std::string dir = driver.workdir;
    run_in_page(std::string(kEditorHelpers) + kWaitEditorScript + kOpenedListenScript, [dir](Json listening) {
      driver.record["openListening"] = listening["openListening"];
      launch_again({dir + "/alias.tavro", dir + "/notes.txt", dir + "/folder.tavro", "tavro://auth/callback?code=1"},
                   [](int status) {
                     opened.second_launch = status;
                     finish_opened();
                   });
      const Json args = {{"launched", dir + "/Launch.tavro"}, {"dir", dir}, {"expectedEvents", 3}};
      run_in_page("const ARGS = " + args.dump() + ";\n" + kOpenedCheckScript, [](Json results) {
        opened.page = results;
        finish_opened();
      });
    });
  } else if (driver.scenario == "document") {
    run_in_page(std::string(kEditorHelpers) + kWaitEditorScript + kDocumentShownScript + kDocumentListenScript,
                [](Json start) {
                  driver.record["start"] = start;
                  driver.record["launches"] = Json::array();
                  documents.shown = start["shown"];
                  open_next_document();
                });
  } else if (driver.scenario == "launched") {
    // The host was launched with a document: what the editor shows once it
    // takes opened files, and once that has changed from the empty document.
    const std::string shown = std::string(kEditorHelpers) + kDocumentShownScript;
    run_in_page(shown + kWaitEditorScript + kDocumentListenScript, [shown](Json start) {
      driver.record["start"] = start;
      const Json args = {{"before", {{"name", "Untitled"}, {"notice", nullptr}, {"layers", Json::array()}}}};
      run_in_page("const ARGS = " + args.dump() + ";\n" + shown + kDocumentChangedScript, [](Json after) {
        driver.record["shown"] = after;
        finish(0);
      });
    });
  } else if (driver.scenario == "about") {
    look_at_about();
  } else if (driver.scenario == "draw" || driver.scenario == "restore" || driver.scenario == "discard") {
    play_session();
  } else if (driver.scenario == "download") {
    play_downloads();
  } else if (driver.scenario == "autosave") {
    play_on_test_page(kAutosaveScript, false);
  } else if (driver.scenario == "recovery") {
    play_on_test_page(kRecoveryScript, true);
  } else {
    driver.record["error"] = "unknown scenario " + driver.scenario;
    finish(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: %s page|commands|menu|opened|document|launched|about|autosave|recovery|draw|restore|discard|download "
        "WORKDIR [HOST-ARGUMENT...]\n",
        argv[0]);
    return 2;
  }
  driver.scenario = argv[1];
  driver.workdir = argv[2];
  // A bound on the whole run, so that a broken page cannot hang the tests.
  g_timeout_add_seconds(
      120,
      +[](gpointer) -> gboolean {
        driver.record["error"] = "the scenario did not finish";
        // Reported and ended at once: a modal dialog's own loop would outlive a
        // quit of the application.
        driver.record["requests"] = driver.requests;
        std::printf("E2E-RESULT %s\n", driver.record.dump().c_str());
        std::fflush(stdout);
        std::_Exit(3);
        return G_SOURCE_REMOVE;
      },
      nullptr);

  tavro::host::RunHooks hooks;
  hooks.on_first_load = play;
  hooks.on_request = [](std::string_view path, const tavro::host::Outcome<tavro::host::ServedAsset>& answer) {
    Json entry = {{"path", std::string(path)}};
    if (answer) {
      entry["served"] = answer.value().path;
      entry["mime"] = answer.value().mime_type;
      entry["bytes"] = answer.value().bytes.size();
      entry["csp"] = answer.value().content_security_policy ? Json(*answer.value().content_security_policy) : Json();
    } else {
      entry["error"] = answer.error();
    }
    driver.requests.push_back(entry);
  };
  std::vector<char*> host_argv = {argv[0]};
  for (int i = 3; i < argc; ++i) {
    if (driver.scenario == "document") documents.files.push_back(argv[i]);
    else host_argv.push_back(argv[i]);
  }
  host_argv.push_back(nullptr);
  return tavro::host::run(static_cast<int>(host_argv.size()) - 1, host_argv.data(), hooks);
}
