/*
 * Checks how the host turns a request path into an embedded asset and then into a response.
 * decode_request_path percent-decodes the path and drops one trailing slash. resolve_asset tries
 * the exact path, then PATH.html, then PATH/index.html, and falls back to /index.html.
 * mime_type_for picks a type from the extension or the leading bytes, and serve_asset decompresses
 * the stored bytes and adds a policy only to HTML pages. Most tests build a small table through
 * AssetFixture and keep the fixture alive beside it, while the last two read the table compiled
 * into the host.
 */
#include "tavro/host/assets.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"
#include "tavro/host/config.h"

namespace tavro::host {
namespace {

using testing::AssetFixture;

// The entry page bytes, compared whole after serving, so any change to the decompressed content
// fails the Serve tests.
const std::string kEntry =
    "<!doctype html><html><head><title>t</title></head><body><div id=\"root\"></div></body></html>";

// The shared table holds an entry page and hashed asset names. A .html page and a directory index
// exercise the fallback rules, two names need percent-decoding, and two files have no extension,
// so their type must come from their content.
AssetFixture ui_fixture() {
  AssetFixture f;
  f.add("/index.html", kEntry)
      .add("/assets/index-AbC.js", "console.log(1)")
      .add("/assets/index-AbC.css", "body{}")
      .add("/docs.html", "<!doctype html><p>docs</p>")
      .add("/guide/index.html", "<!doctype html><p>guide</p>")
      .add("/files/a b.svg", "<svg/>")
      .add("/caf\xC3\xA9.txt", "menu")
      .add("/blob", "\x89PNG\r\n\x1a\n....")
      .add("/notes", "plain words");
  return f;
}

// served is compared against the path field of the asset that resolve_asset returns.
struct ResolveCase {
  const char* request;
  const char* served;  // nullptr: nothing answers
  // PrintTo names a failing case by its request; without it gtest would print the struct as raw
  // bytes.
  friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

// The ASSERT compares found against not found first, so a null asset is never dereferenced below.
TEST_P(Resolve, FindsTheEntryOrFallsBackToTheEntryPage) {
  const AssetFixture fixture = ui_fixture();
  const AssetTable table = fixture.table();
  const EmbeddedAsset* asset = resolve_asset(table, GetParam().request);
  ASSERT_EQ(asset != nullptr, GetParam().served != nullptr);
  if (asset) EXPECT_EQ(asset->path, GetParam().served);
}

// The cases trace the lookup order. %2D decodes to '-' and then matches exactly, and /docs has no
// exact entry, so /docs.html answers. Unknown routes, a missing file under /assets and an
// undecodable %ZZ all fall back to the entry page instead of failing.
INSTANTIATE_TEST_SUITE_P(Requests, Resolve,
                         ::testing::Values(ResolveCase{"/", "/index.html"}, ResolveCase{"", "/index.html"},
                                           ResolveCase{"/index.html", "/index.html"},
                                           ResolveCase{"/assets/index-AbC.js", "/assets/index-AbC.js"},
                                           ResolveCase{"/assets/index%2DAbC.css", "/assets/index-AbC.css"},
                                           ResolveCase{"/docs", "/docs.html"},           // PATH.html
                                           ResolveCase{"/guide", "/guide/index.html"},   // PATH/index.html
                                           ResolveCase{"/guide/", "/guide/index.html"},  // one trailing "/" dropped
                                           ResolveCase{"/files/a%20b.svg", "/files/a b.svg"},
                                           ResolveCase{"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
                                           ResolveCase{"/files/abc", "/index.html"},  // a UI route
                                           ResolveCase{"/file/123/edit", "/index.html"},
                                           ResolveCase{"/assets/missing.js", "/index.html"},
                                           ResolveCase{"/%ZZ", "/index.html"}));

// Without /index.html the fallback has nothing to return, so unmatched and root requests give
// nullptr while an exact match still resolves.
TEST(Resolve, FailsWhenNotEvenTheEntryPageExists) {
  AssetFixture fixture;
  fixture.add("/assets/a.js", "1");
  const AssetTable table = fixture.table();
  EXPECT_EQ(resolve_asset(table, "/files/abc"), nullptr);
  EXPECT_EQ(resolve_asset(table, "/"), nullptr);
  EXPECT_NE(resolve_asset(table, "/assets/a.js"), nullptr);
}

// In the first case %20 becomes a space and the single trailing '/' is dropped, giving "/a b". A
// lone '%', or one followed by too few hex digits, is kept literally, and a decoded byte that is
// not valid UTF-8 becomes the replacement character.
TEST(DecodeRequestPath, DecodesAndReplacesInvalidUtf8) {
  EXPECT_EQ(decode_request_path("/a%20b/"), "/a b");
  EXPECT_EQ(decode_request_path("/a//"), "/a/");  // only one "/" is dropped
  EXPECT_EQ(decode_request_path("/%ff.js"), "/\xEF\xBF\xBD.js");
  EXPECT_EQ(decode_request_path("/100%"), "/100%");
  EXPECT_EQ(decode_request_path("/%4"), "/%4");
}

struct MimeCase {
  const char* path;
  // Kept as std::string so that contents with embedded NUL bytes, built with an explicit length,
  // survive intact.
  std::string content;
  const char* mime;
  friend void PrintTo(const MimeCase& c, std::ostream* os) { *os << '"' << c.path << "\" as " << c.mime; }
};

class Mime : public ::testing::TestWithParam<MimeCase> {};

TEST_P(Mime, ComesFromTheExtensionOrTheContent) {
  const auto& c = GetParam();
  // The content is copied into the byte vector that mime_type_for inspects.
  const std::vector<std::uint8_t> bytes(c.content.begin(), c.content.end());
  EXPECT_EQ(mime_type_for(c.path, bytes), c.mime);
}

// Extension matching ignores case, as X.JS shows. With no known extension the content decides:
// binary signatures, an HTML doctype even after leading spaces, plain words as text/plain and
// anything else as application/octet-stream.
INSTANTIATE_TEST_SUITE_P(
    Types, Mime,
    ::testing::Values(MimeCase{"/index.html", "", "text/html"}, MimeCase{"/a/X.JS", "", "text/javascript"},
                      MimeCase{"/a.mjs", "", "text/javascript"}, MimeCase{"/a.css", "", "text/css"},
                      MimeCase{"/engine_bg.wasm", "", "application/wasm"}, MimeCase{"/i.svg", "", "image/svg+xml"},
                      MimeCase{"/f.woff2", "", "font/woff2"}, MimeCase{"/m.json", "", "application/json"},
                      MimeCase{"/blob", "\x89PNG\r\n\x1a\nxxxx", "image/png"},
                      MimeCase{"/blob", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
                      MimeCase{"/page", "  <!DOCTYPE html><p>", "text/html"},
                      MimeCase{"/notes.unknown", "plain words", "text/plain"},
                      MimeCase{"/bin", std::string("\x00\xff\x10", 3), "application/octet-stream"}));

// config.assets points at table, so table must outlive the returned config. The three directives
// let the tests see which directives receive hashes.
HostConfig config_for(const AssetTable& table) {
  HostConfig config;
  config.csp = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'"}}};
  config.assets = &table;
  config.global_script_hashes = {"'sha256-G1'", "'sha256-G2'"};
  return config;
}

TEST(Serve, AnHtmlPageCarriesThePolicyWithGlobalThenPageHashes) {
  AssetFixture fixture = ui_fixture();
  // page() records script and style hashes for /index.html only.
  fixture.page("/index.html", {"'sha256-P1'"}, {"'sha256-S1'"});
  const AssetTable table = fixture.table();
  const HostConfig config = config_for(table);

  const auto served = serve_asset(config, "/");
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served.value().path, "/index.html");
  EXPECT_EQ(served.value().mime_type, "text/html");
  EXPECT_EQ(std::string(served.value().bytes.begin(), served.value().bytes.end()), kEntry);
  // The order is the configured sources, then the global script hashes, then the page's own. Style
  // hashes go only into style-src.
  EXPECT_EQ(served.value().content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-G1' 'sha256-G2' 'sha256-P1'; "
            "style-src 'self' 'sha256-S1';");

  // Another page gets the global hashes only.
  const auto docs = serve_asset(config, "/docs");
  ASSERT_TRUE(docs.ok());
  EXPECT_EQ(docs.value().content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-G1' 'sha256-G2'; style-src 'self';");
}

// Non-HTML content comes back decompressed to its original bytes, and its policy is nullopt rather
// than an empty string. /blob has no extension, so its type comes from its bytes.
TEST(Serve, OtherContentIsDecompressedAndCarriesNoPolicy) {
  const AssetFixture fixture = ui_fixture();
  const AssetTable table = fixture.table();
  const HostConfig config = config_for(table);
  const auto css = serve_asset(config, "/assets/index-AbC.css");
  ASSERT_TRUE(css.ok());
  EXPECT_EQ(css.value().mime_type, "text/css");
  EXPECT_EQ(std::string(css.value().bytes.begin(), css.value().bytes.end()), "body{}");
  EXPECT_EQ(css.value().content_security_policy, std::nullopt);
  const auto blob = serve_asset(config, "/blob");
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(blob.value().mime_type, "image/png");
}

TEST(Serve, ADamagedEntryIsAnErrorNotGarbage) {
  AssetFixture fixture;
  // add_stored takes the four bytes as the compressed form and claims a served size of 10. They
  // must not decompress, so serve_asset fails instead of returning them.
  fixture.add("/index.html", kEntry).add_stored("/assets/bad.js", {1, 2, 3, 4}, 10);
  const AssetTable table = fixture.table();
  const HostConfig config = config_for(table);
  EXPECT_FALSE(serve_asset(config, "/assets/bad.js").ok());

  AssetFixture truncated;
  const std::vector<std::uint8_t> packed(table.find("/index.html")->stored.begin(),
                                         table.find("/index.html")->stored.end());
  // This reuses valid compressed bytes of the entry page but claims 5 more bytes than they
  // decompress to, and that size mismatch must also fail.
  truncated.add_stored("/index.html", packed, kEntry.size() + 5);
  const AssetTable short_table = truncated.table();
  EXPECT_FALSE(serve_asset(config_for(short_table), "/").ok());
}

TEST(Serve, FailsWhenNothingAnswers) {
  AssetFixture fixture;
  fixture.add("/assets/a.js", "1");
  const AssetTable table = fixture.table();
  const auto served = serve_asset(config_for(table), "/files/abc");
  ASSERT_FALSE(served.ok());
  // The error names the original request, not the fallback path.
  EXPECT_EQ(served.error(), "asset not found: /files/abc");
}

// This runs over the real embedded table. Stored bytes must stay under the served size plus 64,
// and each entry must decompress at its recorded size.
TEST(EmbeddedTable, EveryEntryDecompressesToItsRecordedSize) {
  const AssetTable& table = embedded_assets();
  ASSERT_FALSE(table.assets.empty());
  for (const EmbeddedAsset& asset : table.assets) {
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_EQ(asset.path.front(), '/');
    EXPECT_LT(asset.stored.size(), asset.served_size + 64);
    EXPECT_TRUE(brotli_decompress(asset.stored, asset.served_size).ok());
  }
}

// The shipped entry page must carry the product title and the root div, and have a page_hashes
// record whose script list is empty.
TEST(EmbeddedTable, HoldsTheUiEntryPage) {
  const EmbeddedAsset* entry = embedded_assets().find("/index.html");
  ASSERT_NE(entry, nullptr);
  const auto bytes = brotli_decompress(entry->stored, entry->served_size);
  ASSERT_TRUE(bytes.ok());
  const std::string html(bytes.value().begin(), bytes.value().end());
  EXPECT_NE(html.find("<title>tavro. — Design Editor</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  ASSERT_NE(embedded_assets().page_hashes("/index.html"), nullptr);
  EXPECT_TRUE(embedded_assets().page_hashes("/index.html")->scripts.empty());
}

}  // namespace
}  // namespace tavro::host
