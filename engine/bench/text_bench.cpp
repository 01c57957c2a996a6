// Text: a keystroke into a long text node (the edit, the new layout and the
// frame's preparation), the first layout of a page of short text nodes, a
// frame of 1,000 laid-out text nodes, and shaping throughput beside
// HarfBuzz's own shaping of the same text with the same font.
//
// Faces: Inter Regular from Debian's fonts-inter.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "tavro/api/engine.h"
#include "tavro/app/editor.h"
#include "tavro/renderer/scene.h"
#include "tavro/text/layout.h"

namespace {

using tavro::TavroEngine;
using tavro::bench::look_at;

const std::vector<std::uint8_t>& inter_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
  }();
  return bytes;
}

// Words of 2 to 9 letters and spaces, `chars` bytes long, a line feed
// every `paragraph` bytes (0: none).
std::string prose(std::size_t chars, std::size_t paragraph, std::uint32_t seed = 1) {
  std::string s;
  std::uint32_t r = seed;
  auto next = [&] { return r = r * 1664525u + 1013904223u; };
  while (s.size() < chars) {
    const std::size_t len = 2 + next() % 8;
    for (std::size_t i = 0; i < len && s.size() < chars; ++i) s += static_cast<char>('a' + (next() >> 8) % 26);
    if (s.size() < chars) s += (paragraph && s.size() % paragraph < 10 && s.size() > 10) ? '\n' : ' ';
  }
  return s;
}

// 10,000 texts of 40 characters, each of other words.
std::vector<std::string> short_texts() {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < 10'000; ++i) out.push_back(prose(40, 0, i + 1));
  return out;
}

std::unique_ptr<TavroEngine> text_engine() {
  auto e = TavroEngine::create(1440, 900, 1);
  e->register_font_bytes(inter_bytes(), 0, "");
  return e;
}

// Adds text nodes straight into the page (one insertion for all of them).
void add_texts(TavroEngine& e, const std::vector<std::string>& contents, tavro::TextSizingMode mode, double width,
               double pitch_x, double pitch_y, int per_row) {
  tavro::Document& doc = e.editor().doc();
  tavro::Page& page = doc.active_page();
  std::vector<tavro::NodeSnapshotData> nodes;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    tavro::NodeSnapshotData d;
    d.stable_id = doc.fresh_id();
    d.parent_stable_id = doc.node(page.root).data.stable_id;
    d.index = static_cast<std::uint32_t>(i);
    tavro::node_kind::Text t;
    t.data->content = contents[i];
    t.data->sizing_mode = mode;
    d.kind = t;
    d.transform.x = static_cast<double>(i % per_row) * pitch_x;
    d.transform.y = static_cast<double>(i / per_row) * pitch_y;
    d.width = width;
    d.height = 20;
    nodes.push_back(std::move(d));
  }
  doc.insert_subtree(page, std::move(nodes));
}

tavro::render::SceneInput frame_input(TavroEngine& e) {
  tavro::render::SceneInput in;
  in.doc = &e.editor().doc();
  in.page = &e.editor().doc().active_page();
  in.camera = e.editor().viewport.camera;
  in.options.clean = true;
  in.fonts = &e.editor().text.fonts;
  in.text_layouts = &e.editor().text.layouts;
  return in;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One typed character in the middle of a 10,000-character node being edited
// (600 units wide, paragraphs of about 500 characters): the edit, the node's
// new layout and its size, then a frame's preparation with its glyphs.
void BM_TextKeystroke10k(benchmark::State& state) {
  auto e = text_engine();
  add_texts(*e, {prose(10'000, 500)}, tavro::TextSizingMode::AutoHeight, 600, 0, 0, 1);
  tavro::app::Editor& ed = e->editor();
  const std::uint32_t slot = ed.doc().node(ed.doc().active_page().root).children.front();
  look_at(*e, 300, 400, 1);
  tavro::app::begin_text_editing(ed, slot, 5'000);
  tavro::render::SceneBuilder builder;
  tavro::render::FrameData frame;
  tavro::render::FrameStats stats;
  builder.build(frame_input(*e), frame, stats);  // glyphs in the atlas
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    e->text_insert("e");
    tavro::app::refresh_visible_text(ed, ed.viewport.camera);
    builder.build(frame_input(*e), frame, stats);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(frame.instances.data());
  }
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["glyphs"] = static_cast<double>(stats.rendered_instances);
}
BENCHMARK(BM_TextKeystroke10k)->Unit(benchmark::kMillisecond)->Iterations(400);

// 10,000 auto-width nodes of 40 characters: the first layout of all of them.
void BM_TextFirstLayout10k(benchmark::State& state) {
  auto e = text_engine();
  add_texts(*e, short_texts(), tavro::TextSizingMode::AutoWidth, 10, 300, 24, 40);
  tavro::app::Editor& ed = e->editor();
  std::vector<std::uint32_t> slots = ed.doc().node(ed.doc().active_page().root).children;
  for (auto _ : state) {
    ed.text.layouts.clear();
    for (std::uint32_t s : slots) {
      const tavro::NodeSnapshotData& d = ed.doc().node(s).data;
      benchmark::DoNotOptimize(ed.text.layouts.get(d.stable_id, *std::get<tavro::node_kind::Text>(d.kind).data,
                                                   static_cast<float>(d.width), static_cast<float>(d.height),
                                                   ed.text.fonts));
    }
  }
  state.counters["nodes"] = static_cast<double>(slots.size());
}
BENCHMARK(BM_TextFirstLayout10k)->Unit(benchmark::kMillisecond);

// A frame showing about 1,000 of 10,000 such nodes once they are laid out.
void BM_TextFrame1kVisible(benchmark::State& state) {
  auto e = text_engine();
  add_texts(*e, short_texts(), tavro::TextSizingMode::AutoWidth, 10, 300, 120, 25);
  tavro::app::Editor& ed = e->editor();
  // 25 columns of 300 units and rows of 120: 7,500 units across at zoom
  // 0.192 show 39 rows of the 400.
  look_at(*e, 3750, 2344, 0.192);
  tavro::app::refresh_visible_text(ed, ed.viewport.camera);
  tavro::render::SceneBuilder builder;
  tavro::render::FrameData frame;
  tavro::render::FrameStats stats;
  builder.build(frame_input(*e), frame, stats);
  for (auto _ : state) {
    tavro::app::refresh_visible_text(ed, ed.viewport.camera);
    builder.build(frame_input(*e), frame, stats);
    benchmark::DoNotOptimize(frame.instances.data());
  }
  state.counters["visible"] = stats.visible_nodes;
  state.counters["glyphs"] = static_cast<double>(stats.rendered_instances);
}
BENCHMARK(BM_TextFrame1kVisible)->Unit(benchmark::kMillisecond);

// Shaping throughput on 20,000 characters of one paragraph: the whole
// layout (levels, itemisation, shaping, line breaking at 600 units) ...
void BM_TextLayoutThroughput(benchmark::State& state) {
  tavro::text::FontRegistry fonts;
  fonts.register_font_bytes(inter_bytes(), 0);
  tavro::TextData t;
  t.content = prose(20'000, 0);
  t.sizing_mode = tavro::TextSizingMode::AutoHeight;
  for (auto _ : state) benchmark::DoNotOptimize(tavro::text::layout_text(t, 600, 20, fonts));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.content.size()));
}
BENCHMARK(BM_TextLayoutThroughput)->Unit(benchmark::kMillisecond);

// ... and HarfBuzz shaping the same text with the same font in one buffer.
void BM_TextHarfBuzzShapeThroughput(benchmark::State& state) {
  const auto& bytes = inter_bytes();
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  const std::string text = prose(20'000, 0);
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buf));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_TextHarfBuzzShapeThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
