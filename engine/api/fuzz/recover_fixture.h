// The document the recovery fuzz target replays journals on, the same every
// time (fixed document, page and node ids), so that the seed journals that
// tavro_recover_corpus records name nodes it has.
#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "tavro/api/engine.h"
#include "tavro/app/editor.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/journal.h"

namespace tavro::fuzzing {

inline StableId fixture_id(std::uint64_t n) { return make_id128(0xF0, n); }

// An uncompressed document file: one page holding a frame with a rectangle
// and a text inside.
inline std::vector<std::uint8_t> fixture_checkpoint() {
  DocumentSnapshot doc;
  doc.document_id = fixture_id(100);
  doc.name = "Fixture";
  doc.active_page_id = fixture_id(101);
  PageRecord page;
  page.page_id = fixture_id(101);
  page.name = "Page 1";
  page.root_stable_id = fixture_id(102);
  NodeSnapshotData frame;
  frame.stable_id = fixture_id(1);
  frame.parent_stable_id = page.root_stable_id;
  frame.name = "Frame";
  frame.kind = node_kind::Frame{SolidFill{}, true};
  frame.width = frame.height = 100;
  NodeSnapshotData rect;
  rect.stable_id = fixture_id(2);
  rect.parent_stable_id = frame.stable_id;
  rect.kind = node_kind::Rectangle{};
  rect.width = rect.height = 20;
  NodeSnapshotData text;
  text.stable_id = fixture_id(3);
  text.parent_stable_id = frame.stable_id;
  text.index = 1;
  text.kind = node_kind::Text{};
  page.nodes = {frame, rect, text};
  doc.pages.push_back(std::move(page));
  return pack_document(doc, false);
}

// Rewrites the CRC-32 of every record that fits, so that changed bytes
// reach the payload decoder rather than stopping at the checksum.
inline void repair_journal_crcs(std::span<std::uint8_t> journal) {
  std::size_t at = 0;
  while (journal.size() - at >= kJournalRecordOverhead) {
    std::uint8_t* p = journal.data() + at;
    const std::uint64_t length = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint64_t>(p[7]) << 24;
    if (length > journal.size() - at - kJournalRecordOverhead) return;
    const std::uint32_t crc = crc32(std::span<const std::uint8_t>(p, 8 + length));
    for (int i = 0; i < 4; ++i) p[8 + length + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    at += kJournalRecordOverhead + length;
  }
}

// Fuzz input: checkpoint length (u32), checkpoint, journal; a length of 0
// stands for fixture_checkpoint().
inline std::vector<std::uint8_t> fuzz_input(std::span<const std::uint8_t> checkpoint,
                                            std::span<const std::uint8_t> journal) {
  std::vector<std::uint8_t> out(4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(checkpoint.size() >> (8 * i));
  out.insert(out.end(), checkpoint.begin(), checkpoint.end());
  out.insert(out.end(), journal.begin(), journal.end());
  return out;
}

}  // namespace tavro::fuzzing
