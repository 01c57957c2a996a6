/*
 * Decoded pixels are cached by asset id as shared const images. Decode failures are kept in a
 * separate map with their message, so bytes that do not decode are not decoded again. Calling put
 * clears any failure for that asset, and prune drops entries in both maps whose ids the asset
 * table no longer holds.
 */
#include "tavro/media/image_cache.h"

#include <vector>

#include "tavro/core/errors.h"

namespace tavro::media {

std::shared_ptr<const DecodedImage> ImageCache::get(const AssetTable& assets, std::uint64_t asset_id) {
  if (const auto it = images_.find(asset_id); it != images_.end()) return it->second;
  // A recorded failure holds until put or prune removes it, even if the table's bytes change.
  if (failures_.count(asset_id) != 0) return nullptr;
  const ImageAsset* asset = assets.find(asset_id);
  // A missing asset is not recorded as a failure, so a later get tries again.
  if (!asset) return nullptr;  // may arrive later (a collaborator's insert)
  try {
    auto image = std::make_shared<const DecodedImage>(decode_image(asset->bytes));
    images_.emplace(asset_id, image);
    return image;
  } catch (const EngineError& e) {
    failures_.emplace(asset_id, e.what());
    return nullptr;
  }
}

void ImageCache::put(std::uint64_t asset_id, DecodedImage image) {
  failures_.erase(asset_id);
  // Replacing an entry leaves callers that still hold the old shared pointer with the old pixels.
  images_[asset_id] = std::make_shared<const DecodedImage>(std::move(image));
}

std::string ImageCache::failure(std::uint64_t asset_id) const {
  const auto it = failures_.find(asset_id);
  return it == failures_.end() ? std::string() : it->second;
}

void ImageCache::prune(const AssetTable& assets) {
  // The ids are collected first because erasing inside the range-for would invalidate its
  // iterator.
  std::vector<std::uint64_t> gone;
  for (const auto& [id, image] : images_)
    if (!assets.contains(id)) gone.push_back(id);
  for (std::uint64_t id : gone) images_.erase(id);
  gone.clear();
  for (const auto& [id, why] : failures_)
    if (!assets.contains(id)) gone.push_back(id);
  for (std::uint64_t id : gone) failures_.erase(id);
}

}  // namespace tavro::media
