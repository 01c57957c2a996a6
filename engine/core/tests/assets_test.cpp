/*
 * Checks the image asset table: how an asset id is derived from a content digest, how taken ids
 * are walked past, deduplication of identical bytes through a digest index, the next-id counter,
 * and removal, purge, listing and rebuilding. An id is the low 53 bits of the digest's first eight
 * bytes read little-endian, with zero turned into one. A taken id is skipped upward, wrapping from
 * the top id back to one. Tests that need particular ids place records with insert_with_id before
 * calling the method under test, since both the derivation and the counter depend on which ids are
 * already taken.
 */
#include "tavro/core/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Equals 9007199254740991, the mask applied to the digest prefix; the id walk wraps from this
// value back to one.
constexpr std::uint64_t kTop = (std::uint64_t{1} << 53) - 1;  // largest derived id
// Used both to push the counter to its ceiling and as an all-ones digest prefix.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Asset bytes and sha256 inputs in these tests are built from text this way, one byte per
// character.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A digest whose first eight bytes hold `prefix` little-endian; the rest is
// filler that the id rule must ignore.
Sha256Digest digest_with_prefix(std::uint64_t prefix) {
  Sha256Digest d;
  // Every byte starts as filler, so only the loop below sets the prefix; a derivation that read
  // past byte 7 would change the expected ids.
  d.fill(0xAB);
  // Byte i takes bits 8i to 8i+7, lowest byte first: for prefix 0x0201, byte 0 is 0x01 and byte 1
  // is 0x02.
  for (int i = 0; i < 8; ++i) d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(prefix >> (8 * i));
  return d;
}

// An asset under a chosen id with arbitrary content.
ImageAsset asset_with_id(std::uint64_t id, std::string_view content = "other bytes") {
  // Name, format and the 4x4 size are fixed; only the id and the bytes vary, so callers pass
  // distinct content when they need distinct digests.
  return make_image_asset(id, "placed.png", ImageFormat::Png, 4, 4, bytes_of(content));
}

// Each case derives from an empty table, so no id is taken and the result is the masked prefix
// itself, or one when the mask leaves zero. For example, 0xFFE0000000000005 keeps only bits 0 to
// 52, which hold 5.
TEST(AssetIdRule, DerivesFromFirstEightDigestBytes) {
  struct Case {
    const char* name;
    std::uint64_t prefix;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"zero becomes one", 0, 1},
      {"one stays one", 1, 1},
      {"two", 2, 2},
      {"little endian", 0x0007060504030201, 0x0007060504030201},
      {"high bits masked", 0xFFE0000000000005, 5},
      {"bit 53 alone masks to zero, then one", std::uint64_t{1} << 53, 1},
      {"bit 53 plus one masks to one", (std::uint64_t{1} << 53) | 1, 1},
      {"all ones masks to the top id", kMaxU64, kTop},
  };
  // One table serves every case because derivation alone inserts nothing.
  AssetTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.derive_asset_id(digest_with_prefix(c.prefix)), c.expected);
  }
}

// Applies the same rule to a real digest, and checks that insert_imported on an empty table
// assigns exactly the derived id. The prefix read little-endian is 0xEACF018FBF1678BA; dropping
// its top eleven bits leaves 0x000F018FBF1678BA.
TEST(AssetIdRule, KnownContentGetsTheSameIdEverywhere) {
  // SHA-256("abc") starts ba 78 16 bf 8f 01 cf ea.
  AssetTable table;
  EXPECT_EQ(table.derive_asset_id(sha256("abc")), 0x000F018FBF1678BAu);
  EXPECT_EQ(table.insert_imported("abc.png", ImageFormat::Png, 1, 1, bytes_of("abc")).asset_id, 0x000F018FBF1678BAu);
}

// Every case starts from a fresh table with the listed ids placed first. The walk tests the masked
// start id, then each next id, going from the top id to one. It stops at the first free id, so 6
// is chosen between a taken 5 and a taken 7.
TEST(AssetIdRule, TakenIdsWalkToTheNextFreeOne) {
  struct Case {
    const char* name;
    std::uint64_t prefix;
    std::vector<std::uint64_t> taken;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"one taken", 5, {5}, 6},
      {"run taken", 5, {5, 6, 7}, 8},
      {"gap is not skipped", 5, {5, 7}, 6},
      {"top wraps to one", kTop, {kTop}, 1},
      {"top wraps past taken one", kTop, {kTop, 1, 2}, 3},
      {"zero prefix starts at one", 0, {1}, 2},
      {"ids above 53 bits do not interfere", 5, {(std::uint64_t{1} << 53) + 5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssetTable table;
    // Each placed asset gets its id's decimal text as content, so no two share bytes.
    for (std::uint64_t id : c.taken) ASSERT_TRUE(table.insert_with_id(asset_with_id(id, std::to_string(id))));
    EXPECT_EQ(table.derive_asset_id(digest_with_prefix(c.prefix)), c.expected);
  }
}

TEST(AssetIdRule, ImportCollidingWithOtherBytesTakesNextId) {
  const auto png = bytes_of("pretend png");
  AssetTable table;
  // On an empty table this is the id these bytes get when nothing collides.
  const std::uint64_t natural = table.derive_asset_id(sha256(png));
  // Different content already sits under the id these bytes would get.
  ASSERT_TRUE(table.insert_with_id(asset_with_id(natural, "different content")));

  AssetInsertResult r = table.insert_imported("p.png", ImageFormat::Png, 2, 3, png);
  EXPECT_FALSE(r.deduplicated);
  // The walk moves one step past the taken id: natural plus one, or one when natural is the top
  // id, and natural % kTop + 1 gives both.
  EXPECT_EQ(r.asset_id, natural % kTop + 1);
  ASSERT_NE(table.find(r.asset_id), nullptr);
  EXPECT_EQ(table.find(r.asset_id)->bytes, png);
  // The colliding record keeps its id and bytes; the import does not replace it.
  EXPECT_EQ(table.find(natural)->bytes, bytes_of("different content"));
}

TEST(AssetTable, ImportStoresTheRecord) {
  AssetTable table;
  const auto jpeg = bytes_of("pretend jpeg");
  AssetInsertResult r = table.insert_imported("photo.jpg", ImageFormat::Jpeg, 640, 480, jpeg);

  const ImageAsset* a = table.find(r.asset_id);
  ASSERT_NE(a, nullptr);
  // The third member is the format as a number, 1 being Jpeg as FormatNames checks; the digest is
  // the sha256 of the stored bytes.
  ImageAsset expected{r.asset_id, "photo.jpg", 1, 640, 480, sha256(jpeg), jpeg};
  EXPECT_EQ(*a, expected);
  EXPECT_EQ(table.find_by_digest(sha256(jpeg)), r.asset_id);
  // On an empty table the imported id is also the highest, so the counter sits one above it.
  EXPECT_EQ(table.next_id(), r.asset_id + 1);
}

TEST(AssetTable, IdenticalBytesAreStoredOnce) {
  AssetTable table;
  const auto png = bytes_of("same picture");
  AssetInsertResult first = table.insert_imported("first.png", ImageFormat::Png, 8, 8, png);
  // Taken between the two imports to show that the deduplicated one leaves the counter alone.
  const std::uint64_t counter = table.next_id();
  AssetInsertResult second = table.insert_imported("second name.png", ImageFormat::Png, 8, 8, png);

  EXPECT_FALSE(first.deduplicated);
  // The second import returns the first id with the flag set and stores nothing, so the first file
  // name stays.
  EXPECT_EQ(second, (AssetInsertResult{first.asset_id, true}));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.find(first.asset_id)->file_name, "first.png");
  EXPECT_EQ(table.next_id(), counter);

  AssetInsertResult other = table.insert_imported("other.png", ImageFormat::Png, 8, 8, bytes_of("another"));
  EXPECT_FALSE(other.deduplicated);
  EXPECT_NE(other.asset_id, first.asset_id);
  EXPECT_EQ(table.size(), 2u);
}

// next_id stays one above the highest id inserted since the last clear: a lower id or a removal
// never lowers it, and clear resets it to one.
TEST(AssetTable, NextIdCounter) {
  AssetTable table;
  EXPECT_EQ(table.next_id(), 1u);

  ASSERT_TRUE(table.insert_with_id(asset_with_id(1000, "a")));
  EXPECT_EQ(table.next_id(), 1001u);
  ASSERT_TRUE(table.insert_with_id(asset_with_id(5, "b")));
  EXPECT_EQ(table.next_id(), 1001u) << "a lower id never lowers the counter";

  const std::uint64_t big = (std::uint64_t{1} << 60) + 7;  // beyond derived ids, as a remote peer may send
  ASSERT_TRUE(table.insert_with_id(asset_with_id(big, "c")));
  EXPECT_EQ(table.next_id(), big + 1);

  ASSERT_TRUE(table.remove(big));
  EXPECT_EQ(table.next_id(), big + 1) << "removal keeps the counter";

  table.clear();
  EXPECT_EQ(table.next_id(), 1u);
  EXPECT_TRUE(table.empty());
}

// take_next_id returns the counter and then advances it. Placing an id above the counter moves the
// counter past it, so once 1 and 2 are handed out and 50 is placed, the next id handed out is 51.
TEST(AssetTable, TakeNextIdNumbersPastEveryInsertion) {
  AssetTable table;
  EXPECT_EQ(table.take_next_id(), 1u);
  EXPECT_EQ(table.take_next_id(), 2u);
  ASSERT_TRUE(table.insert_with_id(asset_with_id(50)));
  EXPECT_EQ(table.take_next_id(), 51u);
  EXPECT_EQ(table.next_id(), 52u);
}

// With the largest possible id present the counter cannot go one higher and stays at kMaxU64;
// take_next_id then returns zero, which insert_with_id refuses as an id.
TEST(AssetTable, CounterSaturatesAtTheLargestId) {
  AssetTable table;
  ASSERT_TRUE(table.insert_with_id(asset_with_id(kMaxU64)));
  EXPECT_EQ(table.next_id(), kMaxU64);
  EXPECT_EQ(table.take_next_id(), 0u) << "no id is left to hand out";
  EXPECT_EQ(table.size(), 1u);
}

// A refused insert_with_id returns false and leaves records and counter as they were.
TEST(AssetTable, InsertWithIdRefusals) {
  AssetTable table;
  EXPECT_FALSE(table.insert_with_id(asset_with_id(0)));
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.next_id(), 1u);

  ASSERT_TRUE(table.insert_with_id(asset_with_id(9, "original")));
  // A full copy lets the whole table, digest index included, be compared after the refused insert.
  const AssetTable before = table;
  EXPECT_FALSE(table.insert_with_id(asset_with_id(9, "replacement")));
  EXPECT_EQ(table, before);
  EXPECT_EQ(table.find(9)->bytes, bytes_of("original"));
}

// The same bytes may sit under several ids when placed with insert_with_id. The digest index
// points at the copy inserted last, and an import deduplicates against that copy. Removing the
// indexed copy moves the index to another copy with the same digest.
TEST(AssetTable, RemoteInsertOfKnownBytesTakesOverTheDigestIndex) {
  AssetTable table;
  const auto png = bytes_of("shared picture");
  const std::uint64_t local = table.insert_imported("mine.png", ImageFormat::Png, 1, 1, png).asset_id;
  const std::uint64_t remote = local + 100;
  ASSERT_TRUE(table.insert_with_id(make_image_asset(remote, "theirs.png", ImageFormat::Png, 1, 1, png)));

  EXPECT_EQ(table.find_by_digest(sha256(png)), remote);
  EXPECT_EQ(table.insert_imported("again.png", ImageFormat::Png, 1, 1, png), (AssetInsertResult{remote, true}));

  // Removing the indexed copy falls back to the one that remains.
  ASSERT_TRUE(table.remove(remote));
  EXPECT_EQ(table.find_by_digest(sha256(png)), local);
  EXPECT_EQ(table.insert_imported("again.png", ImageFormat::Png, 1, 1, png), (AssetInsertResult{local, true}));

  // Removing a copy the index does not point at leaves the index alone.
  ASSERT_TRUE(table.insert_with_id(make_image_asset(remote, "theirs.png", ImageFormat::Png, 1, 1, png)));
  // Inserted after remote, so the index now points at remote + 1.
  ASSERT_TRUE(table.insert_with_id(make_image_asset(remote + 1, "third.png", ImageFormat::Png, 1, 1, png)));
  ASSERT_TRUE(table.remove(remote));
  EXPECT_EQ(table.find_by_digest(sha256(png)), remote + 1);
}

// After removal the id, the record and the digest entry are all gone, and a second remove reports
// false.
TEST(AssetTable, RemoveAndReimport) {
  AssetTable table;
  const auto webp = bytes_of("pretend webp");
  const std::uint64_t id = table.insert_imported("w.webp", ImageFormat::WebP, 3, 3, webp).asset_id;

  EXPECT_TRUE(table.remove(id));
  EXPECT_FALSE(table.remove(id));
  EXPECT_FALSE(table.contains(id));
  EXPECT_EQ(table.find(id), nullptr);
  EXPECT_EQ(table.find_by_digest(sha256(webp)), std::nullopt);

  EXPECT_EQ(table.insert_imported("w.webp", ImageFormat::WebP, 3, 3, webp), (AssetInsertResult{id, false}))
      << "a freed id is derived again for the same content";
}

// purge_unreferenced removes every asset whose id is not in the set and returns how many it
// removed. An id in the set that the table lacks, such as 424242, is ignored, and an empty set
// removes everything.
TEST(AssetTable, PurgeKeepsOnlyReferencedAssets) {
  AssetTable table;
  const auto a = table.insert_imported("a.png", ImageFormat::Png, 1, 1, bytes_of("a")).asset_id;
  const auto b = table.insert_imported("b.png", ImageFormat::Png, 1, 1, bytes_of("b")).asset_id;
  const auto c = table.insert_imported("c.png", ImageFormat::Png, 1, 1, bytes_of("c")).asset_id;

  EXPECT_EQ(table.purge_unreferenced({b, 424242}), 2u);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.contains(b));
  EXPECT_FALSE(table.contains(a));
  EXPECT_FALSE(table.contains(c));
  EXPECT_EQ(table.purge_unreferenced({b}), 0u);

  // The purged digests are gone from the index, so the bytes import anew.
  EXPECT_EQ(table.insert_imported("a.png", ImageFormat::Png, 1, 1, bytes_of("a")), (AssetInsertResult{a, false}));
  // Both b and the re-imported a are unreferenced, so two go.
  EXPECT_EQ(table.purge_unreferenced({}), 2u);
  EXPECT_TRUE(table.empty());
}

// Two copies share one digest; after 20 is purged, a lookup by that digest finds the surviving
// copy 10 instead of nothing.
TEST(AssetTable, PurgeRepointsDigestToSurvivingCopy) {
  AssetTable table;
  const auto png = bytes_of("twice");
  ASSERT_TRUE(table.insert_with_id(make_image_asset(10, "x", ImageFormat::Png, 1, 1, png)));
  ASSERT_TRUE(table.insert_with_id(make_image_asset(20, "y", ImageFormat::Png, 1, 1, png)));
  EXPECT_EQ(table.purge_unreferenced({10}), 1u);
  EXPECT_EQ(table.find_by_digest(sha256(png)), 10u);
}

// missing_ids returns the referenced ids that the table lacks, smallest first, with repeats merged
// and zero left out. From {9, 4, 0, 3, 9, 8, 3} with 4 and 8 present, that leaves {3, 9}.
TEST(AssetTable, MissingIds) {
  AssetTable table;
  ASSERT_TRUE(table.insert_with_id(asset_with_id(4, "four")));
  ASSERT_TRUE(table.insert_with_id(asset_with_id(8, "eight")));
  const std::vector<std::uint64_t> referenced = {9, 4, 0, 3, 9, 8, 3};
  EXPECT_EQ(table.missing_ids(referenced), (std::vector<std::uint64_t>{3, 9}));
  EXPECT_TRUE(table.missing_ids({}).empty());
}

// Iteration yields id and asset pairs in ascending id order, and to_list gives the same order.
// from_list rebuilds an equal list, sets the counter one above the highest id and restores the
// digest index.
TEST(AssetTable, ListsInIdOrderAndRebuilds) {
  AssetTable table;
  ASSERT_TRUE(table.insert_with_id(asset_with_id(30, "thirty")));
  ASSERT_TRUE(table.insert_with_id(asset_with_id(2, "two")));
  table.insert_imported("i.png", ImageFormat::Png, 5, 6, bytes_of("imported"));

  std::vector<ImageAsset> list = table.to_list();
  ASSERT_EQ(list.size(), 3u);
  std::vector<std::uint64_t> iterated;
  for (const auto& [id, asset] : table) {
    EXPECT_EQ(id, asset.asset_id);
    iterated.push_back(id);
  }
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].asset_id, iterated[i]);
  EXPECT_TRUE(std::is_sorted(iterated.begin(), iterated.end()));

  std::optional<AssetTable> rebuilt = AssetTable::from_list(list);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->to_list(), list);
  // list.back() holds the highest id because the list is in id order.
  EXPECT_EQ(rebuilt->next_id(), list.back().asset_id + 1);
  EXPECT_EQ(rebuilt->find_by_digest(sha256("imported")), table.find_by_digest(sha256("imported")));
}

// from_list returns nullopt for a zero id or a repeated id. Each entry's bytes are its position in
// the list, so the refusal comes from the ids alone. An empty list gives an empty table with the
// counter at one.
TEST(AssetTable, FromListRefusesBadIds) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ids;
  };
  const Case cases[] = {{"zero id", {3, 0}}, {"duplicate id", {3, 7, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ImageAsset> list;
    for (std::uint64_t id : c.ids) list.push_back(asset_with_id(id, std::to_string(list.size())));
    EXPECT_EQ(AssetTable::from_list(list), std::nullopt);
  }
  std::optional<AssetTable> empty = AssetTable::from_list({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->next_id(), 1u);
}

// enum_name gives the enumerator's name and the numeric values follow declaration order; index 3
// is past WebP and gives nullopt.
TEST(AssetTable, FormatNames) {
  EXPECT_EQ(enum_name(ImageFormat::Png), "Png");
  EXPECT_EQ(static_cast<int>(ImageFormat::Jpeg), 1);
  EXPECT_EQ(enum_from_index<ImageFormat>(2), ImageFormat::WebP);
  EXPECT_EQ(enum_from_index<ImageFormat>(3), std::nullopt);
}

}  // namespace
}  // namespace tavro
