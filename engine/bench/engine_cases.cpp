// The cases of engine/bench/wasm-vs-native.mjs, run natively through the
// same TavroEngine calls the WebAssembly module is given, so that the two
// columns of its table measure the same work. Prints one JSON object: per
// case, the median and the fastest run in milliseconds.
//   tavro_engine_cases [--quick]   (--quick: a tenth of the sizes)
//   tavro_engine_cases --create N  (only creates N rectangles, for timing
//                                   the whole process against the wasm one)
//   tavro_engine_cases --cpu N     (run_wasm_cpu_benchmark(N), natively)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tavro/api/engine.h"

namespace {

using tavro::TavroEngine;
using tavro::bench::fill_rectangles;
using Clock = std::chrono::steady_clock;

struct Figure {
  double median = 0, fastest = 0;
};

double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figure runs_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(time_ms(work));
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

constexpr std::uint32_t kTextTool = 7;

// 10,000 characters of words, a paragraph every 500 or so.
std::string long_text() {
  static constexpr const char* kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog"};
  std::string s;
  for (std::size_t i = 0; s.size() < 10'000; ++i) {
    s += kWords[i % 9];
    s += (i % 90 == 89) ? '\n' : ' ';
  }
  s.resize(10'000);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--cpu") == 0) {
    auto e = TavroEngine::create(1440, 900, 1);
    std::printf("%s\n", e->run_wasm_cpu_benchmark(static_cast<std::uint32_t>(std::atoi(argv[2]))).c_str());
    return 0;
  }
  if (argc > 2 && std::strcmp(argv[1], "--create") == 0) {
    auto e = TavroEngine::create(1440, 900, 1);
    fill_rectangles(*e, std::atoi(argv[2]));
    return 0;
  }
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int small = quick ? 10000 : 100000;
  const int large = quick ? 100000 : 1000000;
  std::vector<std::pair<std::string, Figure>> out;

  {
    auto e = TavroEngine::create(1440, 900, 1);
    fill_rectangles(*e, small);
    out.emplace_back("save_small_stored_first", runs_ms(1, [&] { (void)e->save_tavro(false); }));
    out.emplace_back("save_small_stored", runs_ms(7, [&] { (void)e->save_tavro(false); }));
    out.emplace_back("extract_raw_small", runs_ms(7, [&] { (void)e->extract_raw_snapshot(); }));
  }
  std::vector<std::uint8_t> file;
  {
    auto e = TavroEngine::create(1440, 900, 1);
    out.emplace_back("create_large", runs_ms(1, [&] { fill_rectangles(*e, large); }));
    out.emplace_back("save_large_lz4", runs_ms(3, [&] { file = e->save_tavro(true); }));
  }
  {
    auto e = TavroEngine::create(1440, 900, 1);
    out.emplace_back("open_large_lz4", runs_ms(3, [&] { e->open_tavro(file); }));
  }

  {
    // A keystroke into a 10,000-character text node being edited (the edit
    // and the new layout; no frames in a headless engine), as the UI types.
    auto e = TavroEngine::create(1440, 900, 1);
    std::FILE* f = std::fopen("/usr/share/fonts/opentype/inter/Inter-Regular.otf", "rb");
    std::vector<std::uint8_t> font;
    for (int c; f && (c = std::fgetc(f)) != EOF;) font.push_back(static_cast<std::uint8_t>(c));
    if (f) std::fclose(f);
    e->register_font_bytes(font, 0, "");
    e->set_tool(kTextTool);
    e->on_pointer_down(720, 450, 0, false, false, false);
    e->on_pointer_up();
    e->text_insert(long_text());
    out.emplace_back("text_keystroke_10k", runs_ms(201, [&] { e->text_insert("e"); }));
  }

  std::printf("{");
  for (std::size_t i = 0; i < out.size(); ++i)
    std::printf("%s\"%s\":{\"median\":%.1f,\"fastest\":%.1f}", i ? "," : "", out[i].first.c_str(), out[i].second.median,
                out[i].second.fastest);
  std::printf("}\n");
  return 0;
}
