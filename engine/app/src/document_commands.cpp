// Document, page, guide and history commands.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "command_support.h"
#include "interaction_internal.h"
#include "tavro/app/commands.h"
#include "tavro/core/json_writer.h"

namespace tavro::app {

// ---------------------------------------------------------------- lifetime

void dispose(Editor& ed) {
  // Releases the document's content and every GPU object; the instance
  // stays usable for a new document, but draws nothing more.
  ed.canvas.renderer.reset();
  // History is cleared before the document is reset, so no undo step is left pointing at content
  // that is gone.
  ed.canvas.target.reset();
  ed.pointer.reset();
  ed.session.reset_history();
  ed.session.doc().reset_new("Untitled");
  // The journal restarts under the id the document has after reset_new, not the id it had before.
  ed.journal.restart(ed.doc().id());
  // disposed stays set until install_document clears it, and needs_render is forced off so no
  // frame is requested.
  ed.canvas.disposed = true;
  ed.canvas.needs_render = false;
}

// ---------------------------------------------------------------- document and pages

void install_document(Editor& ed, Document doc) {
  // The new document replaces the old one whole; everything tied to the old one (image cache,
  // pointer state, history, journal, camera) is reset after the move.
  ed.doc() = std::move(doc);
  // Asset ids are the document's own (pasted assets are numbered).
  ed.images = media::ImageCache{};
  ed.pointer.reset();
  ed.session.reset_history();
  ed.journal.restart(ed.doc().id());
  ed.viewport.camera.reset();
  ed.canvas.disposed = false;
  ed.canvas.needs_render = true;
  // Listeners get every document-wide flag at once; drain_events hands these flags to the caller.
  ed.session.add_flags(kFlagDocument | kFlagPages | kFlagLayers | kFlagSelection | kFlagHistory);
}

void new_document(Editor& ed, std::string_view name) {
  Document doc;
  doc.reset_new(std::string(name));
  install_document(ed, std::move(doc));
}

// Id, name and revision are taken before reset_new and put back after it, so the cleared document
// keeps its identity and its revision moves on through bump_revision instead of restarting.
void clear_document(Editor& ed) {
  Document& doc = ed.doc();
  const Id128 id = doc.id();
  const std::string name = doc.name();
  const std::uint64_t revision = doc.revision;
  ed.pointer.reset();
  ed.session.reset_history();
  doc.reset_new(name);
  ed.images = media::ImageCache{};
  doc.set_id(id);
  doc.revision = revision;
  ed.session.bump_revision();
  ed.canvas.needs_render = true;
  ed.session.add_flags(kFlagDocument | kFlagPages | kFlagLayers | kFlagSelection | kFlagHistory);
}

void rename_document(Editor& ed, std::string_view name) {
  Document& doc = ed.doc();
  // An unchanged name is a no-op: no revision bump and no event.
  if (doc.name() == name) return;
  doc.set_name(std::string(name));
  ed.session.bump_revision();
  ed.session.add_flags(kFlagDocument);
}

void mix_id_entropy(Editor& ed, std::uint32_t a, std::uint32_t b) { ed.doc().id_generator().mix_entropy(a, b); }

std::string get_document_id(const Editor& ed) { return id_to_string(ed.doc().id()); }
std::string get_document_name(const Editor& ed) { return ed.doc().name(); }

namespace {

// Creates a page and switches to it, as one undo step.
void add_page(EditSession& s, PageId page, std::vector<DeltaOp> ops) {
  // Creating and switching share one transaction; if either throws, the transaction is cancelled
  // and the error rethrown, so no half-made page is left in history.
  s.begin_transaction("Create Page");
  try {
    s.execute("Create Page", std::move(ops));
    // The page is looked up by id only after execute, because it exists only once the op has run;
    // the session switches by index.
    s.set_active_page(s.doc().page_index(*s.doc().find_page(page)));
  } catch (...) {
    s.cancel_transaction();
    throw;
  }
  s.commit_transaction();
}

}  // namespace

std::string create_page(Editor& ed, std::string_view name) {
  EditSession& s = ed.session;
  Document& doc = s.doc();
  PageBackup page;
  // A new page goes last: with 3 pages it gets index 3.
  page.page_id = doc.fresh_id();
  page.name = std::string(name);
  page.visible = true;
  page.index = static_cast<std::uint32_t>(doc.page_count());
  // Page id and root node id are drawn separately and must differ; the loop below draws again
  // until they do.
  page.root_stable_id = doc.fresh_id();
  while (page.root_stable_id == page.page_id) page.root_stable_id = doc.fresh_id();
  add_page(s, page.page_id, {op::CreatePage{page}});
  return id_to_string(page.page_id);
}

void set_active_page(Editor& ed, std::string_view page_id) {
  const PageId id = parse_page_id(page_id);
  Document& doc = ed.doc();
  const Page* page = doc.find_page(id);
  if (!page) throw EngineError::invalid_page_id(id);
  ed.session.set_active_page(doc.page_index(*page));
  ed.canvas.needs_render = true;
}

void delete_page(Editor& ed, std::string_view page_id) {
  const PageId id = parse_page_id(page_id);
  Document& doc = ed.doc();
  Page* page = doc.find_page(id);
  if (!page) throw EngineError::invalid_page_id(id);
  // Deleting is refused while only one page is left.
  if (doc.page_count() <= 1) throw EngineError::cannot_delete_last_page();
  // The page record does not carry guides and mode assignments: take them
  // off first so that undo brings them back.
  std::vector<DeltaOp> ops;
  for (auto it = page->guides.rbegin(); it != page->guides.rend(); ++it) ops.push_back(op::RemoveGuide{id, *it});
  // Mode assignments are cleared only when there are some; the op keeps the old set so undo can
  // restore it.
  if (!page->mode_assignments.empty())
    ops.push_back(op::SetPageModeAssignments{id, page->mode_assignments, ModeAssignments{}});
  // The page itself goes last, from a flattened backup of its nodes, and all ops form one "Delete
  // Page" step.
  ops.push_back(op::DeletePage{doc.flatten_page(*page)});
  ed.session.execute("Delete Page", std::move(ops));
  ed.canvas.needs_render = true;
}

std::string duplicate_page(Editor& ed, std::string_view page_id) {
  const PageId id = parse_page_id(page_id);
  EditSession& s = ed.session;
  Document& doc = s.doc();
  const Page* source = doc.find_page(id);
  if (!source) throw EngineError::invalid_page_id(id);
  // The copy starts as a flattened backup of the source and then gets new ids.
  PageBackup copy = doc.flatten_page(*source);
  // Fresh ids for the page, its root and every node; parents follow.
  std::unordered_map<StableId, StableId, Id128Hash> remap;
  std::unordered_set<Id128, Id128Hash> drawn;
  // Draws again until the id has not been handed out in this call, so page, root, nodes and guides
  // of the copy never share an id.
  const auto draw = [&] {
    Id128 v;
    do v = doc.fresh_id();
    while (!drawn.insert(v).second);
    return v;
  };
  copy.page_id = draw();
  // The root is mapped first so that nodes hanging directly under it find their parent in remap.
  remap[copy.root_stable_id] = draw();
  copy.root_stable_id = remap[copy.root_stable_id];
  for (auto& n : copy.nodes) {
    const StableId fresh = draw();
    remap[n.stable_id] = fresh;
    n.stable_id = fresh;
    // remap.at requires every parent to appear earlier in the list or be the root; a node without
    // a parent keeps none.
    if (n.parent_stable_id) n.parent_stable_id = remap.at(*n.parent_stable_id);
  }
  copy.name = source->name + " copy";
  // The copy lands right after its source: a source at index 1 gives the copy index 2.
  copy.index = static_cast<std::uint32_t>(doc.page_index(*source) + 1);
  std::vector<DeltaOp> ops{op::CreatePage{copy}};
  for (const auto& g : source->guides)
    ops.push_back(op::AddGuide{copy.page_id, CustomGuide{draw(), g.axis, g.position}});
  add_page(s, copy.page_id, std::move(ops));
  return id_to_string(copy.page_id);
}

void rename_page(Editor& ed, std::string_view page_id, std::string_view name) {
  const PageId id = parse_page_id(page_id);
  Page* page = ed.doc().find_page(id);
  if (!page) throw EngineError::invalid_page_id(id);
  // An unchanged name records no step.
  if (page->name == name) return;
  ed.session.execute("Rename Page", {op::RenamePage{id, page->name, std::string(name)}});
}

std::string add_custom_guide(Editor& ed, std::uint32_t axis, double position) {
  // Only 0 and 1 are accepted, the two values cast to GuideAxis.
  if (axis > 1) throw EngineError::other("invalid guide axis: " + std::to_string(axis));
  if (!finite(position)) throw EngineError::other("non-finite guide position");
  Document& doc = ed.doc();
  const CustomGuide guide{doc.fresh_id(), static_cast<GuideAxis>(axis), position};
  ed.session.execute("Add Guide", {op::AddGuide{doc.active_page().id, guide}});
  ed.canvas.needs_render = true;
  return id_to_string(guide.id);
}

namespace {
const CustomGuide& find_guide(const Page& page, std::string_view text) {
  // Unparsable text falls through to "not found", while a zero id gets its own error; otherwise
  // the first guide with a matching id is returned.
  const auto id = parse_id(text);
  if (id && *id == 0) throw EngineError::other("zero guide id");
  if (id)
    for (const auto& g : page.guides)
      if (g.id == *id) return g;
  throw EngineError::other("guide not found: " + std::string(text));
}
}  // namespace

void move_custom_guide(Editor& ed, std::string_view guide_id, double position) {
  if (!finite(position)) throw EngineError::other("non-finite guide position");
  const Page& page = ed.doc().active_page();
  const CustomGuide& g = find_guide(page, guide_id);
  // Moving to the same position records no step.
  if (g.position == position) return;
  ed.session.execute("Move Guide", {op::MoveGuide{page.id, g.id, g.position, position}});
  ed.canvas.needs_render = true;
}

void remove_custom_guide(Editor& ed, std::string_view guide_id) {
  const Page& page = ed.doc().active_page();
  // A copy of the guide, not a reference into page.guides, is held while the op that removes that
  // guide runs.
  const CustomGuide g = find_guide(page, guide_id);
  ed.session.execute("Remove Guide", {op::RemoveGuide{page.id, g}});
  ed.canvas.needs_render = true;
}

// ---------------------------------------------------------------- history

void begin_transaction(Editor& ed, std::string_view label) { ed.session.begin_transaction(label); }
void commit_transaction(Editor& ed) { ed.session.commit_transaction(); }

// Cancelling may undo changes already on screen, so a redraw is requested; committing does not
// request one.
void cancel_transaction(Editor& ed) {
  ed.session.cancel_transaction();
  ed.canvas.needs_render = true;
}

bool undo(Editor& ed) {
  // History steps apply to the document without a gesture's live changes.
  if (is_dragging(ed)) cancel_interaction(ed);
  // Typing in progress becomes its step first, and is the first undone.
  exit_text_editing(ed);
  const bool done = ed.session.undo();
  // needs_render is only raised here, never lowered: a redraw already pending stays pending even
  // when nothing was undone.
  ed.canvas.needs_render = ed.canvas.needs_render || done;
  return done;
}

bool redo(Editor& ed) {
  if (is_dragging(ed)) cancel_interaction(ed);
  exit_text_editing(ed);
  const bool done = ed.session.redo();
  ed.canvas.needs_render = ed.canvas.needs_render || done;
  return done;
}

bool can_undo(const Editor& ed) { return ed.session.can_undo(); }
bool can_redo(const Editor& ed) { return ed.session.can_redo(); }
// Only the revision the caller reports is stored; it is not checked against doc.revision.
void mark_saved(Editor& ed, std::uint64_t revision) { ed.doc().saved_revision = revision; }
void mark_autosaved(Editor& ed, std::uint64_t revision) { ed.doc().autosaved_revision = revision; }

// Hands the caller the flags the commands raised through add_flags.
std::uint32_t drain_events(Editor& ed) { return ed.session.drain_flags(); }

}  // namespace tavro::app
