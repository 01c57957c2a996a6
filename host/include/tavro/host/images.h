// Images for the UI's `image.*` commands: decoded to 8-bit RGBA with
// GdkPixbuf and kept as resources that the UI names by id until it closes them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tavro/host/outcome.h"

namespace tavro::host {

struct Image {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

// Any format GdkPixbuf reads (PNG, JPEG, …); images without alpha come out opaque.
Outcome<Image> decode_image(std::span<const std::uint8_t> encoded);
Outcome<Image> load_image(const std::string& path);
// Wraps pixels given by the UI; their count must match the size.
Outcome<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width, std::int64_t height);

// The resources handed out to the UI, by id (from 1, never reused).
class ResourceTable {
 public:
  std::int64_t add(Image image);
  const Image* image(std::int64_t id) const;
  // False when no resource has that id.
  bool close(std::int64_t id);

 private:
  std::int64_t next_ = 1;
  std::map<std::int64_t, Image> images_;
};

}  // namespace tavro::host
