/*
 * Keeps an editable document together with its undo and redo history, selection, transactions and
 * change flags. Commands enter through execute or execute_gesture. execute_impl applies their
 * operations atomically, raises flags and advances the revision and journal, then either buffers
 * the operations in an open transaction or pushes a history entry. Undo and redo replay stored
 * entries inverted or forward, skipping operations that fail, and move them between the two
 * stacks. Entry sizes come from heap_bytes, and evict keeps their sum within budget_.
 */
#include "tavro/history/session.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "tavro/core/type_traits.h"

namespace tavro {

// ---------------------------------------------------------------- size estimate

namespace {

// Assumed bookkeeping bytes per vector or map, and a flat size charged per NodeSnapshotData
// element in place of its sizeof.
constexpr std::uint64_t kListHeader = 12;
constexpr std::uint64_t kNodeRecord = 336;

// Heap bytes owned by a value (not counting the value itself).
template <class T>
std::uint64_t heap_bytes(const T& v) {
  // Dispatches at compile time on the kind of T and recurses into elements and fields, so a nested
  // value's estimate is the sum over its parts; any type not matched counts as 0.
  if constexpr (std::is_same_v<T, std::string>) {
    return v.size();
  } else if constexpr (traits::is_vector<T>::value) {
    std::uint64_t n = kListHeader;
    if constexpr (std::is_same_v<typename T::value_type, NodeSnapshotData>) {
      for (const auto& e : v) n += kNodeRecord + heap_bytes(e);
    } else {
      n += v.size() * sizeof(typename T::value_type);
      // Arithmetic elements own no heap, so the per-element loop is skipped for them.
      if constexpr (!std::is_arithmetic_v<typename T::value_type>)
        for (const auto& e : v) n += heap_bytes(e);
    }
    return n;
  } else if constexpr (traits::is_map<T>::value) {
    std::uint64_t n = kListHeader;
    // Each map entry is charged 32 bytes of overhead plus the key and value themselves and what
    // they own.
    for (const auto& [k, e] : v) n += 32 + sizeof(k) + sizeof(e) + heap_bytes(k) + heap_bytes(e);
    return n;
  } else if constexpr (traits::is_optional<T>::value) {
    return v ? heap_bytes(*v) : 0;
  } else if constexpr (traits::is_box<T>::value) {
    // A box may be empty and then owns nothing, while a heap value is dereferenced without a check
    // and so must always hold one.
    return v ? sizeof(typename T::value_type) + heap_bytes(*v) : 0;
  } else if constexpr (traits::is_heap<T>::value) {
    return sizeof(typename T::value_type) + heap_bytes(*v);
  } else if constexpr (traits::is_variant<T>::value) {
    return std::visit([](const auto& alt) { return heap_bytes(alt); }, v);
  } else if constexpr (traits::is_array<T>::value) {
    std::uint64_t n = 0;
    for (const auto& e : v) n += heap_bytes(e);
    return n;
  } else if constexpr (is_record_v<T>) {
    std::uint64_t n = 0;
    T::visit_fields(v, [&](std::string_view, const auto& f) { n += heap_bytes(f); });
    return n;
  } else {
    return 0;
  }
}

}  // namespace

// 176 bytes are charged for the operation itself on top of what it owns.
std::uint64_t estimate_op_size(const DeltaOp& op) { return 176 + heap_bytes(op); }

std::uint32_t estimate_entry_size(const HistoryEntry& e) {
  std::uint64_t n = 112 + e.label.size() + 16 * (e.selection_before.size() + e.selection_after.size());
  for (const auto& op : e.ops) n += estimate_op_size(op);
  // Saturates at the 32-bit maximum instead of wrapping, so an oversized entry never looks small.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// ---------------------------------------------------------------- session

namespace {

std::uint32_t flags_for(const std::vector<DeltaOp>& ops) {
  // kFlagDocument is always set. Page and guide operations add kFlagPages, and page creation or
  // deletion also adds kFlagLayers; every other operation adds kFlagLayers. A batch holding only
  // MoveGuide yields Document|Pages.
  std::uint32_t f = kFlagDocument;
  for (const auto& op : ops) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, op::CreatePage> || std::is_same_v<T, op::DeletePage> ||
                        std::is_same_v<T, op::RenamePage> || std::is_same_v<T, op::ReorderPage> ||
                        std::is_same_v<T, op::AddGuide> || std::is_same_v<T, op::MoveGuide> ||
                        std::is_same_v<T, op::RemoveGuide>) {
            f |= kFlagPages;
            if constexpr (std::is_same_v<T, op::CreatePage> || std::is_same_v<T, op::DeletePage>) f |= kFlagLayers;
          } else {
            f |= kFlagLayers;
          }
        },
        op);
  }
  return f;
}

std::uint64_t system_clock_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Change stamps come from wall-clock milliseconds unless clock is replaced.
EditSession::EditSession() : clock(system_clock_ms) {}

namespace {

void increment(std::uint64_t& revision) {
  // Saturates at the maximum so the revision never wraps back to a smaller value.
  if (revision != std::numeric_limits<std::uint64_t>::max()) ++revision;
}

}  // namespace

void EditSession::bump_revision() {
  increment(doc_.revision);
  // No operations describe this change, so the journal is told lost() instead of getting a record.
  if (journal_) journal_->lost();
}

void EditSession::advance(std::string_view label, std::span<const DeltaOp* const> ops) {
  increment(doc_.revision);
  // The journal records under the revision just reached, so the increment must come first.
  if (journal_) journal_->record(doc_.revision, label, ops);
}

void EditSession::advance(std::string_view label, const std::vector<DeltaOp>& ops) {
  // Without a journal the pointer list would go unused, so only the revision moves.
  if (!journal_) return increment(doc_.revision);
  std::vector<const DeltaOp*> list;
  list.reserve(ops.size());
  for (const DeltaOp& op : ops) list.push_back(&op);
  advance(label, list);
}

void EditSession::execute(std::string_view label, std::vector<DeltaOp> ops) {
  execute_impl(label, std::move(ops), nullptr);
}

void EditSession::execute_gesture(std::string_view label, std::vector<DeltaOp> ops,
                                  std::vector<StableId> selection_before, std::vector<StableId> selection_after) {
  // The caller's selection_before replaces the current one so execute_impl records it as the
  // entry's selection before; if execution throws, the earlier selection is put back and the
  // exception rethrown.
  std::vector<StableId> current = std::exchange(selection_, std::move(selection_before));
  try {
    execute_impl(label, std::move(ops), &selection_after);
  } catch (...) {
    selection_ = std::move(current);
    throw;
  }
  flags_ |= kFlagSelection;
}

void EditSession::preview(const std::vector<DeltaOp>& ops) {
  if (ops.empty()) return;
  // Changes the document and raises flags only: no revision, journal record, history entry or
  // collaboration queue.
  apply_ops_atomically(doc_, ops);
  flags_ |= flags_for(ops);
}

void EditSession::execute_impl(std::string_view label, std::vector<DeltaOp> ops,
                               std::vector<StableId>* selection_after) {
  // An empty command changes no document state, so only the requested selection is applied and
  // nothing is recorded.
  if (ops.empty()) {
    if (selection_after) selection_ = std::move(*selection_after);
    return;
  }
  const PageId page_before = active_page_id();
  // Captured before applying so undo can restore this view.
  const std::vector<StableId> selection_before = selection_;
  apply_ops_atomically(doc_, ops);
  flags_ |= flags_for(ops);
  advance(label, ops);
  if (selection_after) selection_ = std::move(*selection_after);
  // Inside a transaction the operations, already applied and journaled, are kept for
  // commit_transaction instead of becoming their own entry.
  if (txn_depth_ > 0) {
    for (auto& op : ops) txn_ops_.push_back(std::move(op));
    return;
  }
  // A page removed by the command may have been the active one.
  prune_selection();
  HistoryEntry entry;
  entry.label = std::string(label);
  entry.ops = std::move(ops);
  entry.page_before = page_before;
  entry.selection_before = selection_before;
  push_entry(std::move(entry));
}

void EditSession::push_entry(HistoryEntry entry) {
  // Page and selection after are taken at push time, after the command and any pruning.
  entry.page_after = active_page_id();
  entry.selection_after = selection_;
  entry.size = estimate_entry_size(entry);
  if (collab_)
    for (const auto& op : entry.ops) collab_queue_.push_back(op);
  // Any new entry clears redo, even one too large to keep.
  drop_redo();
  if (entry.size <= budget_) {
    memory_in_use_ += entry.size;
    undo_.push_back(std::move(entry));
    evict();
  } else {
    // An entry larger than the whole budget is not stored and counts as one eviction.
    ++evictions_;
  }
  const std::uint64_t now = clock ? clock() : 0;
  // No clock, or a clock returning 0, leaves the previous stamp in place.
  if (now != 0) doc_.last_change_stamp = now;
  flags_ |= kFlagDocument | kFlagLayers | kFlagHistory;
}

void EditSession::drop_redo() {
  for (const auto& e : redo_) memory_in_use_ -= e.size;
  redo_.clear();
}

void EditSession::evict() {
  // Oldest undo entries go first; only when undo is empty are redo entries dropped, from the back.
  // Each removal counts as an eviction.
  while (memory_in_use_ > budget_) {
    if (!undo_.empty()) {
      memory_in_use_ -= undo_.front().size;
      undo_.pop_front();
    } else if (!redo_.empty()) {
      memory_in_use_ -= redo_.back().size;
      redo_.pop_back();
    } else {
      break;
    }
    ++evictions_;
  }
}

void EditSession::begin_transaction(std::string_view label) {
  // Nested begins only deepen the count; the label, page and selection come from the outermost
  // begin.
  if (txn_depth_ > 0) {
    ++txn_depth_;
    return;
  }
  txn_depth_ = 1;
  txn_label_ = std::string(label);
  txn_ops_.clear();
  txn_page_before_ = active_page_id();
  txn_selection_before_ = selection_;
}

void EditSession::commit_transaction() {
  if (txn_depth_ == 0) throw EngineError::other("no active transaction");
  // Inner commits only decrement and the outermost builds the entry; a transaction with no
  // operations leaves no entry and no revision change.
  if (--txn_depth_ > 0) return;
  if (txn_ops_.empty()) {
    txn_label_.clear();
    return;
  }
  HistoryEntry entry;
  entry.label = std::move(txn_label_);
  entry.ops = std::move(txn_ops_);
  // A moved-from vector's contents are unspecified, so clearing leaves txn_ops_ known to be empty.
  txn_ops_.clear();
  entry.page_before = txn_page_before_;
  entry.selection_before = std::move(txn_selection_before_);
  // Copied because entry is moved into push_entry before the label is used.
  const std::string label = entry.label;
  push_entry(std::move(entry));
  // The operations were recorded as they ran.
  advance(label, std::span<const DeltaOp* const>{});
}

void EditSession::cancel_transaction() {
  if (txn_depth_ == 0) throw EngineError::other("no active transaction");
  // Cancelling ends every nesting level at once.
  txn_depth_ = 0;
  std::vector<DeltaOp> ops = std::move(txn_ops_);
  txn_ops_.clear();
  const std::string label = std::exchange(txn_label_, {});
  std::vector<DeltaOp> undone;
  // Inverses run newest first, so each one undoes its operation on the state that operation left
  // behind.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    try {
      DeltaOp inverse = invert_op(*it);
      apply_op(doc_, inverse);
      undone.push_back(std::move(inverse));
    } catch (const EngineError&) {
      // An operation whose target is gone stays rolled back as far as possible.
    }
  }
  // The view is restored whenever the transaction had operations, even if none could be inverted.
  if (!ops.empty()) restore_view(txn_page_before_, txn_selection_before_);
  // The document is back where the transaction began, which is a change
  // from what its operations had made: a copy saved meanwhile is stale.
  if (!undone.empty()) advance("Cancel " + label, undone);
  flags_ |= kFlagDocument | kFlagLayers | kFlagSelection | kFlagHistory;
}

void EditSession::restore_view(PageId page, const std::vector<StableId>& ids) {
  // If no page has the id, the active page is unchanged; only ids that still exist on the
  // resulting active page are kept.
  for (std::size_t i = 0; i < doc_.page_count(); ++i)
    if (doc_.page_at(i).id == page) doc_.set_active_page_index(i);
  selection_.clear();
  const Page& active = doc_.active_page();
  for (StableId id : ids) {
    const std::uint32_t s = doc_.find(id);
    if (s != kNoSlot && doc_.node(s).page == &active) selection_.push_back(id);
  }
}

bool EditSession::undo() {
  // An open transaction is cancelled first, so its operations are rolled back before the previous
  // entry is undone.
  if (txn_depth_ > 0) cancel_transaction();
  if (undo_.empty()) return false;
  HistoryEntry entry = std::move(undo_.back());
  undo_.pop_back();
  memory_in_use_ -= entry.size;
  // The view at undo time becomes the entry's page and selection after, which redo restores.
  entry.page_after = active_page_id();
  entry.selection_after = selection_;
  std::vector<DeltaOp> applied;
  // Operations are inverted newest first; those the entry marks skipped are left out.
  for (std::size_t i = entry.ops.size(); i-- > 0;) {
    if (entry.skipped(i)) continue;
    DeltaOp inverse = invert_op(entry.ops[i]);
    try {
      apply_op(doc_, inverse);
      applied.push_back(std::move(inverse));
    } catch (const EngineError&) {
      // Its target is gone (a collaborator removed it): skip it.
    }
  }
  // When nothing applied, the view stays but loses ids that no longer exist on the active page.
  if (!applied.empty()) restore_view(entry.page_before, entry.selection_before);
  else prune_selection();
  if (collab_)
    for (const auto& op : applied) collab_queue_.push_back(op);
  advance("Undo " + entry.label, applied);
  // Re-estimated because the selection after may have changed size.
  entry.size = estimate_entry_size(entry);
  memory_in_use_ += entry.size;
  // The entry moves to redo even if no inverse applied, and undo still returns true.
  redo_.push_back(std::move(entry));
  evict();
  flags_ |= kFlagDocument | kFlagLayers | kFlagSelection | kFlagHistory | kFlagPages;
  return true;
}

bool EditSession::redo() {
  if (txn_depth_ > 0) cancel_transaction();
  if (redo_.empty()) return false;
  HistoryEntry entry = std::move(redo_.back());
  redo_.pop_back();
  memory_in_use_ -= entry.size;
  std::vector<const DeltaOp*> applied;
  for (std::size_t i = 0; i < entry.ops.size(); ++i) {
    if (entry.skipped(i)) continue;
    try {
      apply_op(doc_, entry.ops[i]);
      // These pointers into entry.ops are used for the collaboration copy and advance before entry
      // is moved into undo_.
      applied.push_back(&entry.ops[i]);
    } catch (const EngineError&) {
    }
  }
  if (!applied.empty()) restore_view(entry.page_after, entry.selection_after);
  else prune_selection();
  if (collab_)
    for (const DeltaOp* op : applied) collab_queue_.push_back(*op);
  advance("Redo " + entry.label, applied);
  // The stored size is reused because redo does not change the entry.
  memory_in_use_ += entry.size;
  undo_.push_back(std::move(entry));
  evict();
  flags_ |= kFlagDocument | kFlagLayers | kFlagSelection | kFlagHistory | kFlagPages;
  return true;
}

// Clears history, transaction state, counters, the collaboration queue and the selection; the
// document and its revision stay as they are.
void EditSession::reset_history() {
  undo_.clear();
  redo_.clear();
  txn_depth_ = 0;
  txn_ops_.clear();
  txn_label_.clear();
  memory_in_use_ = 0;
  evictions_ = 0;
  collab_queue_.clear();
  selection_.clear();
}

void EditSession::set_selection(std::vector<StableId> ids) {
  // Equal selections are ignored so kFlagSelection is not raised for nothing.
  if (ids == selection_) return;
  selection_ = std::move(ids);
  flags_ |= kFlagSelection;
}

void EditSession::prune_selection() {
  const Page& active = doc_.active_page();
  const auto before = selection_.size();
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(),
                                  [&](StableId id) {
                                    const std::uint32_t s = doc_.find(id);
                                    return s == kNoSlot || doc_.node(s).page != &active;
                                  }),
                   selection_.end());
  // The flag is raised only if an id was removed.
  if (selection_.size() != before) flags_ |= kFlagSelection;
}

void EditSession::set_active_page(std::size_t index) {
  if (index == doc_.active_page_index()) return;
  doc_.set_active_page_index(index);
  // A selection belongs to one page, so switching pages empties it.
  if (!selection_.empty()) {
    selection_.clear();
    flags_ |= kFlagSelection;
  }
  flags_ |= kFlagPages | kFlagLayers;
}

void EditSession::set_collab_enabled(bool on) {
  collab_ = on;
  // The queue is emptied on both enable and disable, so operations from before the switch are
  // never handed out.
  collab_queue_.clear();
}

std::vector<DeltaOp> EditSession::take_collab_ops() {
  std::vector<DeltaOp> out = std::move(collab_queue_);
  // Cleared after the move so the queue is known to be empty for the next operations.
  collab_queue_.clear();
  return out;
}

}  // namespace tavro
