// Image import, the selection's image fills and the asset table's read-outs.
// Assets are not history: an undone import or replacement leaves its asset
// for the next purge, so that redo finds it.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "command_support.h"
#include "interaction_internal.h"
#include "selection_support.h"
#include "tavro/app/commands.h"
#include "tavro/app/media.h"
#include "tavro/core/json_writer.h"
#include "tavro/media/image.h"

namespace tavro::app {

namespace {

// An import scales the image so its longer side is at most `kLongestSide`, then raises each side
// to at least `kShortestSide`. For example, a 1920×1080 image becomes 480×270, and a 4000×20 image
// becomes 480×2.4, which is raised to 480×16.
constexpr double kLongestSide = 480.0;  // document units
constexpr double kShortestSide = 16.0;

// Indexed by `ImageAsset::format`; `write_asset_fields` reports "unknown" for any index of 3 or
// more.
constexpr const char* kFormatNames[] = {"png", "jpeg", "webp"};

// Every asset id an image fill of any page refers to.
std::unordered_set<std::uint64_t> referenced_assets(const Document& doc) {
  // Both `purge_unused_assets` and `missing_image_asset_ids_json` use this set, so it covers every
  // page and not just the active one.
  std::unordered_set<std::uint64_t> ids;
  for (std::size_t p = 0; p < doc.page_count(); ++p)
    doc.visit_records(doc.page_at(p), [&](const NodeSnapshotData& d) {
      if (!d.appearance) return;
      for (const FillPaint& f : d.appearance->fills)
        if (const auto* image = std::get_if<fill_kind::Image>(&f.kind)) ids.insert(image->image.asset_id);
    });
  // Id 0 is dropped, so it is never kept by a purge or reported as missing;
  // `insert_remote_image_asset` rejects it too.
  ids.erase(0);
  return ids;
}

// Checks and decodes the bytes (the import's limits and messages) and
// stores them, or finds the identical asset; its pixels go to the cache.
AssetInsertResult store_image(Editor& ed, std::string_view name, std::span<const std::uint8_t> bytes) {
  // The bytes are decoded before the insert, so the stored format, width and height come from the
  // decoded pixels.
  media::DecodedImage pixels = media::decode_image(bytes);
  const AssetInsertResult stored = ed.doc().assets.insert_imported(
      name.empty() ? std::string("Image") : std::string(name), pixels.format, pixels.width, pixels.height,
      std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  // The pixels are cached under the id that `insert_imported` returned. When the asset was
  // deduplicated, that is the existing asset's id.
  ed.images.put(stored.asset_id, std::move(pixels));
  return stored;
}

const ImageFillData* image_fill_at(const NodeSnapshotData& d, std::uint32_t index) {
  // Returns null when the node has no appearance, when `index` is past the last fill, or when that
  // fill is not an image fill.
  if (!d.appearance || index >= d.appearance->fills.size()) return nullptr;
  const auto* image = std::get_if<fill_kind::Image>(&d.appearance->fills[index].kind);
  return image ? &image->image : nullptr;
}

// The selected layers whose fill at `index` is an image fill. Throws when
// there is none or when one of them may not be edited.
std::vector<std::uint32_t> image_fill_targets(const Editor& ed, std::uint32_t index) {
  std::vector<std::uint32_t> targets;
  for (std::uint32_t slot : selection::selected_slots(ed))
    if (image_fill_at(ed.doc().node(slot).data, index)) targets.push_back(editable(ed, slot));
  if (targets.empty())
    throw EngineError::other("no selected layer has an image fill at index " + std::to_string(index));
  return targets;
}

// One step giving each target's fill at `index` what `change` makes of it;
// fills it leaves as they were are not part of the step.
template <class F>
void change_image_fills(Editor& ed, const std::vector<std::uint32_t>& targets, std::uint32_t index,
                        std::string_view label, F&& change) {
  std::vector<DeltaOp> ops;
  for (std::uint32_t slot : targets) {
    const NodeSnapshotData& d = ed.doc().node(slot).data;
    // Works on a copy and compares it with the current appearance, so a change that sets the same
    // values adds no op. This assumes the targets came from `image_fill_targets`; otherwise
    // `*d.appearance` and `std::get` have no image fill to reach.
    NodeAppearance next = *d.appearance;
    FillPaint& fill = next.fills[index];
    change(fill, std::get<fill_kind::Image>(fill.kind).image);
    if (next == *d.appearance) continue;
    ops.push_back(
        op::SetAppearance{page_of(ed, slot), d.stable_id, d.appearance, Box<NodeAppearance>(std::move(next))});
  }
  selection::run_step(ed.session, label, std::move(ops), std::nullopt);
  ed.canvas.needs_render = true;
}

void write_asset_fields(JsonWriter& w, const ImageAsset& a) {
  w.field("name", a.file_name);
  // The guard keeps an out-of-range format from indexing past `kFormatNames`.
  w.field("format", a.format < 3 ? kFormatNames[a.format] : "unknown");
  w.field("width", static_cast<int>(a.width));
  w.field("height", static_cast<int>(a.height));
  w.field("byteLen", static_cast<std::uint64_t>(a.bytes.size()));
}

}  // namespace

std::string import_image_bytes(Editor& ed, std::string_view name, std::span<const std::uint8_t> bytes, double x,
                               double y) {
  // The position is checked before `store_image`, so a bad position never adds an asset.
  if (!std::isfinite(x) || !std::isfinite(y)) throw EngineError::other("non-finite position");
  const AssetInsertResult stored = store_image(ed, name, bytes);
  Document& doc = ed.doc();
  const ImageAsset& info = *doc.assets.find(stored.asset_id);
  const std::string label = name.empty() ? std::string("Image") : std::string(name);

  // The longer side at most 480 units; small images keep their size.
  const double longer = std::max({static_cast<double>(info.width), static_cast<double>(info.height), 1.0});
  const double s = std::min(kLongestSide / longer, 1.0);
  const Page& page = doc.active_page();
  // The new node is placed inside the container under the point. The document point is then mapped
  // into that container's local frame, so the node's origin lands exactly at (x, y) on the canvas.
  const std::uint32_t parent = container_at(doc, page, x, y);
  double lx = x, ly = y;
  doc.world_matrix(parent).inverse().apply(x, y, lx, ly);
  node_kind::Rectangle rect;
  // The rectangle kind's own fill is set to white; the image itself goes into the appearance's
  // fill list further down.
  rect.fill.color = Color{1, 1, 1, 1};
  NodeSnapshotData d;
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(parent).data.stable_id;
  // Using the current child count appends the node after the parent's existing children.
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
  // Unlike the fill edits, which pass `std::nullopt`, this step passes the new node's id as its
  // last argument.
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

std::uint64_t replace_selected_image(Editor& ed, std::uint32_t fill_index, std::string_view name,
                                     std::span<const std::uint8_t> bytes) {
  // Targets are gathered before the bytes are stored, so a selection without an image fill throws
  // before any asset is added.
  const std::vector<std::uint32_t> targets = image_fill_targets(ed, fill_index);
  const AssetInsertResult stored = store_image(ed, name, bytes);
  try {
    change_image_fills(ed, targets, fill_index, "Replace Image",
                       [&](FillPaint&, ImageFillData& image) { image.asset_id = stored.asset_id; });
  } catch (...) {
    // The step did not happen: an asset it brought leaves again.
    if (!stored.deduplicated) {
      ed.doc().assets.remove(stored.asset_id);
      ed.images.prune(ed.doc().assets);
    }
    throw;
  }
  return stored.asset_id;
}

void update_selected_fill_image(Editor& ed, std::uint32_t fill_index, const ImageFillInput& in) {
  // Every float is checked first, so a single NaN or infinity rejects the whole update before any
  // target is looked up.
  const float numbers[] = {in.scale,   in.offset_x, in.offset_y, in.rotation_deg, in.crop[0],    in.crop[1], in.crop[2],
                           in.crop[3], in.exposure, in.contrast, in.saturation,   in.brightness, in.opacity};
  for (float v : numbers)
    if (!std::isfinite(v)) throw EngineError::other("validation failed: invalid image fill");
  const std::vector<std::uint32_t> targets = image_fill_targets(ed, fill_index);
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  const auto signed_unit = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
  // Blend-mode values up to `Exclusion` are accepted and larger ones fall back to `Normal`.
  // Likewise, a mode above 3 falls back to `Fill`.
  constexpr std::uint32_t kBlendModes = static_cast<std::uint32_t>(BlendMode::Exclusion) + 1;
  change_image_fills(ed, targets, fill_index, "Update Image Fill", [&](FillPaint& fill, ImageFillData& image) {
    fill.visible = in.visible;
    fill.opacity = unit(in.opacity);
    fill.blend_mode = in.blend_mode < kBlendModes ? static_cast<BlendMode>(in.blend_mode) : BlendMode::Normal;
    image.mode = in.mode <= 3 ? static_cast<ImageScaleMode>(in.mode) : ImageScaleMode::Fill;
    // Scale is limited to 0.05–20, crop values to 0–1 and adjustments to −1–1. Offsets and
    // rotation pass through unclamped.
    image.scale = std::clamp(in.scale, 0.05f, 20.0f);
    image.offset_x = in.offset_x;
    image.offset_y = in.offset_y;
    image.rotation_deg = in.rotation_deg;
    for (std::size_t i = 0; i < 4; ++i) image.crop_rect[i] = unit(in.crop[i]);
    image.adjustments = {signed_unit(in.exposure), signed_unit(in.contrast), signed_unit(in.saturation),
                         signed_unit(in.brightness)};
  });
}

std::string selected_image_fills_json(const Editor& ed) {
  JsonWriter w;
  w.begin_array();
  const std::vector<std::uint32_t> slots = selection::selected_slots(ed);
  // Only the first selected layer is read.
  const NodeSnapshotData* d = slots.empty() ? nullptr : &ed.doc().node(slots.front()).data;
  const std::size_t count = d && d->appearance ? d->appearance->fills.size() : 0;
  // `i` runs over all fills and skips the non-image ones, so "index" is the fill's position in the
  // full list and can be passed back as `fill_index`.
  for (std::uint32_t i = 0; i < count; ++i) {
    const ImageFillData* image = image_fill_at(*d, i);
    if (!image) continue;
    const FillPaint& fill = d->appearance->fills[i];
    w.begin_object();
    w.field("index", i);
    w.field("visible", fill.visible);
    w.field("opacity", fill.opacity);
    w.field("blendMode", static_cast<int>(fill.blend_mode));
    w.field("kind", "image");
    w.key("image").begin_object();
    w.field("assetId", image->asset_id);
    w.field("mode", static_cast<int>(image->mode));
    w.field("scale", image->scale);
    w.field("offsetX", image->offset_x);
    w.field("offsetY", image->offset_y);
    w.field("rotationDeg", image->rotation_deg);
    w.key("cropRect").begin_array();
    for (float v : image->crop_rect) w.value(v);
    w.end_array();
    const ImageAdjustments& a = image->adjustments;
    w.key("adjustments").begin_object();
    w.field("exposure", a.exposure);
    w.field("contrast", a.contrast);
    w.field("saturation", a.saturation);
    w.field("brightness", a.brightness);
    w.end_object();
    w.end_object();
    w.key("asset");
    if (const ImageAsset* asset = ed.doc().assets.find(image->asset_id)) {
      w.begin_object();
      write_asset_fields(w, *asset);
      w.end_object();
    } else {
      // The asset is null when the fill's id is not in the table, which is the case
      // `missing_image_asset_ids_json` reports.
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string assets_json(const Editor& ed) {
  JsonWriter w;
  w.begin_array();
  for (const auto& [id, a] : ed.doc().assets) {
    w.begin_object();
    w.field("id", id);
    write_asset_fields(w, a);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::vector<std::uint8_t> asset_bytes(const Editor& ed, std::uint64_t asset_id) {
  const ImageAsset* a = ed.doc().assets.find(asset_id);
  // An unknown id yields an empty byte vector, not an error.
  return a ? a->bytes : std::vector<std::uint8_t>{};
}

std::size_t purge_unused_assets(Editor& ed) {
  // This is where assets left behind by undone imports or replacements are actually dropped. The
  // pixel cache is pruned afterwards to match the table.
  const std::size_t removed = ed.doc().assets.purge_unreferenced(referenced_assets(ed.doc()));
  ed.images.prune(ed.doc().assets);
  return removed;
}

std::string missing_image_asset_ids_json(const Editor& ed) {
  const std::unordered_set<std::uint64_t> referenced = referenced_assets(ed.doc());
  const std::vector<std::uint64_t> ids(referenced.begin(), referenced.end());
  JsonWriter w;
  w.begin_array();
  // Reports the referenced ids that `missing_ids` does not find in the asset table.
  for (std::uint64_t id : ed.doc().assets.missing_ids(ids)) w.value(id);
  w.end_array();
  return w.take();
}

bool insert_remote_image_asset(Editor& ed, std::uint64_t asset_id, std::string_view name,
                               std::span<const std::uint8_t> bytes) {
  if (asset_id == 0) throw EngineError::other("invalid image asset id");
  // An id already in the table returns false before any decoding, so repeated deliveries are cheap
  // and leave the existing asset as it is.
  if (ed.doc().assets.contains(asset_id)) return false;
  media::DecodedImage pixels = media::decode_image(bytes);
  ed.doc().assets.insert_with_id(make_image_asset(asset_id, std::string(name), pixels.format, pixels.width,
                                                  pixels.height,
                                                  std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  ed.images.put(asset_id, std::move(pixels));
  // Fills that referred to this id can now draw their pixels, so a frame is requested.
  ed.canvas.needs_render = true;
  return true;
}

}  // namespace tavro::app
