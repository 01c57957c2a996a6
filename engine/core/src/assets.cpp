/*
 * Stores imported image bytes under numeric asset ids, with each asset's SHA-256 digest used both
 * to find repeated imports and to derive new ids. AssetTable keeps two maps in step: assets_ from
 * id to asset, and by_digest_ from a digest to one id carrying it. insert_imported looks the
 * digest up first and derives an id only for new bytes, while insert_with_id takes the caller's id
 * as given. Both insertions push next_id_ past the inserted id, which take_next_id relies on.
 * Removals drop a digest entry only when it names the removed id, then reindex hands the digest to
 * another remaining asset with the same bytes, if there is one.
 */
#include "tavro/core/assets.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace tavro {

ImageAsset make_image_asset(std::uint64_t asset_id, std::string file_name, ImageFormat format, std::uint32_t width,
                            std::uint32_t height, std::vector<std::uint8_t> bytes) {
  ImageAsset asset;
  asset.asset_id = asset_id;
  asset.file_name = std::move(file_name);
  asset.format = static_cast<std::uint8_t>(format);
  asset.width = width;
  asset.height = height;
  // The digest is taken before the bytes are moved into the asset.
  asset.digest = sha256(bytes);
  asset.bytes = std::move(bytes);
  return asset;
}

std::size_t AssetTable::DigestHash::operator()(const Sha256Digest& d) const {
  // The digest is already uniformly distributed; any eight bytes will do.
  std::uint64_t h = 0;
  // Bytes 8..15 are read in host byte order, so the hash value differs between little- and
  // big-endian hosts, which only matters within one process.
  std::memcpy(&h, d.data() + 8, sizeof h);
  return static_cast<std::size_t>(h);
}

std::uint64_t AssetTable::derive_asset_id(const Sha256Digest& digest) const {
  std::uint64_t id = 0;
  // Byte 7 is shifted in first and byte 0 last, so the first eight digest bytes read as a
  // little-endian number, the same on every build.
  for (int i = 7; i >= 0; --i) id = (id << 8) | digest[static_cast<std::size_t>(i)];
  id &= kAssetIdMask;
  // Zero is never an id (insert_with_id refuses it), so a masked value of 0 becomes 1.
  if (id <= 1) id = 1;
  // Every candidate stays in 1 ..= 2^53 - 1 and the walk visits each of them
  // once, so it ends while the table holds fewer than 2^53 - 1 such ids.
  while (contains(id)) id = id % kAssetIdMask + 1;
  return id;
}

AssetInsertResult AssetTable::insert_imported(std::string file_name, ImageFormat format, std::uint32_t width,
                                              std::uint32_t height, std::vector<std::uint8_t> bytes) {
  Sha256Digest digest = sha256(bytes);
  // Identical bytes return the existing id and true; the file name, format and size passed in are
  // then dropped.
  if (auto it = by_digest_.find(digest); it != by_digest_.end()) return {it->second, true};

  ImageAsset asset;
  asset.asset_id = derive_asset_id(digest);
  asset.file_name = std::move(file_name);
  asset.format = static_cast<std::uint8_t>(format);
  asset.width = width;
  asset.height = height;
  asset.digest = digest;
  asset.bytes = std::move(bytes);

  const std::uint64_t id = asset.asset_id;
  assets_.emplace(id, std::move(asset));
  by_digest_[digest] = id;
  // Moves the counter past the new id so that take_next_id never hands out an id that the digest
  // rule has already taken.
  raise_next_id(id);
  return {id, false};
}

bool AssetTable::insert_with_id(ImageAsset asset) {
  const std::uint64_t id = asset.asset_id;
  if (id == 0 || contains(id)) return false;
  const Sha256Digest digest = asset.digest;
  assets_.emplace(id, std::move(asset));
  // An existing digest entry is overwritten, so the digest then names this id; the older asset
  // stays in assets_ but is no longer found by digest.
  by_digest_[digest] = id;
  raise_next_id(id);
  return true;
}

std::uint64_t AssetTable::take_next_id() {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t id = std::max<std::uint64_t>(next_id_, 1);
  if (contains(id)) return 0;  // only at kMax: every insertion moves the counter past its id
  // Saturates at the maximum: the next call then finds kMax taken and returns 0.
  next_id_ = id == kMax ? kMax : id + 1;
  return id;
}

const ImageAsset* AssetTable::find(std::uint64_t asset_id) const {
  auto it = assets_.find(asset_id);
  return it == assets_.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> AssetTable::find_by_digest(const Sha256Digest& digest) const {
  auto it = by_digest_.find(digest);
  if (it == by_digest_.end()) return std::nullopt;
  return it->second;
}

bool AssetTable::remove(std::uint64_t asset_id) {
  auto it = assets_.find(asset_id);
  if (it == assets_.end()) return false;
  const Sha256Digest digest = it->second.digest;
  assets_.erase(it);
  // The digest entry may name another asset with the same bytes (after insert_with_id), and is
  // then left alone.
  if (auto d = by_digest_.find(digest); d != by_digest_.end() && d->second == asset_id) {
    by_digest_.erase(d);
    reindex({digest});
  }
  return true;
}

std::size_t AssetTable::purge_unreferenced(const std::unordered_set<std::uint64_t>& referenced) {
  std::size_t removed = 0;
  std::vector<Sha256Digest> orphaned;
  for (auto it = assets_.begin(); it != assets_.end();) {
    if (referenced.count(it->first) != 0) {
      ++it;
      continue;
    }
    // Digests are gathered and reindexed after the loop, once every unreferenced asset is gone, so
    // only survivors can take them over.
    if (auto d = by_digest_.find(it->second.digest); d != by_digest_.end() && d->second == it->first) {
      orphaned.push_back(d->first);
      by_digest_.erase(d);
    }
    it = assets_.erase(it);
    ++removed;
  }
  reindex(orphaned);
  return removed;
}

// One scan over assets_; each orphaned digest goes to the first asset carrying it in the map's
// iteration order, and the scan stops once all are placed.
void AssetTable::reindex(const std::vector<Sha256Digest>& orphaned) {
  if (orphaned.empty() || assets_.empty()) return;
  std::unordered_set<Sha256Digest, DigestHash> wanted(orphaned.begin(), orphaned.end());
  for (const auto& [id, asset] : assets_) {
    if (wanted.erase(asset.digest) != 0) {
      by_digest_.emplace(asset.digest, id);
      if (wanted.empty()) break;
    }
  }
}

std::vector<std::uint64_t> AssetTable::missing_ids(std::span<const std::uint64_t> referenced) const {
  std::vector<std::uint64_t> out;
  for (std::uint64_t id : referenced)
    if (id != 0 && !contains(id)) out.push_back(id);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void AssetTable::clear() {
  assets_.clear();
  by_digest_.clear();
  next_id_ = 1;
}

std::vector<ImageAsset> AssetTable::to_list() const {
  std::vector<ImageAsset> out;
  out.reserve(assets_.size());
  for (const auto& entry : assets_) out.push_back(entry.second);
  return out;
}

std::optional<AssetTable> AssetTable::from_list(std::vector<ImageAsset> assets) {
  AssetTable table;
  for (ImageAsset& asset : assets)
    if (!table.insert_with_id(std::move(asset))) return std::nullopt;
  return table;
}

void AssetTable::raise_next_id(std::uint64_t inserted_id) {
  // Same saturation as take_next_id: an id at the maximum leaves the floor at the maximum instead
  // of wrapping to 0.
  const std::uint64_t floor = inserted_id == std::numeric_limits<std::uint64_t>::max() ? inserted_id : inserted_id + 1;
  next_id_ = std::max(next_id_, floor);
}

}  // namespace tavro
