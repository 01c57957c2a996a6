// A long random sequence of edits, undos and redos checked against recorded
// snapshots: after every step the document must equal the one expected, and
// its tree bookkeeping must match a document rebuilt from scratch.
#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// Every cached structure of the node store agrees with the tree itself.
void expect_consistent(const Document& doc) {
  // Drives one engine through 3000 random actions while keeping its own timeline of expected
  // document contents, with a cursor that moves back on undo, forward on redo, and onto a new
  // entry after an edit that changed the revision and left no redo. After every step the content
  // must equal the entry under the cursor, and expect_consistent checks each cached field of the
  // node tree against the tree itself. Every 50 steps the spatial index is compared with a
  // brute-force bounds scan, and every 500 steps a document reloaded from a snapshot must match.
  // content clears revisions, stamps and the active page, so only history-tracked content is
  // compared.
  std::size_t nodes = 0;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    const Page& page = doc.page_at(p);
    // Depth-first walk from each page root using an explicit stack.
    std::vector<std::uint32_t> stack{page.root};
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      stack.pop_back();
      const Node& n = doc.node(s);
      ++nodes;
      // Each node must point at the page that holds it and be found again by its stable id.
      ASSERT_EQ(n.page, &page);
      ASSERT_EQ(doc.find(n.data.stable_id), s);
      // A subtree size counts the node itself plus its children's subtree sizes; a parent with two
      // leaf children has size 3.
      std::uint32_t size = 1;
      for (std::uint32_t i = 0; i < n.children.size(); ++i) {
        const Node& c = doc.node(n.children[i]);
        ASSERT_EQ(c.index, i);
        ASSERT_EQ(c.parent, s);
        size += c.subtree_size;
        stack.push_back(n.children[i]);
      }
      ASSERT_EQ(n.subtree_size, size);
    }
  }
  // The live count must equal the number of nodes reached from the roots, so no live node sits
  // outside a tree.
  ASSERT_EQ(doc.live_node_count(), nodes);
}

DocumentSnapshot content(const Document& doc) {
  DocumentSnapshot s = doc.snapshot();
  // Revisions and stamps move with every step; the content is what matters.
  s.document_revision = s.saved_revision = s.autosaved_revision = 0;
  s.last_change_stamp = 0;
  // Switching pages is view state, not a history step.
  s.active_page_id = 0;
  return s;
}

TEST(HistoryRandom, ThousandsOfEditsUndosAndRedosKeepTheDocumentExact) {
  std::mt19937 rng(20261215);
  auto e = TavroEngine::create(800, 600, 1);
  // The session clock is pinned to 5, so every step sees the same time.
  e->editor().session.clock = [] { return std::uint64_t{5}; };
  // timeline[0] is the empty starting document; at indexes the entry the document should currently
  // equal.
  std::vector<DocumentSnapshot> timeline{content(e->editor().doc())};
  std::size_t at = 0;  // position in the timeline

  const auto nodes_on_page = [&] {
    std::vector<StableId> ids;
    const Document& doc = e->editor().doc();
    const PageBackup flat = doc.flatten_page(doc.active_page());
    for (const auto& n : flat.nodes) ids.push_back(n.stable_id);
    return ids;
  };
  const auto pick = [&](const std::vector<StableId>& ids) { return ids[rng() % ids.size()]; };

  for (int step = 0; step < 3000; ++step) {
    // Actions 0 to 2 undo, 3 and 4 redo, 5 to 7 create a node, and 8 to 19 edit an existing one;
    // on an empty page any action other than undo or redo creates instead.
    const int action = static_cast<int>(rng() % 20);
    const std::vector<StableId> ids = nodes_on_page();
    bool changed = false;
    try {
      if (action < 3) {
        // Undo must succeed exactly when the cursor is past the start.
        ASSERT_EQ(e->undo(), at > 0);
        if (at > 0) --at;
      } else if (action < 5) {
        // Redo must succeed exactly when a later entry exists.
        ASSERT_EQ(e->redo(), at + 1 < timeline.size());
        if (at + 1 < timeline.size()) ++at;
      } else if (action < 8 || ids.empty()) {
        const std::uint64_t before = e->editor().doc().revision;
        if (rng() % 3 == 0) add_frame(*e, "F", ids.empty() || rng() % 2 ? 0 : pick(ids));
        else if (rng() % 2) e->create_rectangle(rng() % 500, rng() % 500, 10, 10, 1, 0, 0, 1);
        else add_group(*e, "G");
        // Only a revision change counts as an edit, so a call that changes nothing adds no
        // timeline entry.
        changed = e->editor().doc().revision != before;
      } else {
        const StableId id = pick(ids);
        const std::string s = sid(id);
        const std::uint64_t before = e->editor().doc().revision;
        switch (action) {
          // remove_node takes a handle, so the stable id is resolved to a slot and then to that
          // slot's handle.
          case 8: e->remove_node(e->editor().doc().handle(e->editor().doc().find(id))); break;
          // The random parent may be a leaf, a descendant or the node itself, and then the call
          // throws.
          case 9: e->reparent_node_by_id(s, sid(pick(ids)), -1); break;
          case 10: e->reparent_node_by_id(s, "", 0); break;
          case 11: e->rename_node(s, "n" + std::to_string(step)); break;
          case 12: e->set_node_visible(s, rng() % 2); break;
          case 13: e->set_node_locked(s, rng() % 4 == 0); break;
          case 14: e->set_node_position_by_id(s, rng() % 100, rng() % 100); break;
          case 15: e->set_node_size_by_id(s, rng() % 100, rng() % 100); break;
          case 16: e->set_node_rotation_by_id(s, rng() % 360); break;
          case 17: {
            // A compound edit as the UI makes it: one transaction, one step.
            e->begin_transaction("Tidy up selection");
            try {
              e->set_node_opacity_by_id(s, 0.5f);
              e->set_node_position_by_id(s, 1, 2);
            } catch (const EngineError&) {
              e->cancel_transaction();
              throw;
            }
            // One transaction in four is cancelled, which must leave the content as it was before
            // it began.
            if (rng() % 4 == 0) {
              e->cancel_transaction();
              break;
            }
            e->commit_transaction();
            break;
          }
          case 18: e->add_custom_guide(rng() % 2, rng() % 100); break;
          // Action 19 either adds a page or switches to the first page; switching is not a history
          // step, which is why content clears the active page.
          default: {
            if (rng() % 2) e->create_page("P");
            else e->set_active_page(parse_json(e->get_pages_json())[0]["id"].GetString());
            break;
          }
        }
        changed = e->editor().doc().revision != before;
      }
    } catch (const EngineError&) {
      // Refused edits (locked nodes, cycles) must leave the document alone.
    }
    // A new entry is recorded only after an edit that left no redo, and only when the content
    // differs from the current entry, for example not for a setter given its current value. Any
    // entries past the cursor are dropped first.
    if (changed && e->editor().session.undo_count() > 0 && !e->editor().session.can_redo()) {
      const DocumentSnapshot now = content(e->editor().doc());
      if (!(now == timeline[at])) {
        timeline.resize(at + 1);
        timeline.push_back(now);
        ++at;
      }
    }
    {
      const DocumentSnapshot now = content(e->editor().doc());
      // On a mismatch the page, undo and redo details are reported and the test stops, since later
      // steps would only repeat the failure.
      if (!(now == timeline[at])) {
        const DocumentSnapshot& want = timeline[at];
        ADD_FAILURE() << "step " << step << " action " << action << " at " << at << "/" << timeline.size() << " pages "
                      << now.pages.size() << " vs " << want.pages.size() << " active "
                      << (now.active_page_id == want.active_page_id) << " undo " << e->editor().session.undo_count()
                      << " redo " << e->editor().session.redo_count();
        for (std::size_t p = 0; p < std::min(now.pages.size(), want.pages.size()); ++p)
          ADD_FAILURE() << "page " << p << " nodes " << now.pages[p].nodes.size() << " vs "
                        << want.pages[p].nodes.size() << " guides " << now.pages[p].guides.size() << " vs "
                        << want.pages[p].guides.size() << " same " << (now.pages[p] == want.pages[p]);
        return;
      }
    }
    expect_consistent(e->editor().doc());
    if (step % 50 == 0) {
      // The page's spatial index agrees with the nodes' actual bounds.
      const Document& doc = e->editor().doc();
      const Page& page = doc.active_page();
      // probe supplies a random corner, and area is a 150 x 150 square starting there.
      const Rect probe{static_cast<double>(rng() % 300), static_cast<double>(rng() % 300), 0, 0};
      const Rect area{probe.min_x, probe.min_y, probe.min_x + 150, probe.min_y + 150};
      std::vector<std::uint32_t> got;
      doc.spatial_index(page).query_rect(area, got);
      std::sort(got.begin(), got.end());
      std::vector<std::uint32_t> want;
      doc.visit_world(page, [&](std::uint32_t s, const Node& n, const Affine& world, std::uint32_t) {
        const Rect b = node_world_bounds(world, n.data);
        // The overlap test uses inclusive edges, so a box that only touches the area counts.
        if (b.max_x >= area.min_x && b.min_x <= area.max_x && b.max_y >= area.min_y && b.min_y <= area.max_y)
          want.push_back(s);
      });
      std::sort(want.begin(), want.end());
      ASSERT_EQ(got, want) << "step " << step;
    }
    if (step % 500 == 0) {
      Document rebuilt;
      // Loading a snapshot into a fresh Document rebuilds every cache from scratch.
      rebuilt.load_snapshot(e->editor().doc().snapshot());
      ASSERT_TRUE(content(rebuilt) == content(e->editor().doc()));
    }
  }
}

}  // namespace
}  // namespace tavro
