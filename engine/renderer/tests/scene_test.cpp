// The draw list as the scene builder makes it, without a GPU: merging,
// culling, clip groups and the tessellation cache.
#include <gtest/gtest.h>

#include "tavro/renderer/scene.h"

namespace tavro::render {
namespace {

class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.reset_new("Scene");
    camera.viewport_width = 400;
    camera.viewport_height = 300;
  }

  StableId add(NodeKind kind, double x, double y, double w, double h, StableId parent = 0) {
    Page& page = doc.active_page();
    const std::uint32_t p = parent == 0 ? page.root : doc.find(parent);
    NodeSnapshotData d;
    d.stable_id = doc.fresh_id();
    d.parent_stable_id = doc.node(p).data.stable_id;
    d.index = static_cast<std::uint32_t>(doc.node(p).children.size());
    d.kind = std::move(kind);
    d.transform.x = x;
    d.transform.y = y;
    d.width = w;
    d.height = h;
    doc.insert_subtree(page, std::vector<NodeSnapshotData>{d});
    return d.stable_id;
  }
  StableId rect(double x, double y, StableId parent = 0) { return add(node_kind::Rectangle{}, x, y, 10, 10, parent); }
  StableId star(double x, double y) {
    node_kind::Star s;
    s.data->fill = SolidFill{};
    return add(s, x, y, 40, 40);
  }

  const FrameData& build() {
    SceneInput in;
    in.doc = &doc;
    in.page = &doc.active_page();
    in.camera = camera;
    builder.build(in, frame, stats);
    return frame;
  }

  Document doc;
  Camera camera;
  SceneBuilder builder;
  FrameData frame;
  FrameStats stats;
};

TEST_F(Scene, ConsecutiveItemsOfOnePipelineAndClipGroupMerge) {
  for (int i = 0; i < 100; ++i) rect(i * 2 - 100, 0);
  build();
  ASSERT_EQ(frame.commands.size(), 1u);
  EXPECT_EQ(frame.commands[0].kind, DrawKind::Shapes);
  EXPECT_EQ(frame.commands[0].count, 100u);
  EXPECT_EQ(stats.draw_calls, 1u);
  EXPECT_EQ(stats.rendered_instances, 100u);

  star(0, 0);
  star(50, 0);
  rect(20, 20);
  build();
  // Rectangles, the two stars' triangles together, the last rectangle.
  ASSERT_EQ(frame.commands.size(), 3u);
  EXPECT_EQ(frame.commands[0].kind, DrawKind::Shapes);
  EXPECT_EQ(frame.commands[1].kind, DrawKind::Vectors);
  EXPECT_EQ(frame.commands[2].kind, DrawKind::Shapes);
  EXPECT_EQ(stats.draw_calls, 3u);
}

TEST_F(Scene, PositionsAreCameraRelativeFarFromTheOrigin) {
  rect(1e9 + 0.25, -1e9 + 0.5);
  camera.x = 1e9;
  camera.y = -1e9;
  build();
  ASSERT_EQ(frame.instances.size(), 1u);
  // Narrowed to f32 only after subtracting the camera: the quarter unit stays.
  EXPECT_FLOAT_EQ(frame.instances[0].translation[0], 0.25f);
  EXPECT_FLOAT_EQ(frame.instances[0].translation[1], 0.5f);
  EXPECT_FLOAT_EQ(frame.camera.view_proj[0], 2.0f / 400);
  EXPECT_FLOAT_EQ(frame.camera.view_proj[5], -2.0f / 300);
}

TEST_F(Scene, LevelOfDetailByZoom) {
  struct Case {
    double zoom;
    int level;
  };
  for (const Case c : {Case{0.1, 0}, Case{0.25, 1}, Case{0.74, 1}, Case{0.75, 2}, Case{2.5, 3}, Case{7.9, 3},
                       Case{8, 4}, Case{256, 4}}) {
    EXPECT_EQ(lod_level(c.zoom), c.level) << c.zoom;
  }
  EXPECT_EQ(lod_tolerance(0), 1.0);
  EXPECT_EQ(lod_tolerance(4), 0.03);
}

TEST_F(Scene, TessellationIsCachedPerNodeAndLevel) {
  star(0, 0);
  star(60, 0);
  struct Step {
    double zoom, pan_x;
    std::uint32_t tessellations;
  };
  // 0.2 -> 0.3 crosses a level boundary once; 0.3 -> 0.7 and panning reuse.
  const Step steps[] = {{0.2, 0, 2}, {0.2, 0, 0}, {0.3, 0, 2}, {0.7, 0, 0}, {0.7, 100, 0}, {0.7, -300, 0}};
  for (const Step& s : steps) {
    camera.zoom = s.zoom;
    camera.x = s.pan_x;
    build();
    EXPECT_EQ(stats.tessellations, s.tessellations) << "zoom " << s.zoom << " pan " << s.pan_x;
  }
  // A change of geometry tessellates that node again.
  std::get<node_kind::Star>(doc.node(doc.node(doc.active_page().root).children[0]).data.kind).data->points = 7;
  camera.x = 0;
  build();
  EXPECT_EQ(stats.tessellations, 1u);
}

TEST_F(Scene, CacheIsPrunedAboveItsLimit) {
  // 9,000 stars in view, more than the cache holds: it never grows past what
  // one frame uses plus its limit.
  for (int i = 0; i < 9000; ++i) star((i % 100) * 4, (i / 100) * 4);
  camera.zoom = 0.5;
  camera.x = 200;
  camera.y = 180;
  build();
  EXPECT_EQ(stats.visible_nodes, 9000u);
  EXPECT_LE(builder.cache_size(), 9000u);
  build();
  EXPECT_LE(builder.cache_size(), 9000u);
}

TEST_F(Scene, CullingQueriesTheViewOnly) {
  for (int i = 0; i < 1000; ++i) rect(i * 20, 0);
  build();
  // The view spans x -200..200: rectangles at 0, 20, ..., 200 (touching
  // counts).
  EXPECT_EQ(stats.total_nodes, 1000u);
  EXPECT_EQ(stats.visible_nodes, 11u);
  EXPECT_EQ(stats.culled_nodes, 989u);
}

TEST_F(Scene, NodesBesideTheViewAreDrawnWhenTheirStrokeReachesIn) {
  // A rectangle 3 units right of the view's edge (x = 200) with a 4-unit
  // stroke: it is drawn only when its stroke can reach 3 units out.
  struct Case {
    const char* name;
    StrokeAlign align;
    StrokeJoin join;
    std::uint32_t visible;
  };
  const Case cases[] = {
      {"centred, round joins: 2 units", StrokeAlign::Center, StrokeJoin::Round, 0},
      {"centred, mitred: up to 8 units", StrokeAlign::Center, StrokeJoin::Miter, 1},
      {"inside: none", StrokeAlign::Inside, StrokeJoin::Miter, 0},
      {"outside, round joins: 4 units", StrokeAlign::Outside, StrokeJoin::Round, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    const StableId id = rect(203, 0);
    StrokeStyle stroke;
    stroke.width = 4;
    stroke.align = c.align;
    stroke.join = c.join;
    doc.node(doc.find(id)).data.stroke = stroke;
    build();
    EXPECT_EQ(stats.visible_nodes, c.visible) << c.name;
  }
}

TEST_F(Scene, ClipChainsStayInsideOneGroup) {
  // 300 clipping frames side by side, each with a child: entries fill a
  // group of 256, the next group starts, and no draw references an entry
  // outside its own group.
  for (int i = 0; i < 300; ++i) {
    node_kind::Frame f;
    const StableId id = add(f, (i % 20) * 12 - 120, (i / 20) * 12 - 90, 10, 10);
    rect(1, 1, id);
  }
  build();
  EXPECT_EQ(stats.clip_rect_count, 300u);
  EXPECT_EQ(frame.clip_groups(), 2u);
  for (const ShapeInstance& s : frame.instances) {
    EXPECT_GE(s.clip_idx, -1);
    EXPECT_LT(s.clip_idx, static_cast<std::int32_t>(kClipGroupEntries));
  }
}

TEST_F(Scene, HiddenNodesAndTheirSubtreesAreNotDrawn) {
  node_kind::Frame f;
  const StableId frame_id = add(f, 0, 0, 50, 50);
  rect(5, 5, frame_id);
  rect(60, 0);
  doc.node(doc.find(frame_id)).data.visible = false;
  build();
  EXPECT_EQ(stats.visible_nodes, 1u);
  EXPECT_EQ(frame.instances.size(), 1u);
}

}  // namespace
}  // namespace tavro::render
