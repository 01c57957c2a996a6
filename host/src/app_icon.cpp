/*
 * Renders the embedded SVG application icon into a square GdkPixbuf of any requested size.
 */
#include "tavro/host/app_icon.h"

#include <gio/gio.h>

#include "tavro/host/app_icon_svg.h"

namespace tavro::host {

std::string_view app_icon_svg() { return {kAppIconSvg, sizeof kAppIconSvg - 1}; }

GdkPixbuf* app_icon_pixbuf(int size) {
  const std::string_view svg = app_icon_svg();
  // The stream reads the static SVG text in place, with no destroy function. The pixbuf is scaled
  // to fit size by size with its aspect ratio kept, and a decoding failure yields null.
  GInputStream* stream = g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream_at_scale(stream, size, size, TRUE, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

}  // namespace tavro::host
