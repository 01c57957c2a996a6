// Saving and opening large documents, beside the floor of the same work:
// a bare LZ4 compress and decompress and a CRC-32 of the same bytes; and
// restoring a recovery copy; reading the frame metrics of a large document.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <map>
#include <memory>

#include "tavro/api/engine.h"
#include "tavro/app/editor.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

namespace {

using namespace tavro;

// One engine per size, built once: a page of `n` rectangles.
TavroEngine& engine_with(std::int64_t n) {
  static std::map<std::int64_t, std::unique_ptr<TavroEngine>> engines;
  auto& e = engines[n];
  if (!e) {
    e = TavroEngine::create(1440, 900, 1);
    Document& doc = e->editor().doc();
    const Page& page = doc.active_page();
    SubtreeBackup sub;
    sub.nodes.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      NodeSnapshotData r;
      r.stable_id = doc.fresh_id();
      r.parent_stable_id = doc.node(page.root).data.stable_id;
      r.index = static_cast<std::uint32_t>(i);
      r.name = "Rectangle " + std::to_string(i + 1);
      node_kind::Rectangle k;
      k.fill.color = Color{0.2f, 0.4f, 0.8f, 1};
      r.kind = k;
      r.transform.x = static_cast<double>(i % 1000) * 12;
      r.transform.y = static_cast<double>(i / 1000) * 12;
      r.width = r.height = 10;
      sub.nodes.push_back(std::move(r));
    }
    std::vector<DeltaOp> ops;
    ops.push_back(op::CreateSubtree{page.id, std::move(sub)});
    e->editor().session.execute("Create Node", std::move(ops));
    e->editor().session.reset_history();
  }
  return *e;
}

void report(benchmark::State& state, std::size_t raw_bytes, std::size_t file_bytes, std::int64_t n) {
  state.counters["raw_MB_per_s"] = benchmark::Counter(static_cast<double>(raw_bytes) / 1e6,
                                                      benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_bytes_per_node"] = static_cast<double>(file_bytes) / static_cast<double>(n);
}

void BM_FileSave(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const bool compress = state.range(1) != 0;
  TavroEngine& e = engine_with(n);
  std::vector<std::uint8_t> file;
  for (auto _ : state) file = e.save_tavro(compress);
  report(state, e.editor().files.raw_file_bytes, file.size(), n);
}

void BM_FileOpen(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const bool compress = state.range(1) != 0;
  const std::vector<std::uint8_t> file = engine_with(n).save_tavro(compress);
  auto target = TavroEngine::create(1440, 900, 1);
  for (auto _ : state) target->open_tavro(file);
  report(state, target->editor().files.raw_file_bytes, file.size(), n);
}

// The floor: what LZ4 and the CRC alone cost on the same payload.
void BM_FileFloor(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::vector<std::uint8_t> raw = engine_with(n).extract_raw_snapshot();
  std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
  std::vector<char> back(raw.size());
  for (auto _ : state) {
    const int size = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), packed.data(),
                                          static_cast<int>(raw.size()), static_cast<int>(packed.size()));
    benchmark::DoNotOptimize(LZ4_decompress_safe(packed.data(), back.data(), size, static_cast<int>(back.size())));
    benchmark::DoNotOptimize(crc32(raw));
  }
  report(state, raw.size(), raw.size(), n);
}

// 100,000 and 1,000,000 nodes, stored and LZ4.
void file_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"nodes", "lz4"});
  for (std::int64_t nodes : {100000, 1000000})
    for (std::int64_t lz4 : {0, 1}) b->Args({nodes, lz4});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FileSave)->Apply(file_sizes);
BENCHMARK(BM_FileOpen)->Apply(file_sizes);
BENCHMARK(BM_FileFloor)->ArgNames({"nodes"})->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Restoring the recovery copy: a checkpoint of `n` nodes (as the
// persistence worker packages it) and a journal of 1,000 edits of one
// property each after it.
void BM_RecoverDocument(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  TavroEngine& source = engine_with(n);
  auto scratch = TavroEngine::create(1440, 900, 1);
  const std::vector<std::uint8_t> checkpoint = worker_package_tavro(source.extract_raw_snapshot(), true);
  scratch->open_tavro(checkpoint);
  const Document& doc = scratch->editor().doc();
  const Node& root = doc.node(doc.active_page().root);
  constexpr int kEdits = 1000;
  for (int i = 0; i < kEdits; ++i) {
    const StableId id = doc.node(root.children[static_cast<std::size_t>(i * 97) % root.children.size()]).data.stable_id;
    scratch->set_node_position_by_id(id_to_string(id), i, i);
  }
  const std::vector<std::uint8_t> journal = scratch->drain_journal_bytes();
  auto target = TavroEngine::create(1440, 900, 1);
  for (auto _ : state) target->recover_document(checkpoint, journal);
  state.counters["journal_bytes"] = static_cast<double>(journal.size());
}
BENCHMARK(BM_RecoverDocument)->ArgNames({"nodes"})->Arg(100000)->Unit(benchmark::kMillisecond);

// The diagnostics panel and the autosave decisions read the metrics four
// times a second: the cost must not grow with the document.
void BM_GetMetrics(benchmark::State& state) {
  TavroEngine& e = engine_with(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(e.get_metrics());
}
BENCHMARK(BM_GetMetrics)->ArgNames({"nodes"})->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
