// The document's image asset table.
//
// An asset is an encoded image (PNG, JPEG or WebP) stored exactly as imported,
// with its name, pixel size and SHA-256 digest. Image fills refer to assets by
// a 64-bit id. A new asset's id is derived from its digest, so the same image
// gets the same id in every engine that imports it; identical bytes are
// stored once. Decoding and inspecting the image is the importer's business:
// the table takes the format and size from its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavro/core/enums.h"
#include "tavro/core/reflect.h"
#include "tavro/core/sha256.h"

namespace tavro {

// Stored as one byte: 0 = PNG, 1 = JPEG, 2 = WebP.
TAVRO_ENUM(ImageFormat, Png, Jpeg, WebP)

struct ImageAsset {
  std::uint64_t asset_id = 0;
  std::string file_name;
  std::uint8_t format = 0;  // ImageFormat
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Sha256Digest digest{};  // SHA-256 of `bytes`
  std::vector<std::uint8_t> bytes;
  TAVRO_RECORD(ImageAsset, asset_id, file_name, format, width, height, digest, bytes)
};

// Builds a record and computes its digest from the bytes.
ImageAsset make_image_asset(std::uint64_t asset_id, std::string file_name, ImageFormat format, std::uint32_t width,
                            std::uint32_t height, std::vector<std::uint8_t> bytes);

// Derived ids keep 53 bits so that the UI holds them exactly as JSON numbers.
inline constexpr std::uint64_t kAssetIdMask = (std::uint64_t{1} << 53) - 1;

struct AssetInsertResult {
  std::uint64_t asset_id = 0;
  bool deduplicated = false;  // the bytes were already present under asset_id
  bool operator==(const AssetInsertResult&) const = default;
};

class AssetTable {
 public:
  using Map = std::map<std::uint64_t, ImageAsset>;
  using const_iterator = Map::const_iterator;

  // The id a new asset with this digest would get here: the first eight
  // digest bytes read little-endian, masked to 53 bits, 0 and 1 both giving 1;
  // while that id is taken, the next candidate is (id mod (2^53 - 1)) + 1.
  std::uint64_t derive_asset_id(const Sha256Digest& digest) const;

  // Adds imported bytes. Bytes whose digest is already indexed are not stored
  // again: the existing asset's id comes back with `deduplicated` set.
  AssetInsertResult insert_imported(std::string file_name, ImageFormat format, std::uint32_t width,
                                    std::uint32_t height, std::vector<std::uint8_t> bytes);

  // Adds a record under its own id (loading, remote insert, paste). The
  // record's digest is taken as given and the digest index then points to
  // this asset. False, and nothing changes, when the id is 0 or present.
  bool insert_with_id(ImageAsset asset);

  // Hands out the next-id counter's value (at least 1) and advances it; used
  // to number pasted assets. 0 when no id is left (an asset holds 2^64 - 1).
  std::uint64_t take_next_id();

  const ImageAsset* find(std::uint64_t asset_id) const;
  std::optional<std::uint64_t> find_by_digest(const Sha256Digest& digest) const;
  bool contains(std::uint64_t asset_id) const { return assets_.count(asset_id) != 0; }

  // Removes one asset; the digest index falls back to another asset with the
  // same digest if there is one. The next-id counter is not lowered.
  bool remove(std::uint64_t asset_id);

  // Removes every asset whose id is not referenced; returns how many went.
  std::size_t purge_unreferenced(const std::unordered_set<std::uint64_t>& referenced);

  // The referenced ids (0 skipped) that the table lacks, ascending, each once.
  std::vector<std::uint64_t> missing_ids(std::span<const std::uint64_t> referenced) const;

  std::size_t size() const { return assets_.size(); }
  bool empty() const { return assets_.empty(); }
  const_iterator begin() const { return assets_.begin(); }
  const_iterator end() const { return assets_.end(); }

  // The counter a new document starts with is 1; every insertion raises it to
  // at least the inserted id + 1 (saturating at 2^64 - 1).
  std::uint64_t next_id() const { return next_id_; }

  void clear();

  // The records in id order (the saved list).
  std::vector<ImageAsset> to_list() const;
  // Rebuilds a table from a loaded list, inserting in list order. Nothing
  // when an id is 0 or appears twice.
  static std::optional<AssetTable> from_list(std::vector<ImageAsset> assets);

  bool operator==(const AssetTable&) const = default;

 private:
  struct DigestHash {
    std::size_t operator()(const Sha256Digest& d) const;
  };

  void raise_next_id(std::uint64_t inserted_id);
  // Points the digest index at the lowest remaining id with each digest.
  void reindex(const std::vector<Sha256Digest>& orphaned);

  Map assets_;
  std::unordered_map<Sha256Digest, std::uint64_t, DigestHash> by_digest_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tavro
