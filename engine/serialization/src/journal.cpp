#include "tavro/serialization/journal.h"

#include <cstring>
#include <limits>
#include <utility>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

namespace tavro {

namespace {

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Writes magic, a length to be filled in, and the payload `write` makes;
// then the length and the CRC-32.
template <class WritePayload>
void append_record(std::vector<std::uint8_t>& out, WritePayload&& write) {
  const std::size_t start = out.size();
  compact::Writer w(std::move(out));
  try {
    w.raw(kJournalMagic);
    constexpr std::uint8_t kLength[4] = {};
    w.raw(kLength);
    write(w);
  } catch (...) {
    out = w.take();
    out.resize(start);
    throw;
  }
  out = w.take();
  const std::size_t length = out.size() - start - 8;
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    out.resize(start);
    throw compact::EncodeError("journal record longer than 4 GiB");
  }
  put_u32(out.data() + start + 4, static_cast<std::uint32_t>(length));
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(out.data() + start, out.size() - start));
  out.resize(out.size() + 4);
  put_u32(out.data() + out.size() - 4, crc);
}

}  // namespace

void append_journal_record(std::vector<std::uint8_t>& out, Id128 document_id, std::uint64_t sequence,
                           std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops) {
  append_record(out, [&](compact::Writer& w) {
    w.u128(document_id);
    w.u64(sequence);
    w.u64(revision);
    w.text(label);
    w.length(ops.size());
    for (const DeltaOp* op : ops) compact::encode(w, *op);
  });
}

void append_journal_record(std::vector<std::uint8_t>& out, const JournalRecord& record) {
  append_record(out, [&](compact::Writer& w) { compact::encode(w, record); });
}

// ---------------------------------------------------------------- pending journal

void PendingJournal::restart(Id128 document_id) {
  document_id_ = document_id;
  next_sequence_ = 1;
  bytes_ = {};
}

void PendingJournal::drop() {
  bytes_ = {};
  ++next_sequence_;
}

void PendingJournal::record(std::uint64_t revision, std::string_view label, std::span<const DeltaOp* const> ops) {
  try {
    append_journal_record(bytes_, document_id_, next_sequence_, revision, label, ops);
  } catch (const compact::EncodeError&) {
    return drop();
  }
  ++next_sequence_;
  if (bytes_.size() > max_bytes_) bytes_ = {};
}

void PendingJournal::lost() { drop(); }

std::vector<std::uint8_t> PendingJournal::drain() { return std::exchange(bytes_, {}); }

// ---------------------------------------------------------------- reading

JournalRead read_journal(std::span<const std::uint8_t> journal, Id128 document_id,
                         const std::function<bool(JournalRecord&)>& on_record) {
  JournalRead read;
  std::uint64_t expected = 1;
  std::size_t at = 0;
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
    if (length > left - kJournalRecordOverhead) return stop(JournalStop::LengthPastData);
    const std::size_t body = 8 + static_cast<std::size_t>(length);
    if (crc32(std::span<const std::uint8_t>(p, body)) != get_u32(p + body)) return stop(JournalStop::CrcMismatch);
    JournalRecord record;
    try {
      record = compact::decode_value<JournalRecord>(std::span<const std::uint8_t>(p + 8, length));
    } catch (const compact::DecodeError&) {
      return stop(JournalStop::Undecodable);
    }
    if (record.document_id != document_id) return stop(JournalStop::ForeignDocument);
    if (record.sequence >= expected) {
      if (!on_record(record)) return stop(JournalStop::Refused);
      ++read.records;
      expected = record.sequence == std::numeric_limits<std::uint64_t>::max() ? record.sequence : record.sequence + 1;
    }
    at += body + 4;
  }
  return stop(JournalStop::End);
}

}  // namespace tavro
