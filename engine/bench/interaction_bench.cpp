// Pointer input on a page of 1,000,000 rectangles, through TavroEngine as
// the canvas drives it: the hover hit test, a marquee catching 10,000 nodes,
// and one pointer move while dragging 1,000 selected nodes with snapping on.
//
// The page: a 1000 x 1000 grid of 10 x 10 rectangles every 12 units.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "bench_support.h"
#include "tavro/api/engine.h"
#include "tavro/app/editor.h"

namespace {

using tavro::TavroEngine;
using tavro::bench::look_at;

constexpr double kPitch = 12.0;

TavroEngine& grid_engine() {
  static std::unique_ptr<TavroEngine> engine = [] {
    auto e = TavroEngine::create(1440, 900, 1);
    for (int i = 0; i < 1'000'000; ++i)
      e->create_rectangle((i % 1000) * kPitch, (i / 1000) * kPitch, 10, 10, 0.2f, 0.4f, 0.8f, 1.0f);
    // Build the spatial index before timing.
    (void)e->editor().doc().spatial_index(e->editor().doc().active_page());
    return e;
  }();
  return *engine;
}

void BM_InteractionHoverHitTest(benchmark::State& state) {
  TavroEngine& e = grid_engine();
  e.set_tool(0);
  look_at(e, 6000, 6000, 1);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> sx(0, 1440), sy(0, 900);
  for (auto _ : state) e.on_pointer_move(sx(rng), sy(rng), false, false);
}
BENCHMARK(BM_InteractionHoverHitTest)->Unit(benchmark::kMicrosecond);

// A marquee over 100 x 100 rectangles; every move reselects.
void BM_InteractionMarquee10k(benchmark::State& state) {
  TavroEngine& e = grid_engine();
  e.set_tool(0);
  e.clear_selection();
  // 100 cells (1,200 units) across 1,200 pixels: zoom 1, from an empty gap.
  look_at(e, 3000 + 600, 3000 + 400, 1);
  const double x0 = 720 - 600 - 1, y0 = 450 - 400 - 1;  // the gap just before cell (250, 250)
  e.on_pointer_down(x0, y0, 0, false, false, false);
  bool far = false;
  std::size_t caught = 0;
  for (auto _ : state) {
    // Alternate between two ends that both catch 100 x 100 cells.
    const double off = far ? 0.5 : 0.0;
    e.on_pointer_move(x0 + 100 * kPitch - 3 + off, y0 + 100 * kPitch - 3 + off, false, false);
    far = !far;
    caught = e.editor().session.selection().size();
  }
  e.cancel_interaction();
  state.counters["caught"] = static_cast<double>(caught);
}
BENCHMARK(BM_InteractionMarquee10k)->Unit(benchmark::kMillisecond);

// Drags a 40 x 25 block of selected rectangles with snapping to objects on.
void BM_InteractionDrag1000(benchmark::State& state) {
  TavroEngine& e = grid_engine();
  e.set_tool(0);
  e.set_editor_view_options(false, 16, false, true, true);
  tavro::Document& doc = e.editor().doc();
  const auto& root = doc.node(doc.active_page().root);
  std::vector<tavro::StableId> sel;
  for (int row = 500; row < 525; ++row)
    for (int col = 500; col < 540; ++col) sel.push_back(doc.node(root.children[row * 1000 + col]).data.stable_id);
  e.editor().session.set_selection(sel);
  look_at(e, 500 * kPitch, 500 * kPitch, 1);
  const double px = 720 + 5, py = 450 + 5;  // on cell (500, 500)
  e.on_pointer_down(px, py, 0, false, false, false);
  e.on_pointer_move(px + 10, py, false, false);  // past the threshold
  double step = 0;
  for (auto _ : state) {
    step = step > 200 ? 0 : step + 1.7;
    e.on_pointer_move(px + 10 + step, py + step / 2, false, false);
  }
  e.cancel_interaction();
  e.set_editor_view_options(false, 16, false, false, true);
}
BENCHMARK(BM_InteractionDrag1000)->Unit(benchmark::kMicrosecond);

}  // namespace
