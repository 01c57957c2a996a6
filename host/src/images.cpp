/*
 * Turns encoded image bytes, image files or raw RGBA buffers into Image values made of tightly
 * packed 8-bit RGBA rows, and keeps images in a table under integer ids. decode_image and
 * load_image both get a GdkPixbuf from gdk-pixbuf and pass it to from_pixbuf, which copies the
 * pixels out so the pixbuf can be released. Failures become Error values through failure, which
 * also frees the GError.
 */
#include "tavro/host/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <utility>

namespace tavro::host {
namespace {

// GdkPixbuf holds 8-bit RGB or RGBA rows with padding; images come out as
// tight RGBA rows.
Image from_pixbuf(GdkPixbuf* pixbuf) {
  // A pixbuf without alpha gets a new copy with an opaque alpha channel, while one with alpha only
  // gets an extra reference, so the single unref below is balanced in both cases.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  Image image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const auto row = static_cast<std::size_t>(image.width) * 4;
  // Pixbuf rows may be padded past width * 4, so each row is copied on its own: with a width of 3
  // the copied row is 12 bytes, and if the stride is 16 the last 4 bytes of every source row are
  // skipped.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.resize(row * static_cast<std::size_t>(image.height));
  for (std::int64_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * row, pixels + static_cast<std::size_t>(y) * stride,
                row);
  g_object_unref(rgba);
  return image;
}

// Takes ownership of error and frees it; with no GError the message ends in "no image".
Error failure(std::string_view what, GError* error) {
  std::string message = std::string(what) + (error ? error->message : "no image");
  if (error) g_error_free(error);
  return fail(std::move(message));
}

}  // namespace

Outcome<Image> decode_image(std::span<const std::uint8_t> encoded) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error);
  // The loader is closed in every case; after a failed write its own error is
  // the one already taken.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  // The loader owns the pixbuf it returns, so the pixbuf is not unreferenced here; from_pixbuf
  // copies the pixels before the loader is released.
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  Outcome<Image> out = pixbuf ? Outcome<Image>(from_pixbuf(pixbuf)) : failure("Failed to decode image: ", error);
  g_object_unref(loader);
  return out;
}

Outcome<Image> load_image(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) return failure("Failed to load image: ", error);
  Image image = from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

Outcome<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width, std::int64_t height) {
  // Divisions, so that no product of the UI's numbers can overflow.
  const auto pixels = static_cast<std::int64_t>(rgba.size() / 4);
  // With 24 bytes and 3 by 2 there are 6 pixels, 6 % 3 == 0 and 6 / 3 == 2, so the data fits; a
  // zero or negative side fails before any division by width.
  const bool fits = width > 0 && height > 0 && rgba.size() % 4 == 0 && pixels % width == 0 && pixels / width == height;
  if (!fits)
    return fail("Image data of " + std::to_string(rgba.size()) + " bytes does not make a " + std::to_string(width) +
                "x" + std::to_string(height) + " RGBA image");
  return Image{width, height, std::move(rgba)};
}

std::int64_t ResourceTable::add(Image image) {
  // Ids come from a counter that only grows, so the same table never hands out an id twice, even
  // after close.
  const std::int64_t id = next_++;
  images_.emplace(id, std::move(image));
  return id;
}

const Image* ResourceTable::image(std::int64_t id) const {
  const auto found = images_.find(id);
  return found == images_.end() ? nullptr : &found->second;
}

// Answers whether an image with that id was present and removed.
bool ResourceTable::close(std::int64_t id) { return images_.erase(id) > 0; }

}  // namespace tavro::host
