// The one path for document changes: atomic commands, transactions, undo
// and redo, revisions and change flags.
#include "tavro/history/session.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Each test starts from a new document whose clock reads the fixture's `now`, so change stamps are
// predictable.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.doc().reset_new("Doc");
    s.clock = [this] { return now; };
    page = s.doc().active_page().id;
    // The stable id of the active page's root is the default parent that rect gives new nodes.
    root = s.doc().node(s.doc().active_page().root).data.stable_id;
  }
  // Passing 0 as parent means the page root, so 0 can never be named as an explicit parent.
  NodeSnapshotData rect(StableId id, std::uint32_t index, StableId parent = 0) {
    NodeSnapshotData d;
    d.stable_id = id;
    d.parent_stable_id = parent ? parent : root;
    d.index = index;
    d.name = "R";
    d.kind = node_kind::Rectangle{};
    return d;
  }
  // The `index` is the node's position among the root's children, so tests pass 0, 1, 2 and so on
  // to add siblings in order.
  DeltaOp create(StableId id, std::uint32_t index) { return op::CreateSubtree{page, SubtreeBackup{{rect(id, index)}}}; }
  DeltaOp rename(StableId id, std::string from, std::string to) { return op::SetName{page, id, from, to}; }
  // This snapshot of the whole active page is compared by equality to prove a rollback left no
  // change.
  PageBackup flat() { return s.doc().flatten_page(s.doc().active_page()); }

  EditSession s;
  PageId page = 0;
  StableId root = 0;
  std::uint64_t now = 1000;
};

// Node 1 exists, so the first rename alone would succeed. Node 42 does not, so the second rename
// throws. The page, the revision and the single undo step must all match their state before the
// call.
TEST_F(SessionTest, ACommandAppliesFullyOrNotAtAll) {
  s.execute("Create Node", {create(1, 0)});
  const PageBackup before = flat();
  const std::uint64_t revision = s.doc().revision;
  // The second operation fails: the first is rolled back.
  EXPECT_THROW(s.execute("Rename Layer", {rename(1, "R", "A"), rename(42, "x", "y")}), EngineError);
  EXPECT_EQ(flat(), before);
  EXPECT_EQ(s.doc().revision, revision);
  EXPECT_EQ(s.undo_count(), 1u);
}

// The expected 4 is 1, plus one per command, plus one for closing the outer transaction. The close
// takes the clock's 1000 as the change stamp.
TEST_F(SessionTest, NestedTransactionsCloseAsOneStepWithTheFirstLabel) {
  s.begin_transaction("Outer");
  s.begin_transaction("Inner");
  s.execute("Create Node", {create(1, 0)});
  // Committing the inner transaction only ends that level; the outer one stays open.
  s.commit_transaction();
  EXPECT_TRUE(s.in_transaction());
  s.execute("Create Node", {create(2, 1)});
  s.commit_transaction();
  ASSERT_EQ(s.undo_count(), 1u);
  EXPECT_EQ(s.undo_entries().back().label, "Outer");
  EXPECT_EQ(s.undo_entries().back().ops.size(), 2u);
  EXPECT_EQ(s.doc().revision, 1u + 2u + 1u) << "two commands and the close";
  EXPECT_EQ(s.doc().last_change_stamp, 1000u);
  // A commit with nothing open must throw with exactly this message.
  try {
    s.commit_transaction();
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(std::string(e.what()), "no active transaction");
  }
}

// The undo leaves one redo step, so the test also shows that an empty commit neither clears redo
// nor bumps the revision.
TEST_F(SessionTest, EmptyTransactionLeavesNoTrace) {
  s.execute("Create Node", {create(1, 0)});
  s.undo();
  const std::uint64_t revision = s.doc().revision;
  s.begin_transaction("Nothing");
  s.commit_transaction();
  EXPECT_EQ(s.doc().revision, revision);
  EXPECT_EQ(s.undo_count(), 0u);
  EXPECT_EQ(s.redo_count(), 1u);
}

// Cancelling reverts both commands made inside the transaction, while the step committed before it
// stays.
TEST_F(SessionTest, CancelRollsBackEverything) {
  s.execute("Create Node", {create(1, 0)});
  const PageBackup before = flat();
  s.begin_transaction("Edit");
  s.execute("Create Node", {create(2, 1)});
  s.execute("Rename Layer", {rename(1, "R", "Renamed")});
  s.cancel_transaction();
  EXPECT_EQ(flat(), before);
  EXPECT_EQ(s.undo_count(), 1u);
}

// Each undo brings back the selection from before that step, so the first undo gives {1}. Each
// redo brings back the selection from after it, so redoing both gives {2}.
TEST_F(SessionTest, UndoRedoRestoreContentSelectionAndClearRedoOnNewCommit) {
  const PageBackup empty = flat();
  s.execute("Create Node", {create(1, 0)});
  s.set_selection({1});
  s.execute("Create Node", {create(2, 1)});
  const PageBackup two = flat();
  s.set_selection({2});
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.selection(), (std::vector<StableId>{1}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(flat(), empty);
  EXPECT_TRUE(s.selection().empty()) << "selected ids that no longer exist are dropped";
  ASSERT_TRUE(s.redo());
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(flat(), two);
  EXPECT_EQ(s.selection(), (std::vector<StableId>{2}));
  EXPECT_FALSE(s.redo());
  s.undo();
  // Committing after an undo discards the redo stack.
  s.execute("Create Node", {create(3, 1)});
  EXPECT_FALSE(s.can_redo());
}

// Undo followed by redo restores the same content, but the revision keeps moving, so it no longer
// equals the saved one.
TEST_F(SessionTest, UndoAfterSaveLeavesTheDocumentUnsaved) {
  s.execute("Create Node", {create(1, 0)});
  s.doc().saved_revision = s.doc().revision;
  s.undo();
  s.redo();
  EXPECT_NE(s.doc().revision, s.doc().saved_revision);
}

// The delete goes through apply_op directly, so the session's history still holds a rename of node
// 2. The undo must skip that op and still restore node 1's name.
TEST_F(SessionTest, UndoSkipsOperationsWhoseNodeIsGone) {
  s.execute("Create Node", {create(1, 0), create(2, 1)});
  s.execute("Rename Layer", {rename(1, "R", "A"), rename(2, "R", "B")});
  // Someone removes node 2 behind the step's back.
  apply_op(s.doc(), op::DeleteSubtree{page, SubtreeBackup{s.doc().flatten_subtree(s.doc().find(2))}});
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(s.doc().node(s.doc().find(1)).data.name, "R");
}

// The 10000-character name makes this step larger than the 4096 budget on its own. The step is
// dropped from history and counted as an eviction, but the node it created remains.
TEST_F(SessionTest, OversizedStepIsDroppedAndEarlierStepsStay) {
  s.set_budget(4096);
  s.execute("Create Node", {create(1, 0)});
  NodeSnapshotData big = rect(2, 1);
  big.name.assign(10000, 'x');
  s.execute("Create Node", {op::CreateSubtree{page, SubtreeBackup{{big}}}});
  EXPECT_EQ(s.undo_count(), 1u);
  EXPECT_EQ(s.evictions(), 1u);
  EXPECT_NE(s.doc().find(2), kNoSlot) << "the change itself stands";
}

// The budget is measured from one real step and allows three. Five more steps must evict from the
// front, so node 1's step is gone and node 6's is last.
TEST_F(SessionTest, EvictionDropsTheOldestStepsFirst) {
  s.execute("Create Node", {create(1, 0)});
  const std::uint32_t one = s.undo_entries().back().size;
  s.set_budget(one * 3);
  for (StableId id = 2; id <= 6; ++id) s.execute("Create Node", {create(id, static_cast<std::uint32_t>(id - 1))});
  EXPECT_LE(s.history_memory(), one * 3u);
  EXPECT_GE(s.evictions(), 1u);
  const auto& first = std::get<op::CreateSubtree>(s.undo_entries().front().ops.front());
  EXPECT_GT(first.subtree.nodes.front().stable_id, StableId{1});
  const auto& last = std::get<op::CreateSubtree>(s.undo_entries().back().ops.front());
  EXPECT_EQ(last.subtree.nodes.front().stable_id, StableId{6});
}

// The first drain clears whatever flags the setup left. Creating a node raises the document,
// layers and history flags, adding a guide raises the pages flag, and draining again returns 0.
TEST_F(SessionTest, FlagsAreSetByCommandsAndDrainedOnce) {
  s.drain_flags();
  s.execute("Create Node", {create(1, 0)});
  EXPECT_EQ(s.drain_flags(), kFlagDocument | kFlagLayers | kFlagHistory);
  s.execute("Add Guide", {op::AddGuide{page, CustomGuide{9, GuideAxis::Horizontal, 1}}});
  EXPECT_TRUE(s.drain_flags() & kFlagPages);
  EXPECT_EQ(s.drain_flags(), 0u);
}

// With collaboration on, the queue holds the committed create and then the delete that the undo
// applied. Taking the queue empties it.
TEST_F(SessionTest, CollaborationQueueCopiesCommittedAndUndoneOperations) {
  s.set_collab_enabled(true);
  s.execute("Create Node", {create(1, 0)});
  s.undo();
  auto ops = s.take_collab_ops();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<op::CreateSubtree>(ops[0]));
  EXPECT_TRUE(std::holds_alternative<op::DeleteSubtree>(ops[1]));
  EXPECT_TRUE(s.take_collab_ops().empty());
}

}  // namespace
}  // namespace tavro
