// Images in the document: importing encoded images as assets shown by a new
// image-filled layer, editing the image fills of the selection, and the
// asset table's read-outs and housekeeping.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/app/editor.h"

namespace tavro::app {

// Checks the bytes against the image limits and decodes them, stores them
// (or finds the identical asset) and adds a layer named `name` ("Image" when
// empty) filled with the image, its top-left corner at the document point,
// its longer side at most 480 units and each side at least 16; the layer is
// selected; one step "Import Image". Returns {assetId, width, height,
// deduplicated}; throws the limit's message and changes nothing.
std::string import_image_bytes(Editor& ed, std::string_view name, std::span<const std::uint8_t> bytes, double x,
                               double y);

// Puts a new image into the image fill at `fill_index` of every selected
// layer whose fill there is an image fill, as one step "Replace Image". The
// bytes are checked, decoded and stored as an import does them (same
// messages, same order; identical bytes are stored once, under the name
// given, "Image" when empty). Each fill keeps its scale mode, scale,
// offset, rotation, crop rectangle, adjustments, opacity, blend mode and
// visibility, and each layer its name. Returns the asset id. Throws, and
// changes nothing, when no selected layer has an image fill at the index,
// when one that has is locked, or when the bytes are refused.
std::uint64_t replace_selected_image(Editor& ed, std::uint32_t fill_index, std::string_view name,
                                     std::span<const std::uint8_t> bytes);

// The settings of an image fill as the design panel sends them; out of
// range values are brought in range: a scale mode past 3 is Fill (0), the
// scale is kept within 0.05 to 20, each crop edge within 0 to 1, each
// adjustment within -1 to 1, the opacity within 0 to 1, and a blend mode
// past 11 is Normal (0).
struct ImageFillInput {
  std::uint32_t mode = 0;  // 0 Fill, 1 Fit, 2 Crop, 3 Tile
  float scale = 1;
  float offset_x = 0, offset_y = 0;
  float rotation_deg = 0;
  std::array<float, 4> crop{0, 0, 1, 1};  // u0, v0, u1, v1
  float exposure = 0, contrast = 0, saturation = 0, brightness = 0;
  float opacity = 1;
  std::uint32_t blend_mode = 0;
  bool visible = true;
};
// Sets the image fill at `fill_index` of every selected layer whose fill
// there is an image fill (the asset stays), one step "Update Image Fill";
// no step when nothing changes. Throws, and changes nothing, on a value
// that is not a finite number ("validation failed: invalid image fill"),
// when no selected layer has an image fill at the index, or when one that
// has is locked.
void update_selected_fill_image(Editor& ed, std::uint32_t fill_index, const ImageFillInput& fill);

// The image fills of the first selected layer, bottom first:
// [{index, visible, opacity, blendMode, kind: "image", image: {assetId,
// mode, scale, offsetX, offsetY, rotationDeg, cropRect: [u0, v0, u1, v1],
// adjustments: {exposure, contrast, saturation, brightness}}, asset: {name,
// format, width, height, byteLen} or null when the table lacks it}]; empty
// with nothing selected.
std::string selected_image_fills_json(const Editor& ed);

// [{id, name, format, width, height, byteLen}] in id order.
std::string assets_json(const Editor& ed);
// The stored bytes; empty for an asset the table lacks.
std::vector<std::uint8_t> asset_bytes(const Editor& ed, std::uint64_t asset_id);
// Removes the assets no image fill of any page refers to; returns how many.
std::size_t purge_unused_assets(Editor& ed);
// The asset ids image fills refer to that the table lacks, ascending.
std::string missing_image_asset_ids_json(const Editor& ed);
// Fills the gap of a missing asset with bytes fetched elsewhere: checked and
// decoded as an import, stored under the given id. False, and nothing
// changes, when the table already holds the id; throws the limit's message
// or "invalid image asset id".
bool insert_remote_image_asset(Editor& ed, std::uint64_t asset_id, std::string_view name,
                               std::span<const std::uint8_t> bytes);

}  // namespace tavro::app
