// Images through the engine: importing encoded bytes as assets shown by a
// new layer (its size rule, deduplication, refusals that change nothing),
// replacing the image of the selected layers' fills and editing the fills'
// settings, and the asset and image-fill read-outs and housekeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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

// The helpers read the engine's document and undo history directly, so a test can check both what
// a call changed and how many undo steps it recorded.
class Images : public ::testing::Test {
 protected:
  const NodeSnapshotData& selected_node() {
    const Document& doc = e->editor().doc();
    // Reads the first selected layer; at(0) throws std::out_of_range when nothing is selected, so
    // call it only after an import or a select.
    return doc.node(doc.find(e->editor().session.selection().at(0))).data;
  }
  std::size_t steps() { return e->editor().session.undo_count(); }
  const std::string& last_step() { return e->editor().session.undo_entries().back().label; }
  const FillPaint& fill_of(StableId id, std::size_t index = 0) {
    const Document& doc = e->editor().doc();
    return doc.node(doc.find(id)).data.appearance->fills.at(index);
  }
  const ImageFillData& image_fill(StableId id = 0) {
    // An id of 0 means the selected layer; std::get throws std::bad_variant_access when the fill
    // at that index is not an image fill.
    return std::get<fill_kind::Image>(fill_of(id ? id : selected_node().stable_id).kind).image;
  }
  // An imported image layer (selected), by id.
  StableId import(std::uint32_t side, const char* name = "photo.png") {
    // Each import places a square PNG at (0, 0) and leaves the new layer selected, which is where
    // its id is read from.
    e->import_image_bytes(name, png_of(side, side), 0, 0);
    return selected_node().stable_id;
  }
  void update(const app::ImageFillInput& f, std::uint32_t index = 0) {
    // Arguments follow the order of ImageFillInput's fields, with the crop's four values spread
    // out; the case tables below list their values in this same order.
    e->update_selected_fill_image(index, f.mode, f.scale, f.offset_x, f.offset_y, f.rotation_deg, f.crop[0], f.crop[1],
                                  f.crop[2], f.crop[3], f.exposure, f.contrast, f.saturation, f.brightness, f.opacity,
                                  f.blend_mode, f.visible);
  }
  void select(std::initializer_list<StableId> ids) {
    // The selection is cleared first, then each id is added with the additive flag, so the
    // selection holds these ids in list order.
    e->clear_selection();
    for (StableId id : ids) e->select_node_by_id(sid(id), true);
  }

  std::unique_ptr<TavroEngine> e = TavroEngine::create(800, 600, 1);
};

TEST_F(Images, ImportSizesTheLayerAndStoresEachImageOnce) {
  struct Case {
    std::uint32_t w, h;
    double width, height;
  };
  // The layer size follows the picture: the longer side is shrunk to at most 480 keeping the
  // aspect, then each side is raised to at least 16. 4000x1000 scales by 0.12 to 480x120; 2x600
  // scales by 0.8 to 1.6x480, and its width is raised to 16; 10x10 becomes 16x16.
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
  // These bytes match the 300x200 import in the loop, so the asset is reused, yet a new layer
  // named "Image" and one step are still added.
  const auto again = parse_json(e->import_image_bytes("", png_of(300, 200), 0, 0));
  EXPECT_TRUE(again["deduplicated"].GetBool());
  EXPECT_EQ(selected_node().name, "Image");
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(e->editor().session.undo_entries().back().label, "Import Image");
  const auto assets = parse_json(e->get_assets_json());
  ASSERT_EQ(assets.Size(), 4u) << "the same bytes are stored once";
  EXPECT_STREQ(assets[0]["format"].GetString(), "png");
  // Asset ids cross the API as doubles; the stored bytes are the imported ones unchanged.
  const Bytes stored = e->get_asset_bytes(again["assetId"].GetDouble());
  EXPECT_EQ(stored, png_of(300, 200));
}

TEST_F(Images, RefusedImagesChangeNothing) {
  // A GIF header, a format outside the accepted list in the expected message.
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  Bytes wide = png_of(2, 2);
  // A PNG header keeps the width as four big-endian bytes from offset 16, so this rewrites only
  // the width and leaves the height at 2, matching the message's 9000x2.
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
  // Replacing the image of a layer refuses the same bytes with the same
  // messages.
  e->import_image_bytes("kept.png", png_of(6, 6), 0, 0);
  // Taken after the one good import; every refusal below must leave the assets, the fill and the
  // step count as they are.
  const std::string assets = e->get_assets_json();
  const ImageFillData fill = image_fill();
  const std::size_t before = steps();
  for (const Case& c : cases) {
    EXPECT_ENGINE_ERROR(e->import_image_bytes("x", c.bytes, 0, 0), c.message);
    EXPECT_ENGINE_ERROR(e->replace_selected_image(0, "x", c.bytes), c.message);
  }
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(e->get_assets_json(), assets);
  EXPECT_EQ(image_fill(), fill);
}

TEST_F(Images, PurgeMissingAndRemoteAssets) {
  const auto kept = parse_json(e->import_image_bytes("a", png_of(8, 8), 0, 0));
  const auto dropped = parse_json(e->import_image_bytes("b", png_of(9, 9), 0, 0));
  e->delete_selected();
  // Deleting the selected layer "b" leaves its asset unused; purging drops that one and returns
  // the count, while "a" still uses its asset.
  EXPECT_EQ(e->purge_unused_assets(), 1u);
  EXPECT_EQ(parse_json(e->get_assets_json()).Size(), 1u);
  // Undo brings the layer back without its asset: it is missing until its
  // bytes arrive from elsewhere.
  e->undo();
  const double id = dropped["assetId"].GetDouble();
  EXPECT_EQ(e->get_missing_image_asset_ids_json(), "[" + std::to_string(dropped["assetId"].GetUint64()) + "]");
  // Returns true when the bytes are stored; a second insert for an id already present returns
  // false and adds nothing.
  EXPECT_TRUE(e->insert_remote_image_asset(id, "b", png_of(9, 9)));
  EXPECT_EQ(e->get_missing_image_asset_ids_json(), "[]");
  EXPECT_FALSE(e->insert_remote_image_asset(id, "b", png_of(9, 9))) << "already there";
  EXPECT_TRUE(e->get_asset_bytes(12345).empty());
  // A zero id, an id with a fraction and empty bytes each throw EngineError, and none adds an
  // asset, as the count of two below shows.
  const std::function<void()> bad[] = {
      [&] { e->insert_remote_image_asset(0, "b", png_of(9, 9)); },
      [&] { e->insert_remote_image_asset(1.5, "b", png_of(9, 9)); },
      [&] { e->insert_remote_image_asset(77, "b", {}); },
  };
  for (const auto& call : bad) EXPECT_THROW(call(), EngineError);
  EXPECT_EQ(parse_json(e->get_assets_json()).Size(), 2u);
  (void)kept;
}

TEST_F(Images, UpdatingAnImageFillBringsEachValueInRange) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const StableId layer = import(8);
  struct Case {
    const char* name;
    app::ImageFillInput in;
    ImageFillData image;  // asset id left 0: the layer's asset is kept
    float opacity;
    BlendMode blend;
  };
  // Out-of-range modes and blend values fall back to Fill and Normal; scale is held to 0.05..20,
  // each crop value to 0..1, adjustments to -1..1 and opacity to 0..1, while offsets and rotation
  // pass unchanged, even -720 degrees. For example mode 99 reads as Fill, scale 50 becomes 20 and
  // opacity 1.5 becomes 1.
  const Case cases[] = {
      {"values in range stay as given",
       {2, 1.5f, 0.25f, -0.5f, 30, {0.1f, 0.2f, 0.9f, 0.8f}, 0.5f, -0.5f, 0.25f, -0.25f, 0.5f, 11, false},
       {0, ImageScaleMode::Crop, 1.5f, 0.25f, -0.5f, 30, {0.1f, 0.2f, 0.9f, 0.8f}, {0.5f, -0.5f, 0.25f, -0.25f}},
       0.5f,
       BlendMode::Exclusion},
      {"below the ranges",
       {4, 0.01f, -7, 7, -720, {-1, -0.5f, -2, -3}, -3, -1.5f, -9, -1.01f, -0.1f, 12, true},
       {0, ImageScaleMode::Fill, 0.05f, -7, 7, -720, {0, 0, 0, 0}, {-1, -1, -1, -1}},
       0,
       BlendMode::Normal},
      {"above the ranges",
       {99, 50, 0, 0, 0, {2, 1.5f, 3, 4}, 3, 1.5f, 9, 1.01f, 1.5f, 4000000000u, true},
       {0, ImageScaleMode::Fill, 20, 0, 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}},
       1,
       BlendMode::Normal},
      {"at the edges",
       {3, 0.05f, 0, 0, 0, {0, 0, 1, 1}, -1, 1, -1, 1, 1, 1, true},
       {0, ImageScaleMode::Tile, 0.05f, 0, 0, 0, {0, 0, 1, 1}, {-1, 1, -1, 1}},
       1,
       BlendMode::Multiply},
  };
  const std::uint64_t asset = image_fill(layer).asset_id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = steps();
    update(c.in);
    ImageFillData want = c.image;
    want.asset_id = asset;
    EXPECT_EQ(image_fill(layer), want);
    EXPECT_EQ(fill_of(layer).opacity, c.opacity);
    EXPECT_EQ(fill_of(layer).blend_mode, c.blend);
    EXPECT_EQ(fill_of(layer).visible, c.in.visible);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(last_step(), "Update Image Fill");
    update(c.in);
    EXPECT_EQ(steps(), before + 1) << "the same values again record nothing";
  }
  // A value that is not a number changes nothing.
  const ImageFillData kept = image_fill(layer);
  const std::size_t before = steps();
  // A pointer-to-member loop: each pass sets one float of an otherwise default input to NaN.
  for (float app::ImageFillInput::*field :
       {&app::ImageFillInput::scale, &app::ImageFillInput::offset_x, &app::ImageFillInput::rotation_deg,
        &app::ImageFillInput::brightness, &app::ImageFillInput::opacity}) {
    app::ImageFillInput in;
    in.*field = kNaN;
    EXPECT_ENGINE_ERROR(update(in), "validation failed: invalid image fill");
  }
  app::ImageFillInput infinite_crop;
  infinite_crop.crop[2] = INFINITY;
  EXPECT_ENGINE_ERROR(update(infinite_crop), "validation failed: invalid image fill");
  EXPECT_EQ(image_fill(layer), kept);
  EXPECT_EQ(steps(), before);
  // The refused updates recorded nothing, so undo reverts the "at the edges" update and restores
  // the "above the ranges" result, Fill with Normal blending.
  e->undo();
  EXPECT_EQ(image_fill(layer).mode, ImageScaleMode::Fill) << "undo brings back the previous settings";
  EXPECT_EQ(fill_of(layer).blend_mode, BlendMode::Normal);
}

TEST_F(Images, ImageFillEditsApplyToEverySelectedLayerWithAnImageThere) {
  const StableId a = import(8, "a.png");
  const StableId b = import(9, "b.png");
  const StableId plain = add_rect(*e, "Plain");
  // The plain rectangle sits between the two image layers in the selection; it has no appearance,
  // so the edit must skip it rather than fail.
  select({a, plain, b});
  app::ImageFillInput tiles;
  tiles.mode = 3;
  tiles.scale = 2;
  const std::size_t before = steps();
  update(tiles);
  EXPECT_EQ(steps(), before + 1) << "one step for all of them";
  for (StableId id : {a, b}) {
    EXPECT_EQ(image_fill(id).mode, ImageScaleMode::Tile);
    EXPECT_EQ(image_fill(id).scale, 2.0f);
  }
  const Document& doc = e->editor().doc();
  EXPECT_FALSE(doc.node(doc.find(plain)).data.appearance) << "a layer without an image fill is left alone";

  // No selected layer with an image fill at the index: refused, nothing
  // changes, and the bytes of a refused replacement are not stored.
  const std::string assets = e->get_assets_json();
  const std::size_t edited = steps();
  // No layer here has a second fill, so index 1 is refused even though image layers are selected.
  EXPECT_ENGINE_ERROR(update({}, 1), "no selected layer has an image fill at index 1");
  EXPECT_ENGINE_ERROR(e->replace_selected_image(1, "c.png", png_of(5, 5)),
                      "no selected layer has an image fill at index 1");
  select({plain});
  EXPECT_ENGINE_ERROR(update({}), "no selected layer has an image fill at index 0");
  EXPECT_ENGINE_ERROR(e->replace_selected_image(0, "c.png", png_of(5, 5)),
                      "no selected layer has an image fill at index 0");
  EXPECT_EQ(image_fill(a).mode, ImageScaleMode::Tile);
  EXPECT_EQ(steps(), edited);
  EXPECT_EQ(e->get_assets_json(), assets);
}

TEST_F(Images, ReplacingTheImageKeepsTheFillsSettingsAndStoresEachImageOnce) {
  const StableId other = import(9, "other.png");
  const std::uint64_t other_asset = image_fill(other).asset_id;
  const StableId layer = import(8, "photo.png");
  // Imported last, this layer stays selected, so every replacement below acts on it.
  const std::uint64_t first_asset = image_fill(layer).asset_id;
  app::ImageFillInput look;
  look.mode = 2;
  look.crop = {0.25f, 0, 0.75f, 1};
  look.exposure = 0.5f;
  look.opacity = 0.75f;
  update(look);
  // Clears the asset id so two fills compare on their settings alone.
  const auto settings = [](ImageFillData d) {
    d.asset_id = 0;
    return d;
  };
  const ImageFillData before_replace = image_fill(layer);

  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t expect_asset;  // 0: a new one
    std::size_t assets_after;
  };
  // The cases depend on their order: 9x9 finds the other layer's asset, 10x10 adds a third asset,
  // and 8x8 finds the photo's first asset again.
  const Case cases[] = {
      {"bytes already stored find their asset", png_of(9, 9), other_asset, 2},
      {"new bytes become a new asset", png_of(10, 10), 0, 3},
      {"the first image again", png_of(8, 8), first_asset, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = steps();
    const double id = e->replace_selected_image(0, "new.png", c.bytes);
    if (c.expect_asset) {
      EXPECT_EQ(static_cast<std::uint64_t>(id), c.expect_asset);
    }
    EXPECT_EQ(image_fill(layer).asset_id, static_cast<std::uint64_t>(id));
    EXPECT_EQ(settings(image_fill(layer)), settings(before_replace));
    EXPECT_EQ(fill_of(layer).opacity, 0.75f);
    EXPECT_EQ(selected_node().name, "photo.png");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(last_step(), "Replace Image");
    EXPECT_EQ(parse_json(e->get_assets_json()).Size(), c.assets_after);
  }
  const std::size_t before = steps();
  // After the third case the fill already shows the 8x8 asset, so this call records nothing.
  e->replace_selected_image(0, "same.png", png_of(8, 8));
  EXPECT_EQ(steps(), before) << "the image the fill already shows: no step";

  // Undo and redo walk the replacements back and forth; the assets stay.
  e->undo();
  e->undo();
  EXPECT_EQ(image_fill(layer).asset_id, other_asset);
  e->undo();
  EXPECT_EQ(image_fill(layer), before_replace);
  e->redo();
  EXPECT_EQ(image_fill(layer).asset_id, other_asset);
  // Undo and redo swap the fill's asset but never remove a stored asset, so all three remain.
  EXPECT_EQ(parse_json(e->get_assets_json()).Size(), 3u);
  const auto named = parse_json(e->get_assets_json());
  int new_assets = 0;
  // Only the 10x10 replacement made a new asset; the two deduplicated ones kept the names
  // "other.png" and "photo.png" from their imports.
  for (const auto& a : named.GetArray()) new_assets += std::string(a["name"].GetString()) == "new.png";
  EXPECT_EQ(new_assets, 1) << "a deduplicated replacement keeps the asset's own name";
}

TEST_F(Images, TheSelectionsImageFillsReadOut) {
  EXPECT_EQ(e->get_selected_image_fills_json(), "[]");
  const StableId layer = import(8, "photo.png");
  const std::uint64_t asset = image_fill(layer).asset_id;
  // A solid fill under the image: the read-out lists the image fill alone,
  // by its index in the layer's fills.
  const Document& doc = e->editor().doc();
  NodeAppearance look = *doc.node(doc.find(layer)).data.appearance;
  // A solid fill put first pushes the image fill to index 1, applied as one SetAppearance step
  // holding the old and new appearance.
  look.fills.insert(look.fills.begin(), FillPaint{.kind = fill_kind::Solid{Color{1, 0, 0, 1}}});
  e->editor().session.execute("Test",
                              {op::SetAppearance{doc.active_page().id, layer, doc.node(doc.find(layer)).data.appearance,
                                                 Box<NodeAppearance>(look)}});
  // In update's order: mode 1, scale 2, offsets, 45 degrees, crop, four adjustments, opacity 0.5,
  // blend 2, hidden.
  app::ImageFillInput in{1, 2, 0.5f, -0.25f, 45, {0, 0.25f, 1, 0.75f}, 0.5f, -0.5f, 0.25f, -0.25f, 0.5f, 2, false};
  update(in, 1);
  const auto fills = parse_json(e->get_selected_image_fills_json());
  ASSERT_EQ(fills.Size(), 1u);
  const auto& f = fills[0];
  EXPECT_EQ(keys_of(f), "index,visible,opacity,blendMode,kind,image,asset");
  // The index counts every fill of the layer, the solid one included.
  EXPECT_EQ(f["index"].GetInt(), 1);
  EXPECT_FALSE(f["visible"].GetBool());
  EXPECT_EQ(f["opacity"].GetDouble(), 0.5);
  EXPECT_EQ(f["blendMode"].GetInt(), 2);
  EXPECT_STREQ(f["kind"].GetString(), "image");
  const auto& image = f["image"];
  EXPECT_EQ(keys_of(image), "assetId,mode,scale,offsetX,offsetY,rotationDeg,cropRect,adjustments");
  EXPECT_EQ(image["assetId"].GetUint64(), asset);
  EXPECT_EQ(image["mode"].GetInt(), 1);
  EXPECT_EQ(image["scale"].GetDouble(), 2);
  EXPECT_EQ(image["rotationDeg"].GetDouble(), 45);
  EXPECT_EQ(image["cropRect"][3].GetDouble(), 0.75);
  EXPECT_EQ(keys_of(image["adjustments"]), "exposure,contrast,saturation,brightness");
  EXPECT_EQ(image["adjustments"]["contrast"].GetDouble(), -0.5);
  EXPECT_EQ(keys_of(f["asset"]), "name,format,width,height,byteLen");
  EXPECT_STREQ(f["asset"]["name"].GetString(), "photo.png");
  EXPECT_EQ(f["asset"]["width"].GetInt(), 8);
  EXPECT_EQ(f["asset"]["byteLen"].GetUint64(), png_of(8, 8).size());

  // An asset the table lacks reads as null.
  e->delete_selected();
  // Purging drops the deleted layer's asset; undo restores the layer but not the asset, so its
  // fill names an id the table lacks.
  e->purge_unused_assets();
  e->undo();
  select({layer});
  EXPECT_TRUE(parse_json(e->get_selected_image_fills_json())[0]["asset"].IsNull());
}

}  // namespace
}  // namespace tavro
