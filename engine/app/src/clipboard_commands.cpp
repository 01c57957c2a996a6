// Copy, cut and paste of layers through the clipboard bytes.
//
// A copy carries the selection's top-level subtrees with the image assets,
// components (each with its main component's node tree), variable
// collections, variables and styles they need, so that it can be pasted
// into another document. The engine keeps the last copy decoded.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/core/record_walk.h"
#include "tavro/core/validation.h"
#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/container.h"

namespace tavro::app {

using namespace selection;

namespace {

using Nodes = std::vector<NodeSnapshotData>;

// Ids in the order first met, each once.
class IdList {
 public:
  bool add(Id128 id) {
    if (id == 0 || !seen_.insert(id).second) return false;
    ids_.push_back(id);
    return true;
  }
  const std::vector<Id128>& ids() const { return ids_; }

 private:
  std::set<Id128> seen_;
  std::vector<Id128> ids_;
};

// Calls f(nodes) for the copied subtrees and the carried component trees.
template <class Content, class F>
void for_each_tree(Content& c, F&& f) {
  for (auto& s : c.subtrees) f(s);
  for (auto& comp : c.components) f(comp.nodes);
}

ClipboardContent gather(const Document& doc, const std::vector<std::uint32_t>& tops) {
  ClipboardContent c;
  c.source_document_id = doc.id();
  for (std::uint32_t slot : tops) c.subtrees.push_back(doc.flatten_subtree(slot));

  // Components of the instances, and of the instances inside their trees.
  IdList components;
  const auto note_instances = [&](const Nodes& nodes) {
    for_each_value<InstanceData>(nodes, [&](const InstanceData& i) { components.add(i.component_id); });
  };
  for (const auto& s : c.subtrees) note_instances(s);
  for (std::size_t i = 0; i < components.ids().size(); ++i) {
    const auto it = doc.components.find(components.ids()[i]);
    if (it == doc.components.end()) continue;
    ClipboardComponent comp{it->second, {}};
    const std::uint32_t source = doc.find(it->second.source_node);
    if (source != kNoSlot) comp.nodes = doc.flatten_subtree(source);
    note_instances(comp.nodes);
    c.components.push_back(std::move(comp));
  }

  // Styles the nodes refer to.
  IdList styles;
  for_each_tree(c, [&](const Nodes& nodes) {
    for_each_value<NodeStyleRefs>(nodes, [&](const NodeStyleRefs& r) {
      for (OptId id : {r.paint_style, r.typography_style, r.effect_style, r.layout_grid_style})
        if (id && doc.styles.count(*id)) styles.add(*id);
    });
  });
  for (Id128 id : styles.ids()) c.styles.push_back(doc.styles.at(id));

  // Variables bound by the nodes and styles, and the collections of the
  // nodes' mode assignments. A collection travels whole, so its variables
  // come along, and so do the variables that an alias points to.
  IdList variables, collections;
  const auto add_variable = [&](Id128 id) {
    if (doc.variables.count(id)) variables.add(id);
  };
  const auto add_collection = [&](Id128 id) {
    if (!doc.collections.count(id) || !collections.add(id)) return;
    for (Id128 v : doc.collections.at(id).variable_ids) add_variable(v);
  };
  const auto note_bindings = [&](const auto& value) {
    for_each_value<VariableBinding>(value, [&](const VariableBinding& b) { add_variable(b.variable_id); });
  };
  for_each_tree(c, [&](const Nodes& nodes) {
    note_bindings(nodes);
    for (const auto& n : nodes)
      if (n.mode_assignments)
        for (const auto& [collection, mode] : *n.mode_assignments) add_collection(collection);
  });
  note_bindings(c.styles);
  for (const StyleDef& s : c.styles)
    if (const auto* t = std::get_if<style_kind::Typography>(&s.kind); t && t->font_size_var)
      add_variable(*t->font_size_var);
  for (std::size_t i = 0; i < variables.ids().size(); ++i) {
    const VariableDef& v = doc.variables.at(variables.ids()[i]);
    for (const auto& [mode, value] : v.values_by_mode)
      if (const auto* alias = std::get_if<variable_value::Alias>(&value)) add_variable(alias->value);
    add_collection(v.collection_id);
  }
  for (Id128 id : collections.ids()) c.variable_collections.push_back(doc.collections.at(id));
  for (Id128 id : variables.ids()) c.variables.push_back(doc.variables.at(id));

  // Image assets of the image fills.
  IdList assets;
  const auto note_fills = [&](const auto& value) {
    for_each_value<ImageFillData>(value, [&](const ImageFillData& f) {
      if (doc.assets.contains(f.asset_id)) assets.add(f.asset_id);
    });
  };
  for_each_tree(c, note_fills);
  note_fills(c.styles);
  for (Id128 id : assets.ids()) c.image_assets.push_back(*doc.assets.find(static_cast<std::uint64_t>(id)));
  return c;
}

struct Copy {
  ClipboardContent content;
  std::vector<std::uint8_t> bytes;
};

Copy copy_of(const Document& doc, const std::vector<std::uint32_t>& tops) {
  Copy copy{gather(doc, tops), {}};
  copy.bytes = encode_clipboard(copy.content);
  return copy;
}

// Checks a carried node list before anything is changed: every node valid
// as a document would require, and every node after the first hanging under
// an earlier one.
void check_tree(const Nodes& nodes) {
  std::set<StableId> earlier;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeSnapshotData& n = nodes[i];
    if (auto message = validate_node(n)) throw FileError::validation(*message);
    if (i > 0 && !earlier.count(*n.parent_stable_id))
      throw FileError::validation("missing parent reference " + id_to_string(*n.parent_stable_id));
    earlier.insert(n.stable_id);
  }
}

// Gives every node a fresh id (old to new in `remap`), rewrites the parent
// references and numbers the children in list order. The first node is
// placed under `parent` at `index`.
void renumber_tree(Nodes& nodes, IdDrawer& ids, std::unordered_map<StableId, StableId, Id128Hash>& remap,
                   StableId parent, std::uint32_t index) {
  std::unordered_map<StableId, std::uint32_t, Id128Hash> child_count;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    NodeSnapshotData& n = nodes[i];
    const StableId fresh = ids.next();
    remap[n.stable_id] = fresh;
    n.stable_id = fresh;
    if (i == 0) {
      n.parent_stable_id = parent;
      n.index = index;
    } else {
      n.parent_stable_id = remap.at(*n.parent_stable_id);
      n.index = child_count[*n.parent_stable_id]++;
    }
    n.component_id = OptId();
    n.component_set_id = OptId();
  }
}

// Overrides and component properties name layers of a main component by
// their ids; the pasted main trees have new ones.
void follow_new_layer_ids(ClipboardContent& c, const std::unordered_map<StableId, StableId, Id128Hash>& moved,
                          std::vector<ComponentDef*> defs) {
  if (moved.empty()) return;
  const auto follow = [&](StableId& id) {
    const auto it = moved.find(id);
    if (it != moved.end()) id = it->second;
  };
  for_each_tree(c, [&](Nodes& nodes) {
    for_each_value<OverrideTarget>(nodes, [&](OverrideTarget& t) {
      for (StableId& id : t.instance_path) follow(id);
      follow(t.source_node);
    });
  });
  for (ComponentDef* def : defs) {
    for_each_value<ComponentPropertyTarget>(*def, [&](ComponentPropertyTarget& target) {
      std::visit(
          [&](auto& t) {
            if constexpr (requires { t.source_node; }) follow(t.source_node);
            if constexpr (requires { t.nested_instance_path; })
              for (StableId& id : t.nested_instance_path) follow(id);
          },
          target);
    });
    for (auto& [slot, node] : def->slot_map) follow(node);
  }
}

void paste_content(Editor& st, ClipboardContent c) {
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  const Node& root = doc.node(page.root);

  // Which carried definitions are new here (ids already present stay as
  // they are in this document).
  const auto is_new = [](auto& seen, const auto& registry, Id128 id) {
    return id != 0 && !registry.count(id) && seen.insert(id).second;
  };
  std::set<Id128> seen;
  std::vector<ClipboardComponent*> new_components;
  for (auto& comp : c.components)
    if (is_new(seen, doc.components, comp.def.id)) new_components.push_back(&comp);

  // Everything is checked before anything changes.
  std::size_t incoming = 0;
  for (const auto& s : c.subtrees) {
    check_tree(s);
    incoming += s.size();
  }
  for (const ClipboardComponent* comp : new_components) {
    check_tree(comp->nodes);
    incoming += comp->nodes.size();
  }
  const std::size_t total = doc.page_node_count(page) + incoming;
  if (total > kMaxNodesPerPage)
    throw FileError::validation("page node count " + std::to_string(total) + " exceeds limit " +
                                std::to_string(kMaxNodesPerPage));

  // Image assets: one already here (same digest) is used as it is; the
  // others get ids from the table's counter. They enter the table once the
  // nodes are in.
  std::unordered_map<std::uint64_t, std::uint64_t> asset_ids;
  std::map<Sha256Digest, std::uint64_t> planned;
  std::vector<ImageAsset> new_assets;
  std::uint64_t next = std::max<std::uint64_t>(doc.assets.next_id(), 1);
  for (const ImageAsset& a : c.image_assets) {
    if (asset_ids.count(a.asset_id)) continue;
    std::uint64_t id = 0;
    if (const auto existing = doc.assets.find_by_digest(a.digest)) {
      id = *existing;
    } else if (const auto p = planned.find(a.digest); p != planned.end()) {
      id = p->second;
    } else {
      if (next == 0 || doc.assets.contains(next)) continue;  // no id left
      id = next;
      next = next == UINT64_MAX ? 0 : next + 1;
      planned.emplace(a.digest, id);
      new_assets.push_back(a);
      new_assets.back().asset_id = id;
    }
    asset_ids.emplace(a.asset_id, id);
  }
  const auto renumber_fills = [&](auto& value) {
    for_each_value<ImageFillData>(value, [&](ImageFillData& f) {
      const auto it = asset_ids.find(f.asset_id);
      if (it != asset_ids.end()) f.asset_id = it->second;
    });
  };
  for_each_tree(c, renumber_fills);
  renumber_fills(c.styles);

  std::vector<DeltaOp> ops;
  seen.clear();
  for (auto& col : c.variable_collections)
    if (is_new(seen, doc.collections, col.id)) ops.push_back(op::RegisterVariableCollection{std::move(col)});
  for (auto& var : c.variables)
    if (is_new(seen, doc.variables, var.id)) ops.push_back(op::RegisterVariable{std::move(var)});
  for (auto& style : c.styles)
    if (is_new(seen, doc.styles, style.id)) ops.push_back(op::RegisterStyle{std::move(style)});

  // Main component trees first, then the copied subtrees, all appended to
  // the page root in order.
  IdDrawer ids(doc);
  const StableId root_id = root.data.stable_id;
  auto index = static_cast<std::uint32_t>(root.children.size());
  std::unordered_map<StableId, StableId, Id128Hash> moved;
  std::vector<ComponentDef*> defs;
  for (ClipboardComponent* comp : new_components) {
    std::unordered_map<StableId, StableId, Id128Hash> remap;
    renumber_tree(comp->nodes, ids, remap, root_id, index);
    ComponentDef& def = comp->def;
    def.source_page = page.id;
    if (const auto it = remap.find(def.source_node); it != remap.end()) def.source_node = it->second;
    else def.source_node = comp->nodes.empty() ? 0 : comp->nodes.front().stable_id;
    if (!comp->nodes.empty()) {
      comp->nodes.front().component_id = def.id;
      ++index;
    }
    moved.insert(remap.begin(), remap.end());
    defs.push_back(&def);
  }
  std::vector<StableId> tops;
  for (Nodes& s : c.subtrees) {
    if (s.empty()) continue;
    std::unordered_map<StableId, StableId, Id128Hash> remap;
    renumber_tree(s, ids, remap, root_id, index++);
    s.front().transform.x += 20;
    s.front().transform.y += 20;
    tops.push_back(s.front().stable_id);
  }
  follow_new_layer_ids(c, moved, defs);

  for (ClipboardComponent* comp : new_components) {
    if (!comp->nodes.empty()) ops.push_back(op::CreateSubtree{page.id, SubtreeBackup{std::move(comp->nodes)}});
    ops.push_back(op::RegisterComponent{std::move(comp->def)});
  }
  for (Nodes& s : c.subtrees)
    if (!s.empty()) ops.push_back(op::CreateSubtree{page.id, SubtreeBackup{std::move(s)}});
  if (ops.empty()) return;

  run_step(st.session, "Paste", std::move(ops), std::move(tops));
  for (ImageAsset& a : new_assets) doc.assets.insert_with_id(std::move(a));
  st.canvas.needs_render = true;
}

}  // namespace

std::vector<std::uint8_t> copy_selection(Editor& st) {
  const std::vector<std::uint32_t> tops = top_level(st.doc(), selected_slots(st));
  // Nothing selected: nothing is copied and the engine clipboard stays.
  if (tops.empty()) return {};
  Copy copy = copy_of(st.doc(), tops);
  st.clipboard = std::move(copy.content);
  return std::move(copy.bytes);
}

std::vector<std::uint8_t> cut_selection(Editor& st) {
  const Document& doc = st.doc();
  const std::vector<std::uint32_t> tops = top_level(doc, selected_slots(st));
  if (tops.empty()) return {};
  check_editable(doc, tops);
  Copy copy = copy_of(doc, tops);
  run_step(st.session, "Delete Nodes", delete_ops(doc, tops), std::vector<StableId>{});
  st.clipboard = std::move(copy.content);
  st.canvas.needs_render = true;
  return std::move(copy.bytes);
}

void paste_clipboard(Editor& st, std::optional<std::span<const std::uint8_t>> bytes) {
  if (bytes) {
    paste_content(st, decode_clipboard(*bytes));
  } else if (st.clipboard) {
    // The engine clipboard itself stays as copied: pasting it again gives
    // another copy at the same place. It is held to the same rule as bytes
    // from outside.
    check_clipboard_numbers(*st.clipboard);
    paste_content(st, *st.clipboard);
  }
}

}  // namespace tavro::app
