// libFuzzer target of paste_clipboard. The input is pasted as clipboard
// bytes into a small document and, since random bytes rarely get past the
// CRC, once more as the payload of a version 3 header with a correct CRC.
//
// A refused paste must leave the document exactly as it was. An accepted
// one must leave a document that would load again (it validates), and its
// undo must bring the pages and registries back.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "tavro/api/engine.h"
#include "tavro/app/editor.h"
#include "tavro/core/validation.h"
#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/container.h"

namespace {

using namespace tavro;

std::unique_ptr<TavroEngine> small_document() {
  auto e = TavroEngine::create(800, 600, 1);
  Document& doc = e->editor().doc();
  doc.assets.insert_imported("a.png", ImageFormat::Png, 1, 1, {1, 2, 3});
  const PageId page = doc.active_page().id;
  NodeSnapshotData frame;
  frame.stable_id = doc.fresh_id();
  frame.parent_stable_id = doc.node(doc.active_page().root).data.stable_id;
  frame.name = "Frame";
  frame.kind = node_kind::Frame{SolidFill{}, true};
  frame.width = frame.height = 100;
  NodeSnapshotData rect;
  rect.stable_id = doc.fresh_id();
  rect.parent_stable_id = frame.stable_id;
  rect.kind = node_kind::Rectangle{};
  ComponentDef def;
  def.id = 10;
  def.source_page = page;
  def.source_node = frame.stable_id;
  e->editor().session.execute("Setup",
                              {op::CreateSubtree{page, SubtreeBackup{{frame, rect}}}, op::RegisterComponent{def}});
  return e;
}

// What undo must restore: the pages and the registries.
DocumentSnapshot content_of(const TavroEngine& e) {
  DocumentSnapshot s = e.editor().doc().snapshot();
  s.document_revision = s.saved_revision = s.autosaved_revision = 0;
  s.last_change_stamp = 0;
  s.image_assets.clear();  // assets are not part of the history
  return s;
}

void paste_and_check(std::span<const std::uint8_t> bytes) {
  auto e = small_document();
  const DocumentSnapshot before = content_of(*e);
  const std::size_t assets = e->editor().doc().assets.size();
  try {
    e->paste_clipboard(bytes);
  } catch (const FileError&) {
    if (!(content_of(*e) == before) || e->editor().doc().assets.size() != assets) std::abort();
    return;
  } catch (const EngineError&) {
    if (!(content_of(*e) == before) || e->editor().doc().assets.size() != assets) std::abort();
    return;
  }
  if (check_document(e->editor().doc().snapshot())) std::abort();
  if (e->can_undo() && e->editor().session.undo_entries().back().label == "Paste") {
    e->undo();
    if (!(content_of(*e) == before)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  paste_and_check(input);

  std::vector<std::uint8_t> wrapped(std::begin(kClipboardMagic), std::end(kClipboardMagic));
  wrapped.insert(wrapped.end(), {3, 0});
  for (int i = 0; i < 4; ++i) wrapped.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  wrapped.insert(wrapped.end(), input.begin(), input.end());
  const std::uint32_t crc = crc32(wrapped);
  for (int i = 0; i < 4; ++i) wrapped.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  paste_and_check(wrapped);
  return 0;
}
