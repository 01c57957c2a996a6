// The frame metrics record and the diagnostics read-outs.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Walks the revision figures through an edit, a save and an undo, checking has_unsaved_changes
// against document_revision and saved_revision at each step.
TEST(Metrics, RevisionsSayWhetherThereAreUnsavedChanges) {
  auto e = TavroEngine::create(800, 600, 1);
  // A fresh engine has document_revision equal to saved_revision, so it reports nothing unsaved.
  app::FrameMetrics m = e->get_metrics();
  EXPECT_FALSE(m.has_unsaved_changes);
  EXPECT_EQ(m.document_revision, m.saved_revision);

  e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  m = e->get_metrics();
  EXPECT_TRUE(m.has_unsaved_changes);
  EXPECT_GT(m.document_revision, m.saved_revision);
  EXPECT_EQ(m.undo_count, 1u);
  EXPECT_EQ(m.redo_count, 0u);
  EXPECT_GT(m.history_memory_bytes, 0u);

  // mark_saved and mark_autosaved take the revision that was written; passing the current
  // document_revision brings saved_revision and autosaved_revision up to it and clears
  // has_unsaved_changes.
  e->mark_saved(m.document_revision);
  e->mark_autosaved(m.document_revision);
  m = e->get_metrics();
  EXPECT_FALSE(m.has_unsaved_changes);
  EXPECT_EQ(m.saved_revision, m.document_revision);
  EXPECT_EQ(m.autosaved_revision, m.document_revision);

  // After this second rectangle undo_count is 2; the one undo moves one entry across, giving
  // undo_count 1 and redo_count 1.
  e->create_rectangle(20, 0, 10, 10, 1, 0, 0, 1);
  EXPECT_TRUE(e->get_metrics().has_unsaved_changes);
  ASSERT_TRUE(e->undo());
  m = e->get_metrics();
  EXPECT_EQ(m.undo_count, 1u);
  EXPECT_EQ(m.redo_count, 1u);
  // An undo is a change too: the revision moved on from the saved one.
  EXPECT_TRUE(m.has_unsaved_changes);
}

TEST(Metrics, CountsCameraHoverAndFileFigures) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId a = add_rect(*e, "A", 0, 100, 100);
  add_rect(*e, "B", 0, 300, 100);
  e->create_page("Second");
  // create_page makes the new page active, so total_document_nodes counts over both pages: A, B
  // and this rectangle make 3.
  e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);  // on the new, active page
  // The selection is cleared so that selected_count reads 0 whatever the creations left selected.
  e->editor().session.set_selection({});
  e->editor().viewport.camera.x = 123;
  e->editor().viewport.camera.y = -45;
  e->editor().viewport.camera.zoom = 2;

  app::FrameMetrics m = e->get_metrics();
  EXPECT_EQ(m.page_count, 2u);
  EXPECT_EQ(m.total_document_nodes, 3u);
  EXPECT_EQ(m.selected_count, 0u);
  EXPECT_EQ(m.camera_x, 123);
  EXPECT_EQ(m.camera_y, -45);
  EXPECT_EQ(m.camera_zoom, 2);

  // Headless: no frame counters, and no GPU timing.
  EXPECT_EQ(m.draw_calls, 0u);
  EXPECT_FALSE(m.gpu_timing_supported);
  EXPECT_TRUE(std::isnan(m.gpu_time_ms));
  EXPECT_EQ(m.wasm_memory_bytes, 0u);

  // Back on the first page, the document point (105, 105) is expected to fall on A; it is passed
  // through the camera's screen_x and screen_y because pointer input is in screen coordinates,
  // which depend on the offset and zoom set above.
  e->set_active_page(id_to_string(e->editor().doc().page_at(0).id));
  const Camera& camera = e->editor().viewport.camera;
  e->on_pointer_move(camera.screen_x(105), camera.screen_y(105), false, false);
  // hovered_id holds the document's handle for A, not its StableId.
  EXPECT_EQ(e->get_metrics().hovered_id, e->editor().doc().handle(e->editor().doc().find(a)));

  // The file figures stay 0 until a save has run.
  EXPECT_EQ(e->get_metrics().raw_file_bytes, 0u);
  const auto file = e->save_tavro(true);
  m = e->get_metrics();
  // The compressed figure is smaller than the raw one and, by this check, is 36 bytes short of the
  // saved file's size.
  EXPECT_GT(m.raw_file_bytes, m.compressed_file_bytes);
  EXPECT_EQ(m.compressed_file_bytes + 36, file.size());
  EXPECT_GE(m.serialize_ms, 0.0);
}

// Uses a rendering engine with a 200 by 100 view, so frame counters are filled in by force_render.
TEST(Metrics, FrameCountersComeFromTheLastFrame) {
  auto e = TavroEngine::create_with_renderer(200, 100, 1);
  e->editor().viewport.camera.x = 100;
  e->editor().viewport.camera.y = 50;
  add_rect(*e, "On screen", 0, 10, 10);
  // This rectangle is expected to lie outside the view and count as culled, not visible.
  add_rect(*e, "Off screen", 0, 5000, 5000);
  // needs_render is true before any frame and false after one, until the next edit sets it again.
  EXPECT_TRUE(e->get_metrics().needs_render);
  e->force_render();
  const app::FrameMetrics m = e->get_metrics();
  EXPECT_FALSE(m.needs_render);
  EXPECT_EQ(m.total_nodes, 2u);
  EXPECT_EQ(m.visible_nodes, 1u);
  EXPECT_EQ(m.culled_nodes, 1u);
  EXPECT_GT(m.draw_calls, 0u);
  // cpu_update_ms is part of frame_cpu_ms, so it never exceeds it.
  EXPECT_LE(m.cpu_update_ms, m.frame_cpu_ms);
  // gpu_time_ms is NaN exactly when GPU timing is unsupported.
  EXPECT_EQ(std::isnan(m.gpu_time_ms), !m.gpu_timing_supported);
  add_rect(*e, "Later", 0, 30, 10);
  EXPECT_TRUE(e->get_metrics().needs_render);
}

TEST(Metrics, DiagnosticsReadOuts) {
  auto e = TavroEngine::create(800, 600, 1);
  // An empty document gives all-zero layout figures, with the keys in this fixed order.
  EXPECT_EQ(e->get_layout_diagnostics_json(),
            R"({"totalContainers":0,"dirtyNodes":0,"recomputedNodes":0,"visitedNodes":0,"layoutPasses":0,)"
            R"("cacheHits":0,"cacheMisses":0,"maxDepth":0})");
  add_rect(*e, "A");
  InstanceData instance;
  instance.component_id = 800;
  add_node(*e, node_record(node_kind::Instance{instance}, "Instance"));
  // A style written straight into the styles map still counts in styleCount.
  e->editor().doc().styles[make_id128(0, 5)] = StyleDef{};
  const auto d = parse_json(e->get_design_system_diagnostics_json());
  // keys_of gives the keys comma-joined in order, so this checks the order as well as the names.
  EXPECT_EQ(keys_of(d),
            "componentCount,componentSetCount,instanceCount,collectionCount,styleCount,varCacheEntries,"
            "varCacheHitRate,instCacheEntries,instCacheHitRate,compGraphEdges,varGraphEdges");
  // The instance counts even though component 800 does not exist; componentCount stays 0.
  EXPECT_EQ(d["componentCount"].GetUint(), 0u);
  EXPECT_EQ(d["instanceCount"].GetUint(), 1u);
  EXPECT_EQ(d["styleCount"].GetUint(), 1u);
}

}  // namespace
}  // namespace tavro
