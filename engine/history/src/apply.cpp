/*
 * Applies, inverts and batches delta operations on a Document. `apply_op` dispatches on the
 * operation's variant alternative and writes its new values into the document. Every node lookup
 * goes through `node_on_page`, so an operation can only reach nodes of the page it names.
 * `invert_op` builds the operation that undoes another. `apply_ops_atomically` combines the two:
 * on a throw it replays inverses of the already applied prefix in reverse order. The registry
 * helpers keep each id map and its order vector changing together.
 */
#include "tavro/history/apply.h"

#include <algorithm>
#include <type_traits>

namespace tavro {

namespace {

// Merges several lambdas into one callable, so `std::visit` picks the branch for each alternative
// by ordinary overload resolution; a generic `auto` lambda catches whatever the specific ones do
// not.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Deduction guide, so `Overloaded{lambda, ...}` deduces its bases from the lambdas without naming
// their types.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Finds a node of a page; a node on another page counts as missing.
std::uint32_t node_on_page(Document& doc, PageId page_id, StableId node_id) {
  // The page is resolved first so its address can be compared with the page pointer stored in the
  // node.
  Page& page = doc.page_or_throw(page_id);
  const std::uint32_t slot = doc.find(node_id);
  // An unknown id (`kNoSlot`) and a node living on another page fail the same way. This keeps an
  // operation addressed to one page from editing a node on another.
  if (slot == kNoSlot || doc.node(slot).page != &page) throw EngineError::invalid_stable_id(node_id);
  return slot;
}

NodeSnapshotData& record(Document& doc, PageId page_id, StableId node_id) {
  // Shared by the plain field setters: it finds the node, marks it touched, and returns its data
  // by reference, so the caller's assignment writes straight into the document.
  const std::uint32_t slot = node_on_page(doc, page_id, node_id);
  doc.touch(slot);
  return doc.node(slot).data;
}

// Sets the fill colour slot of a node kind. Kinds whose fill is not optional
// refuse an absent colour; kinds without a fill refuse any.
void set_kind_fill(NodeKind& kind, const std::optional<Color>& color, StableId id) {
  // Builds the error rather than throwing it, so each refusing branch throws the same text.
  const auto refuse = [&] { return EngineError::other("node " + id_to_string(id) + " has no fill to change"); };
  // Optional fill slots take a new solid fill when a colour is given and are emptied when it is
  // absent.
  auto set_opt = [&](std::optional<SolidFill>& fill) {
    if (color) fill = SolidFill{*color};
    else fill.reset();
  };
  // Rectangle and Ellipse hold a fill that is always present, so an absent colour is refused for
  // them. The generic branch refuses every other kind, because those kinds have no fill slot.
  std::visit(Overloaded{
                 [&](node_kind::Rectangle& k) {
                   if (!color) throw refuse();
                   k.fill.color = *color;
                 },
                 [&](node_kind::Ellipse& k) {
                   if (!color) throw refuse();
                   k.fill.color = *color;
                 },
                 [&](node_kind::Frame& k) { set_opt(k.fill); },
                 [&](node_kind::Vector& k) { set_opt(k.data->fill); },
                 [&](node_kind::Polygon& k) { set_opt(k.data->fill); },
                 [&](node_kind::Star& k) { set_opt(k.data->fill); },
                 [&](node_kind::BooleanOp& k) { set_opt(k.data->fill); },
                 [&](auto&) { throw refuse(); },
             },
             kind);
}

template <class Vec, class Id>
void erase_id(Vec& v, const Id& id) {
  // Erase-remove drops every equal entry, not just the first.
  v.erase(std::remove(v.begin(), v.end(), id), v.end());
}

template <class Map, class Def>
void register_entry(Map& map, std::vector<Id128>& order, const Def& def, const char* what) {
  // A zero id is refused along with an id already present, so the map and its order vector never
  // hold duplicates. The order vector records registration order.
  if (def.id == 0 || map.count(def.id))
    throw EngineError::other(std::string("duplicate ") + what + " id: " + id_to_string(def.id));
  map.emplace(def.id, def);
  order.push_back(def.id);
}

template <class Map>
void unregister_entry(Map& map, std::vector<Id128>& order, Id128 id, const char* what) {
  // Removes the id from both the map and the order vector so the two stay in step.
  if (!map.count(id)) throw EngineError::other(std::string(what) + " not found: " + id_to_string(id));
  map.erase(id);
  erase_id(order, id);
}

template <class Map, class Def>
void update_entry(Map& map, Id128 id, const Def& def, const char* what) {
  // Replaces the whole definition in place; the id and its position in the order vector are
  // unchanged.
  auto it = map.find(id);
  if (it == map.end()) throw EngineError::other(std::string(what) + " not found: " + id_to_string(id));
  it->second = def;
}

}  // namespace

// Lists the same seven kinds that `set_kind_fill` and `kind_fill_color` handle. A kind given a
// fill in one of these three functions needs the same treatment in the other two.
bool kind_has_fill_slot(const NodeKind& kind) {
  return std::holds_alternative<node_kind::Rectangle>(kind) || std::holds_alternative<node_kind::Ellipse>(kind) ||
         std::holds_alternative<node_kind::Frame>(kind) || std::holds_alternative<node_kind::Vector>(kind) ||
         std::holds_alternative<node_kind::Polygon>(kind) || std::holds_alternative<node_kind::Star>(kind) ||
         std::holds_alternative<node_kind::BooleanOp>(kind);
}

// Returns no colour both for kinds without a fill slot and for an empty optional fill. Callers
// tell the two cases apart with `kind_has_fill_slot`.
std::optional<Color> kind_fill_color(const NodeKind& kind) {
  const auto opt = [](const std::optional<SolidFill>& f) -> std::optional<Color> {
    return f ? std::optional<Color>(f->color) : std::nullopt;
  };
  return std::visit(Overloaded{
                        [](const node_kind::Rectangle& k) -> std::optional<Color> { return k.fill.color; },
                        [](const node_kind::Ellipse& k) -> std::optional<Color> { return k.fill.color; },
                        [&](const node_kind::Frame& k) { return opt(k.fill); },
                        [&](const node_kind::Vector& k) { return opt(k.data->fill); },
                        [&](const node_kind::Polygon& k) { return opt(k.data->fill); },
                        [&](const node_kind::Star& k) { return opt(k.data->fill); },
                        [&](const node_kind::BooleanOp& k) { return opt(k.data->fill); },
                        [](const auto&) -> std::optional<Color> { return std::nullopt; },
                    },
                    kind);
}

// Only the new values of each operation are written; the old values carried in the operation are
// not compared with the document. Failures throw EngineError and leave the document unchanged by
// this call.
void apply_op(Document& doc, const DeltaOp& any) {
  std::visit(
      Overloaded{
          [&](const op::CreateSubtree& o) { doc.insert_subtree(doc.page_or_throw(o.page_id), o.subtree.nodes); },
          [&](const op::DeleteSubtree& o) {
            // Deleting an empty subtree changes nothing. Otherwise only the first node's id is
            // looked up, and `remove_subtree` is given its slot.
            if (o.subtree.nodes.empty()) return;
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.subtree.nodes.front().stable_id);
            doc.remove_subtree(slot);
          },
          [&](const op::SetTransform& o) {
            // The finiteness check comes before any lookup or write, so a refused transform leaves
            // the node as it was.
            if (!is_finite_transform(o.new_)) throw EngineError::invalid_transform();
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.node_id);
            doc.node(slot).data.transform = o.new_;
            doc.touch(slot);
            // Transform and geometry changes also call `bounds_changed`, while other setters only
            // touch the node.
            doc.bounds_changed(slot);
          },
          [&](const op::SetGeometry& o) {
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.node_id);
            doc.node(slot).data.width = o.new_w;
            doc.node(slot).data.height = o.new_h;
            doc.touch(slot);
            doc.bounds_changed(slot);
          },
          [&](const op::SetName& o) { record(doc, o.page_id, o.node_id).name = o.new_; },
          [&](const op::SetVisible& o) { record(doc, o.page_id, o.node_id).visible = o.new_; },
          [&](const op::SetLocked& o) { record(doc, o.page_id, o.node_id).locked = o.new_; },
          [&](const op::SetOpacity& o) { record(doc, o.page_id, o.node_id).opacity = o.new_; },
          [&](const op::SetFillColor& o) {
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.node_id);
            // `set_kind_fill` may throw for a kind without a usable fill; the node is touched only
            // after the change succeeds.
            set_kind_fill(doc.node(slot).data.kind, o.new_, o.node_id);
            doc.touch(slot);
          },
          [&](const op::SetFrameClip& o) {
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.node_id);
            auto* frame = std::get_if<node_kind::Frame>(&doc.node(slot).data.kind);
            if (!frame) throw EngineError::other("node " + id_to_string(o.node_id) + " is not a frame");
            frame->clip_content = o.new_;
            doc.touch(slot);
          },
          [&](const op::Reparent& o) {
            if (!is_finite_transform(o.new_transform)) throw EngineError::invalid_transform();
            // Both the node and its new parent must be on the named page. The node is moved first,
            // then given the transform it has under the new parent.
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.node_id);
            const std::uint32_t parent = node_on_page(doc, o.page_id, o.new_parent);
            doc.move_node(slot, parent, o.new_index);
            doc.node(slot).data.transform = o.new_transform;
          },
          [&](const op::Reorder& o) { doc.reorder_node(node_on_page(doc, o.page_id, o.node_id), o.new_index); },
          [&](const op::CreatePage& o) { doc.insert_page(*o.page, o.page->index); },
          [&](const op::DeletePage& o) { doc.remove_page(o.page->page_id); },
          [&](const op::RenamePage& o) { doc.page_or_throw(o.page_id).name = o.new_; },
          [&](const op::ReorderPage& o) { doc.move_page(o.page_id, o.new_index); },
          [&](const op::AddGuide& o) {
            Page& page = doc.page_or_throw(o.page_id);
            // Guide ids are checked for uniqueness within the page by a linear scan. Each guide
            // change bumps the page version.
            for (const auto& g : page.guides)
              if (g.id == o.guide.id) throw EngineError::other("duplicate guide id: " + id_to_string(g.id));
            page.guides.push_back(o.guide);
            page.version++;
          },
          [&](const op::MoveGuide& o) {
            Page& page = doc.page_or_throw(o.page_id);
            for (auto& g : page.guides)
              if (g.id == o.guide_id) {
                g.position = o.new_position;
                page.version++;
                // Stops at the first guide with the id; the throw below runs only when none
                // matches.
                return;
              }
            throw EngineError::other("guide not found: " + id_to_string(o.guide_id));
          },
          [&](const op::RemoveGuide& o) {
            Page& page = doc.page_or_throw(o.page_id);
            auto it = std::find_if(page.guides.begin(), page.guides.end(),
                                   [&](const CustomGuide& g) { return g.id == o.guide.id; });
            // The guide is found by the id inside the stored guide, so the stored copy can be
            // added back by the inverse `AddGuide`.
            if (it == page.guides.end()) throw EngineError::other("guide not found: " + id_to_string(o.guide.id));
            page.guides.erase(it);
            page.version++;
          },
          [&](const op::SetTextData& o) {
            auto& r = record(doc, o.page_id, o.node_id);
            auto* text = std::get_if<node_kind::Text>(&r.kind);
            // The whole text payload is replaced by the operation's new value.
            if (!text) throw EngineError::other("node " + id_to_string(o.node_id) + " is not a text node");
            *text->data = *o.new_;
          },
          [&](const op::SetVectorData& o) {
            auto& r = record(doc, o.page_id, o.node_id);
            auto* vec = std::get_if<node_kind::Vector>(&r.kind);
            if (!vec) throw EngineError::other("node " + id_to_string(o.node_id) + " is not a vector node");
            *vec->data = *o.new_;
          },
          [&](const op::SetStroke& o) { record(doc, o.page_id, o.node_id).stroke = o.new_; },
          [&](const op::SetCornerRadii& o) { record(doc, o.page_id, o.node_id).corner_radii = o.new_; },
          [&](const op::SetNodeKind& o) {
            const std::uint32_t slot = node_on_page(doc, o.page_id, o.node_id);
            Node& n = doc.node(slot);
            // A node without a parent is the page root, and its kind is never changed.
            if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
            // A node with children may only become a kind that can contain children, so no
            // children are left under a kind that cannot hold them.
            if (!n.children.empty() && !kind_can_contain_children(o.new_)) throw EngineError::invalid_parent(o.node_id);
            n.data.kind = o.new_;
            doc.touch(slot);
          },
          [&](const op::SetAppearance& o) { record(doc, o.page_id, o.node_id).appearance = o.new_; },
          [&](const op::SetMask& o) {
            auto& r = record(doc, o.page_id, o.node_id);
            r.is_mask = o.new_is_mask;
            r.mask_kind = o.new_kind;
          },
          [&](const op::SetLayout& o) { record(doc, o.page_id, o.node_id).layout = o.new_; },
          [&](const op::SetChildLayout& o) { record(doc, o.page_id, o.node_id).child_layout = o.new_; },
          [&](const op::SetConstraints& o) { record(doc, o.page_id, o.node_id).constraints = o.new_; },
          [&](const op::SetLayoutGrids& o) { record(doc, o.page_id, o.node_id).layout_grids = o.new_; },
          [&](const op::SetNodeComponentMeta& o) {
            auto& r = record(doc, o.page_id, o.node_id);
            r.component_id = o.new_comp;
            r.component_set_id = o.new_set;
          },
          [&](const op::RegisterComponent& o) {
            register_entry(doc.components, doc.component_order, *o.def, "component");
            // `source_node_index` maps a source node to its component; a zero source node means
            // none and gets no entry.
            if (o.def->source_node != 0) doc.source_node_index[o.def->source_node] = o.def->id;
          },
          [&](const op::UnregisterComponent& o) {
            unregister_entry(doc.components, doc.component_order, o.id, "component");
            // Removes every index entry pointing at this component, whichever source node it was
            // keyed by.
            for (auto it = doc.source_node_index.begin(); it != doc.source_node_index.end();)
              it = it->second == o.id ? doc.source_node_index.erase(it) : std::next(it);
          },
          [&](const op::UpdateComponentDef& o) {
            update_entry(doc.components, o.id, *o.new_, "component");
            // Stale entries for this component are dropped before the new source node is added.
            // Changing a component's source node therefore leaves no entry behind for the old
            // node.
            for (auto it = doc.source_node_index.begin(); it != doc.source_node_index.end();)
              it = it->second == o.id ? doc.source_node_index.erase(it) : std::next(it);
            if (o.new_->source_node != 0) doc.source_node_index[o.new_->source_node] = o.id;
          },
          [&](const op::RegisterComponentSet& o) {
            register_entry(doc.component_sets, doc.component_set_order, *o.set, "component set");
          },
          [&](const op::UnregisterComponentSet& o) {
            unregister_entry(doc.component_sets, doc.component_set_order, o.id, "component set");
          },
          [&](const op::UpdateComponentSetDef& o) { update_entry(doc.component_sets, o.id, *o.new_, "component set"); },
          [&](const op::SetInstanceData& o) {
            // The whole instance payload is replaced by the operation's new value.
            auto& r = record(doc, o.page_id, o.node_id);
            auto* inst = std::get_if<node_kind::Instance>(&r.kind);
            if (!inst) throw EngineError::other("node " + id_to_string(o.node_id) + " is not an instance");
            *inst->data = *o.new_;
          },
          [&](const op::RegisterVariableCollection& o) {
            register_entry(doc.collections, doc.collection_order, *o.col, "collection");
          },
          [&](const op::UnregisterVariableCollection& o) {
            unregister_entry(doc.collections, doc.collection_order, o.id, "collection");
          },
          [&](const op::UpdateVariableCollection& o) { update_entry(doc.collections, o.id, *o.new_, "collection"); },
          [&](const op::RegisterVariable& o) { register_entry(doc.variables, doc.variable_order, *o.var, "variable"); },
          [&](const op::UnregisterVariable& o) {
            if (!doc.variables.count(o.id)) throw EngineError::other("variable not found: " + id_to_string(o.id));
            unregister_entry(doc.variables, doc.variable_order, o.id, "variable");
          },
          [&](const op::UpdateVariable& o) {
            if (!doc.variables.count(o.id)) throw EngineError::other("variable not found: " + id_to_string(o.id));
            update_entry(doc.variables, o.id, *o.new_, "variable");
          },
          [&](const op::SetNodeVariableBindings& o) { record(doc, o.page_id, o.node_id).variable_bindings = o.new_; },
          [&](const op::SetNodeModeAssignments& o) { record(doc, o.page_id, o.node_id).mode_assignments = o.new_; },
          [&](const op::SetPageModeAssignments& o) {
            // Page-level mode assignments bump the page version; document-level ones do not touch
            // any page.
            Page& page = doc.page_or_throw(o.page_id);
            page.mode_assignments = o.new_;
            page.version++;
          },
          [&](const op::SetDocumentModeAssignments& o) { doc.mode_assignments = o.new_; },
          [&](const op::RegisterStyle& o) { register_entry(doc.styles, doc.style_order, *o.style, "style"); },
          [&](const op::UnregisterStyle& o) { unregister_entry(doc.styles, doc.style_order, o.id, "style"); },
          [&](const op::UpdateStyle& o) { update_entry(doc.styles, o.id, *o.new_, "style"); },
          [&](const op::SetNodeStyleRefs& o) { record(doc, o.page_id, o.node_id).style_refs = o.new_; },
      },
      any);
}

namespace {

// Swaps the `old` and `new_` members of the plain setter operations.
template <class T>
concept OldNewOp = requires(T t) {
  // Matches any operation with members named `old` and `new_`. The static_assert in `invert_op`
  // uses it, so a new operation without these members and without its own inversion case fails to
  // compile.
  t.old;
  t.new_;
};

}  // namespace

// Applying the result right after the original restores the prior state. Two-sided operations are
// rebuilt by aggregate initialisation with the new and old values trading places, which depends on
// the structs' field order. Example: a Reorder from index 2 to 5 becomes one from 5 to 2.
DeltaOp invert_op(const DeltaOp& any) {
  return std::visit(
      Overloaded{
          [](const op::CreateSubtree& o) -> DeltaOp {
            // Create and delete carry the same subtree snapshot, so each is the other's inverse.
            return op::DeleteSubtree{o.page_id, o.subtree};
          },
          [](const op::DeleteSubtree& o) -> DeltaOp {
            return op::CreateSubtree{o.page_id, o.subtree};
          },
          [](const op::SetGeometry& o) -> DeltaOp {
            return op::SetGeometry{o.page_id, o.node_id, o.new_w, o.new_h, o.old_w, o.old_h};
          },
          [](const op::Reparent& o) -> DeltaOp {
            // Parent, index and transform pairs all trade places, so the inverse moves the node
            // back with its former transform.
            return op::Reparent{o.page_id,    o.node_id,   o.new_parent,    o.new_index,
                                o.old_parent, o.old_index, o.new_transform, o.old_transform};
          },
          [](const op::Reorder& o) -> DeltaOp {
            return op::Reorder{o.page_id, o.node_id, o.new_index, o.old_index};
          },
          [](const op::CreatePage& o) -> DeltaOp { return op::DeletePage{o.page}; },
          [](const op::DeletePage& o) -> DeltaOp { return op::CreatePage{o.page}; },
          [](const op::ReorderPage& o) -> DeltaOp {
            return op::ReorderPage{o.page_id, o.new_index, o.old_index};
          },
          [](const op::AddGuide& o) -> DeltaOp {
            return op::RemoveGuide{o.page_id, o.guide};
          },
          [](const op::RemoveGuide& o) -> DeltaOp {
            return op::AddGuide{o.page_id, o.guide};
          },
          [](const op::MoveGuide& o) -> DeltaOp {
            return op::MoveGuide{o.page_id, o.guide_id, o.new_position, o.old_position};
          },
          [](const op::SetMask& o) -> DeltaOp {
            return op::SetMask{o.page_id, o.node_id, o.new_is_mask, o.new_kind, o.old_is_mask, o.old_kind};
          },
          [](const op::SetNodeComponentMeta& o) -> DeltaOp {
            return op::SetNodeComponentMeta{o.page_id, o.node_id, o.new_comp, o.new_set, o.old_comp, o.old_set};
          },
          [](const op::RegisterComponent& o) -> DeltaOp {
            // The unregister operation keeps the full definition as its previous value. Its own
            // inverse (`RegisterComponent{prev_def}`) can then rebuild the entry exactly; the
            // other register cases below follow the same pattern.
            return op::UnregisterComponent{o.def->id, o.def};
          },
          [](const op::UnregisterComponent& o) -> DeltaOp { return op::RegisterComponent{o.prev_def}; },
          [](const op::RegisterComponentSet& o) -> DeltaOp {
            return op::UnregisterComponentSet{o.set->id, o.set};
          },
          [](const op::UnregisterComponentSet& o) -> DeltaOp { return op::RegisterComponentSet{o.prev_set}; },
          [](const op::RegisterVariableCollection& o) -> DeltaOp {
            return op::UnregisterVariableCollection{o.col->id, o.col};
          },
          [](const op::UnregisterVariableCollection& o) -> DeltaOp {
            return op::RegisterVariableCollection{o.prev_col};
          },
          [](const op::RegisterVariable& o) -> DeltaOp {
            return op::UnregisterVariable{o.var->id, o.var};
          },
          [](const op::UnregisterVariable& o) -> DeltaOp { return op::RegisterVariable{o.prev_var}; },
          [](const op::RegisterStyle& o) -> DeltaOp {
            return op::UnregisterStyle{o.style->id, o.style};
          },
          [](const op::UnregisterStyle& o) -> DeltaOp { return op::RegisterStyle{o.prev_style}; },
          [](const auto& o) -> DeltaOp {
            using T = std::decay_t<decltype(o)>;
            static_assert(OldNewOp<T>, "every other operation swaps its old and new values");
            // The plain setters invert by copying the operation and swapping its two values.
            T inv = o;
            std::swap(inv.old, inv.new_);
            return inv;
          },
      },
      any);
}

void apply_ops_atomically(Document& doc, const std::vector<DeltaOp>& ops) {
  // `applied` counts the operations that completed. The one at index `applied` when a throw
  // happens is treated as having made no change, so rollback starts just before it.
  std::size_t applied = 0;
  try {
    for (; applied < ops.size(); ++applied) apply_op(doc, ops[applied]);
  } catch (...) {
    // Inverses run newest first. Example: with operations A, B and C, if C throws, `applied` is 2,
    // so the inverse of B runs and then the inverse of A.
    while (applied > 0) {
      --applied;
      apply_op(doc, invert_op(ops[applied]));
    }
    // The original exception is rethrown, so the caller sees the failing operation's error. An
    // empty list never enters the loop and changes nothing.
    throw;
  }
}

const char* delta_op_name(const DeltaOp& op) {
  // Returns the alternative's `record_name`, the same name the JSON codec writes as the
  // operation's variant key.
  return std::visit([](const auto& o) { return std::decay_t<decltype(o)>::record_name; }, op);
}

}  // namespace tavro
