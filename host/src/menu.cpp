/*
 * Describes the application's menu bar as static data and turns it into a GMenu model plus a list
 * of keyboard accelerators. Items are either forwarded, carrying an id and an optional shortcut in
 * the CmdOrCtrl+Key form, or standard actions that standard_binding maps to fixed GTK actions and
 * accelerators. Separators split a submenu into sections. build_menu_model walks the submenus in
 * order, converts each shortcut with gtk_accelerator, and at the first invalid item stops and
 * returns an error instead of a menubar. Every forwarded item triggers the same app action, and
 * the item's id, passed as the target, tells them apart.
 */
#include "tavro/host/menu.h"

#include <glib.h>

namespace tavro::host {
namespace {

using Kind = MenuItem::Kind;
using A = StandardAction;

// The id of a forwarded item later becomes the string target of the shared forward action.
MenuItem item(std::string_view id, std::string_view label, std::string_view shortcut = {}) {
  return {Kind::Forwarded, id, label, shortcut};
}
// An empty label means the label from standard_binding is used.
MenuItem standard(StandardAction action, std::string_view label = {}) {
  return {Kind::Standard, {}, label, {}, action};
}
MenuItem separator() { return {Kind::Separator, {}, {}, {}}; }

const std::vector<Submenu>& model() {
  // Built once on the first call and kept for the program's life, so app_menu_model can hand out a
  // span into it; Close Window appears in both File and Window.
  static const std::vector<Submenu> menus = {
      {"Tavro",
       {standard(A::About, "About Tavro"), separator(), standard(A::Hide), standard(A::HideOthers),
        standard(A::ShowAll), separator(), standard(A::Quit)}},
      {"File",
       {item("file.new", "New Document", "CmdOrCtrl+N"), item("file.open", "Open .tavro…", "CmdOrCtrl+O"),
        item("file.save", "Save", "CmdOrCtrl+S"), item("file.saveAs", "Save As…", "CmdOrCtrl+Shift+S"), separator(),
        item("file.importSvg", "Import SVG…"), item("file.exportSvg", "Export SVG…"),
        item("file.exportPng", "Export PNG (2x)…"), item("file.exportJpg", "Export JPG (2x)…"),
        item("file.copyPng", "Copy Selection as PNG"), separator(), standard(A::CloseWindow)}},
      {"Edit",
       {item("edit.undo", "Undo", "CmdOrCtrl+Z"), item("edit.redo", "Redo", "CmdOrCtrl+Shift+Z"), separator(),
        standard(A::Cut), standard(A::Copy), standard(A::Paste), standard(A::SelectAll), separator(),
        item("edit.duplicate", "Duplicate", "CmdOrCtrl+D"), item("edit.rename", "Rename Layers…", "CmdOrCtrl+R"),
        item("edit.delete", "Delete")}},
      {"Object",
       {item("object.createComponent", "Create Component", "Alt+CmdOrCtrl+K"), separator(),
        item("object.group", "Group Selection", "CmdOrCtrl+G"), item("object.ungroup", "Ungroup", "CmdOrCtrl+Shift+G"),
        item("object.frameSelection", "Frame Selection"), separator(), item("object.bringFront", "Bring to Front"),
        item("object.sendBack", "Send to Back")}},
      {"View",
       {item("view.zoomIn", "Zoom In", "CmdOrCtrl+="), item("view.zoomOut", "Zoom Out", "CmdOrCtrl+-"),
        item("view.zoom100", "Actual Size (100%)", "CmdOrCtrl+0"), item("view.zoomFit", "Zoom to Fit"),
        item("view.zoomSelection", "Zoom to Selection"), separator(), item("view.rulers", "Toggle Rulers"),
        item("view.grid", "Toggle Grid"), item("view.snapObjects", "Toggle Object Snapping"), separator(),
        item("view.diagnostics", "Toggle Developer Diagnostics"),
        item("view.benchSuite", "Open Hardware Bench Suite…")}},
      {"Window", {standard(A::Minimize), standard(A::Maximize), standard(A::CloseWindow)}},
  };
  return menus;
}

// GTK key names for the keys that are not letters or digits.
std::optional<std::string_view> key_name(std::string_view key) {
  // Keys are matched here by exact, case-sensitive comparison; a key that is not listed here and
  // is not a letter, digit or F-key makes the shortcut invalid.
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"=", "equal"},
      {"-", "minus"},
      {"+", "plus"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
      {"Backspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Enter", "Return"},
      {"Escape", "Escape"},
      {"Tab", "Tab"},
      {"Space", "space"},
  };
  for (const auto& [from, to] : named)
    if (key == from) return to;
  return std::nullopt;
}

}  // namespace

std::span<const Submenu> app_menu_model() { return model(); }

// Example: "CmdOrCtrl+Shift+S" splits into CmdOrCtrl, Shift and S and becomes "<Primary><Shift>s";
// an unknown or repeated modifier, or a key with no GTK name, gives nothing.
std::optional<std::string> gtk_accelerator(std::string_view shortcut) {
  if (shortcut.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  // Split at "+" but keep a final "+" (the key itself) and "-" keys intact.
  std::size_t start = 0;
  while (start < shortcut.size()) {
    // Searching from start + 1 lets a part begin with "+": in "CmdOrCtrl++" the first part ends at
    // index 9, the next search from index 11 finds nothing, and the key is "+".
    auto plus = shortcut.find('+', start + 1);
    if (plus == std::string_view::npos) plus = shortcut.size();
    parts.push_back(shortcut.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string modifiers;
  // Every part except the last is a modifier; the last part is the key.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view m = parts[i];
    std::string_view gtk;
    if (m == "CmdOrCtrl" || m == "CommandOrControl") gtk = "<Primary>";
    else if (m == "Shift") gtk = "<Shift>";
    else if (m == "Alt" || m == "Option") gtk = "<Alt>";
    else return std::nullopt;
    // A modifier named twice, as in "Shift+Shift+A", is refused rather than written twice.
    if (modifiers.find(gtk) != std::string::npos) return std::nullopt;
    modifiers += gtk;
  }
  const std::string_view key = parts.back();
  std::string name;
  // Letters are lowered by setting bit 0x20, so "S" and "s" both give "s".
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z')))
    name = static_cast<char>(key[0] | 0x20);
  else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') name = std::string(key);
  else if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9')
    name = std::string(key);
  else if (auto named = key_name(key)) name = std::string(*named);
  else return std::nullopt;
  return modifiers + name;
}

// Gives the GTK action name without the app. prefix, the default label and the accelerator; an
// empty accelerator means none is bound.
std::optional<StandardBinding> standard_binding(StandardAction action) {
  switch (action) {
    case A::About: return StandardBinding{"about", "About Tavro", ""};
    case A::Hide: return StandardBinding{"hide", "Hide", ""};
    // Linux desktops have no "hide the other applications" or "show them
    // all again"; those two items have no counterpart here.
    case A::HideOthers: return std::nullopt;
    case A::ShowAll: return std::nullopt;
    case A::Quit: return StandardBinding{"quit", "Quit", "<Primary>q"};
    case A::CloseWindow: return StandardBinding{"close-window", "Close Window", "<Primary>w"};
    case A::Cut: return StandardBinding{"cut", "Cut", "<Primary>x"};
    case A::Copy: return StandardBinding{"copy", "Copy", "<Primary>c"};
    case A::Paste: return StandardBinding{"paste", "Paste", "<Primary>v"};
    case A::SelectAll: return StandardBinding{"select-all", "Select All", "<Primary>a"};
    case A::Minimize: return StandardBinding{"minimize", "Minimize", ""};
    case A::Maximize: return StandardBinding{"maximize", "Maximize", ""};
  }
  return std::nullopt;
}

BuiltMenu build_menu_model(std::span<const Submenu> menus) {
  BuiltMenu built;
  GMenu* menubar = g_menu_new();
  for (const Submenu& submenu : menus) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    // Appends the section only if it has items, so sections between two separators or holding only
    // skipped items vanish; the menu keeps its own reference, so the local one is dropped and a
    // fresh section is started.
    const auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const MenuItem& entry : submenu.items) {
      if (entry.kind == MenuItem::Kind::Separator) {
        close_section();
        continue;
      }
      GMenuItem* row = nullptr;
      std::string accel;
      if (entry.kind == MenuItem::Kind::Forwarded) {
        if (entry.id.empty() || entry.label.empty()) {
          built.error = "a menu item of " + std::string(submenu.title) + " has no id or label";
          // break leaves only the item loop; the error check after close_section below then ends
          // the submenu loop.
          break;
        }
        if (!entry.shortcut.empty()) {
          const auto converted = gtk_accelerator(entry.shortcut);
          if (!converted) {
            built.error = "the shortcut " + std::string(entry.shortcut) + " of " + std::string(entry.id) +
                          " is not valid";
            break;
          }
          accel = *converted;
        }
        const std::string label(entry.label), id(entry.id);
        row = g_menu_item_new(label.c_str(), nullptr);
        // All forwarded items share one action, and the id as a string target tells which item was
        // chosen.
        g_menu_item_set_action_and_target_value(row, ("app." + std::string(kForwardAction)).c_str(),
                                                g_variant_new_string(id.c_str()));
        if (!accel.empty()) {
          // The accelerator is keyed by the detailed name, action plus target, so each forwarded
          // item gets its own binding.
          gchar* detailed = g_action_print_detailed_name(("app." + std::string(kForwardAction)).c_str(),
                                                         g_variant_new_string(id.c_str()));
          built.accelerators.emplace_back(detailed, accel);
          g_free(detailed);
        }
      } else {
        const auto binding = standard_binding(entry.action);
        // Standard actions with no binding here, HideOthers and ShowAll, are left out of the menu.
        if (!binding) continue;
        const std::string label(entry.label.empty() ? binding->label : entry.label);
        const std::string action = "app." + std::string(binding->action);
        row = g_menu_item_new(label.c_str(), action.c_str());
        accel = std::string(binding->accelerator);
        if (!accel.empty()) built.accelerators.emplace_back(action, accel);
      }
      if (!accel.empty()) g_menu_item_set_attribute(row, "accel", "s", accel.c_str());
      g_menu_append_item(section, row);
      // g_menu_append_item copies the item's attributes and links into the menu, so the local item
      // is released at once.
      g_object_unref(row);
    }
    close_section();
    g_object_unref(section);
    if (!built.error.empty()) {
      g_object_unref(menu);
      break;
    }
    const std::string title(submenu.title);
    g_menu_append_submenu(menubar, title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  // On error the partly built menubar is released and built.menubar is left unset.
  if (!built.error.empty()) {
    g_object_unref(menubar);
    return built;
  }
  built.menubar = menubar;
  // The same standard action may appear twice (Close Window); bind it once.
  std::vector<std::pair<std::string, std::string>> unique;
  // Keeps the first entry for each action name, in order; with Close Window in two submenus, the
  // second <Primary>w entry for app.close-window is dropped.
  for (auto& entry : built.accelerators) {
    bool seen = false;
    for (const auto& u : unique) seen = seen || u.first == entry.first;
    if (!seen) unique.push_back(std::move(entry));
  }
  built.accelerators = std::move(unique);
  return built;
}

}  // namespace tavro::host
