// libFuzzer target of SVG reading: any text either reads into shapes whose
// points are all finite or fails with the engine's error; what reads is
// written out and must read again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/core/errors.h"
#include "tavro/svg/svg.h"

namespace {

void check(const tavro::svg::Shape& s, std::vector<tavro::svg::ExportShape>& out) {
  for (const auto& p : s.paths.paths)
    for (const auto& c : p.segs)
      for (const auto& q : {c.p0, c.c1, c.c2, c.p3})
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) std::abort();
  if (!s.group) {
    tavro::svg::ExportShape e;
    e.paths = s.paths;
    if (s.fill) e.fill = s.fill->color;
    out.push_back(std::move(e));
  }
  for (const auto& child : s.children) check(child, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const tavro::svg::Imported in = tavro::svg::read_svg(text);
    std::vector<tavro::svg::ExportShape> shapes;
    for (const auto& s : in.shapes) check(s, shapes);
    // Written text always reads (its numbers have three decimals, so very
    // large ones may not survive as equal, but they stay finite).
    try {
      tavro::svg::read_svg(tavro::svg::write_svg(tavro::Rect{0, 0, 1, 1}, shapes));
    } catch (const tavro::EngineError& e) {
      // Only the limits may refuse what was written.
      if (std::string_view(e.what()).find("exceeds") == std::string_view::npos) std::abort();
    }
  } catch (const tavro::EngineError&) {
  }
  return 0;
}
