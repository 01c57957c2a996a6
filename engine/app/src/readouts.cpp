// JSON read-outs of the document for the editor's panels.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <rapidjson/document.h>

#include "command_support.h"
#include "interaction_internal.h"
#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

// ---------------------------------------------------------------- layers

namespace {

// Writes one layer-panel row as a JSON object. `selected` is a prebuilt set, so each row's
// selection check is a hash lookup rather than a scan of the selection.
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

// Copies the selection's ids into a hash set, which the layer read-outs build once per call and
// share across all rows.
std::unordered_set<StableId, Id128Hash> selected_set(const Editor& s) {
  return {s.session.selection().begin(), s.session.selection().end()};
}

// Reads the id list of a layer-view filter: a JSON array of ids (the open
// containers), or an object with "expanded" or "collapsed" arrays. Ids may
// be texts or numbers.
std::pair<LayerTreeView::Mode, std::vector<StableId>> parse_layer_filter(std::string_view json) {
  using Mode = LayerTreeView::Mode;
  // An empty filter text returns ExpandedSet with an empty id list, without parsing anything.
  std::pair<Mode, std::vector<StableId>> out{Mode::ExpandedSet, {}};
  if (json.empty()) return out;
  rapidjson::Document d;
  // With numbers parsed as strings, a numeric id arrives as a string value and goes through the
  // same parse_id as a text id, and a wide number keeps all its digits instead of being rounded to
  // a double.
  d.Parse<rapidjson::kParseNumbersAsStringsFlag>(json.data(), json.size());
  if (d.HasParseError()) throw EngineError::other("invalid layer filter JSON");
  const rapidjson::Value* list = nullptr;
  if (d.IsArray()) {
    list = &d;
  } else if (d.IsObject()) {
    // When both keys are present, "collapsed" wins. A member that is not an array is passed over,
    // and an object with neither array yields ExpandedSet with no ids.
    if (d.HasMember("collapsed") && d["collapsed"].IsArray()) {
      out.first = Mode::CollapsedSet;
      list = &d["collapsed"];
    } else if (d.HasMember("expanded") && d["expanded"].IsArray()) {
      list = &d["expanded"];
    }
  } else if (!d.IsNull()) {
    throw EngineError::other("invalid layer filter JSON");
  }
  // Entries that are not strings (booleans, objects, nested arrays) and strings that parse_id
  // rejects are dropped without failing the filter.
  if (list)
    for (const auto& v : list->GetArray())
      if (v.IsString())
        if (auto id = parse_id(std::string_view(v.GetString(), v.GetStringLength()))) out.second.push_back(*id);
  return out;
}

}  // namespace

std::string get_layer_range_json(const Editor& ed, std::uint32_t first_row, std::uint32_t row_count) {
  const Document& doc = ed.doc();
  // Every container is treated as open, so the row range indexes the fully expanded tree of the
  // active page.
  LayerTreeView view(doc, doc.active_page(), ed.layer_cache, LayerTreeView::Mode::AllExpanded);
  std::vector<LayerRow> rows;
  view.rows(first_row, row_count, rows);
  const auto selected = selected_set(ed);
  JsonWriter w;
  w.begin_array();
  for (const auto& r : rows) write_layer_row(w, doc, r, selected);
  w.end_array();
  return w.take();
}

std::string get_layer_view_json(const Editor& ed, std::uint32_t first_row, std::uint32_t row_count,
                                std::string_view filter_json) {
  const Document& doc = ed.doc();
  // The filter decides which containers count as open. A malformed filter throws here, before any
  // JSON is written.
  auto [mode, ids] = parse_layer_filter(filter_json);
  LayerTreeView view(doc, doc.active_page(), ed.layer_cache, mode, ids);
  std::vector<LayerRow> rows;
  view.rows(first_row, row_count, rows);
  const auto selected = selected_set(ed);
  JsonWriter w;
  w.begin_object();
  w.field("total", view.total());
  w.key("selectedIndex");
  // selectedIndex is the row of the first selected node in this view. It stays null when nothing
  // is selected or the first selected id no longer has a slot, and otherwise takes row_of's
  // answer.
  std::optional<std::uint64_t> sel_row;
  if (!ed.session.selection().empty()) {
    const std::uint32_t s = doc.find(ed.session.selection().front());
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

std::string search_layers_json(const Editor& ed, std::string_view query, std::uint32_t limit) {
  const Document& doc = ed.doc();
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // The query is lowered once, so the comparator below only lowers the name's byte. tolower works
  // byte by byte, so bytes of multi-byte UTF-8 letters match only exactly.
  std::string q = lower(query);
  // Blanks around the query do not count.
  while (!q.empty() && std::isspace(static_cast<unsigned char>(q.back()))) q.pop_back();
  // For an all-blank string find_first_not_of returns npos. std::min clamps it to the size, so
  // erase empties the string instead of throwing.
  q.erase(0, std::min(q.size(), q.find_first_not_of(" \t\r\n")));
  JsonWriter w;
  w.begin_array();
  // An empty query or a zero limit returns an empty array without walking the tree.
  if (!q.empty() && limit > 0) {
    const auto selected = selected_set(ed);
    std::uint32_t found = 0;
    // Depth first in display order (topmost first).
    std::vector<LayerRow> stack;
    const Node& root = doc.node(doc.active_page().root);
    // Children are pushed in stored order, so the last child, which paints on top, is popped
    // first. A node's children are pushed after it is examined, so its subtree is searched before
    // its lower siblings.
    for (std::uint32_t c : root.children) stack.push_back({c, 0});
    const auto same_letter = [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    // The walk stops as soon as `limit` matches are written. Matches come in display order and are
    // not ranked.
    while (!stack.empty() && found < limit) {
      const LayerRow row = stack.back();
      stack.pop_back();
      const Node& n = doc.node(row.slot);
      const std::string& name = n.data.name;
      // A case-insensitive substring match anywhere in the name: for example, query "rect" matches
      // "Big Rectangle 2".
      if (std::search(name.begin(), name.end(), q.begin(), q.end(), same_letter) != name.end()) {
        write_layer_row(w, doc, row, selected);
        ++found;
      }
      // Descendants are searched whether or not their parent matched, and whether or not any node
      // is visible. Each level's depth is one more than its parent's.
      for (std::uint32_t c : n.children) stack.push_back({c, row.depth + 1});
    }
  }
  w.end_array();
  return w.take();
}

// ---------------------------------------------------------------- document

std::string get_pages_json(const Editor& ed) {
  const Document& doc = ed.doc();
  JsonWriter w;
  w.begin_array();
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const Page& p = doc.page_at(i);
    w.begin_object();
    w.key("id").id_text(p.id);
    w.field("name", p.name);
    // Pages are listed in document order. The active flag compares the loop position with the
    // active page index.
    w.field("active", i == doc.active_page_index());
    w.field("nodeCount", static_cast<std::uint64_t>(doc.page_node_count(p)));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string get_custom_guides_json(const Editor& ed) {
  JsonWriter w;
  w.begin_array();
  for (const auto& g : ed.doc().active_page().guides) {
    w.begin_object();
    w.key("id").id_text(g.id);
    // The axis enum is written as its underlying number.
    w.field("axis", static_cast<unsigned>(g.axis));
    w.field("position", g.position);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string get_frame_titles_json(const Editor& ed) {
  const Document& doc = ed.doc();
  const std::unordered_set<StableId, Id128Hash> selected(ed.session.selection().begin(), ed.session.selection().end());
  JsonWriter w;
  w.begin_array();
  // frame_titles supplies the title positions and widths. This loop only adds each frame's id,
  // name and selection flag.
  for (const FrameTitle& t : frame_titles(ed)) {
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

std::string get_page_node_bounds_json(const Editor& ed) {
  const Document& doc = ed.doc();
  const std::unordered_set<StableId, Id128Hash> selected(ed.session.selection().begin(), ed.session.selection().end());
  JsonWriter w;
  w.begin_array();
  // A hidden node hides its descendants: track visibility down the path.
  std::vector<bool> visible_at;
  // visible_at[d] holds the effective visibility of the current ancestor at depth d. This relies
  // on visit_world reaching each node after its parent, so the entry one level up belongs to this
  // node's parent.
  doc.visit_world(doc.active_page(), [&](std::uint32_t, const Node& n, const Affine& world, std::uint32_t depth) {
    // Resizing to depth + 1 drops entries left by a deeper branch visited earlier. Example: a
    // hidden node at depth 0 stores false. Its children at depth 1 are then written as not visible
    // even when their own flag is true, until the next depth-0 node overwrites the entry.
    visible_at.resize(depth + 1);
    const bool visible = n.data.visible && (depth == 0 || visible_at[depth - 1]);
    visible_at[depth] = visible;
    // Bounds are the node's box under its world matrix, and they are written for hidden nodes too.
    const Rect b = node_world_bounds(world, n.data);
    w.begin_object();
    w.key("id").id_text(n.data.stable_id);
    w.field("depth", depth);
    w.field("visible", visible);
    w.field("selected", selected.count(n.data.stable_id) != 0);
    w.field("minX", b.min_x);
    w.field("minY", b.min_y);
    w.field("maxX", b.max_x);
    w.field("maxY", b.max_y);
    w.end_object();
  });
  w.end_array();
  return w.take();
}

std::string get_selected_node_props_json(const Editor& ed) {
  const Document& doc = ed.doc();
  std::vector<const Node*> nodes;
  for (StableId id : ed.session.selection()) {
    const std::uint32_t s = doc.find(id);
    if (s != kNoSlot) nodes.push_back(&doc.node(s));
  }
  // Returns the text null, not an object, when no selected id resolves to a node. Ids that are not
  // found are skipped, and nodes are not filtered by page here.
  if (nodes.empty()) return "null";
  const Node& first = *nodes.front();
  const auto fill_of = [](const Node& n) { return kind_fill_color(n.data.kind); };
  const auto clip_of = [](const Node& n) {
    const auto* f = std::get_if<node_kind::Frame>(&n.data.kind);
    return f && f->clip_content;
  };
  // True when any selected node's value, as `get` reads it, differs from the first node's. The
  // comparison uses ==, so numbers must match exactly: 10 and 10.0000001 count as mixed.
  const auto differs = [&](auto get) {
    for (const Node* n : nodes)
      if (!(get(*n) == get(first))) return true;
    return false;
  };
  const std::optional<Color> color = fill_of(first);
  // When the first node has no fill, the colour is written as 0, 0, 0, 0. hasFill tells whether
  // any selected node has a fill.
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
  // Rotation is written in degrees, while the mixed check below compares the stored radians.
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
    // -1 components stand for "no fill", so a filled node and an unfilled node compare as
    // different.
    return f ? std::array<float, 3>{f->r, f->g, f->b} : std::array<float, 3>{-1, -1, -1};
  };
  const auto alpha = [&](const Node& n) {
    auto f = fill_of(n);
    return f ? f->a : -1.0f;
  };
  // Each mixed flag marks a field whose written value is only the first node's.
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

}  // namespace tavro::app
