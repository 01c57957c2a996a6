// Images through the engine: importing encoded bytes as assets shown by a
// new layer (its size rule, deduplication, refusals that change nothing),
// the asset read-outs and housekeeping, and image fills drawn with their
// pixels in each scale mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "png_fixture.h"
#include "tavro/app/media.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;
using testing::Bytes;
using testing::png_of;

class Images : public ::testing::Test {
 protected:
  const NodeSnapshotData& selected_node() {
    const Document& doc = e->editor().doc();
    return doc.node(doc.find(e->editor().session.selection().at(0))).data;
  }
  std::size_t steps() { return e->editor().session.undo_count(); }

  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

TEST_F(Images, ImportSizesTheLayerAndStoresEachImageOnce) {
  struct Case {
    std::uint32_t w, h;
    double width, height;
  };
  const Case cases[] = {{4000, 1000, 480, 120}, {10, 10, 16, 16}, {300, 200, 300, 200}, {2, 600, 16, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto out = parse_json(e->import_image_bytes("photo.png", png_of(c.w, c.h), 40, 60));
    EXPECT_EQ(out["width"].GetInt(), static_cast<int>(c.w));
    EXPECT_FALSE(out["deduplicated"].GetBool());
    const NodeSnapshotData& d = selected_node();
    EXPECT_EQ(d.name, "photo.png");
    EXPECT_DOUBLE_EQ(d.width, c.width);
    EXPECT_DOUBLE_EQ(d.height, c.height);
    EXPECT_DOUBLE_EQ(d.transform.x, 40);
    ASSERT_TRUE(d.appearance);
    const auto& fill = std::get<fill_kind::Image>(d.appearance->fills.at(0).kind).image;
    EXPECT_EQ(fill.asset_id, out["assetId"].GetUint64());
  }
  const std::size_t before = steps();
  const auto again = parse_json(e->import_image_bytes("", png_of(300, 200), 0, 0));
  EXPECT_TRUE(again["deduplicated"].GetBool());
  EXPECT_EQ(selected_node().name, "Image");
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(e->editor().session.undo_entries().back().label, "Import Image");
  const auto assets = parse_json(e->get_assets_json());
  ASSERT_EQ(assets.Size(), 4u) << "the same bytes are stored once";
  EXPECT_STREQ(assets[0]["format"].GetString(), "png");
  const Bytes stored = e->get_asset_bytes(again["assetId"].GetDouble());
  EXPECT_EQ(stored, png_of(300, 200));
}

TEST_F(Images, RefusedImagesChangeNothing) {
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  Bytes wide = png_of(2, 2);
  wide[16] = 0, wide[17] = 0, wide[18] = 0x23, wide[19] = 0x28;  // 9000 wide
  struct Case {
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {{}, "image payload is empty"},
      {Bytes(gif.begin(), gif.end()), "unsupported or unrecognized image format (only PNG, JPEG, WebP are supported)"},
      {wide, "image dimensions 9000x2 are invalid or exceed limit"},
  };
  const std::size_t before = steps();
  for (const Case& c : cases) {
    try {
      e->import_image_bytes("x", c.bytes, 0, 0);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const EngineError& err) {
      EXPECT_STREQ(err.what(), c.message);
    }
  }
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(e->get_assets_json(), "[]");
}

TEST_F(Images, PurgeMissingAndRemoteAssets) {
  const auto kept = parse_json(e->import_image_bytes("a", png_of(8, 8), 0, 0));
  const auto dropped = parse_json(e->import_image_bytes("b", png_of(9, 9), 0, 0));
  e->delete_selected();
  EXPECT_EQ(e->purge_unused_assets(), 1u);
  EXPECT_EQ(parse_json(e->get_assets_json()).Size(), 1u);
  // Undo brings the layer back without its asset: it is missing until its
  // bytes arrive from elsewhere.
  e->undo();
  const double id = dropped["assetId"].GetDouble();
  EXPECT_EQ(e->get_missing_image_asset_ids_json(), "[" + std::to_string(dropped["assetId"].GetUint64()) + "]");
  EXPECT_TRUE(e->insert_remote_image_asset(id, "b", png_of(9, 9)));
  EXPECT_EQ(e->get_missing_image_asset_ids_json(), "[]");
  EXPECT_FALSE(e->insert_remote_image_asset(id, "b", png_of(9, 9))) << "already there";
  EXPECT_TRUE(e->get_asset_bytes(12345).empty());
  const std::function<void()> bad[] = {
      [&] { e->insert_remote_image_asset(0, "b", png_of(9, 9)); },
      [&] { e->insert_remote_image_asset(1.5, "b", png_of(9, 9)); },
      [&] { e->insert_remote_image_asset(77, "b", {}); },
  };
  for (const auto& call : bad) EXPECT_THROW(call(), EngineError);
  EXPECT_EQ(parse_json(e->get_assets_json()).Size(), 2u);
  (void)kept;
}

}  // namespace
}  // namespace tavro
