// Saving and opening documents through TavroEngine.
#include <gtest/gtest.h>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Tests that a saved document reopens identical, with or without compression and from the
// persistence worker's version 1 packaging. A corrupt, mis-headed or truncated file must be
// refused without touching the current document or its undo history, and opening must restore the
// file's revisions and give a repeatable id sequence. open_error runs open_tavro and returns the
// message of any exception it throws, or an empty string when the open succeeds, so the failure
// cases can compare messages directly.
std::string open_error(TavroEngine& e, const std::vector<std::uint8_t>& bytes) {
  try {
    e.open_tavro(bytes);
  } catch (const std::exception& err) {
    return err.what();
  }
  return "";
}

TEST(EngineFiles, SavedDocumentsOpenToTheSameDocument) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Card");
  add_rect(*e, "Inner", frame, 4, 4);
  e->add_custom_guide(1, 64);
  e->create_page("Second");
  e->rename_document("Saved");
  const DocumentSnapshot before = e->editor().doc().snapshot();
  // Each pass saves the same unchanged document, so both codecs must reproduce the one snapshot
  // taken before the loop.
  for (bool compress : {false, true}) {
    const std::vector<std::uint8_t> file = e->save_tavro(compress);
    auto other = TavroEngine::create(800, 600, 1);
    other->open_tavro(file);
    EXPECT_TRUE(other->editor().doc().snapshot() == before) << "compress " << compress;
    EXPECT_EQ(other->get_document_name(), "Saved");
    EXPECT_FALSE(other->can_undo()) << "opening empties the history";
    // Byte 14 of the saved file is expected to record the codec: 1 for a compressed save, 0
    // otherwise.
    EXPECT_EQ(file[14], compress ? 1 : 0) << "codec";
  }
  // The persistence worker's version 1 file of the raw payload opens the same.
  const auto v1 = worker_package_tavro(e->extract_raw_snapshot(), true);
  auto other = TavroEngine::create(800, 600, 1);
  other->open_tavro(v1);
  EXPECT_TRUE(other->editor().doc().snapshot() == before);
  // After the raw snapshot is extracted, the editor's file state must report a nonzero raw byte
  // count.
  EXPECT_GT(e->editor().files.raw_file_bytes, 0u);
}

TEST(EngineFiles, WritingFromTheLiveDocumentMatchesWritingItsSnapshot) {
  auto e = TavroEngine::create(800, 600, 1);
  const StableId frame = add_frame(*e, "Card");
  add_rect(*e, "First", frame);
  const StableId second = add_rect(*e, "Second", frame);
  add_group(*e, "Group");
  // Moving the second rectangle to the page root changes sibling indices and parents, so creation
  // order no longer matches tree order.
  e->reparent_node_by_id(sid(second), "", 0);  // indices and parents change
  e->add_custom_guide(0, 12);
  e->create_page("Other");
  add_rect(*e, "On other");
  EditSession& s = e->editor().session;
  ComponentDef component;
  component.id = 9001;
  component.name = "Button";
  component.source_node = frame;
  // The component and style go through the session as recorded operations, so they land in the
  // document like user edits.
  s.execute("Create Component", {op::RegisterComponent{component}});
  s.execute("Create Style", {op::RegisterStyle{StyleDef{.id = 9002, .name = "Heading"}}});
  Document& doc = e->editor().doc();
  doc.assets.insert_imported("a.png", ImageFormat::Png, 2, 2, {1, 2, 3});
  // The compact encoder is given both the live Document and its DocumentSnapshot; equal bytes show
  // that both paths write pages, nodes, components, styles and assets alike.
  EXPECT_EQ(compact::encode_document(doc), compact::encode_document(doc.snapshot()));
}

TEST(EngineFiles, AFailedOpenLeavesTheDocumentAsItWas) {
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "Keep me");
  std::vector<std::uint8_t> file = e->save_tavro(false);
  const DocumentSnapshot before = e->editor().doc().snapshot();
  const std::size_t steps = e->editor().session.undo_count();
  std::vector<std::uint8_t> flipped = file;
  // Flipping one bit past the header leaves the magic intact, so only the checksum can catch it.
  flipped[40] ^= 0x01;
  std::vector<std::uint8_t> bad_magic = file;
  bad_magic[0] = 'X';
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // Each case is opened against the same engine, and after every refusal the snapshot and undo
  // count must still match, so a failed open may neither load part of the file nor record a step.
  for (const Case& c : std::vector<Case>{
           {flipped, "integrity check failed (CRC32 mismatch)"},
           {bad_magic, "invalid .tavro magic header"},
           {std::vector<std::uint8_t>(file.begin(), file.begin() + 20), "truncated file or unexpected end of input"},
       }) {
    EXPECT_EQ(open_error(*e, c.bytes), c.message);
    EXPECT_TRUE(e->editor().doc().snapshot() == before);
    EXPECT_EQ(e->editor().session.undo_count(), steps);
  }
}

TEST(EngineFiles, OpeningTakesRevisionsFromTheFileAndReseedsIds) {
  auto e = TavroEngine::create(800, 600, 1);
  add_rect(*e, "A");
  add_rect(*e, "B");
  // Marking the current revision as saved gives saved_revision a value that must survive the round
  // trip.
  e->mark_saved(e->editor().doc().revision);
  const auto file = e->save_tavro(true);
  auto a = TavroEngine::create(800, 600, 1);
  auto b = TavroEngine::create(800, 600, 1);
  a->open_tavro(file);
  b->open_tavro(file);
  // Both revision counters come from the file rather than restarting in the new engine.
  EXPECT_EQ(a->editor().doc().revision, e->editor().doc().revision);
  EXPECT_EQ(a->editor().doc().saved_revision, e->editor().doc().saved_revision);
  // Two engines opening the same file draw the same next id.
  EXPECT_EQ(a->add_custom_guide(0, 1), b->add_custom_guide(0, 1));
}

}  // namespace
}  // namespace tavro
