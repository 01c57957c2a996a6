// The embedded UI: the UI build's output stored in the program, Brotli
// compressed, and the rules by which the private scheme serves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/outcome.h"

namespace tavro::host {

struct EmbeddedAsset {
  std::string_view path;                 // absolute URL path, e.g. "/index.html"
  std::span<const std::uint8_t> stored;  // Brotli stream
  std::size_t served_size;               // bytes once decompressed
};

// Content-security hashes that apply to one page only.
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> scripts;
  std::span<const std::string_view> styles;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const PageHashes> pages;

  const EmbeddedAsset* find(std::string_view path) const;
  const PageHashes* page_hashes(std::string_view path) const;
};

// The table generated from the UI build at build time.
const AssetTable& embedded_assets();

// Decompresses a Brotli stream whose decoded size is known.
Outcome<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored, std::size_t expected_size);

// Step 1 of serving: drops one trailing "/", percent-decodes the rest and
// replaces bytes that are not valid UTF-8.
std::string decode_request_path(std::string_view raw_path);

// The table entry that answers a request path, after the fallbacks to
// PATH.html, PATH/index.html and index.html; nothing when none exists.
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view raw_path);

// MIME type by file extension, and by content for unknown extensions.
std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> content);

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

struct HostConfig;

// Everything the scheme handler answers for a request path, or the reason it
// cannot ("asset not found", a damaged entry).
Outcome<ServedAsset> serve_asset(const HostConfig& config, std::string_view raw_path);

}  // namespace tavro::host
