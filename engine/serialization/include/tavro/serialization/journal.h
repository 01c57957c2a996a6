// The recovery journal: one record per document revision, holding the
// operations that made it, so that a checkpoint (a document file) and the
// records written after it rebuild the document.
//
// Record layout (fixed-width integers little-endian); records are simply
// concatenated:
//   4  magic "TJR1"
//   4  payload length L (u32)
//   L  payload in the compact encoding: document id (u128), sequence number
//      (u64, counted per document from 1), document revision after the
//      command (u64), command label (text), operations (list of DeltaOp)
//   4  CRC-32 of magic, length and payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/ids.h"
#include "tavro/core/reflect.h"
#include "tavro/history/delta_op.h"
#include "tavro/history/session.h"

namespace tavro {

inline constexpr std::uint8_t kJournalMagic[4] = {'T', 'J', 'R', '1'};
// Magic, length and CRC-32 around each payload.
inline constexpr std::size_t kJournalRecordOverhead = 12;
// The pending journal's bound; past it the records are dropped (and a
// fresh checkpoint is needed).
inline constexpr std::size_t kMaxPendingJournalBytes = 32u * 1024u * 1024u;
// The pending buffer's room kept from one drain to the next.
inline constexpr std::size_t kKeptJournalRoom = 1u << 20;

struct JournalRecord {
  Id128 document_id = 0;
  std::uint64_t sequence = 0;
  std::uint64_t revision = 0;
  std::string label;
  std::vector<DeltaOp> ops;
  TAVRO_RECORD(JournalRecord, document_id, sequence, revision, label, ops)
};

// Appends one record to `out`. Throws compact::EncodeError (a text that is
// not UTF-8, a payload past 4 GiB) and leaves `out` as it was.
void append_journal_record(std::vector<std::uint8_t>& out, Id128 document_id, std::uint64_t sequence,
                           std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops);
void append_journal_record(std::vector<std::uint8_t>& out, const JournalRecord& record);

// The engine's pending journal: every revision of the session's document is
// encoded as it happens, and drain() hands the records over.
//
// A revision the journal cannot hold (a change made outside the operations,
// an operation that cannot be encoded, more than `max_bytes` pending) drops
// every pending record and still uses up a sequence number, so that whoever
// keeps the drained records sees the gap (the next record's sequence is not
// the one after the last it kept, or the document's revision moved past the
// last record's) and writes a fresh checkpoint instead.
class PendingJournal final : public CommandJournal {
 public:
  explicit PendingJournal(std::size_t max_bytes = kMaxPendingJournalBytes) : max_bytes_(max_bytes) {}

  // A new, opened or recovered document: sequences start again at 1.
  void restart(Id128 document_id);

  void record(std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops) override;
  void lost() override;

  // The pending records, oldest first; the journal is empty afterwards.
  std::vector<std::uint8_t> drain();

  std::size_t pending_bytes() const { return bytes_.size(); }
  std::uint64_t next_sequence() const { return next_sequence_; }

 private:
  void drop();

  Id128 document_id_ = 0;
  std::uint64_t next_sequence_ = 1;
  std::vector<std::uint8_t> bytes_;
  std::size_t max_bytes_;
};

// Why reading a journal stopped.
enum class JournalStop : std::uint8_t {
  End,              // every byte was read
  ShortTail,        // fewer than 12 bytes left
  WrongMagic,       // the next 4 bytes are not "TJR1"
  LengthPastData,   // the payload length runs past the end
  CrcMismatch,      // the record's CRC-32 does not match
  Undecodable,      // the payload is not a record
  ForeignDocument,  // a record of another document
  Refused,          // the caller's callback refused the record
};

struct JournalRead {
  JournalStop stop = JournalStop::End;
  std::size_t records = 0;   // records handed to the callback and accepted
  std::size_t consumed = 0;  // bytes of the records read before the stop
};

// Reads the records of `document_id` from the start, in order, until the
// first stop. A record whose sequence is below the expected one (the one
// after the last record read; 1 at the start) is skipped as already seen;
// each other record is handed to `on_record`, which returns false to stop.
JournalRead read_journal(std::span<const std::uint8_t> journal, Id128 document_id,
                         const std::function<bool(JournalRecord&)>& on_record);

}  // namespace tavro
