/*
 * Sorts glyph raster sizes into a few buckets and packs glyph coverage bitmaps into one square
 * byte atlas, kSize on each side, laid out in shelves. add places a bitmap through pack, copies
 * its rows into pixels_, widens the dirty row range and records the slot under its key. When
 * packing fails, add clears the whole atlas and retries once.
 */
#include "tavro/renderer/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavro::render {

// Sizes snap to 1 px up to 24, to 4 px up to 64, then to 16 px. For example, 2 × 14 × 1 = 28 stays
// 28, and 70 becomes round(4.375) × 16 = 64.
double glyph_raster_size(double zoom, double font_size, double device_pixel_ratio) {
  const double z = std::isnan(zoom) ? 0.1 : std::max(zoom, 0.1);
  const double r = std::isnan(device_pixel_ratio) ? 1.0 : std::max(device_pixel_ratio, 1.0);
  double s = z * font_size * r;
  s = std::isnan(s) ? 6.0 : std::clamp(s, 6.0, 192.0);
  if (s <= 24) return std::round(s);
  if (s <= 64) return std::round(s / 4) * 4;
  return std::round(s / 16) * 16;
}

std::uint16_t glyph_size_key(double raster_size) {
  const double s = std::isnan(raster_size) ? 4.0 : std::clamp(raster_size, 4.0, 256.0);
  // Doubling keeps half-pixel sizes distinct, so 12.5 gives key 25.
  return static_cast<std::uint16_t>(std::lround(2 * s));
}

void GlyphAtlas::Slot::uv(float out[4]) const {
  const float k = 1.0f / static_cast<float>(kSize);
  out[0] = x * k;
  out[1] = y * k;
  out[2] = (x + width) * k;
  out[3] = (y + height) * k;
}

GlyphAtlas::GlyphAtlas() : pixels_(std::size_t{kSize} * kSize, 0) {}

const GlyphAtlas::Slot* GlyphAtlas::find(const GlyphKey& key) const {
  auto it = slots_.find(key);
  return it == slots_.end() ? nullptr : &it->second;
}

std::optional<GlyphAtlas::Slot> GlyphAtlas::pack(std::uint32_t w, std::uint32_t h) {
  // Shelves start at x = 1 and keep a one-pixel gap after each glyph and below each shelf.
  if (shelf_x_ + w + 1 > kSize) {  // less than w + 1 pixels left on the shelf
    shelf_y_ += shelf_height_ + 1;
    shelf_x_ = 1;
    shelf_height_ = 0;
  }
  if (shelf_y_ + h + 1 > kSize) return std::nullopt;
  Slot s{static_cast<std::uint16_t>(shelf_x_), static_cast<std::uint16_t>(shelf_y_), static_cast<std::uint16_t>(w),
         static_cast<std::uint16_t>(h)};
  shelf_x_ += w + 1;
  shelf_height_ = std::max(shelf_height_, h);
  return s;
}

void GlyphAtlas::clear() {
  slots_.clear();
  std::fill(pixels_.begin(), pixels_.end(), 0);
  shelf_x_ = shelf_y_ = 1;
  shelf_height_ = 0;
  // Every row is marked dirty because the whole buffer was zeroed.
  ++generation_;
  dirty_first_ = 0;
  dirty_end_ = kSize;
}

std::optional<GlyphAtlas::Slot> GlyphAtlas::add(const GlyphKey& key, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> coverage, std::int32_t left,
                                                std::int32_t top) {
  // A stored zero slot lets find hit without packing.
  if (width == 0 || height == 0) {  // no coverage: cached, takes no place
    slots_[key] = Slot{};
    return Slot{};
  }
  // A glyph the empty atlas could not hold is never placed (clearing the
  // atlas for it would only drop every other glyph).
  if (width + 2 > kSize || height + 2 > kSize || coverage.size() < std::size_t{width} * height) return std::nullopt;
  std::optional<Slot> s = pack(width, height);
  if (!s) {
    clear();
    s = pack(width, height);
    if (!s) return std::nullopt;
  }
  s->left = static_cast<std::int16_t>(std::clamp(left, -32768, 32767));
  s->top = static_cast<std::int16_t>(std::clamp(top, -32768, 32767));
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(&pixels_[(std::size_t{s->y} + row) * kSize + s->x], &coverage[std::size_t{row} * width], width);
  // Equal bounds mean nothing is dirty yet, so the range restarts at this glyph rather than
  // growing from a stale row.
  if (dirty_end_ == dirty_first_) {
    dirty_first_ = s->y;
    dirty_end_ = s->y + height;
  } else {
    dirty_first_ = std::min<std::uint32_t>(dirty_first_, s->y);
    dirty_end_ = std::max<std::uint32_t>(dirty_end_, s->y + height);
  }
  slots_[key] = *s;
  return s;
}

}  // namespace tavro::render
