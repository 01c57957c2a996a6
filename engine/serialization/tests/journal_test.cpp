// The recovery journal: the record's byte layout, the pending journal's
// sequence numbers and gaps, and every rule that stops reading a journal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/journal.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Default document for record() and read_all(); a record made with any other id stops a read as
// ForeignDocument.
constexpr Id128 kDoc = make_id128(7, 42);

// Passing "\xff" as `to` makes an operation the encoder refuses with compact::EncodeError, which
// the unwritable-record and lost-revision cases rely on.
DeltaOp rename(const char* from, const char* to) { return op::SetName{1, 2, from, to}; }

// Every record holds the same single rename under the label "Rename", so records differ only in
// document, sequence and revision.
JournalRecord record(std::uint64_t sequence, std::uint64_t revision, Id128 doc = kDoc) {
  return JournalRecord{doc, sequence, revision, "Rename", {rename("a", "b")}};
}

// Records are appended back to back, in the given order, as a journal holds them.
Bytes bytes_of(std::initializer_list<JournalRecord> records) {
  Bytes out;
  for (const JournalRecord& r : records) append_journal_record(out, r);
  return out;
}

// Reads a little-endian 32-bit value; the top byte is cast before its shift by 24, because a
// promoted int would overflow for bytes of 128 and above.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Seen {
  JournalRead read;
  std::vector<std::uint64_t> sequences;
};

// The callback accepts every record, so the read ends only by a journal rule; `sequences` lists
// the accepted records in the order they were handed over.
Seen read_all(const Bytes& journal, Id128 doc = kDoc) {
  Seen seen;
  seen.read = read_journal(journal, doc, [&](JournalRecord& r) {
    seen.sequences.push_back(r.sequence);
    return true;
  });
  return seen;
}

TEST(JournalRecordTest, LayoutIsMagicLengthCompactPayloadAndCrc) {
  const JournalRecord r = record(3, 19);
  const Bytes b = bytes_of({r});
  ASSERT_GE(b.size(), kJournalRecordOverhead);
  EXPECT_EQ(0, std::memcmp(b.data(), "TJR1", 4));
  const std::uint32_t length = u32_at(b, 4);
  // The whole record is the payload plus the fixed overhead: magic at 0, length at 4, payload from
  // 8, CRC right after it.
  ASSERT_EQ(b.size(), length + kJournalRecordOverhead);
  const Bytes payload(b.begin() + 8, b.begin() + 8 + length);
  EXPECT_EQ(payload, compact::encode_value(r));
  // The CRC covers magic, length and payload, not itself.
  EXPECT_EQ(u32_at(b, 8 + length), crc32(std::span<const std::uint8_t>(b.data(), 8 + length)));
  // The payload starts with the document id, the sequence and the revision.
  compact::Reader reader(payload);
  EXPECT_TRUE(reader.u128() == kDoc);
  EXPECT_EQ(reader.u64(), 3u);
  EXPECT_EQ(reader.u64(), 19u);
}

// The overload taking operation pointers must give byte for byte what the record overload gives.
TEST(JournalRecordTest, OperationPointersEncodeAsTheRecord) {
  const JournalRecord r = record(1, 2);
  std::vector<const DeltaOp*> ops;
  for (const DeltaOp& op : r.ops) ops.push_back(&op);
  Bytes direct;
  append_journal_record(direct, r.document_id, r.sequence, r.revision, r.label, ops);
  EXPECT_EQ(direct, bytes_of({r}));
}

TEST(JournalRecordTest, AnUnwritableRecordLeavesTheBufferAsItWas) {
  Bytes out = bytes_of({record(1, 2)});
  const Bytes before = out;
  const DeltaOp bad = rename("a", "\xff");
  const DeltaOp* ops[] = {&bad};
  // A throwing encode must not leave a partial record behind, or the records already in the buffer
  // would be followed by garbage.
  EXPECT_THROW(append_journal_record(out, kDoc, 2, 3, "Rename", ops), compact::EncodeError);
  EXPECT_EQ(out, before);
}

// ---------------------------------------------------------------- pending journal

// Records the pending journal's revisions through its CommandJournal face.
void apply(PendingJournal& j, std::uint64_t revision, const DeltaOp& op) {
  // record() takes the operations as pointers, so the single operation is wrapped in a one-element
  // array.
  const DeltaOp* ops[] = {&op};
  j.record(revision, "Edit", ops);
}

TEST(PendingJournalTest, NumbersRecordsPerDocumentAndDrainsThem) {
  PendingJournal j;
  j.restart(kDoc);
  apply(j, 5, rename("a", "b"));
  apply(j, 6, rename("b", "c"));
  Seen seen = read_all(j.drain());
  EXPECT_EQ(seen.sequences, (std::vector<std::uint64_t>{1, 2}));
  // A drain hands over and clears the pending bytes; a second drain has nothing left.
  EXPECT_TRUE(j.drain().empty());
  apply(j, 7, rename("c", "d"));
  // Draining keeps the numbering: records 1 and 2 were drained and record 3 was added, so the next
  // is 4.
  EXPECT_EQ(j.next_sequence(), 4u);
  // Another document starts again at 1 and forgets what was pending.
  j.restart(make_id128(1, 1));
  EXPECT_EQ(j.pending_bytes(), 0u);
  // Sequence numbers count records and are independent of revisions: revision 2 becomes sequence
  // 1.
  apply(j, 2, rename("a", "b"));
  EXPECT_EQ(read_all(j.drain(), make_id128(1, 1)).sequences, (std::vector<std::uint64_t>{1}));
}

TEST(PendingJournalTest, ALostRevisionLeavesASequenceGap) {
  struct Case {
    const char* what;
    void (*lose)(PendingJournal&);
  };
  const Case cases[] = {
      {"change outside the operations", [](PendingJournal& j) { j.lost(); }},
      {"unwritable operation", [](PendingJournal& j) { apply(j, 3, rename("a", "\xff")); }},
  };
  for (const Case& c : cases) {
    PendingJournal j;
    j.restart(kDoc);
    apply(j, 2, rename("a", "b"));
    c.lose(j);
    // Losing a revision also drops what was pending, here record 1.
    EXPECT_EQ(j.pending_bytes(), 0u) << c.what;
    apply(j, 4, rename("b", "c"));
    // The lost revision uses up number 2, so the next record is 3 and a reader sees the gap.
    EXPECT_EQ(read_all(j.drain()).sequences, (std::vector<std::uint64_t>{3})) << c.what;
  }
}

TEST(PendingJournalTest, PastItsBoundTheJournalIsDropped) {
  PendingJournal j(100);
  j.restart(kDoc);
  // Eight revisions, 2 to 9, become sequences 1 to 8 against a 100-byte bound.
  for (std::uint64_t rev = 2; rev < 10; ++rev) apply(j, rev, rename("a", "b"));
  EXPECT_LE(j.pending_bytes(), 100u);
  const Seen seen = read_all(j.drain());
  ASSERT_FALSE(seen.sequences.empty());
  EXPECT_EQ(seen.sequences.back(), 8u);
  // The newest record survives, while earlier ones were dropped to stay under the bound.
  EXPECT_GT(seen.sequences.front(), 1u);
}

// ---------------------------------------------------------------- reading

TEST(JournalReadTest, StopRules) {
  const Bytes one = bytes_of({record(1, 2)});
  const Bytes two = bytes_of({record(1, 2), record(2, 3)});
  const std::size_t first = one.size();
  // Replaces the byte at offset `at` within the second record of `two`, leaving the first intact.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = two;
    b[first + at] = value;
    return b;
  };
  // A record whose payload is not a record, with a correct CRC.
  Bytes undecodable = one;
  {
    // Magic, length 1 in little-endian, then a single payload byte 0xff; the CRC over these nine
    // bytes is appended, so only decoding can fail.
    Bytes bad = {'T', 'J', 'R', '1', 1, 0, 0, 0, 0xff};
    const std::uint32_t crc = crc32(bad);
    for (int i = 0; i < 4; ++i) bad.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    undecodable.insert(undecodable.end(), bad.begin(), bad.end());
  }
  struct Case {
    const char* what;
    Bytes journal;
    JournalStop stop;
    std::size_t records;
  };
  // changed(3, '2') spoils the last magic byte; changed(6, 1) adds 65536 to the length; offset 9
  // is inside the payload, which starts at 8.
  const Case cases[] = {
      {"empty", {}, JournalStop::End, 0},
      {"two records", two, JournalStop::End, 2},
      {"second cut in half", Bytes(two.begin(), two.begin() + first + (two.size() - first) / 2),
       JournalStop::LengthPastData, 1},
      {"tail under 12 bytes", Bytes(two.begin(), two.begin() + first + 11), JournalStop::ShortTail, 1},
      {"wrong magic", changed(3, '2'), JournalStop::WrongMagic, 1},
      {"length past the data", changed(6, 1), JournalStop::LengthPastData, 1},
      {"payload byte changed", changed(9, two[first + 9] ^ 1), JournalStop::CrcMismatch, 1},
      {"CRC changed", changed(two.size() - first - 1, two.back() ^ 1), JournalStop::CrcMismatch, 1},
      {"undecodable payload", undecodable, JournalStop::Undecodable, 1},
      {"foreign document", bytes_of({record(1, 2), record(2, 3, make_id128(9, 9)), record(3, 4)}),
       JournalStop::ForeignDocument, 1},
  };
  for (const Case& c : cases) {
    const Seen seen = read_all(c.journal);
    EXPECT_EQ(seen.read.stop, c.stop) << c.what;
    EXPECT_EQ(seen.read.records, c.records) << c.what;
    // `consumed` ends after the last accepted record: 0, one record's size, or both records' size.
    EXPECT_EQ(seen.read.consumed, c.records == 0 ? 0 : c.records == 1 ? first : two.size()) << c.what;
  }
}

TEST(JournalReadTest, SequencesBelowTheExpectedOneAreSkipped) {
  // A record written twice, and an older batch appended again after a newer one.
  const Seen seen = read_all(
      bytes_of({record(1, 2), record(1, 2), record(2, 3), record(3, 4), record(2, 3), record(4, 5)}));
  // Duplicates and replayed older sequences are skipped without ending the read.
  EXPECT_EQ(seen.read.stop, JournalStop::End);
  EXPECT_EQ(seen.sequences, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // A journal kept after a checkpoint starts past 1.
  EXPECT_EQ(read_all(bytes_of({record(57, 80), record(58, 81)})).sequences, (std::vector<std::uint64_t>{57, 58}));
}

TEST(JournalReadTest, TheCallbackStopsTheRead) {
  const Bytes b = bytes_of({record(1, 2), record(2, 3), record(3, 4)});
  // Accepts sequence 1 only; returning false for sequence 2 stops the read.
  const JournalRead read = read_journal(b, kDoc, [](JournalRecord& r) { return r.sequence < 2; });
  EXPECT_EQ(read.stop, JournalStop::Refused);
  // The refused record is not counted.
  EXPECT_EQ(read.records, 1u);
}

}  // namespace
}  // namespace tavro
