/*
 * Writes and reads a journal of framed records: a magic, a 32-bit little-endian payload length, a
 * compact-encoded payload (document id, sequence, revision, label, ops) and a CRC-32 over
 * everything before the CRC. make_record measures the payload, encodes it into one allocation and
 * appends the CRC; append_journal_record adds such a record to a caller's buffer. PendingJournal
 * numbers records from 1 for one document and buffers them up to max_bytes_, clearing the buffer
 * on overflow or loss, until drain hands the bytes over. read_journal walks a buffer record by
 * record, stops at the first bad or refused record and reports how far it got.
 */
#include "tavro/serialization/journal.h"

#include <cstring>
#include <limits>
#include <utility>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

namespace tavro {

namespace {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// One record's bytes: magic, length, the payload `write` makes (of
// `payload_size` bytes, measured first so that the record is one
// allocation of its final size), CRC-32.
template <class WritePayload>
std::vector<std::uint8_t> make_record(std::size_t payload_size, WritePayload&& write) {
  // The length field holds only 32 bits, so a longer payload throws an EncodeError, which
  // PendingJournal::record handles by dropping the journal.
  if (payload_size > std::numeric_limits<std::uint32_t>::max())
    throw compact::EncodeError("journal record longer than 4 GiB");
  compact::Writer w;
  w.reserve(kJournalRecordOverhead + payload_size);
  w.raw(kJournalMagic);
  std::uint8_t length[4];
  put_u32(length, static_cast<std::uint32_t>(payload_size));
  w.raw(length);
  write(w);
  std::vector<std::uint8_t> record = w.take();
  // The CRC covers magic, length and payload, which is the same range read_journal checks against
  // the trailing four bytes.
  const std::uint32_t crc = crc32(record);
  record.resize(record.size() + 4);
  put_u32(record.data() + record.size() - 4, crc);
  return record;
}

std::vector<std::uint8_t> make_record(Id128 document_id, std::uint64_t sequence, std::uint64_t revision,
                                      std::string_view label, std::span<const DeltaOp* const> ops) {
  const auto count = [](std::size_t n) { return compact::varint_size(static_cast<std::uint64_t>(n)); };
  // Summed in the order the lambda writes the fields: id, sequence, revision, label length and
  // bytes, op count, then each op.
  std::size_t size = compact::varint_size(document_id) + compact::varint_size(sequence) +
                     compact::varint_size(revision) + count(label.size()) + label.size() + count(ops.size());
  for (const DeltaOp* op : ops) size += compact::encoded_size(*op);
  return make_record(size, [&](compact::Writer& w) {
    w.u128(document_id);
    w.u64(sequence);
    w.u64(revision);
    w.text(label);
    w.length(ops.size());
    for (const DeltaOp* op : ops) compact::encode(w, *op);
  });
}

}  // namespace

void append_journal_record(std::vector<std::uint8_t>& out, Id128 document_id, std::uint64_t sequence,
                           std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops) {
  const std::vector<std::uint8_t> record = make_record(document_id, sequence, revision, label, ops);
  out.insert(out.end(), record.begin(), record.end());
}

void append_journal_record(std::vector<std::uint8_t>& out, const JournalRecord& record) {
  const std::vector<std::uint8_t> bytes = make_record(compact::encoded_size(record),
                                                      [&](compact::Writer& w) { compact::encode(w, record); });
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- pending journal

void PendingJournal::restart(Id128 document_id) {
  document_id_ = document_id;
  // Numbering starts at 1, the first sequence that read_journal expects.
  next_sequence_ = 1;
  bytes_.clear();
}

void PendingJournal::drop() {
  // The buffer's room is kept: a journal that overflowed once, because
  // nobody drains it, would otherwise fault the same memory in again.
  bytes_.clear();
  // The sequence still advances, so the next recorded batch leaves a gap in the numbers.
  ++next_sequence_;
}

void PendingJournal::record(std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops) {
  std::vector<std::uint8_t> record;
  try {
    record = make_record(document_id_, next_sequence_, revision, label, ops);
  } catch (const compact::EncodeError&) {
    // An unencodable batch discards everything buffered, just as lost() does.
    return drop();
  }
  // The number is used up before the size check, so a batch that overflows also leaves a gap.
  ++next_sequence_;
  // Overflow clears the earlier records and does not keep this one either; with max_bytes_ 100, 90
  // bytes held and a 20-byte record, 110 exceeds 100 and the buffer ends up empty.
  if (bytes_.size() + record.size() > max_bytes_) {
    bytes_.clear();
    return;
  }
  bytes_.insert(bytes_.end(), record.begin(), record.end());
}

void PendingJournal::lost() { drop(); }

std::vector<std::uint8_t> PendingJournal::drain() {
  // The caller receives a copy, so bytes_ keeps its capacity unless that capacity has grown past
  // kKeptJournalRoom.
  std::vector<std::uint8_t> out(bytes_.begin(), bytes_.end());
  bytes_.clear();
  // Room left by an unusually large batch (a paste of many layers) goes.
  if (bytes_.capacity() > kKeptJournalRoom) bytes_.shrink_to_fit();
  return out;
}

// ---------------------------------------------------------------- reading

JournalRead read_journal(std::span<const std::uint8_t> journal, Id128 document_id,
                         const std::function<bool(JournalRecord&)>& on_record) {
  JournalRead read;
  // Sequences may skip but must not go back: a record below expected is consumed without calling
  // on_record, so sequences 1, 2, 2, 4 deliver 1, 2 and 4.
  std::uint64_t expected = 1;
  std::size_t at = 0;
  // consumed is the start of the record that ended the read, or the journal's size at End; every
  // byte before it was delivered or skipped.
  const auto stop = [&](JournalStop why) {
    read.stop = why;
    read.consumed = at;
    return read;
  };
  while (at < journal.size()) {
    const std::size_t left = journal.size() - at;
    if (left < kJournalRecordOverhead) return stop(JournalStop::ShortTail);
    const std::uint8_t* p = journal.data() + at;
    if (std::memcmp(p, kJournalMagic, 4) != 0) return stop(JournalStop::WrongMagic);
    const std::uint64_t length = get_u32(p + 4);
    // left is at least the overhead here, so the subtraction cannot wrap; the test ensures both
    // the payload and the CRC fit.
    if (length > left - kJournalRecordOverhead) return stop(JournalStop::LengthPastData);
    const std::size_t body = 8 + static_cast<std::size_t>(length);
    if (crc32(std::span<const std::uint8_t>(p, body)) != get_u32(p + body)) return stop(JournalStop::CrcMismatch);
    JournalRecord record;
    try {
      record = compact::decode_value<JournalRecord>(std::span<const std::uint8_t>(p + 8, length));
    } catch (const compact::DecodeError&) {
      return stop(JournalStop::Undecodable);
    }
    // A record for another document ends the read instead of being skipped.
    if (record.document_id != document_id) return stop(JournalStop::ForeignDocument);
    if (record.sequence >= expected) {
      if (!on_record(record)) return stop(JournalStop::Refused);
      ++read.records;
      // At the largest sequence value, expected stays put instead of wrapping to 0.
      expected = record.sequence == std::numeric_limits<std::uint64_t>::max() ? record.sequence : record.sequence + 1;
    }
    at += body + 4;
  }
  return stop(JournalStop::End);
}

}  // namespace tavro
