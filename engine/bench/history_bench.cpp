// Edit history at scale: deleting, undoing and redoing a 100,000-node
// subtree, and the history's size estimate against the heap it really holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "tavro/api/engine.h"
#include "tavro/app/editor.h"

namespace {

using namespace tavro;

// Adds the bytes handed out from the glibc malloc arenas (uordblks) to the bytes in separately
// mmapped blocks (hblkhd).
std::size_t heap_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// A frame holding `n` rectangles, created as one command.
NodeId make_frame_with_children(TavroEngine& e, std::int64_t n) {
  Document& doc = e.editor().doc();
  const Page& page = doc.active_page();
  SubtreeBackup sub;
  NodeSnapshotData frame;
  frame.stable_id = doc.fresh_id();
  frame.parent_stable_id = doc.node(page.root).data.stable_id;
  frame.name = "Frame";
  frame.kind = node_kind::Frame{};
  frame.width = frame.height = 1000;
  sub.nodes.push_back(frame);
  for (std::int64_t i = 0; i < n; ++i) {
    NodeSnapshotData r;
    r.stable_id = doc.fresh_id();
    r.parent_stable_id = frame.stable_id;
    r.index = static_cast<std::uint32_t>(i);
    r.name = "Rectangle";
    r.kind = node_kind::Rectangle{};
    r.transform.x = static_cast<double>(i % 1000);
    r.width = r.height = 10;
    sub.nodes.push_back(std::move(r));
  }
  std::vector<DeltaOp> ops;
  ops.push_back(op::CreateSubtree{page.id, std::move(sub)});
  e.editor().session.execute("Create Node", std::move(ops));
  // The node is looked up again by its stable id after the command has run, and its current handle
  // is returned.
  return doc.handle(doc.find(frame.stable_id));
}

void BM_DeleteUndoRedoSubtree(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const int phase = static_cast<int>(state.range(1));  // 0 delete, 1 undo, 2 redo
  double estimate = 0, heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = TavroEngine::create(1440, 900, 1);
    const NodeId frame = make_frame_with_children(*e, n);
    // Keep only the step under test in the history.
    e->editor().session.reset_history();
    // This is taken after the history reset. The difference then covers the delete and the history
    // entry that keeps the removed subtree, and it is set against the session's own estimate.
    const std::size_t before = heap_in_use();
    // Every phase performs the delete, and undo comes before redo. Only the step named by phase
    // runs with the timer on.
    if (phase == 0) state.ResumeTiming();
    e->remove_node(frame);
    if (phase == 0) state.PauseTiming();
    heap = static_cast<double>(heap_in_use() - before);
    estimate = static_cast<double>(e->editor().session.history_memory());
    if (phase == 1) state.ResumeTiming();
    if (phase >= 1) e->undo();
    if (phase == 1) state.PauseTiming();
    if (phase == 2) state.ResumeTiming();
    if (phase == 2) e->redo();
    if (phase == 2) state.PauseTiming();
    // The engine is torn down while timing is paused. Timing is resumed at the end because each
    // loop iteration has to finish with the timer running.
    e.reset();
    state.ResumeTiming();
  }
  // Heap and estimate are measured in every phase, but they are reported only for the delete run.
  if (phase == 0) {
    state.counters["estimate_MB"] = estimate / 1e6;
    state.counters["heap_MB"] = heap / 1e6;
    state.counters["heap_per_estimate"] = heap / estimate;
  }
}
// Three iterations, each building a fresh engine with the frame and its children.
BENCHMARK(BM_DeleteUndoRedoSubtree)
    ->ArgNames({"nodes", "phase"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
