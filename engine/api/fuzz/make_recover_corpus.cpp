// Writes the seed corpus of tavro_recover_fuzz into the folder given as the
// first argument: journals of ordinary edits on the fixture document, with
// the fixture (checkpoint length 0) or with a checkpoint of their own.
//   tavro_recover_corpus engine/api/fuzz/corpus/recover
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "recover_fixture.h"

namespace {

using namespace tavro;
using namespace tavro::fuzzing;
using Bytes = std::vector<std::uint8_t>;

// Writes the bytes unchanged into the named file inside the folder, opened in binary mode.
void write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus folder, is required; otherwise the program prints usage and
  // exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const Bytes checkpoint = fixture_checkpoint();
  // Each named edit becomes two seed files. The ids refer to recover_fixture.h's nodes: 1 is the
  // frame, 2 the rectangle and 3 the text.
  const std::vector<std::pair<const char*, std::function<void(TavroEngine&)>>> edits = {
      {"rename", [](TavroEngine& e) { e.rename_node(id_to_string(fixture_id(2)), "Renamed"); }},
      {"move-resize",
       [](TavroEngine& e) {
         e.set_node_position_by_id(id_to_string(fixture_id(2)), 30, 40);
         e.set_node_size_by_id(id_to_string(fixture_id(2)), 50, 60);
       }},
      {"style",
       [](TavroEngine& e) {
         e.set_node_opacity_by_id(id_to_string(fixture_id(1)), 0.5f);
         e.set_node_fill_by_id(id_to_string(fixture_id(2)), 1, 0, 0, 1);
       }},
      {"create-delete",
       [](TavroEngine& e) {
         e.create_rectangle(5, 5, 10, 10, 0, 1, 0, 1);
         // Selects only the text (not additive) before deleting, so the created rectangle stays.
         e.select_node_by_id(id_to_string(fixture_id(3)), false);
         e.delete_selected();
       }},
      {"undo-redo",
       [](TavroEngine& e) {
         e.rename_node(id_to_string(fixture_id(1)), "Card");
         e.undo();
         e.redo();
       }},
      {"transaction",
       [](TavroEngine& e) {
         e.begin_transaction("Steps");
         e.set_node_rotation_by_id(id_to_string(fixture_id(2)), 45);
         e.set_node_visible(id_to_string(fixture_id(3)), false);
         e.commit_transaction();
         // A cancelled transaction follows a committed one, so the seed covers both outcomes in
         // one journal.
         e.begin_transaction("Dropped");
         e.set_node_locked(id_to_string(fixture_id(3)), true);
         e.cancel_transaction();
       }},
      {"pages-guides",
       [](TavroEngine& e) {
         e.add_custom_guide(0, 12);
         e.create_page("Second");
       }},
      {"group-paste",
       [](TavroEngine& e) {
         e.select_all();
         e.group_selected();
         e.paste_clipboard(e.copy_selection());
       }},
  };
  for (const auto& [name, edit] : edits) {
    // A fresh engine per edit gives each seed a journal of its own, started from the fixture.
    auto e = TavroEngine::create(800, 600, 1);
    e->open_tavro(checkpoint);
    edit(*e);
    const Bytes journal = e->drain_journal_bytes();
    // An empty checkpoint writes length 0, which the fuzz target replaces with the fixture. The
    // "own-" file carries the same checkpoint bytes inline.
    write(folder, std::string("fixture-") + name, fuzz_input({}, journal));
    write(folder, std::string("own-") + name, fuzz_input(checkpoint, journal));
  }
  return 0;
}
