// Documents, pages, guides and change flags through TavroEngine.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "test_support.h"

namespace tavro {
namespace {

using namespace tavro::testing;

// A new engine is deterministic. The document id, first page id and page root id are the same for
// every engine, and with the None backend nothing renders.
TEST(EngineDocument, NewEngineHoldsAnUntitledDocumentWithOnePage) {
  auto e = TavroEngine::create(800, 600, 2);
  EXPECT_EQ(e->get_document_name(), "Untitled");
  EXPECT_EQ(e->get_document_id(), sid(make_id128(0x6128BC97798A8D1Eull, 0x9D0F6B522EFB4CAEull)));
  EXPECT_EQ(e->backend_name(), "None");
  EXPECT_FALSE(e->render_if_needed());
  EXPECT_FALSE(e->render_clean_thumbnail_frame());
  EXPECT_EQ(e->get_pages_json(), "[{\"id\":\"" + sid(make_id128(0x66E9F142F5C27422ull, 0x356AC4A616BA80B8ull)) +
                                     "\",\"name\":\"Page 1\",\"active\":true,\"nodeCount\":0}]");
  const Document& doc = e->editor().doc();
  EXPECT_EQ(doc.revision, 1u);
  EXPECT_EQ(doc.node(doc.active_page().root).data.stable_id, make_id128(0x05BC18BF05C1D893ull, 0x5EABDEE9C197E0CCull));
}

TEST(EngineDocument, DrainEventsReportsOnceAndThenZero) {
  auto e = TavroEngine::create(800, 600, 1);
  // The first drain clears the flags left by creation. After that, each drain reports what changed
  // since the last one and then resets to zero.
  e->drain_events();
  EXPECT_EQ(e->drain_events(), 0u);
  e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  EXPECT_EQ(e->drain_events(), kFlagDocument | kFlagLayers | kFlagHistory);
  EXPECT_EQ(e->drain_events(), 0u);
  e->create_page("Second");
  EXPECT_TRUE(e->drain_events() & kFlagPages);
  e->rename_document("Renamed");
  EXPECT_EQ(e->drain_events(), kFlagDocument);
}

TEST(EngineDocument, EveryCommandAdvancesTheRevision) {
  auto e = TavroEngine::create(800, 600, 1);
  Document& doc = e->editor().doc();
  // The revision starts at 1 and each command adds one.
  const NodeId r = e->create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
  EXPECT_EQ(doc.revision, 2u);
  e->rename_document("Other");
  EXPECT_EQ(doc.revision, 3u);
  e->set_node_position(r, 5, 5);
  EXPECT_EQ(doc.revision, 4u);
  // A change to the value already there is no command.
  e->set_node_position(r, 5, 5);
  EXPECT_EQ(doc.revision, 4u);
}

TEST(EngineDocument, PagesCanBeCreatedRenamedDuplicatedAndDeleted) {
  auto e = TavroEngine::create(800, 600, 1);
  const std::string first = parse_json(e->get_pages_json())[0]["id"].GetString();
  const std::string second = e->create_page("Screens");
  auto pages = parse_json(e->get_pages_json());
  ASSERT_EQ(pages.Size(), 2u);
  EXPECT_TRUE(pages[1]["active"].GetBool());
  EXPECT_EQ(keys_of(pages[0]), "id,name,active,nodeCount");

  const StableId frame = add_frame(*e, "Card");
  add_rect(*e, "Inner", frame);
  e->add_custom_guide(1, 120);
  e->rename_page(second, "Screens v2");
  // The copy is named with " copy" appended and becomes the active page. Its nodeCount of 2 counts
  // the nested Inner as well as the frame.
  const std::string copy = e->duplicate_page(second);
  pages = parse_json(e->get_pages_json());
  ASSERT_EQ(pages.Size(), 3u);
  EXPECT_STREQ(pages[2]["name"].GetString(), "Screens v2 copy");
  EXPECT_EQ(pages[2]["nodeCount"].GetUint(), 2u);
  EXPECT_TRUE(pages[2]["active"].GetBool());
  // The copy has its own ids and its own guide.
  const Document& doc = e->editor().doc();
  const Page& copied = doc.active_page();
  EXPECT_NE(doc.node(doc.node(copied.root).children[0]).data.stable_id, frame);
  ASSERT_EQ(copied.guides.size(), 1u);
  EXPECT_EQ(copied.guides[0].position, 120);

  e->delete_page(copy);
  e->delete_page(second);
  // The last page cannot be deleted. An id that does not parse, like 12x, and a well-formed id
  // with no page, like 99, both report an invalid page id.
  EXPECT_ENGINE_ERROR(e->delete_page(first), "cannot delete the last remaining page in a document");
  EXPECT_ENGINE_ERROR(e->delete_page("12x"), "invalid page id: 12x");
  EXPECT_ENGINE_ERROR(e->set_active_page("99"), "invalid page id: 99");
}

TEST(EngineDocument, UndoingAPageDeletionBringsBackItsNodesAndGuides) {
  auto e = TavroEngine::create(800, 600, 1);
  const std::string page = e->create_page("Doomed");
  add_rect(*e, "A", add_frame(*e, "F"));
  e->add_custom_guide(0, 42);
  // A flattened copy taken before deletion must equal the restored page exactly, nodes and guides
  // included.
  const PageBackup before = e->editor().doc().flatten_page(e->editor().doc().active_page());
  e->delete_page(page);
  EXPECT_EQ(e->editor().doc().page_count(), 1u);
  ASSERT_TRUE(e->editor().session.undo());
  const Document& doc = e->editor().doc();
  const Page* restored = doc.find_page(parse_id(page).value());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(doc.flatten_page(*restored), before);
  ASSERT_EQ(restored->guides.size(), 1u);
  EXPECT_EQ(restored->guides[0].position, 42);
}

TEST(EngineDocument, GuidesReadOutAndErrors) {
  auto e = TavroEngine::create(800, 600, 1);
  const std::string h = e->add_custom_guide(0, 10.5);
  const std::string v = e->add_custom_guide(1, -3);
  e->move_custom_guide(h, 20);
  // Guides are listed in the order they were added, and a moved guide reports its new position.
  EXPECT_EQ(e->get_custom_guides_json(),
            "[{\"id\":\"" + h + "\",\"axis\":0,\"position\":20},{\"id\":\"" + v + "\",\"axis\":1,\"position\":-3}]");
  e->remove_custom_guide(v);
  EXPECT_EQ(parse_json(e->get_custom_guides_json()).Size(), 1u);
  EXPECT_ENGINE_ERROR(e->add_custom_guide(0, std::nan("")), "non-finite guide position");
  EXPECT_ENGINE_ERROR(e->move_custom_guide("7", 1), "guide not found: 7");
  EXPECT_ENGINE_ERROR(e->remove_custom_guide(v), "guide not found: " + v);
  // Id 0 is refused with its own message, separate from an id that is not found.
  EXPECT_ENGINE_ERROR(e->move_custom_guide("0", 1), "zero guide id");
  EXPECT_ENGINE_ERROR(e->remove_custom_guide("0"), "zero guide id");
  EXPECT_EQ(parse_json(e->get_custom_guides_json()).Size(), 1u) << "a refused call changes nothing";
}

TEST(EngineDocument, NewDocumentResetsContentAndHistory) {
  auto e = TavroEngine::create(800, 600, 1);
  e->create_rectangle(0, 0, 1, 1, 0, 0, 0, 1);
  e->new_document("Fresh");
  EXPECT_EQ(e->get_document_name(), "Fresh");
  EXPECT_FALSE(e->editor().session.can_undo());
  EXPECT_EQ(parse_json(e->get_pages_json())[0]["nodeCount"].GetUint(), 0u);
  // Every new document starts from the same generator state.
  EXPECT_EQ(e->get_document_id(), sid(make_id128(0x6128BC97798A8D1Eull, 0x9D0F6B522EFB4CAEull)));
}

TEST(EngineDocument, EntropyKeepsTheIdsOfEnginesOnTheSameFileApart) {
  auto source = TavroEngine::create(800, 600, 1);
  source->create_rectangle(0, 0, 1, 1, 0, 0, 0, 1);
  const std::vector<std::uint8_t> file = source->save_tavro(true);
  // The id of the next node each engine makes after opening the file, with
  // the entropy words given (none: no call).
  auto next_id = [&](std::optional<std::pair<std::uint32_t, std::uint32_t>> words) {
    auto e = TavroEngine::create(800, 600, 1);
    e->open_tavro(file);
    if (words) e->mix_id_entropy(words->first, words->second);
    e->create_rectangle(5, 5, 1, 1, 0, 0, 0, 1);
    // Adding std::string() makes the lambda return an owned string rather than a pointer into the
    // parsed JSON, which is gone once the lambda returns.
    return parse_json(e->get_layer_range_json(0, 10))[0]["id"].GetString() + std::string();
  };
  EXPECT_EQ(next_id(std::nullopt), next_id(std::nullopt)) << "the same file seeds the same generator";
  EXPECT_NE(next_id(std::pair{1u, 2u}), next_id(std::pair{3u, 4u}));
  EXPECT_EQ(next_id(std::pair{1u, 2u}), next_id(std::pair{1u, 2u}));
}

TEST(EngineDocument, FrameTitlesFollowTheCamera) {
  auto e = TavroEngine::create(1000, 800, 1);
  add_frame(*e, "Home", 0, true, 0, 0);         // centre of the view
  add_frame(*e, "Far away", 0, true, 5000, 0);  // off screen
  const StableId clipper = add_frame(*e, "Clip", 0, true, -300, -300);
  // A nested frame whose corner lies outside its clipping parent has no title.
  add_frame(*e, "Cut", clipper, true, -50, -50);
  // Only frames whose title corner is on screen and not clipped by a parent get a title. Far away
  // at x 5000 is off screen, and Cut sits outside its clipping parent.
  auto titles = parse_json(e->get_frame_titles_json());
  ASSERT_TRUE(titles.IsArray());
  std::vector<std::string> names;
  for (const auto& t : titles.GetArray()) names.push_back(t["name"].GetString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Clip", "Home"}));
  for (const auto& t : titles.GetArray()) {
    if (std::string(t["name"].GetString()) != "Home") continue;
    EXPECT_EQ(keys_of(t), "id,name,x,y,width,selected");
    // Home's origin shows at the middle of the 1000 by 800 view, 500, 400. Its title sits 24 above
    // that.
    EXPECT_EQ(t["x"].GetDouble(), 500);
    EXPECT_EQ(t["y"].GetDouble(), 400 - 24);
    EXPECT_EQ(t["width"].GetDouble(), 40);  // 8 x (4 + 1)
  }
}

}  // namespace
}  // namespace tavro
