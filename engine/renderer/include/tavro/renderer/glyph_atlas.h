// The glyph atlas: rasterised glyph coverage packed on shelves into one
// 1024 x 1024 texture of one 8-bit channel, and the rule for the size glyphs
// are rasterised at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace tavro::render {

// The pixel size glyphs of `font_size` are rasterised at: max(zoom, 0.1) x
// font size x max(ratio, 1) (a zoom that is not a number counts as 0.1, a
// ratio that is not a number as 1), clamped to [6, 192], then rounded half
// away from zero to a whole pixel up to 24, to a multiple of 4 up to 64 and
// to a multiple of 16 above.
double glyph_raster_size(double zoom, double font_size, double device_pixel_ratio);

// The size part of a glyph's cache key: half-pixel steps of the raster size
// clamped to [4, 256].
std::uint16_t glyph_size_key(double raster_size);

struct GlyphKey {
  std::uint32_t face = 0;
  std::uint32_t glyph = 0;
  std::uint16_t size = 0;
  bool operator==(const GlyphKey&) const = default;
};

class GlyphAtlas {
 public:
  static constexpr std::uint32_t kSize = 1024;

  // Where a glyph's bitmap sits; a glyph without coverage (a space) has no
  // place and draws nothing.
  struct Slot {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    // The bitmap's bearings from the pen on the baseline, in pixels (top up).
    std::int16_t left = 0, top = 0;
    bool empty() const { return width == 0 || height == 0; }
    // Texture coordinates u0, v0, u1, v1.
    void uv(float out[4]) const;
  };

  GlyphAtlas();

  const Slot* find(const GlyphKey& key) const;
  // Adds a glyph's coverage (`width` x `height` bytes, rows top first). When
  // the atlas is full it is cleared (every cached glyph dropped, the
  // generation grows by one) and the glyph placed again; nullopt when it
  // does not fit even then (it is not drawn this frame).
  std::optional<Slot> add(const GlyphKey& key, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> coverage, std::int32_t left = 0, std::int32_t top = 0);

  std::uint32_t generation() const { return generation_; }
  std::size_t glyph_count() const { return slots_.size(); }
  const std::uint8_t* pixels() const { return pixels_.data(); }
  // Rows changed since the last upload ([first, end), empty when none).
  std::uint32_t dirty_first_row() const { return dirty_first_; }
  std::uint32_t dirty_end_row() const { return dirty_end_; }
  void mark_uploaded() { dirty_first_ = dirty_end_ = 0; }

 private:
  struct KeyHash {
    std::size_t operator()(const GlyphKey& k) const noexcept {
      return (std::size_t{k.face} * 0x9E3779B97F4A7C15ull) ^ (std::size_t{k.glyph} << 16) ^ k.size;
    }
  };
  std::optional<Slot> pack(std::uint32_t width, std::uint32_t height);
  void clear();

  std::unordered_map<GlyphKey, Slot, KeyHash> slots_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t shelf_x_ = 1, shelf_y_ = 1, shelf_height_ = 0;
  std::uint32_t generation_ = 0;
  std::uint32_t dirty_first_ = 0, dirty_end_ = 0;
};

}  // namespace tavro::render
