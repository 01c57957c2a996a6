#include "tavro/api/engine.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <unordered_set>

#include <rapidjson/document.h>

#include "interaction_internal.h"
#include "tavro/api/engine_state.h"
#include "tavro/api/hit_test.h"
#include "tavro/core/json_writer.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

namespace tavro {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

StableId parse_stable_id(std::string_view text) {
  auto id = parse_id(text);
  if (!id || *id == 0) throw EngineError::invalid_stable_id(text);
  return *id;
}

PageId parse_page_id(std::string_view text) {
  auto id = parse_id(text);
  if (!id || *id == 0) throw EngineError::invalid_page_id(text);
  return *id;
}

bool finite(double v) { return std::isfinite(v); }

std::uint32_t kind_index(const NodeKind& k) { return static_cast<std::uint32_t>(k.index()); }

void check_color(float r, float g, float b, float a) {
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
    throw EngineError::other("non-finite color value");
}

Color clamped_color(float r, float g, float b, float a) {
  const auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return Color{c(r), c(g), c(b), c(a)};
}

}  // namespace

// ---------------------------------------------------------------- helpers

namespace {

// Resolves an id text to a node of the active page.
std::uint32_t node_by_text(const EngineState& s, std::string_view text) {
  const StableId id = parse_stable_id(text);
  const std::uint32_t slot = s.doc().find(id);
  if (slot == kNoSlot || s.doc().node(slot).page != &s.doc().active_page()) throw EngineError::invalid_stable_id(id);
  return slot;
}

// A node that an edit may change: not the root, not locked.
std::uint32_t editable(const EngineState& s, std::uint32_t slot) {
  const Node& n = s.doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.locked) throw EngineError::node_locked(n.data.stable_id);
  return slot;
}

PageId page_of(const EngineState& s, std::uint32_t slot) { return s.doc().node(slot).page->id; }

}  // namespace

// ---------------------------------------------------------------- lifetime

TavroEngine::TavroEngine(double width, double height, double dpr) : state_(std::make_unique<EngineState>()) {
  state_->session.doc().reset_new("Untitled");
  resize(width, height, dpr);
}

TavroEngine::~TavroEngine() = default;

std::unique_ptr<TavroEngine> TavroEngine::create(double width, double height, double dpr) {
  return std::unique_ptr<TavroEngine>(new TavroEngine(width, height, dpr));
}

EngineState& TavroEngine::state() { return *state_; }
const EngineState& TavroEngine::state() const { return *state_; }

void TavroEngine::dispose() {
  // Releases the document's content and every GPU object; the instance
  // stays usable for a new document, but draws nothing more.
  state_->renderer.reset();
  state_->render_target.reset();
  state_->reset_pointer();
  state_->session.reset_history();
  state_->session.doc().reset_new("Untitled");
  state_->disposed = true;
  state_->needs_render = false;
}

bool TavroEngine::is_disposed() const { return state_->disposed; }

std::string TavroEngine::backend_name() const {
  return state_->renderer ? state_->renderer->backend_name() : std::string("None");
}

void TavroEngine::resize(double width, double height, double dpr) {
  if (state_->disposed) return;
  state_->device_pixel_ratio = finite(dpr) && dpr >= 1 ? dpr : 1.0;
  Camera& c = state_->camera;
  if (finite(width) && finite(height) && width > 0 && height > 0) {
    c.viewport_width = std::max(1.0, width);
    c.viewport_height = std::max(1.0, height);
  }
  if (state_->renderer)
    state_->renderer->resize(backing_size(c.viewport_width, state_->device_pixel_ratio),
                             backing_size(c.viewport_height, state_->device_pixel_ratio));
  state_->needs_render = true;
}

void TavroEngine::set_editor_view_options(bool show_grid, double grid_spacing, bool snap_to_grid,
                                          bool snap_to_objects, bool show_guides) {
  ViewOptions& v = state_->view;
  v.show_grid = show_grid;
  v.grid_spacing = finite(grid_spacing) && grid_spacing >= 2.0 ? grid_spacing : 2.0;
  v.snap_to_grid = snap_to_grid;
  v.snap_to_objects = snap_to_objects;
  v.show_guides = show_guides;
  state_->needs_render = true;
}

void TavroEngine::pan(double dx, double dy) {
  state_->camera.pan(dx, dy);
  state_->needs_render = true;
}

void TavroEngine::zoom_at(double factor, double screen_x, double screen_y) {
  state_->camera.zoom_at(factor, screen_x, screen_y);
  state_->needs_render = true;
}

void TavroEngine::set_zoom(double zoom) {
  state_->camera.set_zoom(zoom);
  state_->needs_render = true;
}

void TavroEngine::zoom_to_100() { set_zoom(1.0); }

void TavroEngine::zoom_to_fit() {
  const Document& doc = state_->doc();
  const auto bounds = doc.spatial_index(doc.active_page()).total_bounds();
  state_->camera.fit(bounds.value_or(Rect{INFINITY, INFINITY, -INFINITY, -INFINITY}), 48);
  state_->needs_render = true;
}

void TavroEngine::zoom_to_selection() {
  const Document& doc = state_->doc();
  Rect bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (StableId id : state_->session.selection()) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot) bounds.unite(doc.world_bounds(s));
  }
  // Nothing to fit: the view stays where it is.
  if (!bounds.is_finite() || bounds.min_x > bounds.max_x || bounds.min_y > bounds.max_y) return;
  state_->camera.fit(bounds, 64);
  state_->needs_render = true;
}

void TavroEngine::reset_camera() {
  state_->camera.reset();
  state_->needs_render = true;
}

void TavroEngine::on_wheel(double dx, double dy, double screen_x, double screen_y, bool zoom_modifier) {
  if (state_->disposed) return;
  if (zoom_modifier) {
    if (finite(dy)) state_->camera.zoom_at(std::exp(-0.004 * dy), screen_x, screen_y);
  } else if (finite(dx) && finite(dy)) {
    state_->camera.x += dx / state_->camera.zoom;
    state_->camera.y += dy / state_->camera.zoom;
  }
  state_->needs_render = true;
}

// ---------------------------------------------------------------- document and pages

void TavroEngine::new_document(std::string_view name) {
  state_->reset_pointer();
  state_->session.reset_history();
  state_->session.doc().reset_new(std::string(name));
  state_->camera.reset();
  state_->disposed = false;
  state_->needs_render = true;
  state_->session.add_flags(kFlagDocument | kFlagPages | kFlagLayers | kFlagSelection | kFlagHistory);
}

void TavroEngine::clear_document() {
  Document& doc = state_->doc();
  const Id128 id = doc.id();
  const std::string name = doc.name();
  const std::uint64_t revision = doc.revision;
  state_->reset_pointer();
  state_->session.reset_history();
  doc.reset_new(name);
  doc.set_id(id);
  doc.revision = revision;
  state_->session.bump_revision();
  state_->needs_render = true;
  state_->session.add_flags(kFlagDocument | kFlagPages | kFlagLayers | kFlagSelection | kFlagHistory);
}

void TavroEngine::rename_document(std::string_view name) {
  Document& doc = state_->doc();
  if (doc.name() == name) return;
  doc.set_name(std::string(name));
  state_->session.bump_revision();
  state_->session.add_flags(kFlagDocument);
}

std::string TavroEngine::get_document_id() const { return id_to_string(state_->doc().id()); }
std::string TavroEngine::get_document_name() const { return state_->doc().name(); }

std::string TavroEngine::get_pages_json() const {
  const Document& doc = state_->doc();
  JsonWriter w;
  w.begin_array();
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const Page& p = doc.page_at(i);
    w.begin_object();
    w.key("id").id_text(p.id);
    w.field("name", p.name);
    w.field("active", i == doc.active_page_index());
    w.field("nodeCount", static_cast<std::uint64_t>(doc.page_node_count(p)));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string TavroEngine::create_page(std::string_view name) {
  EditSession& s = state_->session;
  Document& doc = s.doc();
  PageBackup page;
  page.page_id = doc.fresh_id();
  page.name = std::string(name);
  page.visible = true;
  page.index = static_cast<std::uint32_t>(doc.page_count());
  page.root_stable_id = doc.fresh_id();
  while (page.root_stable_id == page.page_id) page.root_stable_id = doc.fresh_id();
  s.begin_transaction("Create Page");
  try {
    s.execute("Create Page", {op::CreatePage{page}});
    s.set_active_page(doc.page_index(*doc.find_page(page.page_id)));
  } catch (...) {
    s.cancel_transaction();
    throw;
  }
  s.commit_transaction();
  return id_to_string(page.page_id);
}

void TavroEngine::set_active_page(std::string_view page_id) {
  const PageId id = parse_page_id(page_id);
  Document& doc = state_->doc();
  const Page* page = doc.find_page(id);
  if (!page) throw EngineError::invalid_page_id(id);
  state_->session.set_active_page(doc.page_index(*page));
  state_->needs_render = true;
}

void TavroEngine::delete_page(std::string_view page_id) {
  const PageId id = parse_page_id(page_id);
  Document& doc = state_->doc();
  Page* page = doc.find_page(id);
  if (!page) throw EngineError::invalid_page_id(id);
  if (doc.page_count() <= 1) throw EngineError::cannot_delete_last_page();
  // The page record does not carry guides and mode assignments: take them
  // off first so that undo brings them back.
  std::vector<DeltaOp> ops;
  for (auto it = page->guides.rbegin(); it != page->guides.rend(); ++it) ops.push_back(op::RemoveGuide{id, *it});
  if (!page->mode_assignments.empty())
    ops.push_back(op::SetPageModeAssignments{id, page->mode_assignments, ModeAssignments{}});
  ops.push_back(op::DeletePage{doc.flatten_page(*page)});
  state_->session.execute("Delete Page", std::move(ops));
  state_->needs_render = true;
}

std::string TavroEngine::duplicate_page(std::string_view page_id) {
  const PageId id = parse_page_id(page_id);
  EditSession& s = state_->session;
  Document& doc = s.doc();
  const Page* source = doc.find_page(id);
  if (!source) throw EngineError::invalid_page_id(id);
  PageBackup copy = doc.flatten_page(*source);
  // Fresh ids for the page, its root and every node; parents follow.
  std::unordered_map<StableId, StableId, Id128Hash> remap;
  std::unordered_set<Id128, Id128Hash> drawn;
  const auto draw = [&] {
    Id128 v;
    do v = doc.fresh_id();
    while (!drawn.insert(v).second);
    return v;
  };
  copy.page_id = draw();
  remap[copy.root_stable_id] = draw();
  copy.root_stable_id = remap[copy.root_stable_id];
  for (auto& n : copy.nodes) {
    const StableId fresh = draw();
    remap[n.stable_id] = fresh;
    n.stable_id = fresh;
    if (n.parent_stable_id) n.parent_stable_id = remap.at(*n.parent_stable_id);
  }
  copy.name = source->name + " copy";
  copy.index = static_cast<std::uint32_t>(doc.page_index(*source) + 1);
  std::vector<DeltaOp> ops{op::CreatePage{copy}};
  for (const auto& g : source->guides) ops.push_back(op::AddGuide{copy.page_id, CustomGuide{draw(), g.axis, g.position}});
  s.begin_transaction("Create Page");
  try {
    s.execute("Create Page", std::move(ops));
    s.set_active_page(doc.page_index(*doc.find_page(copy.page_id)));
  } catch (...) {
    s.cancel_transaction();
    throw;
  }
  s.commit_transaction();
  return id_to_string(copy.page_id);
}

void TavroEngine::rename_page(std::string_view page_id, std::string_view name) {
  const PageId id = parse_page_id(page_id);
  Page* page = state_->doc().find_page(id);
  if (!page) throw EngineError::invalid_page_id(id);
  if (page->name == name) return;
  state_->session.execute("Rename Page", {op::RenamePage{id, page->name, std::string(name)}});
}

std::string TavroEngine::add_custom_guide(std::uint32_t axis, double position) {
  if (axis > 1) throw EngineError::other("invalid guide axis: " + std::to_string(axis));
  if (!finite(position)) throw EngineError::other("non-finite guide position");
  Document& doc = state_->doc();
  const CustomGuide guide{doc.fresh_id(), static_cast<GuideAxis>(axis), position};
  state_->session.execute("Add Guide", {op::AddGuide{doc.active_page().id, guide}});
  state_->needs_render = true;
  return id_to_string(guide.id);
}

namespace {
const CustomGuide& find_guide(const Page& page, std::string_view text) {
  const auto id = parse_id(text);
  if (id && *id != 0)
    for (const auto& g : page.guides)
      if (g.id == *id) return g;
  throw EngineError::other("guide not found: " + std::string(text));
}
}  // namespace

void TavroEngine::move_custom_guide(std::string_view guide_id, double position) {
  if (!finite(position)) throw EngineError::other("non-finite guide position");
  const Page& page = state_->doc().active_page();
  const CustomGuide& g = find_guide(page, guide_id);
  if (g.position == position) return;
  state_->session.execute("Move Guide", {op::MoveGuide{page.id, g.id, g.position, position}});
  state_->needs_render = true;
}

void TavroEngine::remove_custom_guide(std::string_view guide_id) {
  const Page& page = state_->doc().active_page();
  const CustomGuide g = find_guide(page, guide_id);
  state_->session.execute("Remove Guide", {op::RemoveGuide{page.id, g}});
  state_->needs_render = true;
}

std::string TavroEngine::get_custom_guides_json() const {
  JsonWriter w;
  w.begin_array();
  for (const auto& g : state_->doc().active_page().guides) {
    w.begin_object();
    w.key("id").id_text(g.id);
    w.field("axis", static_cast<unsigned>(g.axis));
    w.field("position", g.position);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string TavroEngine::get_frame_titles_json() const {
  const Document& doc = state_->doc();
  const std::unordered_set<StableId, Id128Hash> selected(state_->session.selection().begin(),
                                                         state_->session.selection().end());
  JsonWriter w;
  w.begin_array();
  for (const FrameTitle& t : frame_titles(*state_)) {
    const NodeSnapshotData& d = doc.node(t.slot).data;
    w.begin_object();
    w.key("id").id_text(d.stable_id);
    w.field("name", d.name);
    w.field("x", t.x);
    w.field("y", t.y);
    w.field("width", t.width);
    w.field("selected", selected.count(d.stable_id) != 0);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string TavroEngine::get_page_node_bounds_json() const {
  const Document& doc = state_->doc();
  JsonWriter w;
  w.begin_array();
  // A hidden node hides its descendants: track visibility down the path.
  std::vector<bool> visible_at;
  doc.visit_world(doc.active_page(), [&](std::uint32_t, const Node& n, const Affine& world, std::uint32_t depth) {
    visible_at.resize(depth + 1);
    const bool visible = n.data.visible && (depth == 0 || visible_at[depth - 1]);
    visible_at[depth] = visible;
    const Rect b = node_world_bounds(world, n.data);
    w.begin_object();
    w.key("id").id_text(n.data.stable_id);
    w.field("depth", depth);
    w.field("visible", visible);
    w.field("minX", b.min_x);
    w.field("minY", b.min_y);
    w.field("maxX", b.max_x);
    w.field("maxY", b.max_y);
    w.end_object();
  });
  w.end_array();
  return w.take();
}

// ---------------------------------------------------------------- layers

namespace {

void write_layer_row(JsonWriter& w, const Document& doc, const LayerRow& row,
                     const std::unordered_set<StableId, Id128Hash>& selected) {
  const Node& n = doc.node(row.slot);
  w.begin_object();
  w.key("id").id_text(n.data.stable_id);
  w.field("name", n.data.name);
  w.field("depth", row.depth);
  w.field("kind", kind_index(n.data.kind));
  w.field("visible", n.data.visible);
  w.field("locked", n.data.locked);
  w.field("selected", selected.count(n.data.stable_id) != 0);
  w.field("children", static_cast<std::uint64_t>(n.children.size()));
  w.field("isComponent", n.data.component_id.has_value());
  w.key("parentId").id_text(doc.node(n.parent).data.stable_id);
  w.field("index", n.index);
  w.end_object();
}

std::unordered_set<StableId, Id128Hash> selected_set(const EngineState& s) {
  return {s.session.selection().begin(), s.session.selection().end()};
}

// Reads the id list of a layer-view filter: a JSON array of ids (the open
// containers), or an object with "expanded" or "collapsed" arrays. Ids may
// be texts or numbers.
std::pair<LayerTreeView::Mode, std::vector<StableId>> parse_layer_filter(std::string_view json) {
  using Mode = LayerTreeView::Mode;
  std::pair<Mode, std::vector<StableId>> out{Mode::ExpandedSet, {}};
  if (json.empty()) return out;
  rapidjson::Document d;
  d.Parse<rapidjson::kParseNumbersAsStringsFlag>(json.data(), json.size());
  if (d.HasParseError()) throw EngineError::other("invalid layer filter JSON");
  const rapidjson::Value* list = nullptr;
  if (d.IsArray()) {
    list = &d;
  } else if (d.IsObject()) {
    if (d.HasMember("collapsed") && d["collapsed"].IsArray()) {
      out.first = Mode::CollapsedSet;
      list = &d["collapsed"];
    } else if (d.HasMember("expanded") && d["expanded"].IsArray()) {
      list = &d["expanded"];
    }
  } else if (!d.IsNull()) {
    throw EngineError::other("invalid layer filter JSON");
  }
  if (list)
    for (const auto& v : list->GetArray())
      if (v.IsString())
        if (auto id = parse_id(std::string_view(v.GetString(), v.GetStringLength()))) out.second.push_back(*id);
  return out;
}

}  // namespace

std::string TavroEngine::get_layer_range_json(std::uint32_t first_row, std::uint32_t row_count) const {
  const Document& doc = state_->doc();
  LayerTreeView view(doc, doc.active_page(), state_->layer_cache, LayerTreeView::Mode::AllExpanded);
  std::vector<LayerRow> rows;
  view.rows(first_row, row_count, rows);
  const auto selected = selected_set(*state_);
  JsonWriter w;
  w.begin_array();
  for (const auto& r : rows) write_layer_row(w, doc, r, selected);
  w.end_array();
  return w.take();
}

std::string TavroEngine::get_layer_view_json(std::uint32_t first_row, std::uint32_t row_count,
                                             std::string_view filter_json) const {
  const Document& doc = state_->doc();
  auto [mode, ids] = parse_layer_filter(filter_json);
  LayerTreeView view(doc, doc.active_page(), state_->layer_cache, mode, ids);
  std::vector<LayerRow> rows;
  view.rows(first_row, row_count, rows);
  const auto selected = selected_set(*state_);
  JsonWriter w;
  w.begin_object();
  w.field("total", view.total());
  w.key("selectedIndex");
  std::optional<std::uint64_t> sel_row;
  if (!state_->session.selection().empty()) {
    const std::uint32_t s = doc.find(state_->session.selection().front());
    if (s != kNoSlot) sel_row = view.row_of(s);
  }
  if (sel_row) w.value(*sel_row);
  else w.null();
  w.key("rows").begin_array();
  for (const auto& r : rows) write_layer_row(w, doc, r, selected);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string TavroEngine::search_layers_json(std::string_view query, std::uint32_t limit) const {
  const Document& doc = state_->doc();
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string q = lower(query);
  // Blanks around the query do not count.
  while (!q.empty() && std::isspace(static_cast<unsigned char>(q.back()))) q.pop_back();
  q.erase(0, std::min(q.size(), q.find_first_not_of(" \t\r\n")));
  JsonWriter w;
  w.begin_array();
  if (!q.empty() && limit > 0) {
    const auto selected = selected_set(*state_);
    std::uint32_t found = 0;
    // Depth first in display order (topmost first).
    std::vector<LayerRow> stack;
    const Node& root = doc.node(doc.active_page().root);
    for (std::uint32_t c : root.children) stack.push_back({c, 0});
    const auto same_letter = [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    while (!stack.empty() && found < limit) {
      const LayerRow row = stack.back();
      stack.pop_back();
      const Node& n = doc.node(row.slot);
      const std::string& name = n.data.name;
      if (std::search(name.begin(), name.end(), q.begin(), q.end(), same_letter) != name.end()) {
        write_layer_row(w, doc, row, selected);
        ++found;
      }
      for (std::uint32_t c : n.children) stack.push_back({c, row.depth + 1});
    }
  }
  w.end_array();
  return w.take();
}

// ---------------------------------------------------------------- selection

void TavroEngine::select_node_by_id(std::string_view id_text, bool additive) {
  const StableId id = parse_stable_id(id_text);
  EditSession& s = state_->session;
  Document& doc = s.doc();
  const std::uint32_t slot = doc.find(id);
  if (slot == kNoSlot || doc.is_root(slot)) throw EngineError::invalid_stable_id(id);
  const Node& n = doc.node(slot);
  if (n.data.locked) throw EngineError::node_locked(id);
  // A node on another page brings its page forward.
  if (n.page != &doc.active_page()) s.set_active_page(doc.page_index(*n.page));
  std::vector<StableId> sel = additive ? s.selection() : std::vector<StableId>{};
  auto it = std::find(sel.begin(), sel.end(), id);
  if (additive && it != sel.end()) sel.erase(it);
  else if (it == sel.end()) sel.push_back(id);
  s.set_selection(std::move(sel));
  state_->needs_render = true;
}

void TavroEngine::select_all() {
  const Document& doc = state_->doc();
  std::vector<StableId> sel;
  // Visible, unlocked and pickable nodes at any depth, depth first: groups
  // never, frames only when they have a fill. Hidden or locked containers
  // hide their content too.
  std::vector<std::uint32_t> stack;
  const Node& root = doc.node(doc.active_page().root);
  stack.assign(root.children.rbegin(), root.children.rend());
  while (!stack.empty()) {
    const std::uint32_t slot = stack.back();
    stack.pop_back();
    const Node& n = doc.node(slot);
    if (!n.data.visible || n.data.locked) continue;
    bool pickable = !std::holds_alternative<node_kind::Group>(n.data.kind);
    if (const auto* f = std::get_if<node_kind::Frame>(&n.data.kind)) pickable = f->fill.has_value();
    if (pickable) sel.push_back(n.data.stable_id);
    stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
  }
  state_->session.set_selection(std::move(sel));
  state_->needs_render = true;
}

void TavroEngine::clear_selection() {
  state_->session.set_selection({});
  state_->needs_render = true;
}

std::string TavroEngine::get_selected_node_props_json() const {
  const Document& doc = state_->doc();
  std::vector<const Node*> nodes;
  for (StableId id : state_->session.selection()) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot) nodes.push_back(&doc.node(s));
  }
  if (nodes.empty()) return "null";
  const Node& first = *nodes.front();
  const auto fill_of = [](const Node& n) { return kind_fill_color(n.data.kind); };
  const auto clip_of = [](const Node& n) {
    const auto* f = std::get_if<node_kind::Frame>(&n.data.kind);
    return f && f->clip_content;
  };
  const auto differs = [&](auto get) {
    for (const Node* n : nodes)
      if (!(get(*n) == get(first))) return true;
    return false;
  };
  const std::optional<Color> color = fill_of(first);
  const Color c = color.value_or(Color{0, 0, 0, 0});
  bool has_fill = false, has_frame = false;
  for (const Node* n : nodes) {
    has_fill = has_fill || fill_of(*n).has_value();
    has_frame = has_frame || std::holds_alternative<node_kind::Frame>(n->data.kind);
  }
  JsonWriter w;
  w.begin_object();
  w.key("id").id_text(first.data.stable_id);
  w.field("name", first.data.name);
  w.field("kind", kind_index(first.data.kind));
  w.field("x", first.data.transform.x);
  w.field("y", first.data.transform.y);
  w.field("width", first.data.width);
  w.field("height", first.data.height);
  w.field("rotation", first.data.transform.rotation * kRadToDeg);
  w.field("opacity", first.data.opacity);
  w.field("visible", first.data.visible);
  w.field("locked", first.data.locked);
  w.field("clipContent", clip_of(first));
  w.key("color").begin_array().value(c.r).value(c.g).value(c.b).value(c.a).end_array();
  w.field("selectedCount", static_cast<std::uint64_t>(nodes.size()));
  w.field("hasFill", has_fill);
  w.field("hasFrame", has_frame);
  const auto rgb = [&](const Node& n) {
    auto f = fill_of(n);
    return f ? std::array<float, 3>{f->r, f->g, f->b} : std::array<float, 3>{-1, -1, -1};
  };
  const auto alpha = [&](const Node& n) {
    auto f = fill_of(n);
    return f ? f->a : -1.0f;
  };
  w.key("mixed").begin_object();
  w.field("name", differs([](const Node& n) { return n.data.name; }));
  w.field("x", differs([](const Node& n) { return n.data.transform.x; }));
  w.field("y", differs([](const Node& n) { return n.data.transform.y; }));
  w.field("width", differs([](const Node& n) { return n.data.width; }));
  w.field("height", differs([](const Node& n) { return n.data.height; }));
  w.field("rotation", differs([](const Node& n) { return n.data.transform.rotation; }));
  w.field("opacity", differs([](const Node& n) { return n.data.opacity; }));
  w.field("visible", differs([](const Node& n) { return n.data.visible; }));
  w.field("locked", differs([](const Node& n) { return n.data.locked; }));
  w.field("clipContent", differs(clip_of));
  w.field("color", differs(rgb));
  w.field("alpha", differs(alpha));
  w.end_object();
  w.end_object();
  return w.take();
}

// ---------------------------------------------------------------- structure

void TavroEngine::reparent_node_by_id(std::string_view node_id, std::string_view new_parent_id, std::int32_t index) {
  Document& doc = state_->doc();
  const std::uint32_t slot = editable(*state_, node_by_text(*state_, node_id));
  const std::uint32_t parent = new_parent_id.empty() ? doc.active_page().root : node_by_text(*state_, new_parent_id);
  const Node& n = doc.node(slot);
  const Node& p = doc.node(parent);
  if (parent == slot || doc.is_ancestor(slot, parent))
    throw EngineError::cycle_detected(n.data.stable_id, p.data.stable_id);
  if (!kind_can_contain_children(p.data.kind)) throw EngineError::invalid_parent(p.data.stable_id);
  const bool same_parent = n.parent == parent;
  const std::uint64_t len = p.children.size() - (same_parent ? 1 : 0);
  std::uint64_t at;
  if (index == -1) {
    at = len;
  } else if (index < 0 || static_cast<std::uint64_t>(index) > len) {
    throw EngineError::index_out_of_bounds(static_cast<std::uint64_t>(static_cast<std::int64_t>(index)), len);
  } else {
    at = static_cast<std::uint64_t>(index);
  }
  const PageId page = page_of(*state_, slot);
  if (same_parent) {
    if (at == n.index) return;
    state_->session.execute("Reorder Layer", {op::Reorder{page, n.data.stable_id, n.index, static_cast<std::uint32_t>(at)}});
  } else {
    // The node keeps its place on the canvas.
    const Transform2D moved = decompose_matrix(doc.world_matrix(parent).inverse() * doc.world_matrix(slot));
    state_->session.execute("Reparent Layer",
                            {op::Reparent{page, n.data.stable_id, doc.node(n.parent).data.stable_id, n.index,
                                          p.data.stable_id, static_cast<std::uint32_t>(at), n.data.transform, moved}});
  }
  state_->needs_render = true;
}

void TavroEngine::remove_node(NodeId handle) {
  Document& doc = state_->doc();
  const std::uint32_t slot = editable(*state_, doc.resolve(handle));
  SubtreeBackup backup{doc.flatten_subtree(slot)};
  state_->session.execute("Delete Nodes", {op::DeleteSubtree{page_of(*state_, slot), std::move(backup)}});
  state_->session.prune_selection();
  state_->needs_render = true;
}

void TavroEngine::rename_node(std::string_view id, std::string_view name) {
  const std::uint32_t slot = node_by_text(*state_, id);
  const Node& n = state_->doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.name == name) return;
  state_->session.execute("Rename Layer",
                          {op::SetName{page_of(*state_, slot), n.data.stable_id, n.data.name, std::string(name)}});
}

void TavroEngine::set_node_visible(std::string_view id, bool visible) {
  const std::uint32_t slot = node_by_text(*state_, id);
  const Node& n = state_->doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.visible == visible) return;
  state_->session.execute("Toggle Visibility",
                          {op::SetVisible{page_of(*state_, slot), n.data.stable_id, n.data.visible, visible}});
  state_->needs_render = true;
}

void TavroEngine::set_node_locked(std::string_view id, bool locked) {
  const std::uint32_t slot = node_by_text(*state_, id);
  const Node& n = state_->doc().node(slot);
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.locked == locked) return;
  const StableId sid = n.data.stable_id;
  EditSession& s = state_->session;
  s.execute("Toggle Lock", {op::SetLocked{page_of(*state_, slot), sid, n.data.locked, locked}});
  // Locked nodes never stay selected.
  if (locked) {
    std::vector<StableId> sel = s.selection();
    sel.erase(std::remove(sel.begin(), sel.end(), sid), sel.end());
    s.set_selection(std::move(sel));
  }
  state_->needs_render = true;
}

namespace {

NodeId create_shape(EngineState& st, NodeKind kind, std::string name, double x, double y, double w, double h) {
  if (!finite(x) || !finite(y)) throw EngineError::invalid_transform();
  if (!finite(w)) throw EngineError::other("non-finite width");
  if (!finite(h)) throw EngineError::other("non-finite height");
  // A box dragged leftwards or upwards keeps its extent.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  NodeSnapshotData d;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(page.root).data.stable_id;
  d.index = static_cast<std::uint32_t>(doc.node(page.root).children.size());
  d.name = std::move(name);
  d.kind = std::move(kind);
  d.transform.x = x;
  d.transform.y = y;
  d.width = w;
  d.height = h;
  const StableId id = d.stable_id;
  std::vector<DeltaOp> ops;
  auto& create = std::get<op::CreateSubtree>(ops.emplace_back(op::CreateSubtree{page.id, {}}));
  create.subtree.nodes.push_back(std::move(d));
  st.session.execute("Create Node", std::move(ops));
  st.needs_render = true;
  return doc.handle(doc.find(id));
}

}  // namespace

NodeId TavroEngine::create_rectangle(double x, double y, double width, double height, float r, float g, float b,
                                     float a) {
  check_color(r, g, b, a);
  node_kind::Rectangle k;
  k.fill.color = clamped_color(r, g, b, a);
  const NodeId id = create_shape(*state_, k, "Rectangle " + std::to_string(state_->rectangles_created + 1), x, y,
                                 width, height);
  ++state_->rectangles_created;
  return id;
}

NodeId TavroEngine::create_ellipse(double x, double y, double width, double height, float r, float g, float b,
                                   float a) {
  check_color(r, g, b, a);
  node_kind::Ellipse k;
  k.fill.color = clamped_color(r, g, b, a);
  const NodeId id =
      create_shape(*state_, k, "Ellipse " + std::to_string(state_->ellipses_created + 1), x, y, width, height);
  ++state_->ellipses_created;
  return id;
}

// ---------------------------------------------------------------- geometry

namespace {

void move_to(EngineState& st, std::uint32_t slot, double x, double y) {
  if (!finite(x) || !finite(y)) throw EngineError::invalid_transform();
  const Node& n = st.doc().node(editable(st, slot));
  Transform2D t = n.data.transform;
  if (t.x == x && t.y == y) return;
  t.x = x;
  t.y = y;
  st.session.execute("Transform", {op::SetTransform{n.page->id, n.data.stable_id, n.data.transform, t}});
  st.needs_render = true;
}

}  // namespace

void TavroEngine::set_node_position(NodeId node, double x, double y) {
  move_to(*state_, state_->doc().resolve(node), x, y);
}

void TavroEngine::set_node_position_by_id(std::string_view id, double x, double y) {
  move_to(*state_, node_by_text(*state_, id), x, y);
}

void TavroEngine::set_node_size_by_id(std::string_view id, double width, double height) {
  if (!finite(width)) throw EngineError::other("non-finite width");
  if (!finite(height)) throw EngineError::other("non-finite height");
  const Node& n = state_->doc().node(editable(*state_, node_by_text(*state_, id)));
  width = std::max(0.0, width);
  height = std::max(0.0, height);
  if (n.data.width == width && n.data.height == height) return;
  state_->session.execute("Resize", {op::SetGeometry{n.page->id, n.data.stable_id, n.data.width, n.data.height,
                                                    width, height}});
  state_->needs_render = true;
}

void TavroEngine::set_node_rotation_by_id(std::string_view id, double degrees) {
  if (!finite(degrees)) throw EngineError::other("non-finite rotation");
  const Node& n = state_->doc().node(editable(*state_, node_by_text(*state_, id)));
  Transform2D t = n.data.transform;
  t.rotation = degrees * kDegToRad;
  if (t.rotation == n.data.transform.rotation) return;
  state_->session.execute("Transform", {op::SetTransform{n.page->id, n.data.stable_id, n.data.transform, t}});
  state_->needs_render = true;
}

void TavroEngine::set_node_opacity_by_id(std::string_view id, float opacity) {
  if (!std::isfinite(opacity)) throw EngineError::other("non-finite opacity");
  const Node& n = state_->doc().node(editable(*state_, node_by_text(*state_, id)));
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  if (n.data.opacity == opacity) return;
  state_->session.execute("Change Opacity", {op::SetOpacity{n.page->id, n.data.stable_id, n.data.opacity, opacity}});
  state_->needs_render = true;
}

void TavroEngine::set_node_fill_by_id(std::string_view id, float r, float g, float b, float a) {
  check_color(r, g, b, a);
  const Node& n = state_->doc().node(editable(*state_, node_by_text(*state_, id)));
  if (!kind_has_fill_slot(n.data.kind))
    throw EngineError::other("node " + id_to_string(n.data.stable_id) + " has no fill to change");
  const Color c = clamped_color(r, g, b, a);
  const auto old = kind_fill_color(n.data.kind);
  if (old && *old == c) return;
  state_->session.execute("Change Fill", {op::SetFillColor{n.page->id, n.data.stable_id, old, c}});
  state_->needs_render = true;
}

void TavroEngine::set_frame_clip_by_id(std::string_view id, bool clip) {
  const Node& n = state_->doc().node(editable(*state_, node_by_text(*state_, id)));
  const auto* frame = std::get_if<node_kind::Frame>(&n.data.kind);
  if (!frame) throw EngineError::other("node " + id_to_string(n.data.stable_id) + " is not a frame");
  if (frame->clip_content == clip) return;
  state_->session.execute("Toggle Frame Clip",
                          {op::SetFrameClip{n.page->id, n.data.stable_id, frame->clip_content, clip}});
  state_->needs_render = true;
}

// ---------------------------------------------------------------- history

void TavroEngine::begin_transaction(std::string_view label) { state_->session.begin_transaction(label); }
void TavroEngine::commit_transaction() { state_->session.commit_transaction(); }

void TavroEngine::cancel_transaction() {
  state_->session.cancel_transaction();
  state_->needs_render = true;
}

bool TavroEngine::undo() {
  // History steps apply to the document without a gesture's live changes.
  if (is_dragging()) cancel_interaction();
  const bool done = state_->session.undo();
  state_->needs_render = state_->needs_render || done;
  return done;
}

bool TavroEngine::redo() {
  if (is_dragging()) cancel_interaction();
  const bool done = state_->session.redo();
  state_->needs_render = state_->needs_render || done;
  return done;
}

bool TavroEngine::can_undo() const { return state_->session.can_undo(); }
bool TavroEngine::can_redo() const { return state_->session.can_redo(); }
void TavroEngine::mark_saved(std::uint64_t revision) { state_->doc().saved_revision = revision; }
void TavroEngine::mark_autosaved(std::uint64_t revision) { state_->doc().autosaved_revision = revision; }

// ---------------------------------------------------------------- files

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void record_sizes(FileFigures& f, std::span<const std::uint8_t> file) {
  if (auto header = peek_header(file)) {
    f.raw_file_bytes = header->raw_length;
    f.compressed_file_bytes = header->stored_length;
  }
}

}  // namespace

std::vector<std::uint8_t> TavroEngine::save_tavro(bool compress) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> file = pack_document(state_->doc(), compress);
  state_->file_figures.serialize_ms = ms_since(start);
  record_sizes(state_->file_figures, file);
  return file;
}

std::vector<std::uint8_t> TavroEngine::create_checkpoint() { return save_tavro(true); }

std::vector<std::uint8_t> TavroEngine::extract_raw_snapshot() {
  try {
    return compact::encode_document(state_->doc());
  } catch (const compact::EncodeError& e) {
    throw FileError::codec(e.what());
  }
}

void TavroEngine::open_tavro(std::span<const std::uint8_t> bytes) {
  const auto start = std::chrono::steady_clock::now();
  LoadedDocument opened = load_document(bytes);
  state_->doc() = std::move(opened.doc);
  state_->reset_pointer();
  state_->session.reset_history();
  state_->camera.reset();
  state_->disposed = false;
  state_->needs_render = true;
  state_->file_figures.deserialize_ms = ms_since(start);
  state_->file_figures.raw_file_bytes = opened.header.raw_length;
  state_->file_figures.compressed_file_bytes = opened.header.stored_length;
  state_->session.add_flags(kFlagDocument | kFlagPages | kFlagLayers | kFlagSelection | kFlagHistory);
}

std::vector<std::uint8_t> worker_package_tavro(std::span<const std::uint8_t> payload, bool compress) {
  return pack_v1(payload, compress);
}

// ---------------------------------------------------------------- events

std::uint32_t TavroEngine::drain_events() { return state_->session.drain_flags(); }

}  // namespace tavro
