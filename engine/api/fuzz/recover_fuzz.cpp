// libFuzzer target of recover_document. The input is a checkpoint and a
// journal (recover_fixture.h); the journal's record checksums are made
// right before it is replayed, so that changed bytes reach the decoder and
// the replay.
//
// A checkpoint that cannot be used must be refused with a file error that
// leaves the open document as it was; otherwise the recovered document must
// be valid, with its autosaved revision equal to its revision, and must keep
// journaling from sequence 1.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "recover_fixture.h"
#include "tavro/core/validation.h"

namespace {

using namespace tavro;

void recover_and_check(std::span<const std::uint8_t> checkpoint, std::span<const std::uint8_t> journal) {
  auto e = TavroEngine::create(800, 600, 1);
  const DocumentSnapshot before = e->editor().doc().snapshot();
  try {
    e->recover_document(checkpoint, journal);
  } catch (const FileError&) {
    if (!(e->editor().doc().snapshot() == before)) std::abort();
    return;
  }
  const Document& doc = e->editor().doc();
  if (check_document(doc.snapshot())) std::abort();
  if (doc.autosaved_revision != doc.revision || e->can_undo()) std::abort();
  if (e->editor().journal.next_sequence() != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t length = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  if (length > size - 4) return 0;
  static const std::vector<std::uint8_t> fixture = fuzzing::fixture_checkpoint();
  std::vector<std::uint8_t> checkpoint(data + 4, data + 4 + length);
  if (length == 0) checkpoint = fixture;
  std::vector<std::uint8_t> journal(data + 4 + length, data + size);
  recover_and_check(checkpoint, journal);
  fuzzing::repair_journal_crcs(journal);
  recover_and_check(checkpoint, journal);
  return 0;
}
