// The edit session: the document, its selection and its edit history.
//
// Every change to the document goes through `execute`: a named command made
// of delta operations, applied in one place, recorded as an undo step (or
// added to the open transaction), counted in the revisions and reported in
// the change flags.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/document.h"
#include "tavro/history/apply.h"
#include "tavro/history/delta_op.h"

namespace tavro {

inline constexpr std::uint32_t kHistoryBudgetBytes = 64u * 1024u * 1024u;

// Change flags (the engine reports them through drain_events).
inline constexpr std::uint32_t kFlagDocument = 1;
inline constexpr std::uint32_t kFlagPages = 2;
inline constexpr std::uint32_t kFlagLayers = 4;
inline constexpr std::uint32_t kFlagSelection = 8;
inline constexpr std::uint32_t kFlagHistory = 16;

struct HistoryEntry {
  std::string label;
  std::vector<DeltaOp> ops;
  // One flag per operation, set by collaboration reconciliation; empty
  // while none is set.
  std::vector<bool> skip;
  bool skipped(std::size_t i) const { return i < skip.size() && skip[i]; }
  PageId page_before = 0;
  std::vector<StableId> selection_before;
  PageId page_after = 0;
  std::vector<StableId> selection_after;
  std::uint32_t size = 0;
};

// Receives every revision of the document: the operations that made it, or
// word that a change could not be described by operations (a renamed or
// cleared document, a generated scene). The recovery journal listens here.
class CommandJournal {
 public:
  virtual ~CommandJournal() = default;
  // `ops` are the operations as applied, in order (none for a revision
  // that changed nothing, such as the commit of a transaction whose
  // operations were recorded as they ran).
  virtual void record(std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops) = 0;
  virtual void lost() = 0;
};

// Estimated heap cost of an entry: grows with the data it holds.
std::uint32_t estimate_entry_size(const HistoryEntry& entry);
std::uint64_t estimate_op_size(const DeltaOp& op);

class EditSession {
 public:
  EditSession();

  Document& doc() { return doc_; }
  const Document& doc() const { return doc_; }

  // --- the one path for document changes ---
  // Applies the operations atomically (all or nothing); throws the
  // operation's EngineError on failure. An empty list changes nothing.
  void execute(std::string_view label, std::vector<DeltaOp> ops);

  // --- pointer gestures ---
  // Shows a gesture's changes while the pointer moves: applied atomically
  // like `execute`, but neither recorded nor counted as a revision. The
  // caller rolls them back (through `preview` again) before recording the
  // finished gesture with `execute_gesture`, or when it is cancelled.
  void preview(const std::vector<DeltaOp>& ops);
  // Records a finished gesture as one step: `selection_before` is what its
  // undo restores, `selection_after` what it leaves selected.
  void execute_gesture(std::string_view label, std::vector<DeltaOp> ops, std::vector<StableId> selection_before,
                       std::vector<StableId> selection_after);

  // --- transactions ---
  void begin_transaction(std::string_view label);
  void commit_transaction();  // throws "no active transaction"
  void cancel_transaction();  // throws "no active transaction"
  bool in_transaction() const { return txn_depth_ > 0; }

  bool undo();
  bool redo();
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  std::size_t undo_count() const { return undo_.size(); }
  std::size_t redo_count() const { return redo_.size(); }
  const std::deque<HistoryEntry>& undo_entries() const { return undo_; }
  std::uint64_t history_memory() const { return memory_in_use_; }
  std::uint64_t evictions() const { return evictions_; }
  void set_budget(std::uint32_t bytes) { budget_ = bytes; }

  // Empties the history (new, opened or recovered document).
  void reset_history();

  // --- selection (nodes of the active page, in selection order) ---
  const std::vector<StableId>& selection() const { return selection_; }
  void set_selection(std::vector<StableId> ids);
  // Drops selected ids that no longer name a node of the active page.
  void prune_selection();
  // Switches the active page (clears the selection when it changes).
  void set_active_page(std::size_t index);

  // --- collaboration copy of applied operations ---
  void set_collab_enabled(bool on);
  bool collab_enabled() const { return collab_; }
  std::vector<DeltaOp> take_collab_ops();

  // --- change flags and revisions ---
  void add_flags(std::uint32_t f) { flags_ |= f; }
  std::uint32_t drain_flags() {
    const std::uint32_t f = flags_;
    flags_ = 0;
    return f;
  }
  // Counts a change made outside the operations (the journal learns that
  // it cannot replay it).
  void bump_revision();
  // The journal told of every revision (none by default); not owned.
  void set_journal(CommandJournal* journal) { journal_ = journal; }
  // Milliseconds of the engine clock (tests replace it).
  std::function<std::uint64_t()> clock;

 private:
  // Counts a revision made of `ops` and tells the journal.
  void advance(std::string_view label, std::span<const DeltaOp* const> ops);
  void advance(std::string_view label, const std::vector<DeltaOp>& ops);
  void execute_impl(std::string_view label, std::vector<DeltaOp> ops, std::vector<StableId>* selection_after);
  void push_entry(HistoryEntry entry);
  void evict();
  void drop_redo();
  void restore_view(PageId page, const std::vector<StableId>& ids);
  PageId active_page_id() const { return doc_.active_page().id; }

  Document doc_;
  std::vector<StableId> selection_;
  std::deque<HistoryEntry> undo_;
  std::vector<HistoryEntry> redo_;

  // The open transaction.
  std::uint32_t txn_depth_ = 0;
  std::string txn_label_;
  std::vector<DeltaOp> txn_ops_;
  PageId txn_page_before_ = 0;
  std::vector<StableId> txn_selection_before_;

  std::uint32_t budget_ = kHistoryBudgetBytes;
  std::uint64_t memory_in_use_ = 0;
  std::uint64_t evictions_ = 0;
  bool collab_ = false;
  std::vector<DeltaOp> collab_queue_;
  std::uint32_t flags_ = 0;
  CommandJournal* journal_ = nullptr;
};

}  // namespace tavro
