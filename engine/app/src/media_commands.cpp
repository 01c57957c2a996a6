// Image import and the asset table's read-outs. Assets are not history: an
// undone import leaves its asset for the next purge, so that redo finds it.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "interaction_internal.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/media.h"
#include "tavro/core/json_writer.h"
#include "tavro/media/image.h"

namespace tavro::app {

namespace {

constexpr double kLongestSide = 480.0;  // document units
constexpr double kShortestSide = 16.0;

constexpr const char* kFormatNames[] = {"png", "jpeg", "webp"};

// Every asset id an image fill of any page refers to.
std::unordered_set<std::uint64_t> referenced_assets(const Document& doc) {
  std::unordered_set<std::uint64_t> ids;
  for (std::size_t p = 0; p < doc.page_count(); ++p)
    doc.visit_records(doc.page_at(p), [&](const NodeSnapshotData& d) {
      if (!d.appearance) return;
      for (const FillPaint& f : d.appearance->fills)
        if (const auto* image = std::get_if<fill_kind::Image>(&f.kind)) ids.insert(image->image.asset_id);
    });
  ids.erase(0);
  return ids;
}

}  // namespace

std::string import_image_bytes(Editor& ed, std::string_view name, std::span<const std::uint8_t> bytes, double x,
                               double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) throw EngineError::other("non-finite position");
  media::DecodedImage pixels = media::decode_image(bytes);
  const media::ImageInfo info{pixels.format, pixels.width, pixels.height};
  Document& doc = ed.doc();
  const std::string label = name.empty() ? std::string("Image") : std::string(name);
  const AssetInsertResult stored = doc.assets.insert_imported(label, info.format, info.width, info.height,
                                                              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ed.images.put(stored.asset_id, std::move(pixels));

  // The longer side at most 480 units; small images keep their size.
  const double longer = std::max({static_cast<double>(info.width), static_cast<double>(info.height), 1.0});
  const double s = std::min(kLongestSide / longer, 1.0);
  const Page& page = doc.active_page();
  const std::uint32_t parent = container_at(doc, page, x, y);
  double lx = x, ly = y;
  doc.world_matrix(parent).inverse().apply(x, y, lx, ly);
  node_kind::Rectangle rect;
  rect.fill.color = Color{1, 1, 1, 1};
  NodeSnapshotData d;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(parent).data.stable_id;
  d.index = static_cast<std::uint32_t>(doc.node(parent).children.size());
  d.name = label;
  d.kind = rect;
  d.transform.x = lx;
  d.transform.y = ly;
  d.width = std::max(info.width * s, kShortestSide);
  d.height = std::max(info.height * s, kShortestSide);
  NodeAppearance look;
  FillPaint fill;
  fill.kind = fill_kind::Image{ImageFillData{.asset_id = stored.asset_id}};
  look.fills.push_back(fill);
  d.appearance = std::move(look);
  const StableId id = d.stable_id;
  selection::run_step(ed.session, "Import Image", {op::CreateSubtree{page.id, SubtreeBackup{{std::move(d)}}}},
                      std::vector<StableId>{id});
  ed.canvas.needs_render = true;

  JsonWriter w;
  w.begin_object();
  w.field("assetId", stored.asset_id);
  w.field("width", static_cast<int>(info.width));
  w.field("height", static_cast<int>(info.height));
  w.field("deduplicated", stored.deduplicated);
  w.end_object();
  return w.take();
}

std::string assets_json(const Editor& ed) {
  JsonWriter w;
  w.begin_array();
  for (const auto& [id, a] : ed.doc().assets) {
    w.begin_object();
    w.field("id", id);
    w.field("name", a.file_name);
    w.field("format", a.format < 3 ? kFormatNames[a.format] : "unknown");
    w.field("width", static_cast<int>(a.width));
    w.field("height", static_cast<int>(a.height));
    w.field("byteLen", static_cast<std::uint64_t>(a.bytes.size()));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::vector<std::uint8_t> asset_bytes(const Editor& ed, std::uint64_t asset_id) {
  const ImageAsset* a = ed.doc().assets.find(asset_id);
  return a ? a->bytes : std::vector<std::uint8_t>{};
}

std::size_t purge_unused_assets(Editor& ed) {
  const std::size_t removed = ed.doc().assets.purge_unreferenced(referenced_assets(ed.doc()));
  ed.images.prune(ed.doc().assets);
  return removed;
}

std::string missing_image_asset_ids_json(const Editor& ed) {
  const std::unordered_set<std::uint64_t> referenced = referenced_assets(ed.doc());
  const std::vector<std::uint64_t> ids(referenced.begin(), referenced.end());
  JsonWriter w;
  w.begin_array();
  for (std::uint64_t id : ed.doc().assets.missing_ids(ids)) w.value(id);
  w.end_array();
  return w.take();
}

bool insert_remote_image_asset(Editor& ed, std::uint64_t asset_id, std::string_view name,
                               std::span<const std::uint8_t> bytes) {
  if (asset_id == 0) throw EngineError::other("invalid image asset id");
  if (ed.doc().assets.contains(asset_id)) return false;
  media::DecodedImage pixels = media::decode_image(bytes);
  ed.doc().assets.insert_with_id(make_image_asset(asset_id, std::string(name), pixels.format, pixels.width,
                                                  pixels.height,
                                                  std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  ed.images.put(asset_id, std::move(pixels));
  ed.canvas.needs_render = true;
  return true;
}

}  // namespace tavro::app
