// Writes the seed corpus of the fuzz targets into the folder given as the
// first argument: valid files of each form and schema, and edge inputs.
//   tavro_fuzz_corpus engine/serialization/fuzz/corpus/open
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/schemas.h"

namespace {

using namespace tavro;
using Bytes = std::vector<std::uint8_t>;

// Builds one small document that reaches many record kinds: a frame (4) under the page root (3),
// with a text (5) and a star (6) under it, plus a guide, an image asset, a component whose source
// is the frame, and a mode assignment.
DocumentSnapshot sample() {
  DocumentSnapshot doc;
  doc.document_id = 77;
  doc.name = "Seed \xC3\xA9";
  doc.active_page_id = 2;
  PageRecord page;
  page.page_id = 2;
  page.name = "Page 1";
  page.root_stable_id = 3;
  NodeSnapshotData frame;
  frame.stable_id = 4;
  frame.parent_stable_id = 3;
  frame.name = "Frame";
  frame.kind = node_kind::Frame{SolidFill{}, true};
  frame.width = 100;
  frame.height = 80;
  frame.layout = LayoutContainerConfig{};
  NodeSnapshotData text;
  text.stable_id = 5;
  text.parent_stable_id = 4;
  text.name = "Title";
  TextData data;
  data.content = "Hello";
  text.kind = node_kind::Text{data};
  text.child_layout = ChildLayoutConfig{};
  NodeSnapshotData star;
  star.stable_id = 6;
  star.parent_stable_id = 4;
  star.kind = node_kind::Star{};
  star.appearance = NodeAppearance{{FillPaint{}}, {}, {EffectEntry{}}, BlendMode::Multiply, false};
  page.nodes = {frame, text, star};
  page.guides = {{9, GuideAxis::Vertical, 40}};
  doc.pages = {page};
  doc.image_assets = {make_image_asset(8, "a.png", ImageFormat::Png, 1, 1, {0x89, 'P', 'N', 'G'})};
  ComponentDef component;
  component.id = 10;
  component.source_page = 2;
  component.source_node = 4;
  // The component's id 10 appears as the map key, in component_order and as the value for its
  // source node 4 in source_node_index.
  doc.components = {{10, component}};
  doc.component_order = {10};
  doc.source_node_index = {{4, 10}};
  doc.mode_assignments = {{11, 12}};
  return doc;
}

// Stamps `schema` little-endian into bytes 10 to 13, then recomputes the CRC-32 over all but the
// last 4 bytes and stores it there; e.g. schema 3 becomes 03 00 00 00. Any byte edited before this
// call is covered by the new CRC.
Bytes with_schema(Bytes file, std::uint32_t schema) {
  for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(schema >> (8 * i));
  const std::size_t n = file.size() - 4;
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(file.data(), n));
  for (int i = 0; i < 4; ++i) file[n + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return file;
}

// Writes the bytes in binary mode to dir/name, replacing any file of that name.
void write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const DocumentSnapshot doc = sample();
  const Bytes payload = compact::encode_document(doc);
  // The same schema-7 payload in four containers: version 2 with its manifest and version 1, each
  // stored and LZ4-compressed.
  write(dir, "v2-stored.tavro", pack_v2(payload, false, manifest_of(doc)));
  write(dir, "v2-lz4.tavro", pack_v2(payload, true, manifest_of(doc)));
  write(dir, "v1-stored.tavro", pack_v1(payload, false));
  write(dir, "v1-lz4.tavro", pack_v1(payload, true));
  // Schemas 1 to 6 each get a stored version-1 container stamped with that schema and the bare
  // payload; schema 7 is the current payload written after the loop.
  for (std::uint32_t schema = 1; schema < 7; ++schema) {
    const Bytes old = compact::encode_document_payload(doc, schema);
    write(dir, "schema" + std::to_string(schema) + "-v1.tavro", with_schema(pack_v1(old, false), schema));
    write(dir, "schema" + std::to_string(schema) + "-payload.bin", old);
  }
  write(dir, "schema7-payload.bin", payload);
  // An empty payload whose container version is changed to 2; with_schema then refreshes the CRC,
  // so the edit is read rather than refused by the CRC check.
  write(dir, "v2-empty.tavro", [] {
    Bytes file = pack_v1({}, false);
    file[8] = 2;  // container version
    return with_schema(file, 7);
  }());
  // A version-2 container whose payload is a hand-written chunk list rather than an encoded
  // document.
  write(dir, "v2-critical-chunk.tavro", [] {
    Bytes chunks = {'A', 'B', 'C', 'D', 1, 0, 1, 0, 0, 0, 42};
    Bytes file = pack_v1(chunks, false);
    file[8] = 2;  // container version
    return with_schema(file, 7);
  }());
  // The codec byte is set to LZ4 on a stored container, so its payload is read as an LZ4 block.
  write(dir, "v1-lz4-zero-offset.tavro", [] {
    Bytes file = pack_v1(Bytes{0x10, 'a', 0, 0}, false);
    file[14] = 1;  // codec
    return with_schema(file, 7);
  }());
  // Three operations of three different kinds, so the seed covers several operation variants.
  std::vector<DeltaOp> ops = {op::SetName{2, 4, "Frame", "Card"}, op::SetVisible{2, 5, true, false},
                              op::CreatePage{PageBackup{20, "New", true, 1, 21, {}}}};
  write(dir, "ops.bin", compact::encode_ops(ops));
  return 0;
}
