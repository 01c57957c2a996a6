// SVG and image import: a 5 MB SVG drawing of 40,000 filled and stroked
// subpaths (8,000 path elements, within the reader's element limit) read
// into Vector layers, and a 4,000 x 4,000 photo-like PNG imported (checked,
// decoded, stored) and drawn in the first frame after it.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "tavro/api/engine.h"

namespace {

using tavro::TavroEngine;

// 8,000 paths of five closed subpaths each: a rounded blob of cubics and
// lines, the colours varying, on a 100 x 80 grid.
const std::string& drawing() {
  static const std::string svg = [] {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10000 8000\">\n";
    char buf[200];
    for (int i = 0; i < 8000; ++i) {
      const double x = (i % 100) * 100.0, y = (i / 100) * 100.0;
      std::snprintf(buf, sizeof buf,
                    "<path id=\"blob-%04d\" fill=\"#%02x%02x%02x\" fill-opacity=\"0.9\" stroke=\"#203040\" "
                    "stroke-width=\"1.5\" stroke-linejoin=\"round\" d=\"",
                    i, (i * 37) % 256, (i * 91) % 256, (i * 53) % 256);
      s += buf;
      for (int k = 0; k < 5; ++k) {
        const double cx = x + 10 + k * 17.5, cy = y + 10 + (k % 2) * 40;
        std::snprintf(buf, sizeof buf,
                      "M%.4f %.4fc4.125 -6.375 11.75 -5.125 14.25 1.5s-1.875 10.375 -7.625 11.25l-6.625 -3.875z", cx,
                      cy);
        s += buf;
      }
      s += "\"/>\n";
    }
    s += "</svg>\n";
    return s;
  }();
  return svg;
}

void BM_ImportSvg40kSubpaths(benchmark::State& state) {
  const std::string& svg = drawing();
  for (auto _ : state) {
    state.PauseTiming();
    auto e = TavroEngine::create(1440, 900, 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(e->import_svg(svg));
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(svg.size());
}
BENCHMARK(BM_ImportSvg40kSubpaths)->Unit(benchmark::kMillisecond);

// A 4,000 x 4,000 RGB picture with smooth gradients and fine noise, as a
// photo compresses: a PNG of some megabytes.
const std::vector<std::uint8_t>& photo() {
  static const std::vector<std::uint8_t> bytes = [] {
    constexpr std::uint32_t n = 4000;
    std::vector<std::uint8_t> px(std::size_t{n} * n * 3);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x) {
        noise = noise * 1664525u + 1013904223u;
        std::uint8_t* p = &px[(std::size_t{y} * n + x) * 3];
        p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.002) + (noise >> 29));
        p[1] = static_cast<std::uint8_t>(128 + 100 * std::cos(y * 0.003) + ((noise >> 26) & 7));
        p[2] = static_cast<std::uint8_t>((x + y) / 32 + ((noise >> 23) & 7));
      }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = n;
    image.height = n;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, px.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
    out.resize(size);
    return out;
  }();
  return bytes;
}

// Import alone (checking, decoding, storing, the new layer).
void BM_ImportPng4000(benchmark::State& state) {
  const std::vector<std::uint8_t>& png = photo();
  for (auto _ : state) {
    state.PauseTiming();
    auto e = TavroEngine::create(1440, 900, 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(e->import_image_bytes("photo.png", png, 0, 0));
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_ImportPng4000)->Unit(benchmark::kMillisecond);

// The first frame that shows the imported photo: the texture upload and the
// draw (the import itself is outside the timing).
void BM_FirstFrameWithPng4000(benchmark::State& state) {
  const std::vector<std::uint8_t>& png = photo();
  for (auto _ : state) {
    state.PauseTiming();
    auto e = TavroEngine::create_with_renderer(1440, 900, 1);
    e->force_render();
    e->import_image_bytes("photo.png", png, 0, 0);
    state.ResumeTiming();
    e->force_render();
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstFrameWithPng4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
