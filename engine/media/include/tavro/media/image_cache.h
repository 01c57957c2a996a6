// Decoded images by asset id: each asset is decoded once and the pixels are
// shared by every fill that shows it (the renderer uploads them once too).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "tavro/core/assets.h"
#include "tavro/media/image.h"

namespace tavro::media {

class ImageCache {
 public:
  // The asset's pixels, decoded from the table's bytes on first use; null
  // when the table lacks the asset or its bytes do not decode (the reason is
  // kept and not tried again).
  std::shared_ptr<const DecodedImage> get(const AssetTable& assets, std::uint64_t asset_id);
  // Keeps pixels already decoded (by an import) for the asset.
  void put(std::uint64_t asset_id, DecodedImage image);
  // Why the asset has no pixels, or empty.
  std::string failure(std::uint64_t asset_id) const;
  // Forgets assets the table no longer holds.
  void prune(const AssetTable& assets);
  std::size_t size() const { return images_.size(); }

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<const DecodedImage>> images_;
  std::unordered_map<std::uint64_t, std::string> failures_;
};

}  // namespace tavro::media
