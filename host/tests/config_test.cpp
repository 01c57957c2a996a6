/*
 * Tests the host configuration: version parsing, assembly of the policy text from directives and
 * hashes, and the quoted hash form for inline scripts. It also tests build_host_config, which
 * combines an asset table, inline script sources and BuildSettings into a HostConfig, or throws
 * ConfigError on a missing entry page or bad updater settings. Each Built value keeps its
 * AssetFixture beside the table taken from it.
 */
#include "tavro/host/config.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "asset_fixture.h"

namespace tavro::host {
namespace {

using testing::AssetFixture;

// A minisign public-key file for a throw-away key, as Base64 (152 characters).
std::string minisign_key_file_base64(std::string_view comment_key_id = "0123456789ABCDEF") {
  std::string key = "Ed";
  key += std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
  key += std::string(32, '\x42');
  // The key bytes are Base64-encoded once for the key line, then the whole two-line file is
  // encoded again. The doubly encoded result is what update_pubkey is given.
  gchar* key_line = g_base64_encode(reinterpret_cast<const guchar*>(key.data()), key.size());
  const std::string file = "untrusted comment: minisign public key " + std::string(comment_key_id) + "\n" + key_line +
                           "\n";
  // g_base64_encode returns memory the caller releases with g_free, so each result is copied into
  // a std::string before it is freed.
  g_free(key_line);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(file.data()), file.size());
  std::string out = encoded;
  g_free(encoded);
  return out;
}

// Keeps the fixture together with its table for the whole test.
struct Built {
  AssetFixture fixture;
  AssetTable table;
};

Built entry_table() {
  Built b;
  b.fixture.add("/index.html", "<!doctype html>");
  b.table = b.fixture.table();
  return b;
}

TEST(SemVer, ParsesVersionsAndRejectsOtherText) {
  const auto v = parse_semver("0.1.1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 1u);
  const auto pre = parse_semver("2.10.3-beta.1+build.7");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->pre_release, "beta.1");
  EXPECT_EQ(pre->build, "build.7");
  // The rejected forms include a missing or extra part, a leading zero, a 'v' prefix, an empty
  // part, an empty pre-release or build, and a space in the pre-release.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3+", "1..3", "1.2.3-be ta"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(Policy, JoinsDirectivesAndAppendsHashesWhereTheyBelong) {
  const std::vector<CspDirective> directives = {
      {"default-src", {"'self'", "x:"}}, {"script-src", {"'self'"}}, {"style-src", {"'unsafe-inline'"}}};
  // Each directive is its name and sources joined by spaces and ended by ';'.
  EXPECT_EQ(build_policy(directives, {}, {}), "default-src 'self' x:; script-src 'self'; style-src 'unsafe-inline';");
  const std::vector<std::string> scripts = {"'sha256-A'", "'sha256-B'"};
  const std::vector<std::string> styles = {"'sha256-C'"};
  // Script hashes go only into script-src and style hashes only into style-src, after the existing
  // sources and in the order given.
  EXPECT_EQ(build_policy(directives, scripts, styles),
            "default-src 'self' x:; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'unsafe-inline' 'sha256-C';");
}

TEST(Policy, ScriptHashIsBase64OfSha256InQuotes) {
  EXPECT_EQ(csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // 53 is 2 quotes, 7 characters of "sha256-" and 44 Base64 characters for a 32-byte digest.
  EXPECT_EQ(csp_script_hash("x").size(), 53u);
}

TEST(HostConfiguration, DescribesTheApplicationAndItsWindow) {
  Built b = entry_table();
  // The two source strings become the global script hashes, in order.
  const HostConfig config = build_host_config(b.table, std::vector<std::string>{"a", "b"}, BuildSettings{});
  EXPECT_EQ(config.identity.product_name, "Tavro");
  EXPECT_EQ(config.identity.identifier, "com.tavro.desktop");
  EXPECT_EQ(config.version.minor, 1u);
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "Tavro");
  EXPECT_EQ(config.window.width, 1440);
  EXPECT_EQ(config.window.height, 900);
  EXPECT_EQ(config.window.min_width, 960);
  EXPECT_EQ(config.window.min_height, 640);
  EXPECT_FALSE(config.window.centered);
  EXPECT_EQ(config.start_url(), "tavro-app://localhost/index.html");
  EXPECT_EQ(config.global_script_hashes, (std::vector<std::string>{csp_script_hash("a"), csp_script_hash("b")}));
  EXPECT_EQ(build_policy(config.csp, {}, {}),
            "default-src 'self' tavro-app: asset: https: http://localhost:* http://127.0.0.1:*; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https: http://localhost:* http://127.0.0.1:*; "
            "connect-src 'self' https: http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:* wss:; "
            "worker-src 'self' blob:;");
  // With no update settings, signed versions are still required and no endpoint is set.
  EXPECT_TRUE(config.updater.require_signed_version);
  EXPECT_TRUE(config.updater.endpoints.empty());
}

TEST(HostConfiguration, OnlyADevelopmentBuildLoadsTheDevelopmentServer) {
  Built b = entry_table();
  BuildSettings dev;
  dev.development = true;
  // Only development set to true yields the dev server URL, and the compiled settings must never
  // have it on.
  EXPECT_EQ(build_host_config(b.table, {}, dev).start_url(), "http://127.0.0.1:5173/");
  EXPECT_EQ(build_host_config(b.table, {}, BuildSettings{}).dev_url, std::nullopt);
  EXPECT_FALSE(compiled_build_settings().development);
}

TEST(HostConfiguration, NeedsTheEntryPageInTheTable) {
  AssetFixture fixture;
  fixture.add("/assets/a.js", "1");
  const AssetTable table = fixture.table();
  // A table without /index.html makes build_host_config throw.
  EXPECT_THROW(build_host_config(table, {}, BuildSettings{}), ConfigError);
}

struct UpdaterCase {
  std::string endpoint;
  std::string pubkey;
  bool valid;
  friend void PrintTo(const UpdaterCase& c, std::ostream* os) {
    *os << '"' << c.endpoint << "\" key of " << c.pubkey.size() << " characters";
  }
};

class UpdaterSettings : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(UpdaterSettings, AcceptOnlyAnHttpsManifestAndAMinisignKey) {
  Built b = entry_table();
  BuildSettings settings;
  settings.update_endpoint = GetParam().endpoint;
  settings.update_pubkey = GetParam().pubkey;
  if (GetParam().valid) {
    const HostConfig config = build_host_config(b.table, {}, settings);
    // With an empty endpoint only the key is compared, so no endpoint is required.
    if (!settings.update_endpoint.empty())
      EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{settings.update_endpoint});
    EXPECT_EQ(config.updater.pubkey, settings.update_pubkey);
  } else {
    EXPECT_THROW(build_host_config(b.table, {}, settings), ConfigError);
  }
}

// The endpoint must be https, name a host, use the path /updates/latest.json and carry no query.
// The key cases reject a truncated key, Base64 that is not a key file, and text that is not
// Base64.
INSTANTIATE_TEST_SUITE_P(
    Settings, UpdaterSettings,
    ::testing::Values(UpdaterCase{"", "", true},
                      UpdaterCase{"https://updates.example.test/updates/latest.json", minisign_key_file_base64(), true},
                      UpdaterCase{"http://updates.example.test/updates/latest.json", "", false},
                      UpdaterCase{"https:///updates/latest.json", "", false},
                      UpdaterCase{"https://updates.example.test/latest.json", "", false},
                      UpdaterCase{"https://updates.example.test/updates/latest.json?x=1", "", false},
                      UpdaterCase{"", minisign_key_file_base64().substr(0, 148), false},
                      UpdaterCase{"", std::string(152, 'A'), false}, UpdaterCase{"", "not base64 at all", false}));

// The comment line is 39 characters plus a 16-character id plus a newline. The key line is 56
// Base64 characters for 42 bytes plus a newline, giving 113 bytes, and 113 bytes encode to 38
// groups of 4, which is 152.
TEST(UpdaterSettings, TheTestKeyHasTheDocumentedLength) { EXPECT_EQ(minisign_key_file_base64().size(), 152u); }

}  // namespace
}  // namespace tavro::host
