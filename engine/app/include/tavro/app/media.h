// Images in the document: importing encoded images as assets shown by a new
// image-filled layer, and the asset table's read-outs and housekeeping.
#pragma once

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
