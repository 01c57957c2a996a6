// Frames of the renderer. The CPU side (culling, paint order, draw list,
// tessellation, uploads prepared) is timed through the scene builder alone;
// the whole frame through the native GLES backend on Mesa's software
// rasteriser is timed too, but its drawing cost is the CPU doing the GPU's
// work and says little about a real GPU.
//
// Pages: 100,000 rectangles 10 x 10 on a 400 x 250 grid every 12 units, and
// 10,000 five-pointed stars with strokes for the panning case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "tavro/api/engine.h"
#include "tavro/app/editor.h"
#include "tavro/renderer/scene.h"

namespace {

using tavro::TavroEngine;
using tavro::bench::look_at;

constexpr double kPitch = 12.0;

std::unique_ptr<TavroEngine> grid_engine(bool with_renderer) {
  auto e = with_renderer ? TavroEngine::create_with_renderer(1440, 900, 1) : TavroEngine::create(1440, 900, 1);
  for (int i = 0; i < 100'000; ++i)
    e->create_rectangle((i % 400) * kPitch, (i / 400) * kPitch, 10, 10, 0.2f, 0.4f, 0.8f, 1.0f);
  (void)e->editor().doc().spatial_index(e->editor().doc().active_page());
  return e;
}

TavroEngine& headless_grid() {
  static std::unique_ptr<TavroEngine> engine = grid_engine(false);
  return *engine;
}

// A clean frame of the engine's page as its camera shows it.
tavro::render::SceneInput clean_frame_of(TavroEngine& e) {
  tavro::render::SceneInput in;
  in.doc = &e.editor().doc();
  in.page = &e.editor().doc().active_page();
  in.camera = e.editor().viewport.camera;
  in.options.clean = true;
  return in;
}

// One frame's CPU preparation; reports what it drew.
void prepare(benchmark::State& state, TavroEngine& e) {
  tavro::render::SceneBuilder builder;
  tavro::render::FrameData frame;
  tavro::render::FrameStats stats;
  const tavro::render::SceneInput in = clean_frame_of(e);
  for (auto _ : state) {
    builder.build(in, frame, stats);
    benchmark::DoNotOptimize(frame.instances.data());
  }
  state.counters["visible"] = stats.visible_nodes;
  state.counters["instances"] = stats.rendered_instances;
  state.counters["draw_calls"] = stats.draw_calls;
}

// Every rectangle on screen: 4,800 x 3,000 units at zoom 0.3.
void BM_RenderPrepare100kVisible(benchmark::State& state) {
  TavroEngine& e = headless_grid();
  look_at(e, 2400, 1500, 0.3);
  prepare(state, e);
}
BENCHMARK(BM_RenderPrepare100kVisible)->Unit(benchmark::kMillisecond);

// 1,000 of the 100,000 on screen: 480 x 300 units at zoom 3.
void BM_RenderPrepare1kOnScreen(benchmark::State& state) {
  TavroEngine& e = headless_grid();
  look_at(e, 2400, 1500, 3);
  prepare(state, e);
}
BENCHMARK(BM_RenderPrepare1kOnScreen)->Unit(benchmark::kMicrosecond);

// The same view in frames that follow an edit: the page has changed, so the
// frame walks the page again for what draws beyond node boxes.
void BM_RenderPrepare1kOnScreenAfterEdit(benchmark::State& state) {
  TavroEngine& e = headless_grid();
  look_at(e, 2400, 1500, 3);
  tavro::render::SceneBuilder builder;
  tavro::render::FrameData frame;
  tavro::render::FrameStats stats;
  const tavro::render::SceneInput in = clean_frame_of(e);
  for (auto _ : state) {
    e.editor().doc().active_page().version++;
    builder.build(in, frame, stats);
    benchmark::DoNotOptimize(frame.instances.data());
  }
  state.counters["visible"] = stats.visible_nodes;
}
BENCHMARK(BM_RenderPrepare1kOnScreenAfterEdit)->Unit(benchmark::kMicrosecond);

// Panning over 10,000 stroked stars: every frame moves the camera, no frame
// tessellates (the counter is the tessellations of the timed frames).
void BM_RenderPanStars(benchmark::State& state) {
  static std::unique_ptr<TavroEngine> engine = [] {
    auto e = TavroEngine::create(1440, 900, 1);
    tavro::app::Editor& st = e->editor();
    tavro::Document& doc = st.doc();
    tavro::Page& page = doc.active_page();
    std::vector<tavro::NodeSnapshotData> nodes;
    for (int i = 0; i < 10'000; ++i) {
      tavro::NodeSnapshotData d;
      d.stable_id = doc.fresh_id();
      d.parent_stable_id = doc.node(page.root).data.stable_id;
      d.index = static_cast<std::uint32_t>(i);
      tavro::node_kind::Star s;
      s.data->fill = tavro::SolidFill{tavro::Color{0.9f, 0.6f, 0.1f, 1}};
      s.data->stroke = tavro::StrokeStyle{};
      d.kind = s;
      d.transform.x = (i % 100) * 48.0;
      d.transform.y = (i / 100) * 48.0;
      d.width = d.height = 40;
      nodes.push_back(std::move(d));
    }
    doc.insert_subtree(page, std::move(nodes));
    return e;
  }();
  TavroEngine& e = *engine;
  look_at(e, 2400, 2400, 0.3);
  tavro::render::SceneBuilder builder;
  tavro::render::FrameData frame;
  tavro::render::FrameStats stats;
  tavro::render::SceneInput in = clean_frame_of(e);
  builder.build(in, frame, stats);  // the first frame tessellates
  double step = 1;
  std::uint64_t tessellations = 0;
  for (auto _ : state) {
    in.camera.x += step;
    if (in.camera.x > 2600 || in.camera.x < 2200) step = -step;
    builder.build(in, frame, stats);
    tessellations += stats.tessellations;
  }
  state.counters["visible"] = stats.visible_nodes;
  state.counters["tessellations"] = static_cast<double>(tessellations);
  state.counters["vertices"] = static_cast<double>(frame.vertices.size());
}
BENCHMARK(BM_RenderPanStars)->Unit(benchmark::kMillisecond);

// Whole frames through the GLES backend (llvmpipe): build, upload, draw.
void BM_RenderFrame(benchmark::State& state) {
  static std::unique_ptr<TavroEngine> engine = grid_engine(true);
  TavroEngine& e = *engine;
  look_at(e, 2400, 1500, state.range(0) == 0 ? 0.3 : 3);
  std::vector<std::uint8_t> px;
  std::uint32_t w, h;
  for (auto _ : state) {
    e.force_render();
    // Reading the frame back waits for the drawing to finish.
    e.read_canvas_pixels(px, w, h);
  }
  const auto& s = e.editor().canvas.renderer->stats();
  state.counters["visible"] = s.visible_nodes;
  state.counters["frame_cpu_ms"] = s.frame_cpu_ms;
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Goes on with a drag that has passed its threshold at (px, py): each
// iteration is one frame of `moves` pointer moves, `stride` units apart
// (back to the start after `span`), and the frame drawn. Each frame is timed
// on its own; the counters are the medians and 95th percentiles.
void time_drag_frames(benchmark::State& state, TavroEngine& e, double px, double py, int moves, double stride,
                      double span) {
  double step = 0;
  std::vector<double> engine_ms, wall_ms;
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int move = 0; move < moves; ++move) {
      step = step > span ? 0 : step + stride;
      e.on_pointer_move(px + 10 + step, py + step / 2, false, false);
    }
    const double moved = ms_since(start);
    benchmark::DoNotOptimize(e.render_if_needed());
    wall_ms.push_back(ms_since(start));
    engine_ms.push_back(moved + e.editor().canvas.renderer->stats().cpu_update_ms);
  }
  e.cancel_interaction();
  const auto percentile = [](std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
  };
  state.counters["engine_p50_ms"] = percentile(engine_ms, 0.5);
  state.counters["engine_p95_ms"] = percentile(engine_ms, 0.95);
  state.counters["wall_p50_ms"] = percentile(wall_ms, 0.5);
  state.counters["wall_p95_ms"] = percentile(wall_ms, 0.95);
}

// One animation frame of a drag, as the canvas's frame loop makes it: the
// pointer moves of the frame (two: pointers report about twice per frame)
// and the frame drawn through the GLES backend. 1,000 selected rectangles (a
// 40 x 25 block, shown filling the canvas) are dragged over the
// 100,000-rectangle page. Each frame is
// timed on its own; the counters are percentiles in milliseconds of the
// engine's own work (the moves and the scene building of the frame:
// engine_*) and of the whole calls, the graphics driver's work on the
// calling thread included (wall_*; on llvmpipe that is the CPU drawing).
void BM_RenderDragFrame1000(benchmark::State& state) {
  static std::unique_ptr<TavroEngine> engine = grid_engine(true);
  TavroEngine& e = *engine;
  e.set_tool(0);
  tavro::Document& doc = e.editor().doc();
  const auto& root = doc.node(doc.active_page().root);
  std::vector<tavro::StableId> selected;
  for (int row = 100; row < 125; ++row)
    for (int col = 200; col < 240; ++col) selected.push_back(doc.node(root.children[row * 400 + col]).data.stable_id);
  e.editor().session.set_selection(selected);
  // The block fills the canvas, as after Zoom to Selection; the press is on its first cell.
  e.zoom_to_selection();
  const tavro::Camera& cam = e.editor().viewport.camera;
  const double px = (200 * kPitch + 5 - cam.x) * cam.zoom + 720, py = (100 * kPitch + 5 - cam.y) * cam.zoom + 450;
  e.on_pointer_down(px, py, 0, false, false, false);
  e.on_pointer_move(px + 10, py, false, false);  // past the threshold
  (void)e.render_if_needed();                    // the drag's first frame uploads the page
  time_drag_frames(state, e, px, py, 2, 1.7, 200);
}
BENCHMARK(BM_RenderDragFrame1000)->Unit(benchmark::kMillisecond)->Iterations(300);

// One pointer move dragging an operand of a boolean group of 20 circles
// (a chain, each overlapping the next), and the frame drawn: the result is
// combined again, re-fitted, tessellated and drawn every move (the
// combining and tessellating happen in the frame: the CPU column, the
// calling thread's time, holds them; engine_* only the move itself).
void BM_RenderBooleanOperandDrag20(benchmark::State& state) {
  static std::unique_ptr<TavroEngine> engine = TavroEngine::create_with_renderer(1440, 900, 1);
  TavroEngine& e = *engine;
  e.set_tool(0);
  for (int i = 0; i < 20; ++i) e.create_ellipse(i * 60.0, (i % 2) * 30.0, 100, 100, 0.2f, 0.4f, 0.8f, 1.0f);
  const tavro::Document& doc = e.editor().doc();
  std::vector<tavro::StableId> circles;
  for (std::uint32_t c : doc.node(doc.active_page().root).children) circles.push_back(doc.node(c).data.stable_id);
  e.editor().session.set_selection(circles);
  e.boolean_selected(0);
  look_at(e, 600, 80, 1);
  // The operand selected itself: a press on it drags it, not the group.
  e.editor().session.set_selection({circles[10]});
  const tavro::Camera& cam = e.editor().viewport.camera;
  const double px = (10 * 60.0 + 50 - cam.x) * cam.zoom + 720, py = (50 - cam.y) * cam.zoom + 450;
  e.on_pointer_down(px, py, 0, false, false, false);
  e.on_pointer_move(px + 10, py, false, false);  // past the threshold
  (void)e.render_if_needed();
  time_drag_frames(state, e, px, py, 1, 1.3, 80);
}
BENCHMARK(BM_RenderBooleanOperandDrag20)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
