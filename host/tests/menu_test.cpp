/*
 * Tests the application menu. app_menu_model describes six submenus made of forwarded editor
 * commands, standard actions and separators. gtk_accelerator translates the model's shortcut
 * notation into GTK accelerator strings. build_menu_model turns the model into a GMenu bar plus a
 * list of accelerators. The tests read the built GMenuModel back through its attributes and
 * section links, so they check what a GTK application would show and bind.
 */
#include "tavro/host/menu.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace tavro::host {
namespace {

using Kind = MenuItem::Kind;

// The forwarded items as the UI's command list expects them: menu, id,
// label, shortcut.
const std::vector<std::tuple<std::string, std::string, std::string, std::string>> kForwarded = {
    {"File", "file.new", "New Document", "CmdOrCtrl+N"},
    {"File", "file.open", "Open .tavro\u2026", "CmdOrCtrl+O"},
    {"File", "file.save", "Save", "CmdOrCtrl+S"},
    {"File", "file.saveAs", "Save As\u2026", "CmdOrCtrl+Shift+S"},
    {"File", "file.importSvg", "Import SVG\u2026", ""},
    {"File", "file.exportSvg", "Export SVG\u2026", ""},
    {"File", "file.exportPng", "Export PNG (2x)\u2026", ""},
    {"File", "file.exportJpg", "Export JPG (2x)\u2026", ""},
    {"File", "file.copyPng", "Copy Selection as PNG", ""},
    {"Edit", "edit.undo", "Undo", "CmdOrCtrl+Z"},
    {"Edit", "edit.redo", "Redo", "CmdOrCtrl+Shift+Z"},
    {"Edit", "edit.duplicate", "Duplicate", "CmdOrCtrl+D"},
    {"Edit", "edit.rename", "Rename Layers\u2026", "CmdOrCtrl+R"},
    {"Edit", "edit.delete", "Delete", ""},
    {"Object", "object.createComponent", "Create Component", "Alt+CmdOrCtrl+K"},
    {"Object", "object.group", "Group Selection", "CmdOrCtrl+G"},
    {"Object", "object.ungroup", "Ungroup", "CmdOrCtrl+Shift+G"},
    {"Object", "object.frameSelection", "Frame Selection", ""},
    {"Object", "object.bringFront", "Bring to Front", ""},
    {"Object", "object.sendBack", "Send to Back", ""},
    {"View", "view.zoomIn", "Zoom In", "CmdOrCtrl+="},
    {"View", "view.zoomOut", "Zoom Out", "CmdOrCtrl+-"},
    {"View", "view.zoom100", "Actual Size (100%)", "CmdOrCtrl+0"},
    {"View", "view.zoomFit", "Zoom to Fit", ""},
    {"View", "view.zoomSelection", "Zoom to Selection", ""},
    {"View", "view.rulers", "Toggle Rulers", ""},
    {"View", "view.grid", "Toggle Grid", ""},
    {"View", "view.snapObjects", "Toggle Object Snapping", ""},
    {"View", "view.diagnostics", "Toggle Developer Diagnostics", ""},
    {"View", "view.benchSuite", "Open Hardware Bench Suite\u2026", ""},
};

TEST(MenuModel, ForwardsTheEditorCommandsTheUiKnows) {
  // Only Forwarded items are collected, in menu order, so order and every field are compared; an
  // extra, missing or reordered command fails.
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> forwarded;
  for (const Submenu& menu : app_menu_model())
    for (const MenuItem& item : menu.items)
      if (item.kind == Kind::Forwarded) forwarded.emplace_back(menu.title, item.id, item.label, item.shortcut);
  EXPECT_EQ(forwarded, kForwarded);
}

TEST(MenuModel, HasSixMenusInOrderWithTheirStandardItems) {
  std::vector<std::string> titles;
  for (const Submenu& menu : app_menu_model()) titles.emplace_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Tavro", "File", "Edit", "Object", "View", "Window"}));

  // Each item kind becomes one character, so a layout reads like "FF|SSSS|FFF": F is forwarded, S
  // is standard and | is a separator.
  const auto layout = [](const Submenu& menu) {
    std::string out;
    for (const MenuItem& item : menu.items)
      out += item.kind == Kind::Separator ? '|' : item.kind == Kind::Standard ? 'S' : 'F';
    return out;
  };
  const auto menus = app_menu_model();
  EXPECT_EQ(layout(menus[0]), "S|SSS|S");
  EXPECT_EQ(layout(menus[1]), "FFFF|FFFFF|S");
  EXPECT_EQ(layout(menus[2]), "FF|SSSS|FFF");
  EXPECT_EQ(layout(menus[3]), "F|FFF|FF");
  EXPECT_EQ(layout(menus[4]), "FFFFF|FFF|FF");
  EXPECT_EQ(layout(menus[5]), "SSS");
  EXPECT_EQ(menus[0].items[0].label, "About Tavro");
  // The index counts separators. In Edit, Undo and Redo are 0 and 1, the separator is 2, and Cut,
  // Copy and Paste are 3 to 5, so index 6 is Select All.
  EXPECT_EQ(menus[2].items[6].action, StandardAction::SelectAll);
}

TEST(MenuModel, LabelsUseTheEllipsisCharacter) {
  // Three ASCII dots anywhere in a label fail the test; labels must use the single ellipsis
  // character used in kForwarded.
  for (const Submenu& menu : app_menu_model())
    for (const MenuItem& item : menu.items) EXPECT_EQ(std::string(item.label).find("..."), std::string::npos);
}

struct AccelCase {
  const char* shortcut;
  const char* gtk;  // nullptr: not a shortcut
  // Names each case by its shortcut in gtest's output.
  friend void PrintTo(const AccelCase& c, std::ostream* os) { *os << '"' << c.shortcut << '"'; }
};

class Accelerators : public ::testing::TestWithParam<AccelCase> {};

TEST_P(Accelerators, TranslateTheMenuNotationToGtk) {
  const auto accel = gtk_accelerator(GetParam().shortcut);
  if (GetParam().gtk == nullptr) EXPECT_EQ(accel, std::nullopt);
  else EXPECT_EQ(accel, std::optional<std::string>(GetParam().gtk));
}

// CmdOrCtrl becomes <Primary>, and modifiers keep their written order. Letters become lowercase,
// and =, - and + become the GTK names equal, minus and plus. Rejected with nullopt are an empty
// string, a missing key, an unknown or repeated modifier, and a key such as KK.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, Accelerators,
    ::testing::Values(AccelCase{"CmdOrCtrl+N", "<Primary>n"}, AccelCase{"CmdOrCtrl+Shift+S", "<Primary><Shift>s"},
                      AccelCase{"Alt+CmdOrCtrl+K", "<Alt><Primary>k"}, AccelCase{"CmdOrCtrl+=", "<Primary>equal"},
                      AccelCase{"CmdOrCtrl+-", "<Primary>minus"}, AccelCase{"CmdOrCtrl+0", "<Primary>0"},
                      AccelCase{"CmdOrCtrl++", "<Primary>plus"}, AccelCase{"Shift+F5", "<Shift>F5"},
                      AccelCase{"", nullptr}, AccelCase{"CmdOrCtrl+", nullptr}, AccelCase{"Hyper+K", nullptr},
                      AccelCase{"CmdOrCtrl+CmdOrCtrl+K", nullptr}, AccelCase{"CmdOrCtrl+KK", nullptr}));

TEST(MenuModel, EveryShortcutIsValidAndUnique) {
  std::set<std::string> seen;
  for (const Submenu& menu : app_menu_model())
    for (const MenuItem& item : menu.items) {
      // Items without a shortcut are skipped. Each remaining shortcut must translate, and
      // translations are compared, so two notations for one accelerator would also be caught.
      if (item.shortcut.empty()) continue;
      const auto accel = gtk_accelerator(item.shortcut);
      ASSERT_TRUE(accel) << item.id;
      EXPECT_TRUE(seen.insert(*accel).second) << item.id;
    }
}

// Returns the item's string attribute, or an empty string when the item lacks it or it is not of
// type s. The copy GLib returns is freed with g_free.
std::string attribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return "";
  std::string out = value;
  g_free(value);
  return out;
}

// The rows of a submenu (sections flattened), each as "label|action|target|accel".
std::vector<std::string> rows(GMenuModel* submenu) {
  std::vector<std::string> out;
  for (int s = 0; s < g_menu_model_get_n_items(submenu); ++s) {
    // Each top-level item of a submenu is read as a section link. A null link adds no rows but
    // still gets a separator line when it is not the last.
    GMenuModel* section = g_menu_model_get_item_link(submenu, s, G_MENU_LINK_SECTION);
    for (int i = 0; section && i < g_menu_model_get_n_items(section); ++i) {
      // The target is read as a GVariant because standard items have none; when present it is read
      // as a string.
      GVariant* target = g_menu_model_get_item_attribute_value(section, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
      out.push_back(attribute(section, i, "label") + "|" + attribute(section, i, "action") + "|" +
                    (target ? g_variant_get_string(target, nullptr) : "") + "|" + attribute(section, i, "accel"));
      if (target) g_variant_unref(target);
    }
    if (section) g_object_unref(section);
    // "---" goes between sections, never after the last, so it lines up with the separators in the
    // model's layout.
    if (s + 1 < g_menu_model_get_n_items(submenu)) out.push_back("---");
  }
  return out;
}

TEST(MenuBar, BuildsGMenusWhoseItemsForwardTheirIds) {
  BuiltMenu built = build_menu_model(app_menu_model());
  // On failure menubar is null and error says why, so the error is printed.
  ASSERT_NE(built.menubar, nullptr) << built.error;
  GMenuModel* bar = G_MENU_MODEL(built.menubar);
  ASSERT_EQ(g_menu_model_get_n_items(bar), 6);
  EXPECT_EQ(attribute(bar, 0, "label"), "Tavro");

  // g_menu_model_get_item_link returns a new reference, so each submenu is unreffed after its
  // check.
  GMenuModel* app = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU);
  // Hide Others and Show All have no counterpart on Linux desktops.
  EXPECT_EQ(rows(app), (std::vector<std::string>{"About Tavro|app.about||", "---", "Hide|app.hide||", "---",
                                                 "Quit|app.quit||<Primary>q"}));
  g_object_unref(app);
  GMenuModel* edit = g_menu_model_get_item_link(bar, 2, G_MENU_LINK_SUBMENU);
  // Standard items use their own app.* action with no target. Every forwarded item uses
  // app.menu-action with its id as target. Delete has no shortcut, so its last field is empty.
  EXPECT_EQ(rows(edit),
            (std::vector<std::string>{
                "Undo|app.menu-action|edit.undo|<Primary>z", "Redo|app.menu-action|edit.redo|<Primary><Shift>z", "---",
                "Cut|app.cut||<Primary>x", "Copy|app.copy||<Primary>c", "Paste|app.paste||<Primary>v",
                "Select All|app.select-all||<Primary>a", "---", "Duplicate|app.menu-action|edit.duplicate|<Primary>d",
                "Rename Layers\u2026|app.menu-action|edit.rename|<Primary>r", "Delete|app.menu-action|edit.delete|"}));
  g_object_unref(edit);
  GMenuModel* window = g_menu_model_get_item_link(bar, 5, G_MENU_LINK_SUBMENU);
  EXPECT_EQ(rows(window), (std::vector<std::string>{"Minimize|app.minimize||", "Maximize|app.maximize||",
                                                    "Close Window|app.close-window||<Primary>w"}));
  g_object_unref(window);

  // One accelerator per action: the 14 forwarded shortcuts and the six
  // standard ones, Close Window once although it appears twice.
  std::set<std::string> actions;
  // Keys are detailed action names that carry the target, such as app.menu-action::file.saveAs;
  // each must occur once.
  for (const auto& [action, accel] : built.accelerators) EXPECT_TRUE(actions.insert(action).second) << action;
  EXPECT_EQ(built.accelerators.size(), 14u + 6u);
  EXPECT_TRUE(actions.count("app.menu-action::file.saveAs"));
  // The caller owns the built menubar and must unref it.
  g_object_unref(built.menubar);
}

TEST(MenuBar, AMalformedEntryFailsTheBuild) {
  // One unparseable shortcut fails the whole build: no menubar is returned, and the error names
  // the shortcut and the item id.
  const std::vector<Submenu> broken = {{"File", {MenuItem{Kind::Forwarded, "file.x", "X", "CmdOrCtrl+Nope"}}}};
  BuiltMenu built = build_menu_model(broken);
  EXPECT_EQ(built.menubar, nullptr);
  EXPECT_EQ(built.error, "the shortcut CmdOrCtrl+Nope of file.x is not valid");
}

}  // namespace
}  // namespace tavro::host
