// The recovery journal of an engine's edits and the rebuilding of a document
// from a checkpoint and that journal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tavro/core/validation.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/journal.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;
using Bytes = std::vector<std::uint8_t>;

// The document as recovery must rebuild it: everything but the time of the
// last change, which the journal does not carry.
DocumentSnapshot content(const TavroEngine& e) {
  // Starts from a full snapshot and zeroes the fields recovery cannot reproduce, so two engines
  // compare equal by content alone.
  DocumentSnapshot s = e.editor().doc().snapshot();
  s.last_change_stamp = 0;
  // Recovery sets autosaved_revision to the recovered revision, so both save marks are cleared
  // before comparing.
  s.saved_revision = s.autosaved_revision = 0;
  // Which page is open is view state: it is neither a revision nor journaled.
  s.active_page_id = 0;
  return s;
}

// recover_document replaces the fresh engine's document; on an unusable checkpoint it throws
// FileError and leaves the document as it was.
std::unique_ptr<TavroEngine> recovered(const Bytes& checkpoint, const Bytes& journal) {
  auto e = TavroEngine::create(800, 600, 1);
  e->recover_document(checkpoint, journal);
  return e;
}

std::string id(StableId v) { return id_to_string(v); }

// Collects the sequence number of each record read_journal hands over for document doc, in journal
// order; the callback returns true every time.
std::vector<std::uint64_t> sequences(const Bytes& journal, Id128 doc) {
  std::vector<std::uint64_t> out;
  read_journal(journal, doc, [&](JournalRecord& r) {
    out.push_back(r.sequence);
    return true;
  });
  return out;
}

// Every kind of change a user makes, one after another.
const std::vector<std::pair<const char*, std::function<void(TavroEngine&)>>>& edits() {
  // Built once and static, so the edit names can be read back later by index; the steps run in
  // this order and later ones rely on earlier ones, such as the undo and redo steps acting on the
  // history the earlier steps left.
  static const std::vector<std::pair<const char*, std::function<void(TavroEngine&)>>> list = {
      {"create", [](TavroEngine& e) { add_frame(e, "Card"); }},
      {"create inside", [](TavroEngine& e) { add_rect(e, "Inner", e.editor().doc().node(2).data.stable_id, 4, 4); }},
      {"rename", [](TavroEngine& e) { e.rename_node(id(e.editor().doc().node(1).data.stable_id), "Renamed"); }},
      {"move", [](TavroEngine& e) { e.set_node_position_by_id(id(e.editor().doc().node(1).data.stable_id), 40, 50); }},
      {"transaction",
       [](TavroEngine& e) {
         // Both creations go into the history as one committed step.
         e.begin_transaction("Two steps");
         add_rect(e, "A");
         add_rect(e, "B");
         e.commit_transaction();
       }},
      {"cancelled transaction",
       [](TavroEngine& e) {
         // The cancel rolls back C; a later test shows that it still advances the revision.
         e.begin_transaction("Dropped");
         add_rect(e, "C");
         e.cancel_transaction();
       }},
      {"undo", [](TavroEngine& e) { e.undo(); }},
      {"redo", [](TavroEngine& e) { e.redo(); }},
      {"undo again", [](TavroEngine& e) { e.undo(); }},
      {"guide", [](TavroEngine& e) { e.add_custom_guide(1, 64); }},
      {"page", [](TavroEngine& e) { e.create_page("Second"); }},
      {"paste",
       [](TavroEngine& e) {
         // Switches back from Second, then copies the first page's whole selection and pastes it
         // into that page.
         e.set_active_page(id(e.editor().doc().page_at(0).id));
         e.select_all();
         e.paste_clipboard(e.copy_selection());
       }},
      {"delete",
       [](TavroEngine& e) {
         e.select_all();
         e.delete_selected();
       }},
  };
  return list;
}

TEST(Recovery, ACheckpointAndItsJournalRebuildEveryEdit) {
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "Before");
  // The journal is drained straight after the checkpoint, so the journal read later holds only the
  // edits made after it.
  const Bytes checkpoint = e->create_checkpoint();
  (void)e->drain_journal_bytes();
  for (const auto& [what, edit] : edits()) edit(*e);
  const Bytes journal = e->drain_journal_bytes();
  auto r = recovered(checkpoint, journal);
  EXPECT_TRUE(content(*r) == content(*e));
  EXPECT_EQ(r->editor().doc().revision, e->editor().doc().revision);
  // A recovered document counts as autosaved at its recovered revision and has empty undo and redo
  // histories.
  EXPECT_EQ(r->editor().doc().autosaved_revision, r->editor().doc().revision);
  EXPECT_FALSE(r->can_undo());
  EXPECT_FALSE(r->can_redo());
  // The recovered document journals on from sequence 1.
  add_rect(*r, "After");
  // After recovery the next record is numbered 1 again.
  EXPECT_EQ(sequences(r->drain_journal_bytes(), r->editor().doc().id()), (std::vector<std::uint64_t>{1}));
}

TEST(Recovery, RecordsAlreadyInTheCheckpointAreSkipped) {
  // The journal since the document was opened, and a checkpoint taken after
  // each edit: each pair rebuilds the last state.
  auto e = TavroEngine::create(800, 600, 1);
  // A checkpoint before any edit, then one after each edit, all paired with the full journal;
  // replay over a later checkpoint must skip the records whose changes it already holds instead of
  // applying them twice.
  const Bytes start = e->create_checkpoint();
  std::vector<Bytes> checkpoints;
  Bytes journal;
  for (const auto& [what, edit] : edits()) {
    edit(*e);
    // Each edit's records are appended to one journal, so checkpoints[i] matches the state after
    // edit i while the journal covers all of them.
    const Bytes part = e->drain_journal_bytes();
    journal.insert(journal.end(), part.begin(), part.end());
    checkpoints.push_back(e->create_checkpoint());
  }
  EXPECT_TRUE(content(*recovered(start, journal)) == content(*e));
  for (std::size_t i = 0; i < checkpoints.size(); ++i)
    EXPECT_TRUE(content(*recovered(checkpoints[i], journal)) == content(*e)) << "after " << edits()[i].first;
}

TEST(Recovery, ACancelledTransactionIsANewRevision) {
  // A copy taken while the transaction was open holds its changes; the
  // cancel must reach the copy too.
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "Kept");
  e->begin_transaction("Dropped");
  add_rect(*e, "Dropped");
  // The revision while the transaction is still open, with Dropped in the document.
  const std::uint64_t open = e->editor().doc().revision;
  // The checkpoint holds Dropped; draining here leaves only what the cancel writes for the replay.
  const Bytes during = e->create_checkpoint();
  (void)e->drain_journal_bytes();
  e->cancel_transaction();
  // The cancel moves the revision forward rather than back, so it produces a record that removes
  // Dropped from the checkpoint copy.
  EXPECT_GT(e->editor().doc().revision, open);
  auto r = recovered(during, e->drain_journal_bytes());
  EXPECT_TRUE(content(*r) == content(*e));
  // Only Kept is left on the page.
  EXPECT_EQ(content(*r).pages[0].nodes.size(), 1u);
}

// A journal of single renames and the document after each of them.
struct Steps {
  Bytes checkpoint;
  std::vector<Bytes> records;
  std::vector<DocumentSnapshot> after;  // after[0]: the checkpoint's
  Id128 doc = 0;
  StableId node = 0;
  std::uint64_t revision = 0;  // the last record's
  std::uint64_t sequence = 0;  // the next record's
};

// One rectangle, a checkpoint, then count renames, each drained into its own record so that the
// tests can splice records in any order.
Steps renames(int count) {
  Steps s;
  auto e = TavroEngine::create(800, 600, 1);
  s.node = add_rect(*e, "Name 0");
  s.checkpoint = e->create_checkpoint();
  s.after.push_back(content(*e));
  (void)e->drain_journal_bytes();
  for (int i = 1; i <= count; ++i) {
    e->rename_node(id(s.node), "Name " + std::to_string(i));
    s.records.push_back(e->drain_journal_bytes());
    s.after.push_back(content(*e));
  }
  s.doc = e->editor().doc().id();
  s.revision = e->editor().doc().revision;
  // The next sequence number is kept so that crafted records follow straight after the last
  // rename.
  s.sequence = e->editor().journal.next_sequence();
  return s;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A record after the steps' last one.
Bytes crafted(const Steps& s, std::vector<DeltaOp> ops, Id128 doc = 0) {
  // Uses the next sequence and the revision after the last record; a doc of 0 means the steps' own
  // document.
  Bytes out;
  append_journal_record(out,
                        JournalRecord{doc == 0 ? s.doc : doc, s.sequence, s.revision + 1, "Crafted", std::move(ops)});
  return out;
}

TEST(Recovery, ReplayStopsAtTheFirstRecordItCannotUse) {
  const Steps s = renames(3);
  const Bytes& r1 = s.records[0];
  const Bytes& r2 = s.records[1];
  const Bytes& r3 = s.records[2];
  // Operations need the page id, which is read by opening the checkpoint in a separate engine.
  const PageId page = [&] {
    auto e = TavroEngine::create(800, 600, 1);
    e->open_tavro(s.checkpoint);
    return e->editor().doc().page_at(0).id;
  }();
  // The old name "Name 3" matches the state after r3, so this rename can apply after the third
  // record.
  const DeltaOp rename_last = op::SetName{page, s.node, "Name 3", "Name 4"};
  // s.node + 999 names a node that is not in the document.
  const DeltaOp rename_missing = op::SetName{page, s.node + 999, "x", "y"};
  op::SetTransform non_finite{page, s.node, {}, {}};
  non_finite.new_.x = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Bytes journal;
    // An index into s.after; 4 is past its end (entries 0 to 3), so that case is checked by the
    // node's name.
    std::size_t state;
  };
  // Traces: a repeated r2 is skipped and r3 still applies, giving 3; the foreign or corrupt record
  // stops replay after r1, so the good r2 and r3 are lost, giving 1; the record with the missing
  // node is refused whole, its valid rename included, giving 3.
  const Case cases[] = {
      {"whole journal", joined({r1, r2, r3}), 3},
      {"last record cut in half", joined({r1, r2, Bytes(r3.begin(), r3.begin() + r3.size() / 2)}), 2},
      {"a record written twice", joined({r1, r2, r2, r3}), 3},
      {"the journal written twice", joined({r1, r2, r3, r1, r2, r3}), 3},
      {"a foreign record", joined({r1, crafted(s, {rename_last}, make_id128(5, 5)), r2, r3}), 1},
      {"a corrupt record", joined({r1, Bytes(r2.size(), 0x54), r3}), 1},
      {"an operation on a missing node", joined({r1, r2, r3, crafted(s, {rename_last, rename_missing})}), 3},
      {"a number that is not finite", joined({r1, r2, r3, crafted(s, {DeltaOp{non_finite}})}), 3},
      {"a valid crafted record", joined({r1, r2, r3, crafted(s, {rename_last})}), 4},
  };
  for (const Case& c : cases) {
    auto r = recovered(s.checkpoint, c.journal);
    if (c.state < s.after.size()) {
      EXPECT_TRUE(content(*r) == s.after[c.state]) << c.what;
    } else {
      EXPECT_EQ(r->editor().doc().node(r->editor().doc().find(s.node)).data.name, "Name 4") << c.what;
    }
  }
}

TEST(Recovery, AnUnusableCheckpointChangesNothing) {
  const Steps s = renames(1);
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "Mine");
  const DocumentSnapshot before = e->editor().doc().snapshot();
  struct Case {
    const char* what;
    Bytes checkpoint;
    const char* message;
  };
  // One bit flipped inside an otherwise valid checkpoint.
  Bytes flipped = s.checkpoint;
  flipped[40] ^= 1;
  const Case cases[] = {
      {"empty", {}, "truncated file or unexpected end of input"},
      {"not a document",
       {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
        19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36},
       "invalid .tavro magic header"},
      {"damaged", flipped, "integrity check failed (CRC32 mismatch)"},
  };
  for (const Case& c : cases) {
    try {
      // Each case must throw FileError with exactly its message and leave this engine's document
      // equal to before.
      e->recover_document(c.checkpoint, s.records[0]);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const FileError& err) {
      EXPECT_STREQ(err.what(), c.message) << c.what;
    }
    EXPECT_TRUE(e->editor().doc().snapshot() == before) << c.what;
  }
}

TEST(Recovery, RecordsPastTheDepthLimitAreLeftOut) {
  // Each record nests one more group; the ones past the depth limit are
  // not kept, and the recovered document is valid.
  auto e = TavroEngine::create(800, 600, 1);
  const Bytes checkpoint = e->create_checkpoint();
  Document& doc = e->editor().doc();
  const PageId page = doc.active_page().id;
  StableId parent = doc.node(doc.active_page().root).data.stable_id;
  Bytes journal;
  // Twenty more nesting levels than kMaxDepth allows.
  const std::uint32_t levels = kMaxDepth + 20;
  for (std::uint32_t i = 1; i <= levels; ++i) {
    NodeSnapshotData d = node_record(node_kind::Group{}, "Level " + std::to_string(i));
    // Explicit stable ids (1, i) chain each new group under the one made by the previous record.
    d.stable_id = make_id128(1, i);
    d.parent_stable_id = parent;
    parent = d.stable_id;
    SubtreeBackup sub;
    sub.nodes.push_back(std::move(d));
    // Sequence i and revision doc.revision + i keep every record directly after the one before.
    append_journal_record(journal,
                          JournalRecord{doc.id(), i, doc.revision + i, "Nest", {op::CreateSubtree{page, sub}}});
  }
  auto r = recovered(checkpoint, journal);
  const DocumentSnapshot snap = r->editor().doc().snapshot();
  EXPECT_FALSE(validate_document(snap).has_value());
  // Only kMaxDepth records are kept, and the revision advances by kMaxDepth, so the records left
  // out move no revision.
  EXPECT_EQ(snap.pages[0].nodes.size(), kMaxDepth);
  EXPECT_EQ(r->editor().doc().revision, doc.revision + kMaxDepth);
}

TEST(Recovery, RecordsThatBreakALimitTogetherAreLeftOut) {
  // Each record is valid on its own; the second takes the page past its
  // guide limit, so the recovered document keeps the first only.
  auto e = TavroEngine::create(800, 600, 1);
  const Bytes checkpoint = e->create_checkpoint();
  const Document& doc = e->editor().doc();
  std::uint64_t next_guide = 1;
  // Guide ids (2, n) and positions n keep counting across calls, so the two records never repeat a
  // guide.
  auto guides = [&](std::size_t count) {
    std::vector<DeltaOp> ops;
    for (std::size_t i = 0; i < count; ++i, ++next_guide)
      ops.push_back(op::AddGuide{doc.active_page().id, CustomGuide{make_id128(2, next_guide), GuideAxis::Vertical,
                                                                   static_cast<double>(next_guide)}});
    return ops;
  };
  Bytes journal;
  // The first record stays one under the guide limit; the second adds five, crossing it.
  append_journal_record(journal, JournalRecord{doc.id(), 1, doc.revision + 1, "Guides", guides(kMaxGuidesPerPage - 1)});
  append_journal_record(journal, JournalRecord{doc.id(), 2, doc.revision + 2, "Guides", guides(5)});
  auto r = recovered(checkpoint, journal);
  EXPECT_EQ(r->editor().doc().active_page().guides.size(), kMaxGuidesPerPage - 1);
  // The revision advanced only for the first record.
  EXPECT_EQ(r->editor().doc().revision, doc.revision + 1);
}

TEST(Recovery, ChangesOutsideTheOperationsLeaveAGapInTheSequence) {
  struct Case {
    const char* what;
    void (*change)(TavroEngine&);
  };
  const Case cases[] = {
      {"rename the document", [](TavroEngine& e) { e.rename_document("Other"); }},
      {"clear the document", [](TavroEngine& e) { e.clear_document(); }},
      {"generate a scene", [](TavroEngine& e) { e.generate_benchmark(0, 10, 1); }},
  };
  for (const Case& c : cases) {
    auto e = TavroEngine::create(800, 600, 1);
    add_rect(*e, "One");
    const Bytes first = e->drain_journal_bytes();
    c.change(*e);
    // These changes write no journal record, yet the next edit is numbered 3, so number 2 is left
    // unused.
    EXPECT_TRUE(e->drain_journal_bytes().empty()) << c.what;
    add_rect(*e, "Two");
    const Id128 doc = e->editor().doc().id();
    EXPECT_EQ(sequences(first, doc), (std::vector<std::uint64_t>{1})) << c.what;
    EXPECT_EQ(sequences(e->drain_journal_bytes(), doc), (std::vector<std::uint64_t>{3})) << c.what;
  }
}

TEST(Recovery, ANewOrOpenedDocumentStartsItsJournalAgain) {
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "One");
  const Bytes file = e->save_tavro(true);
  add_rect(*e, "Two");
  for (int round = 0; round < 2; ++round) {
    // Round 0 starts a new document and round 1 opens a file saved before Two was added.
    if (round == 0) e->new_document("Fresh");
    else e->open_tavro(file);
    // Neither starting a new document nor opening a file leaves any of the old document's
    // undrained records, Two's included.
    EXPECT_TRUE(e->drain_journal_bytes().empty());
    add_rect(*e, "Three");
    EXPECT_EQ(sequences(e->drain_journal_bytes(), e->editor().doc().id()), (std::vector<std::uint64_t>{1}));
  }
}

}  // namespace
}  // namespace tavro
