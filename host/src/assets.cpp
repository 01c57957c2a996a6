/*
 * Serves the embedded, Brotli-compressed web assets. serve_asset resolves a request path against
 * the table, trying a few HTML fallbacks before giving up, then decompresses the stored bytes to
 * their recorded size. It picks a MIME type from the file extension, or from the content itself
 * when the extension is not known. HTML pages also get a content security policy built from the
 * global script hashes plus any script and style hashes the table records for that page.
 */
#include "tavro/host/assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "tavro/host/config.h"
#include "tavro/host/text.h"

namespace tavro::host {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Extensions are matched after lowering their case, so "App.JS" maps to text/javascript.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kMimeByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"ttc", "font/collection"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
}};

bool starts_with_bytes(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), data.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Known binary signatures are checked first. Anything else is treated as text only if the whole
// content is valid UTF-8, and as HTML only if the first 256 bytes, lowered and stripped of leading
// whitespace, open with a doctype or an html tag. All other UTF-8 content is plain text.
std::string sniff_mime_type(std::span<const std::uint8_t> content) {
  if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(content, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(content, "GIF8")) return "image/gif";
  // The explicit length keeps the leading NUL byte, which a plain literal would end at.
  if (starts_with_bytes(content, std::string_view("\0asm", 4))) return "application/wasm";
  if (starts_with_bytes(content, "%PDF-")) return "application/pdf";
  // The size check comes first so that reading the four bytes at offset 8 stays inside the
  // content.
  if (content.size() >= 12 && starts_with_bytes(content, "RIFF") &&
      std::string_view(reinterpret_cast<const char*>(content.data()) + 8, 4) == "WEBP")
    return "image/webp";
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  if (!is_valid_utf8(text)) return "application/octet-stream";
  const std::string head = lower_ascii(text.substr(0, 256));
  const auto first = head.find_first_not_of(" \t\r\n");
  if (first != std::string::npos &&
      (head.compare(first, 14, "<!doctype html") == 0 || head.compare(first, 5, "<html") == 0))
    return "text/html";
  return "text/plain";
}

// The path as a table key: "/" plus the decoded path without its leading "/".
std::string table_key(std::string_view path) { return "/" + std::string(path); }

}  // namespace

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const EmbeddedAsset& asset : assets)
    if (asset.path == path) return &asset;
  return nullptr;
}

const PageHashes* AssetTable::page_hashes(std::string_view path) const {
  for (const PageHashes& page : pages)
    if (page.path == path) return &page;
  return nullptr;
}

// The output buffer is sized to expected_size. A stream that does not decode completely within it
// fails the first check, and one that yields fewer bytes fails the second, so success means
// exactly served_size bytes.
Outcome<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored, std::size_t expected_size) {
  std::vector<std::uint8_t> out(expected_size);
  std::size_t decoded = expected_size;
  const BrotliDecoderResult result = BrotliDecoderDecompress(stored.size(), stored.data(), &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("the embedded asset is damaged (Brotli stream)");
  if (decoded != expected_size) return fail("the embedded asset has an unexpected size");
  return out;
}

std::string decode_request_path(std::string_view raw_path) {
  // Only one trailing slash is dropped: "/docs/" becomes "/docs", while "/docs//" keeps one slash.
  if (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  return make_valid_utf8(percent_decode(raw_path));
}

// Example: "/docs/" decodes to "docs" and is looked up as "/docs". The fallbacks are then
// "/docs.html", "/docs/index.html" and finally "/index.html", so an unknown path ends at the index
// page whenever the table has one. An empty path goes straight to "index.html".
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view raw_path) {
  std::string path = decode_request_path(raw_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  if (const EmbeddedAsset* asset = table.find(table_key(path))) return asset;
  for (const std::string& fallback : {path + ".html", path + "/index.html", std::string("index.html")}) {
    g_debug("asset %s not found, trying %s", path.c_str(), fallback.c_str());
    if (const EmbeddedAsset* asset = table.find(table_key(fallback))) return asset;
  }
  return nullptr;
}

std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // The dot > 0 test means a name such as ".config" has no extension and falls through to
  // sniffing.
  if (dot != std::string_view::npos && dot > 0) {
    const std::string ext = lower_ascii(name.substr(dot + 1));
    for (const auto& [known, mime] : kMimeByExtension)
      if (known == ext) return std::string(mime);
  }
  return sniff_mime_type(content);
}

Outcome<ServedAsset> serve_asset(const HostConfig& config, std::string_view raw_path) {
  // A null asset table is treated like an unknown path. A non-null asset therefore also proves
  // config.assets is set, which the page_hashes call further down relies on.
  const EmbeddedAsset* asset = config.assets ? resolve_asset(*config.assets, raw_path) : nullptr;
  if (asset == nullptr) return fail("asset not found: " + decode_request_path(raw_path));
  auto bytes = brotli_decompress(asset->stored, asset->served_size);
  if (!bytes) return fail(bytes.error() + ": " + std::string(asset->path));

  ServedAsset served;
  served.path = std::string(asset->path);
  served.mime_type = mime_type_for(asset->path, bytes.value());
  served.bytes = std::move(bytes.value());
  // Only HTML responses carry a policy. The global script hashes come first, followed by the
  // hashes recorded for this exact asset path, if there are any.
  if (served.mime_type == "text/html") {
    std::vector<std::string> scripts = config.global_script_hashes;
    std::vector<std::string> styles;
    if (const PageHashes* page = config.assets->page_hashes(asset->path)) {
      scripts.insert(scripts.end(), page->scripts.begin(), page->scripts.end());
      styles.assign(page->styles.begin(), page->styles.end());
    }
    served.content_security_policy = build_policy(config.csp, scripts, styles);
  }
  return served;
}

}  // namespace tavro::host
