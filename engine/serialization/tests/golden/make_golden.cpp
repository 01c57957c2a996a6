// Writes the golden files that golden_test.cpp reads into the folder given
// as the argument (engine/serialization/tests/golden):
//   schema-N.tavro      a document file of each schema 1 to 7
//   schema-N.json       the document it opens to
//   clipboard-N.bin     clipboard bytes of each format version 1 to 3
//   clipboard-N.json    what they decode to
// Build and run from the source root (the tool is built only on request):
//   cmake --build build/<dir> --target tavro_golden_files
//   build/<dir>/engine/serialization/tavro_golden_files engine/serialization/tests/golden
// The output does not change from run to run: after a change of the
// read-out's form only the .json files differ. A changed .tavro or .bin file
// means that a layout changed, and users' files of that layout cannot follow.
//
// The bytes are laid out here, field by field, from the layouts documented in
// schemas.h, container.h and clipboard.h, by a writer of this file's own; the
// engine's encoders are not used. Each expected read-out is the document (or
// clipboard content) the bytes were written from, not what the engine's
// reader makes of them. Before anything is written the engine reads every
// file back and must give that document, and where the engine still writes a
// layout its writer must give the same payload bytes; otherwise nothing is
// written and the difference is reported.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "golden_text.h"
#include "tavro/core/enums.h"
#include "tavro/core/json_writer.h"
#include "tavro/core/type_traits.h"
#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/schemas.h"

namespace {

using namespace tavro;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The compact encoding, written from its rules: LEB128 varints for unsigned
// integers, lengths and variant indices; one byte for u8, bool and the
// option flag; IEEE 754 little-endian floats; texts and lists as a count then
// the items; fixed arrays as their items; records as their fields in order.

class Out {
 public:
  // Every writer below appends to this buffer and never edits earlier bytes. Callers read `bytes`
  // only after all writing is done, and the container and clipboard helpers then take a CRC32 over
  // it.
  Bytes bytes;

  void byte(std::uint8_t b) { bytes.push_back(b); }
  // Writes seven bits per byte, lowest group first, and sets the high bit on every byte but the
  // last. Example: 300 gives 0x2C as its low group, leaves 2, and so writes 0xAC and then 0x02.
  // Zero still writes one 0x00 byte because the do-while runs once. A full 128-bit value needs up
  // to 19 bytes.
  void varint(Id128 v) {
    do {
      const auto low = static_cast<std::uint8_t>(v & 0x7F);
      v >>= 7;
      byte(v != 0 ? (low | 0x80) : low);
    } while (v != 0);
  }
  // Writes the n lowest bytes of v, lowest first, whatever the host's byte order; any bytes above
  // n are dropped. Example: 0x0102 with n = 2 gives 02 01.
  void little_endian(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // memcpy takes the float's bit pattern without breaking aliasing rules. The four bytes then go
  // out little-endian, as the IEEE 754 rule above requires.
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    little_endian(bits, 4);
  }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    little_endian(bits, 8);
  }
  // The length prefix counts bytes, not characters. For example "café" in UTF-8 is written as 5
  // and then five bytes.
  void text(std::string_view s) {
    varint(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  // Has no length prefix. Only fields whose size the reader already knows, or that follow a count
  // written just before, may use it.
  void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

  // Chooses the encoding at compile time from the static type of v, following the compact rules
  // listed above. The if-constexpr branches are tried in order, so a type is encoded by the first
  // branch it matches. A type that matches no branch stops the build through the static_assert,
  // whose condition depends on T.
  template <class T>
  void value(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      byte(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      byte(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, Id128>) {
      varint(v);
    } else if constexpr (std::is_same_v<T, float>) {
      f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
      f64(v);
    } else if constexpr (is_tavro_enum_v<T>) {
      // Enums are written as their numeric value, cast to 32 bits, as a varint.
      varint(static_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
      text(v);
    } else if constexpr (std::is_same_v<T, OptId>) {
      byte(v.has_value() ? 1 : 0);
      if (v.has_value()) varint(*v);
    } else if constexpr (traits::is_optional<T>::value || traits::is_box<T>::value) {
      byte(v.has_value() ? 1 : 0);
      if (v.has_value()) value(*v);
    } else if constexpr (traits::is_heap<T>::value) {
      value(*v);
    } else if constexpr (traits::is_vector<T>::value) {
      varint(v.size());
      for (const auto& e : v) value(e);
    } else if constexpr (traits::is_map<T>::value) {
      varint(v.size());
      for (const auto& [key, e] : v) {
        value(key);
        value(e);
      }
    } else if constexpr (traits::is_array<T>::value) {
      for (const auto& e : v) value(e);
    } else if constexpr (traits::is_variant<T>::value) {
      varint(v.index());
      std::visit([this](const auto& alternative) { value(alternative); }, v);
    } else if constexpr (is_record_v<T>) {
      T::visit_fields(v, [this](std::string_view, const auto& field) { value(field); });
    } else {
      static_assert(sizeof(T) == 0, "no compact form for this type");
    }
  }
};

// Every check in this tool throws through here. main catches the exception, reports it and writes
// nothing.
void fail(const std::string& message) { throw std::runtime_error(message); }

// ---------------------------------------------------------------------------
// Document payloads of each schema (schemas.h)

struct Layout {
  // The schema number this row describes. From schema 2 it is also written into the payload
  // itself.
  std::uint32_t schema;
  // How many of NodeSnapshotData's fields, counted in visit_fields order, this schema's node
  // record holds.
  std::size_t node_fields;  // leading fields of NodeSnapshotData
  bool version_and_active;  // model schema version and active page id; image assets
  bool guides;              // in the page record
  bool asset_digest;        // in the asset record
  bool current;             // page mode assignments and the registries
};

// main indexes this table as kLayouts[schema - 1], so the rows must stay in schema order 1 to 7.
// Node field counts grow 11, 13, 13, 16, 19, 20, 25. Schemas 2 and 3 have the same flags and field
// count here.
constexpr Layout kLayouts[] = {
    {1, 11, false, false, false, false}, {2, 13, true, true, false, false}, {3, 13, true, true, false, false},
    {4, 16, true, true, true, false},    {5, 19, true, true, true, false},  {6, 20, true, true, true, false},
    {7, 25, true, true, true, true},
};

// The node's first fields; the later ones must be at their defaults, since
// the layout cannot hold them.
void write_node(Out& o, const NodeSnapshotData& node, std::size_t fields) {
  // Holds the JSON text of each field of a default-constructed node. JSON text gives every field
  // type one comparable form.
  std::vector<std::string> defaults;
  const NodeSnapshotData blank;
  NodeSnapshotData::visit_fields(blank, [&](std::string_view, const auto& f) { defaults.push_back(json::encode(f)); });
  // Counts the fields across the visit, so that field i is compared with defaults[i].
  std::size_t i = 0;
  NodeSnapshotData::visit_fields(node, [&](std::string_view key, const auto& field) {
    // The first `fields` fields are written. Any later field must encode to the same JSON as its
    // default, or the tool fails. Example: with schema 1's 11 fields, a node that sets its twelfth
    // field stops the run.
    if (i < fields) {
      o.value(field);
    } else if (json::encode(field) != defaults[i]) {
      fail("node field " + std::string(key) + " cannot be held by this schema");
    }
    ++i;
  });
}

// Checks first that the document fits the layout, then writes the fields in the fixed order of the
// schema. Each flag in the layout adds a block at a set place.
Bytes document_payload(const DocumentSnapshot& doc, const Layout& layout) {
  // A default-constructed document is the reference for "nothing set" in the registry comparison
  // below.
  const DocumentSnapshot empty;
  if (!layout.current &&
      (doc.components != empty.components || doc.component_sets != empty.component_sets ||
       doc.source_node_index != empty.source_node_index || doc.component_order != empty.component_order ||
       doc.component_set_order != empty.component_set_order || doc.variable_collections != empty.variable_collections ||
       doc.variables != empty.variables || doc.collection_order != empty.collection_order ||
       doc.variable_order != empty.variable_order || doc.styles != empty.styles ||
       doc.style_order != empty.style_order || doc.mode_assignments != empty.mode_assignments))
    fail("registries and document mode assignments start with schema 7");
  // pages.at(0) throws std::out_of_range if the document has no pages. That is still a
  // std::exception, so main reports it like any other failure.
  if (!layout.version_and_active && (!doc.image_assets.empty() || doc.active_page_id != doc.pages.at(0).page_id))
    fail("schema 1 has no image assets and opens on its first page");

  Out o;
  o.varint(doc.document_id);
  o.text(doc.name);
  o.varint(doc.document_stamp);
  o.varint(doc.last_change_stamp);
  o.varint(doc.document_revision);
  o.varint(doc.saved_revision);
  o.varint(doc.autosaved_revision);
  // Only from schema 2 does the payload carry its own schema number and the id of the active page.
  // Schema 1 goes straight from the revisions to the pages.
  if (layout.version_and_active) {
    o.varint(layout.schema);
    o.varint(doc.active_page_id);
  }
  // Pages are written as a count, then for each page: its id, name, visibility byte, root id,
  // nodes, and the optional guide and mode blocks.
  o.varint(doc.pages.size());
  for (const PageRecord& page : doc.pages) {
    o.varint(page.page_id);
    o.text(page.name);
    o.value(page.visible);
    o.varint(page.root_stable_id);
    o.varint(page.nodes.size());
    for (const NodeSnapshotData& node : page.nodes) write_node(o, node, layout.node_fields);
    if (layout.guides) {
      o.varint(page.guides.size());
      for (const CustomGuide& guide : page.guides) {
        o.varint(guide.id);
        // A guide's axis is written as a varint of its enum value, and its position as an 8-byte
        // double.
        o.varint(static_cast<std::uint32_t>(guide.axis));
        o.f64(guide.position);
      }
    } else if (!page.guides.empty()) {
      fail("guides start with schema 2");
    }
    // Page mode assignments are written as a count, then pairs of collection id and mode id, both
    // as varints.
    if (layout.current) {
      o.varint(page.mode_assignments.size());
      for (const auto& [collection, mode] : page.mode_assignments) {
        o.varint(collection);
        o.varint(mode);
      }
    } else if (!page.mode_assignments.empty()) {
      fail("page mode assignments start with schema 7");
    }
  }
  if (layout.version_and_active) {
    // Image assets start with schema 2, and every asset record is written whole, field by field.
    o.varint(doc.image_assets.size());
    for (const ImageAsset& asset : doc.image_assets) {
      o.varint(asset.asset_id);
      o.text(asset.file_name);
      // The format is written as a single byte. Width and height follow as varints.
      o.byte(asset.format);
      o.varint(asset.width);
      o.varint(asset.height);
      // From schema 4 the digest goes in raw, with no length, because its size is fixed by its
      // type. Before schema 4 it is left out entirely.
      if (layout.asset_digest) o.raw(Bytes(asset.digest.begin(), asset.digest.end()));
      // The image data is written as its byte count, then the bytes.
      o.varint(asset.bytes.size());
      o.raw(asset.bytes);
    }
  }
  // From schema 7 the twelve registry and order fields follow through the generic encoder, in
  // exactly this order.
  if (layout.current) {
    o.value(doc.components);
    o.value(doc.component_sets);
    o.value(doc.source_node_index);
    o.value(doc.component_order);
    o.value(doc.component_set_order);
    o.value(doc.variable_collections);
    o.value(doc.variables);
    o.value(doc.collection_order);
    o.value(doc.variable_order);
    o.value(doc.styles);
    o.value(doc.style_order);
    o.value(doc.mode_assignments);
  }
  return o.bytes;
}

// ---------------------------------------------------------------------------
// Containers (container.h) and clipboard bytes (clipboard.h)

void append_chunk(Out& o, const char (&tag)[5], std::uint16_t flags, const Bytes& data) {
  o.raw(Bytes(tag, tag + 4));
  o.little_endian(flags, 2);
  o.little_endian(data.size(), 4);
  o.raw(data);
}

// Chooses the outer form of a document file: container version 1 or 2, and whether the body is
// LZ4-compressed.
struct FileForm {
  std::uint16_t container_version;
  bool compress;
};

// In version 1 the body is the payload alone. In version 2 the body is a META chunk of JSON
// followed by a DOC0 chunk holding the payload. Either body may then be compressed before it goes
// after the header.
Bytes container(const DocumentSnapshot& doc, const Bytes& payload, std::uint32_t schema, FileForm form) {
  Bytes body = payload;
  if (form.container_version == 2) {
    // The JSON is built by hand. Only the document name goes through append_json_string to be
    // quoted and escaped; the numbers are plain decimal. Example start for schema 3:
    // {"containerVersion":2,"schemaVersion":3,"docName":"Golden schema 3 café".
    std::string meta = "{\"containerVersion\":2,\"schemaVersion\":" + std::to_string(schema) + ",\"docName\":";
    append_json_string(meta, doc.name);
    meta += ",\"revision\":" + std::to_string(doc.document_revision) +
            ",\"pageCount\":" + std::to_string(doc.pages.size()) +
            ",\"assetCount\":" + std::to_string(doc.image_assets.size()) + "}";
    Out chunks;
    append_chunk(chunks, "META", 0, Bytes(meta.begin(), meta.end()));
    append_chunk(chunks, "DOC0", 1, payload);
    body = chunks.bytes;
  }
  // Compression covers the whole body, so in version 2 the chunk headers are compressed too.
  const Bytes stored = form.compress ? lz4_compress(body) : body;
  Out o;
  // The header is: magic, u16 container version, u32 schema, u16 compression flag, u64 body size
  // before compression and u64 stored size. The stored bytes follow it. The two sizes are equal
  // when nothing is compressed.
  o.raw(Bytes(std::begin(kTavroMagic), std::end(kTavroMagic)));
  o.little_endian(form.container_version, 2);
  o.little_endian(schema, 4);
  o.little_endian(form.compress ? 1 : 0, 2);
  o.little_endian(body.size(), 8);
  o.little_endian(stored.size(), 8);
  o.raw(stored);
  // The CRC32 is computed before it is appended, so it covers every byte from the magic to the end
  // of the stored body, but not itself.
  o.little_endian(crc32(o.bytes), 4);
  return o.bytes;
}

// Version 3 payloads start with the source document id. Every version carries the subtrees.
// Versions 2 and 3 add image assets, and version 3 adds components, variable collections,
// variables and styles.
Bytes clipboard_bytes(const ClipboardContent& content, std::uint16_t version) {
  // Rejects content the version cannot carry. Versions 1 and 2 need a zero source document id and
  // no components, variables, collections or styles. Version 1 also needs no image assets.
  if (version < 3 &&
      (content.source_document_id != 0 || !content.components.empty() || !content.variable_collections.empty() ||
       !content.variables.empty() || !content.styles.empty() || (version < 2 && !content.image_assets.empty())))
    fail("clipboard version " + std::to_string(version) + " cannot hold this content");
  Out payload;
  if (version == 3) payload.varint(content.source_document_id);
  // Subtrees are written as a list of node lists: an outer count, then each subtree's node count
  // followed by its nodes.
  payload.value(content.subtrees);
  if (version >= 2) {
    payload.varint(content.image_assets.size());
    // Clipboard assets go through the generic record encoder. The document payload, by contrast,
    // writes assets field by field so that it can leave out the digest.
    for (const ImageAsset& asset : content.image_assets) payload.value(asset);
  }
  if (version == 3) {
    payload.varint(content.components.size());
    // Written as a count, then for each component its definition record followed by its node list.
    for (const ClipboardComponent& component : content.components) {
      payload.value(component.def);
      payload.value(component.nodes);
    }
    payload.value(content.variable_collections);
    payload.value(content.variables);
    payload.value(content.styles);
  }
  // The header is: magic, u16 version and u32 payload length, then the payload. A CRC32 over all
  // of those bytes closes the data.
  Out o;
  o.raw(Bytes(std::begin(kClipboardMagic), std::end(kClipboardMagic)));
  o.little_endian(version, 2);
  o.little_endian(payload.bytes.size(), 4);
  o.raw(payload.bytes);
  o.little_endian(crc32(o.bytes), 4);
  return o.bytes;
}

// ---------------------------------------------------------------------------
// What the files hold. One document grows with the schemas: each schema's
// file holds what its layout can carry.

NodeSnapshotData node(StableId id, StableId parent, std::uint32_t index, std::string name, NodeKind kind,
                      Transform2D transform, double width, double height) {
  NodeSnapshotData n;
  n.stable_id = id;
  n.parent_stable_id = parent;
  n.index = index;
  n.name = std::move(name);
  n.kind = std::move(kind);
  n.transform = transform;
  n.width = width;
  n.height = height;
  return n;
}

// Wraps data in Heap, as the node kinds with large data require.
template <class Data>
Heap<Data> heap(Data data) {
  return Heap<Data>(std::move(data));
}

// This one stroke is shared by the rule, the hexagon, the path, the schema-2 background and the
// copied frame, so any change here alters several golden files.
StrokeStyle dashed_stroke() {
  StrokeStyle s;
  s.color = {0.1f, 0.1f, 0.1f, 1};
  s.opacity = 0.9f;
  s.width = 2;
  s.align = StrokeAlign::Inside;
  s.cap = StrokeCap::Round;
  s.join = StrokeJoin::Bevel;
  s.miter_limit = 10;
  s.dash_pattern = {4, 2};
  s.dash_offset = 1;
  return s;
}

// A run over the byte range [start, end) at 14 px. text_run(0, 0) serves as the default style of
// every text here.
TextStyleRun text_run(std::uint32_t start, std::uint32_t end) {
  TextStyleRun run;
  run.start = start;
  run.end = end;
  run.font_size = 14;
  run.color = {0.13f, 0.13f, 0.13f, 1};
  return run;
}

TextData title_text() {
  TextData t;
  // Offsets in runs and paragraphs are byte offsets into this UTF-8 text. "Héllo" is five
  // characters but six bytes, so the bold run ends at 6. The newline is byte 13, so the first
  // paragraph spans 0 to 14 and the second spans 14 to 25.
  t.content = "H\xC3\xA9llo w\xC3\xB6rld\nSecond line";  // 25 bytes, two paragraphs
  TextStyleRun bold = text_run(0, 6);
  bold.font.family = "Roboto Flex";
  bold.font.style = FontStyle::Italic;
  bold.font.weight = 650;
  bold.font.source = FontSource::GoogleFonts;
  bold.font.version = "3.100";
  bold.font.variations = {{"wdth", 112.5f}, {"wght", 650}};
  bold.font_size = 24;
  bold.letter_spacing = letter_spacing::Percent{2.5f};
  bold.features = {{"liga", 0}, {"tnum", 1}};
  TextStyleRun rest = text_run(6, 25);
  rest.underline = true;
  rest.strikethrough = true;
  rest.letter_spacing = letter_spacing::Pixels{-0.25f};
  t.runs = {bold, rest};
  ParagraphStyle first;
  first.start = 0;
  first.end = 14;
  first.align = TextAlign::Center;
  first.line_height = line_height::Percent{120};
  first.paragraph_spacing = 6;
  ParagraphStyle second;
  second.start = 14;
  second.end = 25;
  second.align = TextAlign::Justified;
  second.line_height = line_height::Pixels{20};
  second.direction = TextDirection::Ltr;
  t.paragraphs = {first, second};
  t.sizing_mode = TextSizingMode::FixedSize;
  t.vertical_align = TextVerticalAlign::Middle;
  t.default_style = text_run(0, 0);
  return t;
}

// The run's end is taken from content.size() before content is moved into t.content. After the
// move the local string's size is unspecified.
TextData plain_text(std::string content) {
  TextData t;
  t.runs = {text_run(0, static_cast<std::uint32_t>(content.size()))};
  t.content = std::move(content);
  t.sizing_mode = TextSizingMode::AutoHeight;
  t.default_style = text_run(0, 0);
  return t;
}

// Three vertices joined 1→2, 2→3 and 3→1 form one closed loop, which the single region lists. The
// next vertex and segment ids are 4, one past the largest id in use.
VectorData path_data() {
  VectorData v;
  v.next_vertex_id = 4;
  v.next_segment_id = 4;
  v.vertices = {
      {1, 0, 0, HandleType::Corner, 0}, {2, 60, 0, HandleType::Smooth, 0}, {3, 30, 40.5, HandleType::Asymmetric, 4}};
  v.segments = {{1, 1, 2, {10, -10}, {-10, -10}}, {2, 2, 3, {0, 0}, {0, 0}}, {3, 3, 1, {0, 0}, {0, 0}}};
  v.regions = {{FillRule::EvenOdd, {{1, 2, 3}}}};
  v.fill = SolidFill{{0.9f, 0.5f, 0.1f, 1}};
  v.fill_rule = FillRule::EvenOdd;
  v.stroke = dashed_stroke();
  v.geometry_revision = 5;
  return v;
}

GradientData radial_gradient() {
  GradientData g;
  g.kind = GradientKind::Radial;
  g.start = {0.5f, 0.5f};
  g.end = {1, 0.5f};
  g.width_handle = {0.5f, 1};
  g.stops = {{0, {1, 1, 1, 1}}, {0.75f, {0.2f, 0.4f, 0.8f, 0.5f}}};
  return g;
}

// Builds one fill of each kind (solid, gradient, image), two strokes and all four effect kinds.
// The image fill points at image_asset, which the document passes as kSwatchAsset; that asset is
// present from schema 2 on.
NodeAppearance card_appearance(std::uint64_t image_asset) {
  NodeAppearance a;
  FillPaint solid;
  solid.kind = fill_kind::Solid{{1, 1, 1, 1}};
  FillPaint gradient;
  gradient.opacity = 0.5f;
  gradient.blend_mode = BlendMode::Overlay;
  gradient.kind = fill_kind::Gradient{radial_gradient()};
  ImageFillData image;
  image.asset_id = image_asset;
  image.mode = ImageScaleMode::Crop;
  image.scale = 2;
  image.offset_x = 0.25f;
  image.offset_y = -0.125f;
  image.rotation_deg = 90;
  image.crop_rect = {0.1f, 0.2f, 0.9f, 0.8f};
  image.adjustments = {0.5f, -0.25f, 0.125f, -1};
  FillPaint picture;
  picture.visible = false;
  picture.kind = fill_kind::Image{image};
  a.fills = {solid, gradient, picture};
  StrokeEntry outline;
  outline.width = 2;
  outline.align = StrokeAlign::Outside;
  outline.paint = stroke_paint::Solid{{0, 0, 0, 1}};
  StrokeEntry glow;
  glow.opacity = 0.3f;
  glow.blend_mode = BlendMode::Screen;
  glow.width = 6;
  glow.cap = StrokeCap::Square;
  glow.join = StrokeJoin::Round;
  glow.dash_pattern = {8, 4, 2, 4};
  // The stroke's gradient is a copy of the radial fill gradient with only its kind changed.
  GradientData linear = radial_gradient();
  linear.kind = GradientKind::Angular;
  glow.paint = stroke_paint::Gradient{linear};
  a.strokes = {outline, glow};
  effect_kind::DropShadow drop;
  drop.offset_y = 8;
  drop.blur_radius = 16;
  drop.spread = -2;
  effect_kind::InnerShadow inner;
  inner.color = {1, 1, 1, 0.5f};
  a.effects = {
      {true, drop}, {false, inner}, {true, effect_kind::LayerBlur{3}}, {true, effect_kind::BackgroundBlur{12}}};
  a.blend_mode = BlendMode::Multiply;
  a.is_isolated = true;
  return a;
}

// Ids of the document's pages, roots and nodes.
constexpr PageId kShapesPage = make_id128(0x5A6E, 0x0123456789ABCDEF);  // a 19-byte varint
constexpr PageId kSecondPage = 2000;
constexpr PageId kEmptyPage = 3000;
constexpr StableId kTitleId = make_id128(0xDEADBEEF, 0xFEEDFACE);
constexpr std::uint64_t kSwatchAsset = 17;
// 2^53 − 1 = 9007199254740991 is the largest integer that a double holds exactly, together with
// every integer below it. As a varint it takes 8 bytes.
constexpr std::uint64_t kPhotoAsset = (std::uint64_t{1} << 53) - 1;

// The two variants of the button component set: each definition with its
// main component's node tree (a frame with a text).
std::vector<ClipboardComponent> button_components() {
  // Builds the two variants with i = 0 and 1. Component ids are 5001 and 5002, frames 131 and 132,
  // and texts 133 and 134. The frames sit at x = 8 and 128, with fill alpha 1.0 and 0.8. Only the
  // first variant gets a description, properties, a slot map and library fields.
  std::vector<ClipboardComponent> out;
  for (std::uint32_t i = 0; i < 2; ++i) {
    const Id128 component = 5001 + i;
    const StableId frame_id = 131 + i, text_id = 133 + i;
    ClipboardComponent c;
    c.def.id = component;
    c.def.name = i == 0 ? "State=Default" : "State=Hover";
    // 2000 is kSecondPage written out, so the component sources stay on the document's second
    // page.
    c.def.source_page = 2000;
    c.def.source_node = frame_id;
    c.def.revision = 3 + i;
    c.def.component_set_id = 6001;
    c.def.variant_values = {{6101, i == 0 ? "Default" : "Hover"}};
    NodeSnapshotData frame = node(frame_id, 130, i, c.def.name,
                                  node_kind::Frame{SolidFill{{0.2f, 0.4f, 0.8f, i == 0 ? 1.0f : 0.8f}}, true},
                                  {8 + 120.0 * i, 8, 0, 1, 1}, 96, 32);
    frame.component_id = component;
    c.nodes = {frame, node(text_id, frame_id, 0, "Label", node_kind::Text{plain_text("Buy")}, {8, 8, 0, 1, 1}, 80, 16)};
    if (i == 0) {
      c.def.description = "Primary button";
      c.def.properties = {
          {5101, "Label", component_property_kind::Text{"Buy"}, {component_property_target::TextContent{text_id}}},
          {5102, "Show label", component_property_kind::Boolean{true}, {component_property_target::Visible{text_id}}},
          {5103,
           "Icon",
           component_property_kind::InstanceSwap{5002, {5002}},
           {component_property_target::InstanceSwap{text_id}}},
          {5104,
           "Weight",
           component_property_kind::Number{0.5},
           {component_property_target::NumberProperty{frame_id, OverrideProperty::Opacity},
            component_property_target::ExposedNested{{113}, 5101}}},
          {5105,
           "Tint",
           component_property_kind::Color{{1, 0, 0, 1}},
           {component_property_target::FillColor{frame_id, 0}}},
      };
      c.def.slot_map = {{8001, text_id}};
      c.def.external_library_id = make_id128(9, 9);
      c.def.published_version = 2;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// An instance of the first variant, with overrides and property values.
InstanceData button_instance() {
  // Instances component 5001 with variant 5002. The overrides target nodes 131 and 133, the first
  // variant's frame and text. The property values use the ids 5101, 5102 and 5104 that the first
  // variant defines.
  InstanceData d;
  d.component_id = 5001;
  d.variant_id = 5002;
  d.overrides = {
      {OverrideTarget{{}, 133, {}}, OverrideProperty::TextContent, override_value::String{"Order"}, {}},
      {OverrideTarget{{113}, 131, 8001}, OverrideProperty::Padding, override_value::Padding{{{4, 8, 4, 8}}}, {}},
      {OverrideTarget{{}, 131, {}}, OverrideProperty::FillColor, override_value::Color{{0, 0.6f, 0.3f, 1}}, 77},
  };
  d.property_values = {{5101, component_property_value::Text{"Order"}},
                       {5102, component_property_value::Bool{false}},
                       {5104, component_property_value::Number{0.25}}};
  d.override_revision = 2;
  d.retained_fallback_name = "Buy button";
  d.retained_fallback_size = std::array<double, 2>{96, 32};
  return d;
}

// Schema 7: two variable collections, six variables and four styles, and
// a component set of two variants (the document's second page holds them).
void add_registries(DocumentSnapshot& doc) {
  VariableCollectionDef theme;
  theme.id = 7001;
  theme.name = "Theme";
  theme.modes = {{7101, "Light"}, {7102, "Dark"}};
  theme.default_mode = 7101;
  theme.variable_ids = {7201, 7202, 7203, 7204, 7205};
  VariableCollectionDef density;
  density.id = 7002;
  density.name = "Density";
  density.modes = {{7111, "Compact"}, {7112, "Comfortable"}};
  density.default_mode = 7111;
  density.variable_ids = {7206};
  doc.variable_collections = {{7001, theme}, {7002, density}};
  doc.collection_order = {7001, 7002};

  // Stores a copy of the variable in doc.variables and appends its id to variable_order. A
  // repeated id would replace the entry but list it twice in the order. The returned pointer lets
  // the caller set extra fields; the accent pointer is used before the next insertion.
  const auto variable = [&](Id128 id, std::string name, VariableType type, Id128 collection,
                            std::map<Id128, VariableValue> values) {
    VariableDef v;
    v.id = id;
    v.name = std::move(name);
    v.var_type = type;
    v.collection_id = collection;
    v.values_by_mode = std::move(values);
    v.revision = 1;
    // Whatever fields the caller sets through the returned pointer reach the stored copy, not v.
    doc.variables[id] = v;
    doc.variable_order.push_back(id);
    return &doc.variables[id];
  };
  VariableDef* accent = variable(
      7201, "color/accent", VariableType::Color, 7001,
      {{7101, variable_value::Color{{0.2f, 0.4f, 0.8f, 1}}}, {7102, variable_value::Color{{0.5f, 0.7f, 1, 1}}}});
  accent->description = "Brand colour";
  accent->scopes = 0b101;
  accent->code_syntax = "--accent";
  accent->revision = 3;
  variable(7202, "space/gap", VariableType::Number, 7001,
           {{7101, variable_value::Number{8}}, {7102, variable_value::Number{12.5}}});
  variable(7203, "copy/label", VariableType::String, 7001,
           {{7101, variable_value::String{"Buy"}}, {7102, variable_value::String{"Buy now \xE2\x86\x92"}}});
  variable(7204, "color/shadow", VariableType::Color, 7001,
           {{7101, variable_value::Alias{7201}}, {7102, variable_value::Alias{7201}}});
  variable(7205, "flag/shown", VariableType::Boolean, 7001,
           {{7101, variable_value::Boolean{true}}, {7102, variable_value::Boolean{false}}});
  variable(7206, "space/padding", VariableType::Number, 7002,
           {{7111, variable_value::Number{4}}, {7112, variable_value::Number{8}}});

  // Works like the variable helper: it stores the style and appends it to style_order, with
  // revision 2 for every style.
  const auto style = [&](Id128 id, std::string name, StyleKind kind) {
    StyleDef s;
    s.id = id;
    s.name = std::move(name);
    s.kind = std::move(kind);
    s.revision = 2;
    doc.styles[id] = s;
    doc.style_order.push_back(id);
  };
  FillPaint accent_fill;
  accent_fill.kind = fill_kind::Solid{{0.2f, 0.4f, 0.8f, 1}};
  style(7301, "Accent", style_kind::Paint{{accent_fill}, {{variable_binding_target::FillColor{0}, 7201}}});
  style(7302, "Heading",
        style_kind::Typography{"Roboto Flex", 600, 20, line_height::Percent{120}, letter_spacing::Pixels{-0.5f}, 4,
                               true, false, OptId{7202}});
  style(7303, "Raised", style_kind::Effect{{EffectEntry{true, effect_kind::DropShadow{}}}});
  VisualLayoutGrid twelve;
  twelve.kind = visual_grid_kind::Columns{12, 20, 16, std::nullopt, VisualGridAlign::Stretch};
  style(7304, "Twelve columns", style_kind::LayoutGrid{{twelve}});
  // Only the Accent style gets a description, set on the stored entry after insertion.
  doc.styles[7301].description = "Primary fill";

  ComponentSetDef set;
  set.id = 6001;
  set.name = "Button";
  set.source_page = 2000;
  set.source_node = 130;
  set.variant_properties = {{6101, "State", {"Default", "Hover"}, "Default"}};
  set.member_components = {5001, 5002};
  set.default_variant = 5001;
  doc.component_sets = {{6001, set}};
  doc.component_set_order = {6001};
  // Each variant is registered, ordered, and indexed by its source node, so frames 131 and 132 map
  // to 5001 and 5002. Only the definitions are used here; the nodes are added to the page in
  // document_for.
  for (const ClipboardComponent& member : button_components()) {
    doc.components[member.def.id] = member.def;
    doc.component_order.push_back(member.def.id);
    doc.source_node_index[member.def.source_node] = member.def.id;
  }
}

// Every schema starts from the same base document. The if-blocks below then add only what that
// schema's layout can carry, which document_payload checks. The name and last_change_stamp include
// the schema number, so the seven files differ even where their layouts match.
DocumentSnapshot document_for(std::uint32_t schema) {
  DocumentSnapshot doc;
  doc.document_id = make_id128(0x0123456789ABCDEF, 0xFEDCBA9876543210);
  doc.name = "Golden schema " + std::to_string(schema) + " caf\xC3\xA9";
  doc.document_stamp = 4;
  doc.last_change_stamp = 1700000000000 + schema;
  doc.document_revision = 12;
  doc.saved_revision = 10;
  doc.autosaved_revision = 11;

  // Page 1: a frame with nested children and a node of every kind.
  PageRecord shapes;
  shapes.page_id = kShapesPage;
  shapes.name = "Shapes";
  shapes.root_stable_id = 1;
  NodeSnapshotData card = node(100, 1, 0, "Card", node_kind::Frame{SolidFill{{1, 1, 1, 1}}, true}, {40, 40, 0, 1, 1},
                               320, 200);
  NodeSnapshotData background = node(101, 100, 0, "Background", node_kind::Rectangle{{{0.2f, 0.4f, 0.8f, 1}}, 6},
                                     {10, 12, 0.25, 1.5, 0.5}, 100, 60);
  NodeSnapshotData dot = node(102, 100, 1, "Dot", node_kind::Ellipse{{{1, 0, 0, 0.5f}}}, {200, 20, 0, -1, 1}, 24, 24);
  dot.opacity = 0.75f;
  dot.locked = true;
  NodeSnapshotData labels = node(103, 100, 2, "Labels", node_kind::Group{}, {16, 120, 0, 1, 1}, 200, 60);
  NodeSnapshotData title = node(kTitleId, 103, 0, "Title", node_kind::Text{heap(title_text())}, {0, 0, 0, 1, 1}, 180,
                                40);
  LineData rule_data;
  rule_data.dx = 120;
  rule_data.stroke = dashed_stroke();
  rule_data.start_arrow = ArrowHead::Triangle;
  rule_data.end_arrow = ArrowHead::Circle;
  NodeSnapshotData rule = node(105, 103, 1, "Rule", node_kind::Line{heap(rule_data)}, {0, 48, 0, 1, 1}, 120, 0);
  PolygonData hexagon_data;
  hexagon_data.sides = 6;
  hexagon_data.corner_radius = 2;
  hexagon_data.fill = SolidFill{{0, 0.6f, 0.3f, 1}};
  hexagon_data.stroke = dashed_stroke();
  NodeSnapshotData hexagon = node(106, 1, 1, "Hexagon", node_kind::Polygon{heap(hexagon_data)}, {400, 40, -0.5, 1, 1},
                                  80, 80);
  StarData star_data;
  star_data.points = 7;
  star_data.inner_radius_ratio = 0.5f;
  star_data.corner_radius = 1;
  star_data.fill = SolidFill{{1, 0.8f, 0, 1}};
  NodeSnapshotData star = node(107, 1, 2, "Star", node_kind::Star{heap(star_data)}, {500, 40, 0, 1, 1}, 64, 64);
  NodeSnapshotData path = node(108, 1, 3, "Path", node_kind::Vector{heap(path_data())}, {400, 160, 0, 1, 1}, 60, 40.5);
  BooleanOpData cut_data;
  cut_data.operation = BooleanOperation::Subtract;
  cut_data.fill = SolidFill{{0.3f, 0.3f, 0.3f, 1}};
  cut_data.fill_rule = FillRule::EvenOdd;
  NodeSnapshotData cut = node(109, 1, 4, "Cut", node_kind::BooleanOp{heap(cut_data)}, {500, 160, 0, 1, 1}, 80, 80);
  NodeSnapshotData base = node(110, 109, 0, "Base", node_kind::Rectangle{{{0, 0, 0, 1}}, 0}, {0, 0, 0, 1, 1}, 80, 80);
  NodeSnapshotData hole = node(111, 109, 1, "Hole", node_kind::Ellipse{{{0, 0, 0, 1}}}, {20, 20, 0, 1, 1}, 40, 40);
  NodeSnapshotData hidden = node(112, 1, 5, "Hidden", node_kind::Rectangle{{{0.5f, 0.5f, 0.5f, 1}}, 0},
                                 {-100, -100, 0, 1, 1}, 10, 10);
  hidden.visible = false;

  // Page 2, hidden: a frame with a text, and from schema 7 a component set.
  PageRecord second;
  second.page_id = kSecondPage;
  second.name = "Second \xE2\x9C\x93";
  second.visible = false;
  second.root_stable_id = 2;
  NodeSnapshotData board = node(120, 2, 0, "Board", node_kind::Frame{std::nullopt, false}, {0, 0, 0, 1, 1}, 400, 300);
  NodeSnapshotData note = node(121, 120, 0, "Note", node_kind::Text{heap(plain_text("Grid \xE2\x9C\x93"))},
                               {8, 8, 0, 1, 1}, 120, 20);

  // Page 3 has only its root.
  PageRecord empty;
  empty.page_id = kEmptyPage;
  empty.name = "Empty";
  empty.root_stable_id = 3;

  // document_payload requires a schema 1 document to open on its first page, and schema 2 and
  // later switch to the second page.
  doc.active_page_id = kShapesPage;  // schema 1 opens on its first page

  // The blocks are cumulative: a schema-N document gets every block whose threshold is N or below.
  if (schema >= 2) {
    doc.active_page_id = kSecondPage;
    background.stroke = dashed_stroke();
    background.corner_radii = {1, 2, 3, 4};
    card.corner_radii = {8, 8, 0, 0};
    StrokeStyle plain;
    plain.enabled = false;
    note.stroke = plain;
    shapes.guides = {{5000, GuideAxis::Vertical, 160.5}, {5001, GuideAxis::Horizontal, -20}};
    // This guide id is a 128-bit value, unlike the small guide ids on the first page.
    second.guides = {{make_id128(1, 5002), GuideAxis::Horizontal, 1e6}};
    doc.image_assets = {
        make_image_asset(kSwatchAsset, "swatch.png", ImageFormat::Png, 2, 2, {0x89, 'P', 'N', 'G', 13, 10, 26, 10}),
        make_image_asset(kPhotoAsset, "photo \xC3\xA9t\xC3\xA9.jpg", ImageFormat::Jpeg, 3, 2, {0xFF, 0xD8, 0xFF, 0xE0}),
    };
  }
  if (schema >= 4) {
    card.appearance = card_appearance(kSwatchAsset);
    NodeAppearance tinted;
    FillPaint ink;
    ink.blend_mode = BlendMode::ColorBurn;
    ink.kind = fill_kind::Solid{{0.2f, 0.2f, 0.2f, 1}};
    tinted.fills = {ink};
    title.appearance = tinted;
    dot.is_mask = true;
    dot.mask_kind = MaskKind::Vector;
    hole.is_mask = true;
  }
  if (schema >= 5) {
    LayoutContainerConfig stack;
    stack.mode = LayoutMode::Vertical;
    stack.main_align = MainAxisAlign::Center;
    stack.cross_align = CrossAxisAlign::Stretch;
    stack.distribution = Distribution::SpaceBetween;
    stack.padding = {16, 24, 16, 24};
    stack.item_spacing = -4;
    stack.cross_spacing = 0;
    stack.include_stroke_in_layout = true;
    card.layout = stack;
    ChildLayoutConfig fill;
    fill.sizing_x = SizingMode::Fill;
    fill.authored_width = 100;
    fill.min_width = 40;
    fill.max_width = 400;
    fill.fill_weight = 2;
    fill.participation = LayoutParticipation::Absolute;
    fill.align_override = AlignOverride::Stretch;
    background.child_layout = fill;
    ChildLayoutConfig hug;
    hug.sizing_x = SizingMode::Hug;
    hug.sizing_y = SizingMode::Hug;
    hug.min_height = 10;
    hug.aspect_ratio = 3.5;
    hug.align_override = AlignOverride::Center;
    labels.child_layout = hug;
    hexagon.constraints = NodeConstraints{HorizontalConstraint::LeftAndRight, VerticalConstraint::Center,
                                          ConstraintReference{1000, 800, 400, 40, 80, 80}};
    star.constraints = NodeConstraints{HorizontalConstraint::Scale, VerticalConstraint::Bottom, std::nullopt};
    LayoutContainerConfig grid;
    grid.mode = LayoutMode::Grid;
    grid.wrap = LayoutWrap::Wrap;
    grid.padding = {0, 0, 0, 0};
    grid.item_spacing = 0;
    GridLayoutConfig tracks;
    tracks.columns = {grid_track::Fixed{100}, grid_track::Flex{2}, grid_track::Auto{}};
    tracks.rows = {grid_track::Fixed{40}};
    tracks.row_gap = 4;
    tracks.column_gap = 8;
    tracks.flow = GridFlow::ColumnMajor;
    tracks.auto_rows = grid_track::Flex{1.5f};
    grid.grid = tracks;
    board.layout = grid;
    ChildLayoutConfig cell;
    cell.grid_placement = GridPlacement{2, 1, 1, 2};
    note.child_layout = cell;
  }
  if (schema >= 6) {
    VisualLayoutGrid columns;
    columns.kind = visual_grid_kind::Columns{4, 16, 8, std::nullopt, VisualGridAlign::Stretch};
    VisualLayoutGrid rows;
    rows.visible = false;
    rows.color = {0, 0, 1, 1};
    rows.opacity = 0.25f;
    rows.kind = visual_grid_kind::Rows{3, 8, 0, 40, VisualGridAlign::Center};
    VisualLayoutGrid square;
    square.kind = visual_grid_kind::Square{8};
    card.layout_grids = {columns, rows, square};
    VisualLayoutGrid bands;
    bands.kind = visual_grid_kind::Bands{VisualGridBands{GridAxis::Rows, 6, 10, 5, 5, 20, VisualGridAlign::Start}};
    board.layout_grids = {bands};
  }

  // The page takes copies of the nodes here. Edits to the local nodes after this line do not reach
  // the page, which is why schema 7 reassigns the whole list.
  shapes.nodes = {card, background, dot, labels, title, rule, hexagon, star, path, cut, base, hole, hidden};
  second.nodes = {board, note};

  // Sets the registries first, so the bindings and style references below point at ids that exist
  // in the document.
  if (schema >= 7) {
    add_registries(doc);
    card.variable_bindings = {{variable_binding_target::FillColor{0}, 7201},
                              {variable_binding_target::ItemSpacing{}, 7202},
                              {variable_binding_target::PaddingTop{}, 7206},
                              {variable_binding_target::ShadowColor{0}, 7204}};
    card.mode_assignments = ModeAssignments{{7001, 7101}};
    card.style_refs = NodeStyleRefs{7301, {}, 7303, 7304};
    background.variable_bindings = {{variable_binding_target::StrokeColor{1}, 7201}};
    title.variable_bindings = {{variable_binding_target::TextContent{}, 7203},
                               {variable_binding_target::FontSize{}, 7202}};
    title.style_refs = NodeStyleRefs{{}, 7302, {}, {}};
    dot.variable_bindings = {{variable_binding_target::Visible{}, 7205}, {variable_binding_target::Opacity{}, 7202}};
    NodeSnapshotData instance = node(113, 1, 6, "Buy button", node_kind::Instance{button_instance()},
                                     {40, 300, 0, 1, 1}, 96, 32);
    instance.mode_assignments = ModeAssignments{{7002, 7112}};
    // Rebuilds the list so the schema 7 edits to card, background, title and dot take effect, and
    // appends the instance node 113.
    shapes.nodes = {card, background, dot, labels, title, rule, hexagon, star, path, cut, base, hole, hidden, instance};
    shapes.mode_assignments = {{7002, 7111}};

    NodeSnapshotData set = node(130, 2, 1, "Button", node_kind::Frame{SolidFill{{0.95f, 0.95f, 0.95f, 1}}, true},
                                {0, 320, 0, 1, 1}, 240, 64);
    set.component_set_id = 6001;
    second.nodes = {board, note, set};
    // Each variant's frame-and-text tree follows the set frame 130 on page 2, which is the page
    // the component definitions name as their source.
    for (const ClipboardComponent& member : button_components()) {
      second.nodes.insert(second.nodes.end(), member.nodes.begin(), member.nodes.end());
    }
    second.mode_assignments = {{7001, 7102}};
  }

  doc.pages = {shapes, second, empty};
  return doc;
}

// What clipboard bytes of each version carry: the copied subtrees (a frame
// with two children, and a star); from version 2 an image its fill uses;
// from version 3 an instance with its component, variables and a style.
ClipboardContent clipboard_for(std::uint16_t version) {
  // The copied frame keeps its parent id 1 and index 3 even though it is the root of its subtree.
  NodeSnapshotData frame = node(400, 1, 3, "Copied card", node_kind::Frame{SolidFill{{1, 1, 1, 1}}, true},
                                {40, 40, 0, 1, 1}, 200, 100);
  frame.stroke = dashed_stroke();
  frame.corner_radii = {4, 4, 4, 4};
  NodeSnapshotData swatch = node(401, 400, 0, "Swatch", node_kind::Rectangle{SolidFill{{0, 0.5f, 1, 1}}, 2},
                                 {8, 8, 0, 1, 1}, 32, 32);
  NodeSnapshotData label = node(402, 400, 1, "Label", node_kind::Text{plain_text("Copy \xF0\x9F\x98\x80")},
                                {48, 8, 0, 1, 1}, 120, 20);
  label.child_layout = ChildLayoutConfig{};
  StarData star_data;
  star_data.points = 4;
  NodeSnapshotData star = node(403, 1, 5, "Lone star", node_kind::Star{star_data}, {300, 0, 0.5, 2, 2}, 50, 50);
  star.opacity = 0.5f;

  ClipboardContent c;
  // From version 2 the swatch is filled with the image it refers to, and that image travels along
  // with it.
  if (version >= 2) {
    NodeAppearance picture;
    ImageFillData image;
    image.asset_id = kSwatchAsset;
    image.mode = ImageScaleMode::Tile;
    image.scale = 0.5f;
    FillPaint fill;
    fill.kind = fill_kind::Image{image};
    picture.fills = {fill};
    swatch.appearance = picture;
    c.image_assets = {
        make_image_asset(kSwatchAsset, "swatch.png", ImageFormat::Png, 2, 2, {0x89, 'P', 'N', 'G', 13, 10, 26, 10})};
  }
  // Two subtrees: the frame with its two children, and the star alone. Version 3 appends a third.
  c.subtrees = {{frame, swatch, label}, {star}};
  if (version >= 3) {
    c.source_document_id = make_id128(0x0123456789ABCDEF, 0xFEDCBA9876543210);
    NodeSnapshotData instance = node(404, 1, 6, "Buy button", node_kind::Instance{button_instance()},
                                     {40, 300, 0, 1, 1}, 96, 32);
    instance.variable_bindings = {{variable_binding_target::Opacity{}, 7202}};
    instance.style_refs = NodeStyleRefs{7301, {}, {}, {}};
    c.subtrees.push_back({instance});
    // Only the first variant, 5001, is carried, the one button_instance instances.
    c.components = {button_components().front()};
    // The registries are built on a scratch document and only what the instance needs is picked
    // out. That means the Theme collection, variable 7202 which the instance binds, style 7301
    // which it references, and 7201 which that style's fill is bound to. at() throws if an id is
    // missing.
    DocumentSnapshot registries;
    add_registries(registries);
    c.variable_collections = {registries.variable_collections.at(7001)};
    c.variables = {registries.variables.at(7201), registries.variables.at(7202)};
    c.styles = {registries.styles.at(7301)};
  }
  return c;
}

// ---------------------------------------------------------------------------
// Reading back

struct DocumentFile {
  // Pairs a schema with the container form its golden file is written in.
  std::uint32_t schema;
  FileForm form;
};

// The container forms vary so that each is read at least once.
constexpr DocumentFile kDocumentFiles[] = {
    {1, {1, false}}, {2, {1, true}}, {3, {2, false}}, {4, {2, true}}, {5, {1, false}}, {6, {2, false}}, {7, {2, true}},
};

// first_difference returns an empty string when the texts match; otherwise it returns a
// description of where they first differ.
void expect_same_text(const std::string& expected, const std::string& actual, const std::string& what) {
  const std::string difference = testing::first_difference(expected, actual);
  if (!difference.empty()) fail(what + " differs at " + difference);
}

// The engine's payload encoder for this schema must match the hand-written payload. Only for the
// current schema in a version 2 container must pack_document reproduce the whole file. Then both
// open_document and load_document must yield a read-out equal to the source document's.
void check_document(const Bytes& file, const Bytes& payload, const DocumentSnapshot& doc, const DocumentFile& f) {
  const std::string name = "schema " + std::to_string(f.schema);
  if (compact::encode_document_payload(doc, f.schema) != payload)
    fail(name + ": the engine writes a different payload for this layout");
  if (f.schema == kSchemaVersion && f.form.container_version == 2 && pack_document(doc, f.form.compress) != file)
    fail(name + ": the engine saves this document as different bytes");
  const std::string expected = testing::golden_text(doc);
  expect_same_text(expected, testing::golden_text(open_document(file).doc), name + ": open_document");
  expect_same_text(expected, testing::golden_text(load_document(file).doc.snapshot()), name + ": load_document");
}

void check_clipboard(const Bytes& bytes, const ClipboardContent& content, std::uint16_t version) {
  const std::string name = "clipboard " + std::to_string(version);
  // Whole bytes are compared only for the current clipboard version. Older versions are checked by
  // decoding alone.
  if (version == kClipboardVersion && encode_clipboard(content) != bytes)
    fail(name + ": the engine writes different bytes");
  expect_same_text(testing::golden_text(content), testing::golden_text(decode_clipboard(bytes)), name);
}

// Binary mode keeps the bytes exactly as given. The stream state is checked once, after the write,
// and a failure throws.
void write_file(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) fail("cannot write " + path);
}

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 for any failed check or write, 0 on success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // All outputs are collected in memory first, so a failure while building or checking leaves the
  // folder untouched.
  std::vector<std::pair<std::string, std::string>> outputs;  // file name, content
  // Each call stores two files: the data under its own extension and the JSON read-out under the
  // same base name.
  const auto add = [&](const std::string& name, const std::string& extension, const Bytes& bytes,
                       const std::string& readout) {
    outputs.emplace_back(name + extension, std::string(bytes.begin(), bytes.end()));
    outputs.emplace_back(name + ".json", readout);
  };
  try {
    for (const DocumentFile& f : kDocumentFiles) {
      const DocumentSnapshot doc = document_for(f.schema);
      // kLayouts is zero-based, so schema 1 uses row 0.
      const Bytes payload = document_payload(doc, kLayouts[f.schema - 1]);
      const Bytes file = container(doc, payload, f.schema, f.form);
      check_document(file, payload, doc, f);
      add("schema-" + std::to_string(f.schema), ".tavro", file, testing::golden_text(doc));
    }
    // Covers every clipboard version from 1 up to the current one, kClipboardVersion.
    for (std::uint16_t version = 1; version <= kClipboardVersion; ++version) {
      const ClipboardContent content = clipboard_for(version);
      const Bytes bytes = clipboard_bytes(content, version);
      check_clipboard(bytes, content, version);
      add("clipboard-" + std::to_string(version), ".bin", bytes, testing::golden_text(content));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nothing written: %s\n", e.what());
    return 1;
  }
  try {
    // Files are written one at a time, and the first write that fails stops the loop.
    for (const auto& [name, data] : outputs) write_file(dir + "/" + name, data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
