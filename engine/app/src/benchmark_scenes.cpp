/*
 * Builds reproducible benchmark scenes, animates them tick by tick, and times core engine work.
 * generate_benchmark empties the active page and its history, lays out node snapshots with one of
 * three layouts driven by a seeded xorshift generator, and inserts them in one go. It also leaves
 * state in ed.benchmark (the ids to animate and a second generator state), which step_benchmark
 * reads on each tick, so a scene must be generated before it is stepped. run_cpu_benchmark does
 * all of this in a scratch editor and returns its timings as JSON.
 */
#include "tavro/app/benchmark_scenes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"
#include "tavro/app/metrics.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

namespace {

// Used in place of a zero seed, both for the layout generator and for the stepping state, since
// xorshift started from zero only ever yields zero.
constexpr std::uint64_t kZeroSeed = 0x9E3779B97F4A7C15ull;
// The Dynamic scenario moves at most this many nodes: the first ones generated.
constexpr std::size_t kAnimatedNodes = 1000;
// Deepest nesting of one group built by nested.
constexpr std::uint32_t kGroupMembers = 12;

// xorshift on 64 bits; a zero state would stay zero.
class XorShift {
 public:
  explicit XorShift(std::uint64_t seed) : x_(seed == 0 ? kZeroSeed : seed) {}
  // Each output is also the new state, so state() taken after some draws lets a fresh generator
  // continue the same sequence.
  std::uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  // In [0, 1), from the top 53 bits.
  double fraction() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Lets step_benchmark keep the sequence going across ticks through ed.benchmark.rng.
  std::uint64_t state() const { return x_; }

 private:
  std::uint64_t x_;
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Color random_color(XorShift& rng, float alpha) {
  // Each channel lies in [0.15, 0.95); the three draws happen in r, g, b order, which keeps
  // colours reproducible for a given seed.
  const auto channel = [&] { return static_cast<float>(0.15 + 0.8 * rng.fraction()); };
  const float r = channel(), g = channel(), b = channel();
  return Color{r, g, b, alpha};
}

// `index` is the node's position among its parent's children; `number` only goes into the name, as
// in "Ellipse 4".
NodeSnapshotData shape(Document& doc, StableId parent, std::uint32_t index, bool ellipse, double x, double y, double w,
                       double h, Color color, std::uint32_t number) {
  NodeSnapshotData d;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = parent;
  d.index = index;
  if (ellipse) {
    d.kind = node_kind::Ellipse{SolidFill{color}};
    d.name = "Ellipse " + std::to_string(number);
  } else {
    node_kind::Rectangle r;
    r.fill.color = color;
    d.kind = r;
    d.name = "Rectangle " + std::to_string(number);
  }
  d.transform.x = x;
  d.transform.y = y;
  d.width = w;
  d.height = h;
  return d;
}

// Shapes at uniform positions in a square of side 220 * sqrt(n) around the
// origin, 24 to 140 units wide and high; every third one an ellipse.
void distributed(Document& doc, StableId root, std::uint32_t n, XorShift& rng, std::vector<NodeSnapshotData>& out) {
  // For n = 100 the side is 2200, so x and y fall in [-1100, 1100).
  const double side = 220.0 * std::sqrt(static_cast<double>(n));
  for (std::uint32_t i = 0; i < n; ++i) {
    const double x = -side / 2 + side * rng.fraction();
    const double y = -side / 2 + side * rng.fraction();
    const double w = 24 + 116 * rng.fraction();
    const double h = 24 + 116 * rng.fraction();
    out.push_back(shape(doc, root, i, i % 3 == 0, x, y, w, h, random_color(rng, 0.92f), i + 1));
  }
}

// A grid filling 1200 x 680 units from (-600, -340), each shape 85 % of its
// cell (at least 2 units) and centred in it; every fourth one an ellipse.
void dense(Document& doc, StableId root, std::uint32_t n, XorShift& rng, std::vector<NodeSnapshotData>& out) {
  // Columns are picked to give a roughly 16:9 grid: n = 100 gives ceil(sqrt(177.8)) = 14 columns
  // and ceil(100 / 14) = 8 rows, cells of 85.71 x 85 and shapes of 72.86 x 72.25.
  const auto columns = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(n) * 16.0 / 9.0))));
  const auto rows = std::max<std::uint32_t>(1, (n + columns - 1) / columns);
  const double cell_w = 1200.0 / columns, cell_h = 680.0 / rows;
  const double w = std::max(2.0, 0.85 * cell_w), h = std::max(2.0, 0.85 * cell_h);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The half of the spare cell width on each side centres the shape.
    const double x = -600 + (i % columns) * cell_w + (cell_w - w) / 2;
    const double y = -340 + (i / columns) * cell_h + (cell_h - h) / 2;
    out.push_back(shape(doc, root, i, i % 4 == 0, x, y, w, h, random_color(rng, 0.9f), i + 1));
  }
}

// Groups of up to 12 nodes nested inside one another: a 200 x 200 frame at
// the group's anchor, each further member 16 units smaller inside the one
// before; the innermost member is a rectangle.
void nested(Document& doc, StableId root, std::uint32_t n, XorShift& rng, std::vector<NodeSnapshotData>& out) {
  std::uint32_t made = 0;
  for (std::uint32_t g = 0; made < n; ++g) {
    // The last group takes whatever is left, so it can be shorter than 12; a group of one is a
    // lone rectangle.
    const std::uint32_t members = std::min(kGroupMembers, n - made);
    StableId parent = root;
    for (std::uint32_t k = 0; k < members; ++k, ++made) {
      const bool last = k + 1 == members;
      const double size = 200.0 - 16.0 * k;
      // Group anchors sit on a 20-wide grid with a 240-unit pitch from (-2400, -2400); g = 21
      // lands at (-2160, -2160). Inner members sit at (8, 8) in their parent and are 16 smaller,
      // leaving an 8-unit margin on every side.
      const double x = k == 0 ? static_cast<double>(static_cast<int>(g % 20) - 10) * 240 : 8;
      const double y = k == 0 ? static_cast<double>(static_cast<int>(g / 20) - 10) * 240 : 8;
      // A group's outer member is the root's g-th child; each inner member is its parent's only
      // child.
      const std::uint32_t index = k == 0 ? g : 0;
      const Color color = random_color(rng, 0.9f);
      if (last) {
        out.push_back(shape(doc, parent, index, false, x, y, size, size, color, made + 1));
      } else {
        NodeSnapshotData f;
        f.stable_id = doc.fresh_id();
        f.parent_stable_id = parent;
        f.index = index;
        f.kind = node_kind::Frame{SolidFill{color}, false};
        f.name = "Frame " + std::to_string(made + 1);
        f.transform.x = x;
        f.transform.y = y;
        f.width = f.height = size;
        // The next member is created under this frame.
        parent = f.stable_id;
        out.push_back(std::move(f));
      }
    }
  }
}

}  // namespace

// Returns the milliseconds spent building and inserting the scene.
double generate_benchmark(Editor& ed, std::uint32_t scenario_number, std::uint32_t count, std::uint64_t seed) {
  const auto start = std::chrono::steady_clock::now();
  // Numbers of 6 and above fall back to Distributed; scenarios without a layout of their own also
  // get the distributed layout through the default case.
  const auto scenario = scenario_number >= 6 ? BenchmarkScenario::Distributed
                                             : static_cast<BenchmarkScenario>(scenario_number);
  Document& doc = ed.doc();
  Page& page = doc.active_page();
  // Drops any gesture in progress before its nodes disappear.
  ed.pointer.reset();
  // The scene replaces the page's content outright, as opening a document
  // replaces a document: no undo step, and a history that named the old
  // nodes is emptied.
  const std::uint32_t root = page.root;
  while (!doc.node(root).children.empty()) doc.remove_subtree(doc.node(root).children.back());
  ed.session.reset_history();
  ed.session.set_selection({});

  XorShift rng(seed);
  std::vector<NodeSnapshotData> nodes;
  nodes.reserve(count);
  // New top-level nodes name the page root as their parent by its stable id.
  const StableId root_id = doc.node(root).data.stable_id;
  switch (scenario) {
    case BenchmarkScenario::Dense:
    case BenchmarkScenario::Dynamic: dense(doc, root_id, count, rng, nodes); break;
    case BenchmarkScenario::NestedHierarchy: nested(doc, root_id, count, rng, nodes); break;
    default: distributed(doc, root_id, count, rng, nodes); break;
  }
  // The ids are copied before the snapshots are moved into the document; in the nested layout
  // these are frames first.
  ed.benchmark.animated.clear();
  for (std::size_t i = 0; i < std::min(nodes.size(), kAnimatedNodes); ++i)
    ed.benchmark.animated.push_back(nodes[i].stable_id);
  doc.insert_subtree(page, std::move(nodes));
  ed.session.bump_revision();
  ed.session.add_flags(kFlagDocument | kFlagLayers | kFlagSelection | kFlagHistory);
  // Only the dense layouts are zoomed to fit their fixed 1200 x 680 area.
  if (scenario == BenchmarkScenario::Dense || scenario == BenchmarkScenario::Dynamic) zoom_to_fit(ed);
  ed.canvas.needs_render = true;
  // The stepping generator starts from a value derived from the seed, not from the layout
  // generator's final state, and zero is again replaced.
  const std::uint64_t step_seed = seed ^ 0xA5A55A5Aull;
  ed.benchmark.rng = step_seed == 0 ? kZeroSeed : step_seed;
  return ms_since(start);
}

// Scenarios other than the three handled here only request a frame.
void step_benchmark(Editor& ed, std::uint32_t scenario, std::uint32_t tick) {
  Document& doc = ed.doc();
  const double t = static_cast<double>(tick);
  switch (static_cast<BenchmarkScenario>(scenario)) {
    case BenchmarkScenario::Dynamic: {
      // Live movement: drawn at once, recorded nowhere.
      for (std::size_t i = 0; i < ed.benchmark.animated.size(); ++i) {
        const std::uint32_t slot = doc.find(ed.benchmark.animated[i]);
        // Animated nodes deleted since the scene was generated are skipped.
        if (slot == kNoSlot) continue;
        // Each node's phase is offset by 0.1 per index, so a node moves 2 units per tick in a
        // direction that turns by 0.08 radians each tick.
        const double p = 0.08 * t + 0.1 * static_cast<double>(i);
        Transform2D& tr = doc.node(slot).data.transform;
        tr.x += 2 * std::sin(p);
        tr.y += 2 * std::cos(p);
        // The move is reported as both a content change and a bounds change.
        doc.touch(slot);
        doc.bounds_changed(slot);
      }
      break;
    }
    case BenchmarkScenario::NavigationStress: {
      const double u = 0.05 * t;
      Camera& camera = ed.viewport.camera;
      // The camera circles the origin at radius 2000 while the requested zoom swings between 0.1
      // and 0.9.
      camera.x = 2000 * std::sin(u);
      camera.y = 2000 * std::cos(u);
      camera.set_zoom(0.5 + 0.4 * std::sin(0.7 * u));
      break;
    }
    case BenchmarkScenario::SelectionStress: {
      // Restored from and saved back to ed.benchmark.rng so each tick picks a new point in [-1000,
      // 1000) on both axes.
      XorShift rng(ed.benchmark.rng);
      const double x = -1000 + 2000 * rng.fraction();
      const double y = -1000 + 2000 * rng.fraction();
      ed.benchmark.rng = rng.state();
      const std::uint32_t hit = hit_test_point(doc, doc.active_page(), x, y, false, ed.session.selection());
      std::vector<StableId> selection;
      // A miss leaves the selection empty.
      if (hit != kNoSlot) selection.push_back(doc.node(hit).data.stable_id);
      ed.session.set_selection(std::move(selection));
      break;
    }
    default: break;
  }
  ed.canvas.needs_render = true;
}

std::string run_cpu_benchmark(std::uint32_t count) {
  // A separate editor, so these timings never touch the caller's document.
  Editor scratch;
  scratch.doc().reset_new("WasmBench");
  resize(scratch, 1440, 900, 1);
  const double gen_ms = generate_benchmark(scratch, 0, count, 42);
  const Document& doc = scratch.doc();
  const Page& page = doc.active_page();

  // Queries, hit tests, undos and redos are averaged per operation; the save and load times are
  // single runs.
  constexpr int kQueries = 20, kHits = 100, kEdits = 100;
  std::vector<std::uint32_t> found;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kQueries; ++i) {
    found.clear();
    doc.spatial_index(page).query_rect(scratch.viewport.camera.visible_rect(), found);
  }
  const double query_ms = ms_since(start) / kQueries;

  XorShift rng(42);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kHits; ++i) {
    const double x = -600 + 1200 * rng.fraction();
    const double y = -350 + 700 * rng.fraction();
    (void)hit_test_point(doc, page, x, y, false, scratch.session.selection());
  }
  const double hit_ms = ms_since(start) / kHits;

  // 100 rectangles 12 units apart, made only to give undo and redo something to replay.
  for (int i = 0; i < kEdits; ++i) create_rectangle(scratch, i * 12.0, 0, 10, 10, 0.2f, 0.4f, 0.8f, 1);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEdits; ++i) undo(scratch);
  const double undo_ms = ms_since(start) / kEdits;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEdits; ++i) redo(scratch);
  const double redo_ms = ms_since(start) / kEdits;

  start = std::chrono::steady_clock::now();
  // Only the uncompressed size is kept; the compressed bytes are reopened below to time loading.
  const std::uint64_t raw_bytes = save_tavro(scratch, false).size();
  const double save_raw_ms = ms_since(start);
  start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> packed = save_tavro(scratch, true);
  const double save_lz4_ms = ms_since(start);
  start = std::chrono::steady_clock::now();
  open_tavro(scratch, packed);
  const double load_lz4_ms = ms_since(start);

  JsonWriter w;
  w.begin_object();
  w.field("nodeCount", count);
  w.field("genMs", gen_ms);
  w.field("queryMs", query_ms);
  w.field("hitTestMs", hit_ms);
  w.field("undoMs", undo_ms);
  w.field("redoMs", redo_ms);
  w.field("saveRawMs", save_raw_ms);
  w.field("saveLz4Ms", save_lz4_ms);
  w.field("loadLz4Ms", load_lz4_ms);
  w.field("rawBytes", raw_bytes);
  w.field("lz4Bytes", static_cast<std::uint64_t>(packed.size()));
  w.field("wasmMemoryBytes", get_metrics(scratch).wasm_memory_bytes);
  w.end_object();
  return w.take();
}

}  // namespace tavro::app
