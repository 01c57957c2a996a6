// The application menu: its submenus, items, ids, labels and shortcuts.
// Forwarded items go to the UI as `tavro://menu-action` with their id; the
// standard items are the platform's own actions.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host {

inline constexpr std::string_view kMenuActionEvent = "tavro://menu-action";

enum class StandardAction {
  About,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
};

struct MenuItem {
  enum class Kind { Forwarded, Standard, Separator };
  Kind kind;
  std::string_view id;        // forwarded items: the event payload
  std::string_view label;     // forwarded items and About
  std::string_view shortcut;  // "CmdOrCtrl+Shift+S"; empty for none
  StandardAction action = StandardAction::About;
};

struct Submenu {
  std::string_view title;
  std::vector<MenuItem> items;
};

// The six submenus, left to right, with their items top to bottom.
std::span<const Submenu> app_menu_model();

// The GTK accelerator for a shortcut in menu notation ("CmdOrCtrl+Shift+S" →
// "<Primary><Shift>s"); nothing when the text is not one.
std::optional<std::string> gtk_accelerator(std::string_view shortcut);

// How a standard action appears on this platform: its GAction name in the
// "app." group, its label and accelerator. Nothing for actions the platform
// has no counterpart of.
struct StandardBinding {
  std::string_view action;  // e.g. "quit"
  std::string_view label;
  std::string_view accelerator;  // GTK notation; empty for none
};
std::optional<StandardBinding> standard_binding(StandardAction action);

// The name of the action that forwards menu items (in the "app." group),
// activated with the item's id as a string parameter.
inline constexpr std::string_view kForwardAction = "menu-action";

// The menu bar as a GMenuModel: one submenu per entry of the model, with
// separators as sections. Fails (with a message) on a malformed entry.
struct BuiltMenu {
  GMenu* menubar = nullptr;  // owned by the caller
  // Detailed action names and their accelerators, for
  // gtk_application_set_accels_for_action.
  std::vector<std::pair<std::string, std::string>> accelerators;
  std::string error;
};
BuiltMenu build_menu_model(std::span<const Submenu> model);

}  // namespace tavro::host
