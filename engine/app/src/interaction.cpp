// Pointer input: the interaction state machine behind TavroEngine's
// on_pointer_* methods.
//
// A gesture shows its changes live through EditSession::preview, computing
// every pointer event from where the nodes started. When it ends, the live
// changes are rolled back and the whole gesture is recorded as one step
// (EditSession::execute_gesture); a cancelled gesture is rolled back and
// leaves no step.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "interaction_internal.h"
#include "selection_support.h"
#include "snapping.h"
#include "tavro/app/commands.h"
#include "tavro/app/editor.h"
#include "tavro/app/hit_test.h"
#include "tavro/app/vector.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

using namespace interaction;

// Which gestures scroll the view when the pointer nears an edge: a move only once it has passed
// the drag threshold (`moved`), plus every resize, marquee and creation. Panning, rotating, zoom
// boxes and Idle never do.
bool edge_pan_state(const InteractionState& s) {
  if (const auto* m = std::get_if<Moving>(&s)) return m->moved;
  return std::holds_alternative<Resizing>(s) || std::holds_alternative<Marquee>(s) ||
         std::holds_alternative<Creating>(s);
}

// Routes a press in a fixed order: pan buttons and the Hand tool first, then text editing, then
// the right button, then the Pen, Pencil and Zoom tools, then vector edit mode, the Text tool, and
// last the selecting or creating tools.
void on_pointer_down(Editor& st, double x, double y, std::uint32_t button, bool space_held, bool shift, bool alt) {
  if (st.canvas.disposed || !finite(x) || !finite(y)) return;
  // A press while a gesture is still open (a lost pointer-up) ends it first.
  if (st.pointer.dragging()) on_pointer_up(st);
  st.canvas.needs_render = true;
  // The middle button, the left button with Space, or any button under the Hand tool starts a pan.
  // It keeps screen coordinates because the camera pans by screen deltas.
  if (button == 1 || (button == 0 && space_held) || st.pointer.tool == Tool::Hand) {
    st.pointer.gesture = Panning{x, y};
    return;
  }
  Document& doc = st.doc();
  const Page& page = doc.active_page();
  double dx, dy;
  // Text, hit tests and the Text tool work in document units. The Pen, Pencil, Zoom, select and
  // create handlers below are passed the raw screen point instead.
  to_doc(st.viewport.camera, x, y, dx, dy);
  // While a text node is being edited a press on it moves the caret; a
  // press elsewhere ends editing and goes on as usual.
  if (button == 0 && text_pointer_down(st, dx, dy, shift)) return;
  if (button == 2) {
    // The right button uses the same group promotion as a left click, skipping it only under the
    // DirectSelect tool.
    const std::uint32_t hit = hit_test_point(doc, page, dx, dy, st.pointer.tool == Tool::DirectSelect,
                                             st.session.selection(), &st.vector.booleans);
    if (hit != kNoSlot) {
      const StableId id = doc.node(hit).data.stable_id;
      const auto& sel = st.session.selection();
      // The selection is replaced only when the hit is not already in it, so right-clicking one
      // node of a multi-selection keeps all of them selected.
      if (std::find(sel.begin(), sel.end(), id) == sel.end()) st.session.set_selection({id});
    }
    return;
  }
  // Any button other than 0, 1 or 2 does nothing unless Space or the Hand tool turned it into a
  // pan.
  if (button != 0) return;
  switch (st.pointer.tool) {
    case Tool::Pen: pen_pointer_down(st, x, y, shift, alt); return;
    case Tool::Pencil: pencil_pointer_down(st, x, y); return;
    case Tool::Zoom: press_zoom(st, x, y, alt); return;
    default: break;
  }
  // In vector-edit mode a press on a point or handle belongs to it.
  if (vector_pointer_down(st, x, y, shift)) return;
  // The Text tool on an existing text node edits it, the caret at the point.
  if (st.pointer.tool == Tool::Text && begin_text_editing_at(st, dx, dy)) return;
  if (tool_facts(st.pointer.tool).selects) {
    press_select(st, x, y, shift);
  } else if (tool_facts(st.pointer.tool).creates) {
    begin_creating(st, x, y);
  }
}

// Text selection drags, an open pen path and a freehand stroke take the move before the gesture
// does. Vector hover is asked only while no gesture drags.
void on_pointer_move(Editor& st, double x, double y, bool shift, bool alt) {
  if (st.canvas.disposed || !finite(x) || !finite(y)) return;
  Document& doc = st.doc();
  if (st.text.selecting) {
    double dx, dy;
    to_doc(st.viewport.camera, x, y, dx, dy);
    text_pointer_drag(st, dx, dy);
    return;
  }
  if (st.pointer.tool == Tool::Pen && st.vector.pen) return pen_pointer_move(st, x, y, shift, alt);
  if (st.vector.freehand) return pencil_pointer_move(st, x, y);
  if (!st.pointer.dragging() && vector_pointer_move(st, x, y, shift, alt)) return;
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        // With no gesture open, only selecting tools track hover. A render is requested only when
        // the hovered handle changes, and 0 means nothing is hovered.
        if constexpr (std::is_same_v<S, Idle>) {
          if (!tool_facts(st.pointer.tool).selects) return;
          double dx, dy;
          to_doc(st.viewport.camera, x, y, dx, dy);
          const std::uint32_t hit = hit_test_point(doc, doc.active_page(), dx, dy,
                                                   st.pointer.tool == Tool::DirectSelect, st.session.selection(),
                                                   &st.vector.booleans);
          const NodeId hovered = hit == kNoSlot ? 0 : doc.handle(hit);
          if (hovered != st.pointer.hovered) {
            st.pointer.hovered = hovered;
            st.canvas.needs_render = true;
          }
        } else if constexpr (std::is_same_v<S, Panning>) {
          // Panning moves by the screen delta since the last event and then stores the new point,
          // so each event pans only by its own step.
          st.viewport.camera.pan(x - s.last_x, y - s.last_y);
          s.last_x = x;
          s.last_y = y;
          st.canvas.needs_render = true;
        } else if constexpr (std::is_same_v<S, Moving>) {
          update_moving(st, s, x, y, shift, alt);
        } else if constexpr (std::is_same_v<S, Resizing>) {
          update_resizing(st, s, x, y, shift, alt);
        } else if constexpr (std::is_same_v<S, Rotating>) {
          update_rotating(st, s, x, y, shift);
        } else if constexpr (std::is_same_v<S, Marquee>) {
          // The marquee corner is kept in document units, so a camera scroll from `tick_edge_pan`
          // at the same screen point still extends the box.
          to_doc(st.viewport.camera, x, y, s.current_x, s.current_y);
          update_marquee(st, s);
        } else if constexpr (std::is_same_v<S, ZoomMarquee>) {
          to_doc(st.viewport.camera, x, y, s.current_x, s.current_y);
          st.canvas.needs_render = true;
        } else if constexpr (std::is_same_v<S, Creating>) {
          double dx, dy;
          to_doc(st.viewport.camera, x, y, dx, dy);
          NodeSnapshotData target;
          // The created node is rebuilt from the gesture's start on every move rather than
          // adjusted incrementally.
          creating_shape(st, s, dx, dy, shift, alt, target);
          preview_created(st, target);
        }
      },
      st.pointer.gesture);
}

// Text selection, the pen and the pencil are released on every pointer-up, whatever the gesture. A
// vector drag that consumes the release skips the rest.
void on_pointer_up(Editor& st) {
  if (st.canvas.disposed) return;
  st.text.selecting = false;
  pen_pointer_up(st);
  pencil_pointer_up(st);
  if (vector_pointer_up(st)) return;
  // The gesture is swapped to Idle before it is handled, so any call made while committing sees no
  // open gesture. Idle, Panning and Marquee end here with nothing recorded.
  InteractionState state = std::exchange(st.pointer.gesture, Idle{});
  st.canvas.needs_render = true;
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Moving>) {
          // A press that never crossed the drag threshold records no step, so a plain click leaves
          // no undo entry.
          if (!s.moved) return;
          commit_gesture(st, s.duplicated ? "Duplicate" : "Move", s.nodes, s.copies, {}, s.selection_before);
        } else if constexpr (std::is_same_v<S, Resizing>) {
          // Text boxes stop growing with their content once resized by hand.
          std::vector<DeltaOp> extra;
          // Handles 3 and 4 are treated as the sideways ones. Any other handle fixes both
          // dimensions.
          const bool sideways = s.handle == 3 || s.handle == 4;
          for (const NodeStart& n : s.nodes) {
            const std::uint32_t slot = st.doc().find(n.id);
            if (slot == kNoSlot) continue;
            const NodeSnapshotData& d = st.doc().node(slot).data;
            const auto* text = std::get_if<node_kind::Text>(&d.kind);
            if (!text || (d.width == n.width && d.height == n.height)) continue;
            TextSizingMode mode = text->data->sizing_mode;
            // For example, an AutoWidth text box dragged by handle 3 becomes AutoHeight, while a
            // drag by any other handle makes it FixedSize. An AutoHeight box dragged sideways
            // keeps its mode and is skipped by the check below.
            if (!sideways) mode = TextSizingMode::FixedSize;
            else if (mode == TextSizingMode::AutoWidth) mode = TextSizingMode::AutoHeight;
            if (mode == text->data->sizing_mode) continue;
            Heap<TextData> updated = text->data;
            updated->sizing_mode = mode;
            // The sizing-mode change is carried in the same undo step as the resize.
            extra.push_back(op::SetTextData{n.page, n.id, text->data, updated});
          }
          // A resize leaves the selection unchanged, so the current selection serves as the
          // selection before.
          commit_gesture(st, s.scale_tool ? "Scale" : "Resize", s.all(), {}, std::move(extra), st.session.selection());
        } else if constexpr (std::is_same_v<S, Rotating>) {
          commit_gesture(st, "Transform", s.nodes, {}, {}, st.session.selection());
        } else if constexpr (std::is_same_v<S, ZoomMarquee>) {
          finish_zoom(st, s);
        } else if constexpr (std::is_same_v<S, Creating>) {
          finish_creating(st, s);
        }
      },
      state);
  // Snap guides are cleared after every release, whatever the gesture was.
  st.pointer.snap = {};
}

void on_double_click(Editor& st, double x, double y) {
  if (st.canvas.disposed || !finite(x) || !finite(y)) return;
  Document& doc = st.doc();
  double dx, dy;
  to_doc(st.viewport.camera, x, y, dx, dy);
  // The Pen's and Pencil's clicks are their own: a double click adds points.
  if (st.pointer.tool == Tool::Pen || st.pointer.tool == Tool::Pencil) return;
  if (text_double_click(st, dx, dy)) return;
  // Without group promotion: a node inside a group is reached directly.
  const std::uint32_t hit = hit_test_point(doc, doc.active_page(), dx, dy, true, st.session.selection(),
                                           &st.vector.booleans);
  if (hit == kNoSlot) return;
  // A text node is edited, the caret where the double click was; a vector
  // node's points.
  if (std::holds_alternative<node_kind::Text>(doc.node(hit).data.kind) && begin_text_editing_at(st, dx, dy)) return;
  st.session.set_selection({doc.node(hit).data.stable_id});
  // Vector edit mode is entered only after the selection has been set to the hit node.
  if (std::holds_alternative<node_kind::Vector>(doc.node(hit).data.kind)) enter_vector_edit_mode(st);
  st.canvas.needs_render = true;
}

// Each call undoes one layer, in priority order: text editing, pen path, freehand stroke, vector
// drag, vector edit mode, then the pointer gesture. It returns false only when there was nothing
// to cancel.
bool cancel_interaction(Editor& st) {
  if (is_editing_text(st)) {
    exit_text_editing(st);
    return true;
  }
  if (st.vector.pen) {
    complete_pen_path(st, false);
    return true;
  }
  if (discard_freehand(st)) return true;
  if (cancel_vector_drag(st)) return true;
  if (is_vector_editing(st)) {
    exit_vector_edit_mode(st);
    return true;
  }
  InteractionState state = std::exchange(st.pointer.gesture, Idle{});
  st.canvas.needs_render = true;
  const bool cancelled = std::visit(
      [&](auto& s) -> bool {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Idle>) {
          return false;
        } else if constexpr (std::is_same_v<S, Moving>) {
          // Moved nodes return to their starts and any duplicates are removed. After a duplicate,
          // the selection goes back to the originals.
          roll_back(st, s.nodes, s.copies);
          if (s.duplicated) st.session.set_selection(s.selection_before);
          return true;
        } else if constexpr (std::is_same_v<S, Resizing>) {
          roll_back(st, s.all(), {});
          return true;
        } else if constexpr (std::is_same_v<S, Rotating>) {
          roll_back(st, s.nodes, {});
          return true;
        } else if constexpr (std::is_same_v<S, Creating>) {
          // The node being created is removed along with its subtree, and the selection before
          // creation is restored.
          roll_back(st, {}, {SubtreeBackup{{s.node}}});
          st.session.set_selection(s.selection_before);
          return true;
        } else if constexpr (std::is_same_v<S, Marquee>) {
          // The marquee restores the selection it began from, such as the nodes held before a
          // Shift-drag.
          st.session.set_selection(s.base);
          return true;
        } else {
          // Panning and zoom boxes count as cancelled, but there is nothing to undo.
          return true;
        }
      },
      state);
  st.pointer.snap = {};
  return cancelled;
}

bool is_dragging(const Editor& ed) { return ed.pointer.dragging(); }

bool tick_edge_pan(Editor& st, double x, double y, double seconds, bool shift, bool alt) {
  if (st.canvas.disposed || !edge_pan_state(st.pointer.gesture)) return false;
  // Zero or negative time does nothing. NaN is allowed and treated as 0.05 seconds below.
  if (!(seconds > 0) && !std::isnan(seconds)) return false;
  Camera& cam = st.viewport.camera;
  // The viewport must be wider and taller than both edge bands together, or the bands would
  // overlap.
  if (cam.viewport_width <= 2 * kEdgeMargin || cam.viewport_height <= 2 * kEdgeMargin) return false;
  if (!finite(x) || !finite(y)) return false;
  const auto intensity = [](double p, double size) {
    // Intensity rises linearly across the 36-pixel band and is clamped at 1 once the pointer is
    // outside the view.
    if (p < kEdgeMargin) return -std::clamp((kEdgeMargin - p) / kEdgeMargin, 0.0, 1.0);
    if (p > size - kEdgeMargin) return std::clamp((p - (size - kEdgeMargin)) / kEdgeMargin, 0.0, 1.0);
    return 0.0;
  };
  const double ix = intensity(x, cam.viewport_width), iy = intensity(y, cam.viewport_height);
  if (ix == 0 && iy == 0) return false;
  // A step is capped at 0.05 seconds so a long frame gap cannot jump the view. For example, at x =
  // 18 the intensity is (36 − 18) / 36 = 0.5, negated to −0.5. With dt = 0.016 at zoom 2, cam.x
  // changes by 0.016 × −0.5 × 520 / 2 = −2.08 document units.
  const double dt = std::isnan(seconds) ? 0.05 : std::min(seconds, 0.05);
  cam.x += dt * ix * kEdgePanSpeed / cam.zoom;
  cam.y += dt * iy * kEdgePanSpeed / cam.zoom;
  st.canvas.needs_render = true;
  // The dragged content follows the scrolled page.
  on_pointer_move(st, x, y, shift, alt);
  return true;
}

void set_tool(Editor& ed, std::uint32_t tool) {
  exit_text_editing(ed);
  // A pen path in progress is kept as it is; a Pencil stroke is dropped.
  complete_pen_path(ed, false);
  discard_freehand(ed);
  cancel_vector_drag(ed);
  exit_vector_edit_mode(ed);
  // A tool number that is out of range falls back to Select.
  ed.pointer.tool = tool < kToolCount ? static_cast<Tool>(tool) : Tool::Select;
  ed.pointer.hovered = 0;
  ed.canvas.needs_render = true;
}

std::uint32_t get_tool(const Editor& ed) { return static_cast<std::uint32_t>(ed.pointer.tool); }

std::string hit_test_instance_layer_name(const Editor& st, double x, double y) {
  if (!finite(x) || !finite(y)) return "";
  const Document& doc = st.doc();
  double dx, dy;
  to_doc(st.viewport.camera, x, y, dx, dy);
  // Uses direct picking with an empty selection and no boolean cache, so boolean results are not
  // checked here.
  const std::uint32_t hit = hit_test_point(doc, doc.active_page(), dx, dy, true, {});
  if (hit == kNoSlot) return "";
  const auto* inst = std::get_if<node_kind::Instance>(&doc.node(hit).data.kind);
  if (!inst) return "";
  const auto def = doc.components.find(inst->data->component_id);
  if (def == doc.components.end()) return "";
  const std::uint32_t source = doc.find(def->second.source_node);
  if (source == kNoSlot) return "";
  // The instance shows its component's layers in its own box: the point in
  // the instance's coordinates is the same point in the component's.
  double lx, ly, sx, sy;
  doc.world_matrix(hit).inverse().apply(dx, dy, lx, ly);
  doc.world_matrix(source).apply(lx, ly, sx, sy);
  std::uint32_t best = kNoSlot;
  // A depth-first walk over the component source's descendants. A hidden node's children are never
  // pushed, so hidden subtrees are skipped whole.
  std::vector<std::uint32_t> stack(doc.node(source).children.begin(), doc.node(source).children.end());
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    const Node& n = doc.node(s);
    if (!n.data.visible) continue;
    stack.insert(stack.end(), n.children.begin(), n.children.end());
    if (!is_pickable_kind(n.data.kind) || !shape_contains(doc, s, sx, sy)) continue;
    // Among the nodes that contain the point, the topmost in paint order wins. An empty name is
    // returned when none does.
    if (best == kNoSlot || paints_above(doc, s, best)) best = s;
  }
  return best == kNoSlot ? "" : doc.node(best).data.name;
}

}  // namespace tavro::app
