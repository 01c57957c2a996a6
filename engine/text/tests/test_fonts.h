// Fonts from Debian's font packages that the text tests lay out with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavro/text/font_registry.h"

namespace tavro::text::testing {

// Absolute system paths, so these tests depend on the font packages being installed on the
// machine.
inline constexpr const char* kInterRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline constexpr const char* kInterBold = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
inline constexpr const char* kInterItalic = "/usr/share/fonts/opentype/inter/Inter-Italic.otf";
inline constexpr const char* kNotoArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
inline constexpr const char* kNotoHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
inline constexpr const char* kNotoDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
inline constexpr const char* kCjkCollection = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline constexpr const char* kColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Reads the whole file as raw bytes. A missing file records a non-fatal failure and yields an
// empty vector, so the caller still goes on to register it.
inline std::vector<std::uint8_t> read_font(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << path << " is missing: scripts/bootstrap.sh installs the font packages";
  return {std::istreambuf_iterator<char>(in), {}};
}

// source is passed through unchanged to register_font_bytes and defaults to 0 for every bundled
// font, the collection file included.
inline void add_font(FontRegistry& fonts, const char* path, std::uint32_t source = 0) {
  const auto bytes = read_font(path);
  // A set result means registration failed, and it holds the message printed below.
  const auto error = fonts.register_font_bytes(bytes, source);
  // A fatal assertion here ends only this helper, so the calling test keeps running after a failed
  // registration.
  ASSERT_FALSE(error) << path << ": " << *error;
}

// The faces the editor bundles: Inter first (the default face), then the
// fallbacks for other scripts and emoji.
inline void add_bundled_fonts(FontRegistry& fonts) {
  // Fonts are registered in the order of this list.
  for (const char* path : {kInterRegular, kInterBold, kInterItalic, kNotoArabic, kNotoHebrew, kNotoDevanagari,
                           kCjkCollection, kColorEmoji})
    add_font(fonts, path);
}

}  // namespace tavro::text::testing
