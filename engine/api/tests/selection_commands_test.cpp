// The commands on the selection: delete, duplicate, group, ungroup, frame,
// align and distribute, bring to front, send to back and nudge.
#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Sets the selection straight on the editor session rather than through an engine command, so a
// test can put any set of ids into it, including a node that is already locked.
void select(TavroEngine& e, std::vector<StableId> ids) { e.editor().session.set_selection(std::move(ids)); }
const std::vector<StableId>& selection(TavroEngine& e) { return e.editor().session.selection(); }

// Looks the node up by stable id on every call, because a command can change its slot. A missing
// id is reported as a non-fatal test failure that names the id.
const Node& node(TavroEngine& e, StableId id) {
  const Document& doc = e.editor().doc();
  const std::uint32_t slot = doc.find(id);
  EXPECT_NE(slot, kNoSlot) << "node " << id_to_string(id) << " is gone";
  return doc.node(slot);
}

// Gives the node's bounds on the canvas after every parent transform. The tests compare these
// before and after a command to show that a node kept its place on screen.
Rect world(TavroEngine& e, StableId id) { return e.editor().doc().world_bounds(e.editor().doc().find(id)); }

// Turns the parent slot back into a stable id so that expectations can be written in ids.
StableId parent_of(TavroEngine& e, StableId id) { return e.editor().doc().node(node(e, id).parent).data.stable_id; }

// Children of a node (0: the page root), bottom first.
std::vector<StableId> children_of(TavroEngine& e, StableId id = 0) {
  const Document& doc = e.editor().doc();
  // An id of 0 selects the active page's root, which matches the parent argument 0 the tests pass
  // to add_rect.
  const std::uint32_t slot = id == 0 ? doc.active_page().root : doc.find(id);
  std::vector<StableId> out;
  // Children come out in stored order, which the tests read as the stacking order, bottom first.
  for (std::uint32_t c : doc.node(slot).children) out.push_back(doc.node(c).data.stable_id);
  return out;
}

// Flattens every node record on the active page. Comparing whole vectors shows that undo restores
// every field of every node, not just positions.
std::vector<NodeSnapshotData> page_records(TavroEngine& e) {
  return e.editor().doc().flatten_page(e.editor().doc().active_page()).nodes;
}

// Returns an empty label when there are no undo entries, so a label check fails instead of reading
// past the end.
std::string last_label(TavroEngine& e) {
  const auto& entries = e.editor().session.undo_entries();
  return entries.empty() ? "" : entries.back().label;
}

// A tolerance is needed because these bounds pass through rotation matrices and pick up rounding.
void expect_same_bounds(const Rect& a, const Rect& b) {
  EXPECT_NEAR(a.min_x, b.min_x, 1e-9);
  EXPECT_NEAR(a.min_y, b.min_y, 1e-9);
  EXPECT_NEAR(a.max_x, b.max_x, 1e-9);
  EXPECT_NEAR(a.max_y, b.max_y, 1e-9);
}

// Each command is one undo step with its label; undo puts the page back as
// it was and redo makes the step again.
TEST(SelectionCommands, EachCommandIsOneStepThatUndoes) {
  // group_first wraps A and B in a group before the baseline is taken, so Ungroup has a group to
  // release and that grouping is not counted as the command's step.
  struct Case {
    const char* label;
    std::function<void(TavroEngine&)> run;
    bool group_first = false;
  };
  // Alignment 5 is Bottom, per the table in AlignMovesBoxesOntoTheReferenceBox. Both layer moves
  // share the label "Reorder Layer".
  const std::vector<Case> cases = {
      {"Delete Nodes", [](TavroEngine& e) { e.delete_selected(); }},
      {"Duplicate", [](TavroEngine& e) { e.duplicate_selected(); }},
      {"Group", [](TavroEngine& e) { e.group_selected(); }},
      {"Ungroup", [](TavroEngine& e) { e.ungroup_selected(); }, true},
      {"Frame Selection", [](TavroEngine& e) { e.frame_selection(); }},
      {"Align / Distribute", [](TavroEngine& e) { e.align_selected(5); }},
      {"Reorder Layer", [](TavroEngine& e) { e.bring_selected_to_front(); }},
      {"Reorder Layer", [](TavroEngine& e) { e.send_selected_to_back(); }},
      {"Nudge", [](TavroEngine& e) { e.nudge_selected(1, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = TavroEngine::create(800, 600, 1);
    // A and B get different positions and have Middle between them, Bottom below and Top above.
    // Because of this every command visibly changes the page: Bottom moves A and B to y 70, bring
    // to front lifts both above Top, and send to back drops both below Bottom.
    const StableId bottom = add_rect(*e, "Bottom", 0, 0, 0);
    const StableId a = add_rect(*e, "A", 0, 30, 40);
    const StableId middle = add_rect(*e, "Middle", 0, 60, 5);
    const StableId b = add_rect(*e, "B", 0, 90, 70);
    add_rect(*e, "Top", 0, 200, 0);
    select(*e, {a, b});
    if (c.group_first) e->group_selected();
    const auto before = page_records(*e);
    const auto selected_before = selection(*e);
    const std::size_t steps = e->editor().session.undo_count();
    c.run(*e);
    // Exactly one undo step per command, whatever number of nodes it touches.
    EXPECT_EQ(e->editor().session.undo_count(), steps + 1);
    EXPECT_EQ(last_label(*e), c.label);
    const auto after = page_records(*e);
    const auto selected_after = selection(*e);
    // This guards the undo and redo checks below: if the command did nothing, they would pass
    // trivially.
    EXPECT_NE(after, before);
    ASSERT_TRUE(e->undo());
    EXPECT_EQ(page_records(*e), before);
    // Undo restores the selection as well as the records. Redo restores the selection the command
    // left behind, such as the new copies or the new group.
    EXPECT_EQ(selection(*e), selected_before);
    ASSERT_TRUE(e->redo());
    EXPECT_EQ(page_records(*e), after);
    EXPECT_EQ(selection(*e), selected_after);
    (void)bottom;
    (void)middle;
  }
}

// With nothing selected, every command is a silent no-op: no revision bump, no undo step and no
// events.
TEST(SelectionCommands, AnEmptySelectionChangesNothing) {
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "A");
  const std::uint64_t revision = e->editor().doc().revision;
  const std::size_t steps = e->editor().session.undo_count();
  // Clears the events produced by add_rect, so the final count of 0 reflects only the commands.
  e->drain_events();
  e->delete_selected();
  e->duplicate_selected();
  e->group_selected();
  e->ungroup_selected();
  e->frame_selection();
  // Covers all eight alignment values from 0 to 7.
  for (int a = 0; a <= 7; ++a) e->align_selected(a);
  e->bring_selected_to_front();
  e->send_selected_to_back();
  e->nudge_selected(5, 5);
  EXPECT_EQ(e->editor().doc().revision, revision);
  EXPECT_EQ(e->editor().session.undo_count(), steps);
  EXPECT_EQ(e->drain_events(), 0u);
}

TEST(SelectionCommands, StructuralFailuresChangeNothing) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame");
  const StableId rect = add_rect(*e, "Rect");
  const StableId locked = add_rect(*e, "Locked");
  // Locking after adding makes the next selection hold a locked node, a state the commands must
  // refuse.
  e->set_node_locked(sid(locked), true);
  const auto before = page_records(*e);
  const std::uint64_t revision = e->editor().doc().revision;

  // A locked node that is still selected (selected before it was locked
  // elsewhere) makes the commands that edit it refuse.
  for (auto call : std::vector<std::function<void()>>{
           [&] { e->delete_selected(); }, [&] { e->duplicate_selected(); }, [&] { e->group_selected(); },
           [&] { e->frame_selection(); }, [&] { e->bring_selected_to_front(); }, [&] { e->send_selected_to_back(); },
           [&] { e->nudge_selected(1, 1); }}) {
    select(*e, {rect, locked});
    // The whole command is refused and names the locked node, even though Rect alone could be
    // edited.
    EXPECT_ENGINE_ERROR(call(), "node is locked: " + sid(locked));
  }
  select(*e, {rect, frame});
  // The error names Rect, which comes first in the selection, although Frame is not a group
  // either.
  EXPECT_ENGINE_ERROR(e->ungroup_selected(), "cannot ungroup non-group node: " + sid(rect));
  select(*e, {frame});
  // A frame does not count as a group for ungroup.
  EXPECT_ENGINE_ERROR(e->ungroup_selected(), "cannot ungroup non-group node: " + sid(frame));
  // Non-finite offsets fail transform validation before anything moves.
  EXPECT_ENGINE_ERROR(e->nudge_selected(NAN, 0), "invalid transform: non-finite values");
  EXPECT_ENGINE_ERROR(e->nudge_selected(0, INFINITY), "invalid transform: non-finite values");
  // None of the refused calls leaves a trace in the records or the revision.
  EXPECT_EQ(page_records(*e), before);
  EXPECT_EQ(e->editor().doc().revision, revision);
}

TEST(SelectionCommands, AFailedStepLeavesAnOpenTransactionAsItWas) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId rect = add_rect(*e, "Rect");
  // Groups nested down to the depth limit: wrapping the deepest one would
  // push it one level too deep.
  StableId deepest = 0;
  // Builds a chain of kMaxNestingDepth groups, each inside the previous one. The first is added
  // with parent 0, so it goes under the root.
  for (std::uint32_t depth = 1; depth <= kMaxNestingDepth; ++depth) deepest = add_group(*e, "G", deepest);
  e->begin_transaction("Outer");
  select(*e, {rect});
  // This nudge is part of the open "Outer" transaction and must survive the failure that follows.
  e->nudge_selected(3, 0);
  const auto before = page_records(*e);
  select(*e, {deepest});
  // Grouping wraps Deepest in a new group inside its parent, which pushes it one level past the
  // limit.
  EXPECT_ENGINE_ERROR(e->group_selected(), "validation failed: hierarchy depth limit exceeded or cycle detected");
  // Only the failed step is rolled back; the earlier nudge is still there.
  EXPECT_EQ(page_records(*e), before);
  e->commit_transaction();
  // Commit produces one step labelled "Outer" that holds the nudge, so a single undo returns x to
  // 0.
  EXPECT_EQ(last_label(*e), "Outer");
  EXPECT_EQ(node(*e, rect).data.transform.x, 3);
  ASSERT_TRUE(e->undo());
  EXPECT_EQ(node(*e, rect).data.transform.x, 0);
}

TEST(SelectionCommands, DeleteRemovesSubtreesOnce) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame");
  const StableId child = add_rect(*e, "Child", frame);
  const StableId a = add_rect(*e, "A");
  const StableId b = add_rect(*e, "B");
  const StableId keep = add_rect(*e, "Keep");
  // The selection holds Child and also its Frame, in mixed order. Child goes with Frame's subtree
  // and is not deleted a second time.
  select(*e, {child, b, frame, a});
  e->delete_selected();
  EXPECT_EQ(children_of(*e), (std::vector<StableId>{keep}));
  // Deleted nodes leave the selection empty.
  EXPECT_TRUE(selection(*e).empty());
}

TEST(SelectionCommands, DuplicatePlacesCopiesAboveTheirSources) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId a = add_rect(*e, "A");
  const StableId b = add_rect(*e, "B", 0, 50, 50);
  // Frame sits at (300, 0) and is rotated 90 degrees, so Inner's local axes differ from the canvas
  // axes.
  const StableId frame = add_frame(*e, "Frame", 0, true, 300, 0);
  e->set_node_rotation_by_id(sid(frame), 90);
  const StableId inner = add_rect(*e, "Inner", frame, 5, 5);
  const StableId main = add_rect(*e, "Main", 0, 400, 0);
  {
    // The copy of a main component is a plain node.
    EditSession& s = e->editor().session;
    // Runs a raw operation through the session to give Main the component id 77, which the checks
    // at the end rely on.
    s.execute("Meta", {op::SetNodeComponentMeta{e->editor().doc().active_page().id, main, {}, {}, 77, {}}});
  }
  const Rect inner_world = world(*e, inner);
  const auto before = page_records(*e);
  select(*e, {a, b, inner, main});
  e->duplicate_selected();
  const auto after = page_records(*e);
  ASSERT_TRUE(e->undo());
  EXPECT_EQ(page_records(*e), before);
  ASSERT_TRUE(e->redo());
  EXPECT_EQ(page_records(*e), after);

  // The copies become the selection, in the order of their sources: A, B, Inner, Main.
  const std::vector<StableId> copies = selection(*e);
  ASSERT_EQ(copies.size(), 4u);
  const auto root = children_of(*e);
  ASSERT_EQ(root.size(), 7u);
  // Each copy sits directly above its own source in the same parent, not all at the top.
  EXPECT_EQ(root, (std::vector<StableId>{a, copies[0], b, copies[1], frame, main, copies[3]}));
  EXPECT_EQ(children_of(*e, frame), (std::vector<StableId>{inner, copies[2]}));
  const struct {
    StableId copy;
    double x, y;
  } placed[] = {{copies[0], 20, 20}, {copies[1], 70, 70}, {copies[3], 420, 20}};
  for (const auto& p : placed) {
    EXPECT_EQ(node(*e, p.copy).data.transform.x, p.x);
    EXPECT_EQ(node(*e, p.copy).data.transform.y, p.y);
  }
  // Inside a rotated frame the offset is still 20 right and 20 down on the
  // canvas.
  const Rect moved = world(*e, copies[2]);
  EXPECT_NEAR(moved.min_x, inner_world.min_x + 20, 1e-9);
  EXPECT_NEAR(moved.min_y, inner_world.min_y + 20, 1e-9);
  // The source keeps its component id; its copy carries none.
  EXPECT_EQ(node(*e, main).data.component_id, OptId(77));
  EXPECT_FALSE(node(*e, copies[3]).data.component_id.has_value());
  // A copy keeps its source's name.
  EXPECT_EQ(node(*e, copies[0]).data.name, "A");
}

TEST(SelectionCommands, DuplicateCopiesASubtreeWithFreshIds) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame");
  const StableId child = add_rect(*e, "Child", frame, 10, 10);
  select(*e, {frame, child});
  e->duplicate_selected();
  // The selection holds the frame and its child, but only the frame is duplicated.
  ASSERT_EQ(selection(*e).size(), 1u) << "the selected child travels inside its frame";
  const StableId copy = selection(*e).front();
  const auto copied_children = children_of(*e, copy);
  ASSERT_EQ(copied_children.size(), 1u);
  // Nodes inside the copy get new ids rather than the ids of the originals.
  EXPECT_NE(copied_children[0], child);
  EXPECT_EQ(node(*e, copied_children[0]).data.transform.x, 10) << "children keep their place in the copy";
  // The original frame still holds only its own child.
  EXPECT_EQ(children_of(*e, frame), (std::vector<StableId>{child}));
}

TEST(SelectionCommands, GroupAndFrameWrapTheSelectionInPlace) {
  for (const bool as_frame : {false, true}) {
    SCOPED_TRACE(as_frame ? "frame" : "group");
    auto e = TavroEngine::create(800, 600, 1);
    const StableId a = add_rect(*e, "A", 0, 10, 20);
    const StableId between = add_rect(*e, "Between", 0, 500, 500);
    // Holder is rotated 30 degrees at (100, 100), so B's world box is not aligned with its local
    // axes.
    const StableId holder = add_frame(*e, "Holder", 0, true, 100, 100);
    e->set_node_rotation_by_id(sid(holder), 30);
    const StableId b = add_rect(*e, "B", holder, 40, 0);
    const StableId top = add_rect(*e, "Top", 0, 600, 600);
    const Rect a_world = world(*e, a), b_world = world(*e, b);
    const auto before = page_records(*e);
    // Selection order is reversed on purpose; the container's child order below must come from
    // stacking, not from this list.
    select(*e, {b, a});
    as_frame ? e->frame_selection() : e->group_selected();

    ASSERT_EQ(selection(*e).size(), 1u);
    const StableId container = selection(*e).front();
    const Node& c = node(*e, container);
    EXPECT_EQ(std::holds_alternative<node_kind::Frame>(c.data.kind), as_frame);
    EXPECT_EQ(std::holds_alternative<node_kind::Group>(c.data.kind), !as_frame);
    // The container takes the topmost node's place (B inside the holder);
    // the nodes keep their stacking and their place on the canvas.
    EXPECT_EQ(parent_of(*e, container), holder);
    EXPECT_EQ(children_of(*e, container), (std::vector<StableId>{a, b}));
    // A has left the root; the unselected nodes keep their relative order.
    EXPECT_EQ(children_of(*e), (std::vector<StableId>{between, holder, top}));
    expect_same_bounds(world(*e, a), a_world);
    expect_same_bounds(world(*e, b), b_world);
    // Its box is the union of their bounds.
    Rect box = a_world;
    box.unite(b_world);
    // Mapping local (0, 0) through the container's world matrix gives the top-left of the union
    // box.
    const Affine m = e->editor().doc().world_matrix(e->editor().doc().find(container));
    double x, y;
    m.apply(0, 0, x, y);
    EXPECT_NEAR(x, box.min_x, 1e-9);
    EXPECT_NEAR(y, box.min_y, 1e-9);
    EXPECT_NEAR(c.data.width, box.width(), 1e-9);
    EXPECT_NEAR(c.data.height, box.height(), 1e-9);
    // One undo removes the container and returns A and B to their old parents and records.
    ASSERT_TRUE(e->undo());
    EXPECT_EQ(page_records(*e), before);
  }
}

TEST(SelectionCommands, UngroupReleasesTheChildrenInPlace) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId below = add_rect(*e, "Below");
  const StableId g1 = add_group(*e, "G1");
  const StableId x = add_rect(*e, "X", g1, 5, 0);
  const StableId y = add_rect(*e, "Y", g1, 0, 5);
  const StableId middle = add_rect(*e, "Middle");
  const StableId g2 = add_group(*e, "G2");
  const StableId z = add_rect(*e, "Z", g2, 1, 2);
  const StableId above = add_rect(*e, "Above");
  // G1 is moved to (100, 50) and turned 45 degrees, and G2 is shifted to -10, so the children must
  // absorb the parent transforms to stay in place.
  e->set_node_position_by_id(sid(g1), 100, 50);
  e->set_node_rotation_by_id(sid(g1), 45);
  e->set_node_position_by_id(sid(g2), -10, 0);
  const Rect xw = world(*e, x), yw = world(*e, y), zw = world(*e, z);
  const auto before = page_records(*e);
  select(*e, {g1, g2});
  e->ungroup_selected();
  // The released children take their group's slot: X and Y between Below and Middle, Z between
  // Middle and Above.
  EXPECT_EQ(children_of(*e), (std::vector<StableId>{below, x, y, middle, z, above}));
  EXPECT_EQ(e->editor().doc().find(g1), kNoSlot);
  EXPECT_EQ(e->editor().doc().find(g2), kNoSlot);
  expect_same_bounds(world(*e, x), xw);
  expect_same_bounds(world(*e, y), yw);
  expect_same_bounds(world(*e, z), zw);
  // X takes on G1's 45 degrees, stored as π/4 radians.
  EXPECT_NEAR(node(*e, x).data.transform.rotation, 0.7853981633974483, 1e-12);
  // The released children become the selection, in the order they now stack.
  EXPECT_EQ(selection(*e), (std::vector<StableId>{x, y, z}));
  ASSERT_TRUE(e->undo());
  EXPECT_EQ(page_records(*e), before);
}

// Three boxes: A 0..10 x 0..10, B 40..60 x 30..50, C 90..100 x 80..100.
TEST(SelectionCommands, AlignMovesBoxesOntoTheReferenceBox) {
  struct Case {
    std::int32_t alignment;
    double ax, ay, bx, by, cx, cy;  // top-left corners afterwards
  };
  const Case cases[] = {
      {0, 0, 0, 0, 30, 0, 80},      // Left
      {1, 45, 0, 40, 30, 45, 80},   // CenterH
      {2, 90, 0, 80, 30, 90, 80},   // Right
      {3, 0, 0, 40, 0, 90, 0},      // Top
      {4, 0, 45, 40, 40, 90, 40},   // CenterV
      {5, 0, 90, 40, 80, 90, 80},   // Bottom
      {6, 0, 0, 40, 30, 90, 80},    // DistributeH: B's centre already halfway
      {7, 0, 0, 40, 37.5, 90, 80},  // DistributeV: B's centre to 47.5
      {42, 0, 0, 0, 30, 0, 80},     // anything else: Left
      {-1, 0, 0, 0, 30, 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    auto e = TavroEngine::create(800, 600, 1);
    const StableId a = add_rect(*e, "A", 0, 0, 0);
    // B gets an explicit 20 by 20 size; A and C use add_rect, which A's stated 0..10 extent gives
    // as 10 by 10.
    const StableId b = add_node(*e, node_record(node_kind::Rectangle{}, "B", 40, 30, 20, 20));
    const StableId cc = add_rect(*e, "C", 0, 90, 90);
    // C is resized to 10 by 20 and moved to (90, 80), making it 90..100 by 80..100.
    e->set_node_size_by_id(sid(cc), 10, 20);
    e->set_node_position_by_id(sid(cc), 90, 80);
    // The selection is unsorted; the expected corners do not depend on its order.
    select(*e, {cc, a, b});
    e->align_selected(c.alignment);
    const auto at = [&](StableId id) {
      const Rect r = world(*e, id);
      return std::pair{r.min_x, r.min_y};
    };
    EXPECT_EQ(at(a), std::pair(c.ax, c.ay));
    EXPECT_EQ(at(b), std::pair(c.bx, c.by));
    EXPECT_EQ(at(cc), std::pair(c.cx, c.cy));
  }
}

TEST(SelectionCommands, AlignNeedsTwoMovableNodes) {
  struct Case {
    const char* name;
    std::vector<double> centres;  // x centres of 10-wide boxes
    std::int32_t alignment;
    std::vector<double> expected;
  };
  // Distribution orders nodes by centre, not by selection: in the second case the box at 10, the
  // middle centre, moves to 50, midway between 0 and 100.
  const Case cases[] = {
      {"three centres 0, 10, 100", {0, 10, 100}, 6, {0, 50, 100}},
      {"order follows the centres", {100, 0, 10}, 6, {100, 0, 50}},
      {"two nodes do not distribute", {0, 70}, 6, {0, 70}},
      {"one node does not align", {30}, 2, {30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = TavroEngine::create(800, 600, 1);
    std::vector<StableId> ids;
    for (double x : c.centres) ids.push_back(add_rect(*e, "R", 0, x - 5, 0));
    select(*e, ids);
    const std::size_t steps = e->editor().session.undo_count();
    e->align_selected(c.alignment);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(world(*e, ids[i]).min_x + 5, c.expected[i]);
    // When no box moves, no undo step is recorded.
    if (c.expected == c.centres) {
      EXPECT_EQ(e->editor().session.undo_count(), steps) << "no move, no step";
    }
  }

  // A locked node and a node inside another selected node take no part.
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame", 0, true, 50, 0);
  const StableId inner = add_rect(*e, "Inner", frame, 10, 0);
  const StableId locked = add_rect(*e, "Locked", 0, 300, 0);
  const StableId free = add_rect(*e, "Free", 0, 200, 0);
  e->set_node_locked(sid(locked), true);
  // Align Left uses only Frame and Free: Locked is skipped rather than refused, and Inner rides
  // along with its selected Frame.
  select(*e, {frame, inner, locked, free});
  e->align_selected(0);
  // Free moves to the reference left edge, 50, which is Frame's left edge.
  EXPECT_EQ(world(*e, free).min_x, 50);
  EXPECT_EQ(world(*e, inner).min_x, 60) << "moves with its frame only";
  EXPECT_EQ(world(*e, locked).min_x, 300);
}

TEST(SelectionCommands, FrontAndBackKeepTheSelectedOrder) {
  struct Case {
    const char* name;
    std::vector<int> selected;  // positions among five siblings 0..4
    bool front;
    std::vector<int> expected;  // original positions, bottom first
  };
  // Selected nodes keep their stacking order: with 3 and 0 selected, 0 stays below 3 at the top.
  // The "already on top" case changes nothing.
  const Case cases[] = {
      {"one to front", {1}, true, {0, 2, 3, 4, 1}},
      {"two to front keep their order", {3, 0}, true, {1, 2, 4, 0, 3}},
      {"one to back", {3}, false, {3, 0, 1, 2, 4}},
      {"two to back keep their order", {4, 2}, false, {2, 4, 0, 1, 3}},
      {"already on top", {3, 4}, true, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = TavroEngine::create(800, 600, 1);
    std::vector<StableId> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add_rect(*e, "R" + std::to_string(i)));
    std::vector<StableId> chosen;
    for (int i : c.selected) chosen.push_back(ids[i]);
    select(*e, chosen);
    const std::size_t steps = e->editor().session.undo_count();
    c.front ? e->bring_selected_to_front() : e->send_selected_to_back();
    std::vector<StableId> expected;
    for (int i : c.expected) expected.push_back(ids[i]);
    EXPECT_EQ(children_of(*e), expected);
    // A case moves something only when the expected order differs from the original, and only then
    // should a step exist.
    const bool moved = expected != ids;
    EXPECT_EQ(e->editor().session.undo_count(), steps + (moved ? 1 : 0));
    if (moved) {
      ASSERT_TRUE(e->undo());
      EXPECT_EQ(children_of(*e), ids);
    }
  }

  // Selected nodes of different parents move within their own parents.
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Frame");
  const StableId inner = add_rect(*e, "Inner", frame);
  const StableId inner2 = add_rect(*e, "Inner2", frame);
  const StableId outer = add_rect(*e, "Outer");
  select(*e, {inner, outer});
  e->send_selected_to_back();
  // Outer goes to the bottom of the root. Inner is already the bottom of Frame, and the selected
  // nodes are not moved into one parent.
  EXPECT_EQ(children_of(*e), (std::vector<StableId>{outer, frame}));
  EXPECT_EQ(children_of(*e, frame), (std::vector<StableId>{inner, inner2}));
}

TEST(SelectionCommands, NudgeMovesOnTheCanvas) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId a = add_rect(*e, "A", 0, 10, 10);
  const StableId frame = add_frame(*e, "Frame", 0, true, 100, 0);
  // Frame is rotated 90 degrees, so a canvas offset turns into a different local offset for its
  // children.
  e->set_node_rotation_by_id(sid(frame), 90);
  const StableId inner = add_rect(*e, "Inner", frame, 5, 5);
  const StableId nested = add_rect(*e, "Nested");
  // Nested is placed in Frame without being selected; its check shows children move with the
  // frame.
  e->reparent_node_by_id(sid(nested), sid(frame), -1);
  const Rect inner_before = world(*e, inner), nested_before = world(*e, nested);
  select(*e, {a, inner, frame});
  e->nudge_selected(1, 10);
  // A's local transform moves by exactly (1, 10), from (10, 10).
  EXPECT_EQ(node(*e, a).data.transform.x, 11);
  EXPECT_EQ(node(*e, a).data.transform.y, 20);
  // The frame moves by (1, 10); the selected child inside it moves with it,
  // not a second time.
  for (auto [id, before] : {std::pair{inner, inner_before}, std::pair{nested, nested_before}}) {
    EXPECT_NEAR(world(*e, id).min_x, before.min_x + 1, 1e-9);
    EXPECT_NEAR(world(*e, id).min_y, before.min_y + 10, 1e-9);
  }
  const std::size_t steps = e->editor().session.undo_count();
  // A zero nudge records no step.
  e->nudge_selected(0, 0);
  EXPECT_EQ(e->editor().session.undo_count(), steps);
  // Two nudges are two steps.
  e->nudge_selected(-1, 0);
  e->nudge_selected(-1, 0);
  EXPECT_EQ(e->editor().session.undo_count(), steps + 2);
}

}  // namespace
}  // namespace tavro
