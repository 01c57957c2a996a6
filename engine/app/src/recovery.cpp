// The recovery journal's read-out and the rebuilding of a document from a
// checkpoint and the journal records written after it.
#include <chrono>
#include <type_traits>

#include "tavro/app/commands.h"
#include "tavro/core/record_walk.h"
#include "tavro/core/validation.h"
#include "tavro/history/apply.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/journal.h"

namespace tavro::app {

std::vector<std::uint8_t> drain_journal_bytes(Editor& ed) { return ed.journal.drain(); }

namespace {

bool nodes_valid(const std::vector<NodeSnapshotData>& nodes) {
  for (const NodeSnapshotData& node : nodes)
    if (!node_values_valid(node)) return false;
  return true;
}

// The values a record brings into the document: every number finite and
// every node, text and vector it carries valid, checked before anything is
// applied. (Journal bytes come from storage: the document's own rules are
// not assumed to hold for them.)
bool record_values_valid(const JournalRecord& record) {
  if (non_finite_field(record.ops)) return false;
  for (const DeltaOp& any : record.ops) {
    const bool valid = std::visit(
        [](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, op::CreateSubtree> || std::is_same_v<T, op::DeleteSubtree>) {
            return nodes_valid(o.subtree.nodes);
          } else if constexpr (std::is_same_v<T, op::CreatePage> || std::is_same_v<T, op::DeletePage>) {
            return nodes_valid(o.page->nodes);
          } else if constexpr (std::is_same_v<T, op::SetTextData>) {
            return !validate_text_data(*o.new_).has_value();
          } else if constexpr (std::is_same_v<T, op::SetVectorData>) {
            return is_valid_vector_data(*o.new_);
          } else {
            return true;
          }
        },
        any);
    if (!valid) return false;
  }
  return true;
}

struct Replayed {
  std::size_t records = 0;     // records applied
  std::uint64_t revision = 0;  // the document revision they reached
};

// Applies the journal's records for `doc` in order, at most `limit` of them:
// a record at or below the revision reached is already in the document; the
// first record that cannot be read or applied ends the replay (a record is
// applied whole or not at all).
Replayed replay(Document& doc, std::span<const std::uint8_t> journal, std::size_t limit) {
  Replayed done{0, doc.revision};
  read_journal(journal, doc.id(), [&](JournalRecord& record) {
    if (record.revision <= done.revision) return true;
    if (done.records == limit || !record_values_valid(record)) return false;
    try {
      apply_ops_atomically(doc, record.ops);
    } catch (const EngineError&) {
      return false;
    }
    ++done.records;
    done.revision = record.revision;
    return true;
  });
  return done;
}

bool document_valid(const Document& doc) { return !check_document(doc.snapshot()).has_value(); }

}  // namespace

void recover_document(Editor& ed, std::span<const std::uint8_t> checkpoint, std::span<const std::uint8_t> journal) {
  const auto start = std::chrono::steady_clock::now();
  LoadedDocument opened = load_document(checkpoint);
  Replayed done = replay(opened.doc, journal, static_cast<std::size_t>(-1));
  if (done.records > 0 && !document_valid(opened.doc)) {
    // Each record was valid on its own, yet the result breaks a document
    // rule (a limit, a depth): keep the longest run of records whose result
    // is a valid document.
    std::size_t good = 0, bad = done.records;
    while (bad - good > 1) {
      const std::size_t mid = good + (bad - good) / 2;
      LoadedDocument probe = load_document(checkpoint);
      replay(probe.doc, journal, mid);
      (document_valid(probe.doc) ? good : bad) = mid;
    }
    opened = load_document(checkpoint);
    done = replay(opened.doc, journal, good);
  }
  Document& doc = opened.doc;
  doc.revision = done.revision;
  doc.autosaved_revision = done.revision;
  install_document(ed, std::move(doc));
  ed.files.deserialize_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ed.files.raw_file_bytes = opened.header.raw_length;
  ed.files.compressed_file_bytes = opened.header.stored_length;
}

}  // namespace tavro::app
