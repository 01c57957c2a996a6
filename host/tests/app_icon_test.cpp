#include "tavro/host/app_icon.h"

#include <gtest/gtest.h>

#include <array>

#include "temp_dir.h"

namespace tavro::host {
namespace {

// Pixel (x, y) as red, green, blue, alpha.
std::array<int, 4> pixel(GdkPixbuf* image, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                    x * gdk_pixbuf_get_n_channels(image);
  return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(image) ? p[3] : 255};
}

TEST(AppIcon, IsTheMarkThatIsInstalled) { EXPECT_EQ(app_icon_svg(), testing::read_text(TAVRO_APP_ICON_FILE)); }

TEST(AppIcon, DrawsALegibleMarkFromSixteenToTwoHundredFiftySixPixels) {
  for (int size : {16, 32, 256}) {
    SCOPED_TRACE(size);
    GdkPixbuf* icon = app_icon_pixbuf(size);
    ASSERT_NE(icon, nullptr) << "no SVG loader for gdk-pixbuf";
    EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
    // Rounded corners stay transparent; the tile is an opaque blue; the
    // stem of the "T" is nearly white on it.
    const auto at = [&](double fx, double fy) {
      return pixel(icon, static_cast<int>(fx * size), static_cast<int>(fy * size));
    };
    EXPECT_EQ(at(0, 0)[3], 0);
    const auto tile = at(0.2, 0.8), stem = at(0.47, 0.47);
    EXPECT_EQ(tile[3], 255);
    EXPECT_GT(tile[2], tile[0] + 60);
    for (int channel = 0; channel < 3; ++channel) EXPECT_GT(stem[channel], 180) << channel;
    g_object_unref(icon);
  }
}

}  // namespace
}  // namespace tavro::host
