// The compact encoding: varint limits, the byte forms of each kind of value,
// the decoding faults and their messages, and round trips of documents and
// operation lists that use every variant and enumeration value.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "record_fill.h"
#include "tavro/serialization/compact.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using compact::DecodeError;
using compact::Reader;
using compact::Writer;

// `count` copies of `fill`, then `tail`.
Bytes repeat(std::uint8_t fill, std::size_t count, std::initializer_list<std::uint8_t> tail = {}) {
  Bytes b(count, fill);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Uppercase byte pairs separated by spaces, for example {0xAC, 0x02} gives "AC 02" and an empty
// vector gives "". Comparing these strings makes a mismatch print readable bytes.
std::string hex(const Bytes& b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t x : b) {
    if (!s.empty()) s += ' ';
    s += kHex[x >> 4];
    s += kHex[x & 15];
  }
  return s;
}

// Any width other than 16, 32 or 64 reads as 128 bits. Widening every result to Id128 lets one
// table hold all widths.
Id128 read_varint(Reader& r, unsigned bits) {
  switch (bits) {
    case 16: return r.u16();
    case 32: return r.u32();
    case 64: return r.u64();
    default: return r.u128();
  }
}

// The casts narrow v, so callers keep it within the width; write_varint itself does not check.
void write_varint(Writer& w, unsigned bits, Id128 v) {
  switch (bits) {
    case 16: w.u16(static_cast<std::uint16_t>(v)); break;
    case 32: w.u32(static_cast<std::uint32_t>(v)); break;
    case 64: w.u64(static_cast<std::uint64_t>(v)); break;
    default: w.u128(v);
  }
}

// The 128-bit case is separate because shifting an Id128 by its full width is undefined. For 16
// bits, (1 << 16) - 1 gives 65535.
Id128 max_of(unsigned bits) { return bits == 128 ? ~Id128{0} : (Id128{1} << bits) - 1; }

// With `value` set, the bytes must decode to it and be fully consumed; otherwise decoding must
// throw a DecodeError whose message is `error`.
struct VarintCase {
  unsigned bits;
  Bytes bytes;
  std::optional<Id128> value;  // or the fault's message
  std::string error;
};

TEST(CompactVarint, LimitsPerWidth) {
  const std::string end = compact::kUnexpectedEnd;
  // Each byte carries 7 bits, so a width needs ceil(bits / 7) bytes: 3, 5, 10 and 19. In 65535 =
  // FF FF 03 the last byte holds bits 14 to 15; 0x04 would set bit 16, hence "too large". Likewise
  // a last byte of 0x0F for 32 bits, 0x01 for 64 and 0x03 for 128. Zero padding passes while it
  // stays within the byte limit.
  const std::vector<VarintCase> cases = {
      {16, {0x00}, 0, ""},
      {16, {0x7F}, 127, ""},
      {16, {0x80, 0x01}, 128, ""},
      {16, {0xFF, 0xFF, 0x03}, 65535, ""},
      {16, {0x80, 0x80, 0x00}, 0, ""},  // padded, within the three bytes
      {16, {0xFF, 0xFF, 0x04}, std::nullopt, "varint too large for a 16-bit value"},
      {16, {0x80, 0x80, 0x80, 0x00}, std::nullopt, "varint longer than 3 bytes for a 16-bit value"},
      {16, {0x80, 0x80}, std::nullopt, end},
      {16, {}, std::nullopt, end},
      {32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu, ""},
      {32, {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, std::nullopt, "varint too large for a 32-bit value"},
      {32, repeat(0x80, 5, {0x00}), std::nullopt, "varint longer than 5 bytes for a 32-bit value"},
      {64, repeat(0xFF, 9, {0x01}), max_of(64), ""},
      {64, repeat(0xFF, 9, {0x02}), std::nullopt, "varint too large for a 64-bit value"},
      {64, repeat(0x80, 10, {0x00}), std::nullopt, "varint longer than 10 bytes for a 64-bit value"},
      {128, repeat(0xFF, 18, {0x03}), max_of(128), ""},
      {128, repeat(0xFF, 18, {0x04}), std::nullopt, "varint too large for a 128-bit value"},
      {128, repeat(0x80, 19, {0x00}), std::nullopt, "varint longer than 19 bytes for a 128-bit value"},
      {128, repeat(0xFF, 18), std::nullopt, end},
  };
  for (const VarintCase& c : cases) {
    // Names the width and the bytes of the failing case, since all cases share one test.
    SCOPED_TRACE(std::to_string(c.bits) + "-bit " + hex(c.bytes));
    Reader r(c.bytes);
    if (c.value) {
      EXPECT_TRUE(read_varint(r, c.bits) == *c.value);
      // The value alone is not enough: the reader must also have used every listed byte.
      EXPECT_TRUE(r.at_end());
    } else {
      try {
        read_varint(r, c.bits);
        // Reached only if decoding did not throw.
        ADD_FAILURE() << "decoded";
      } catch (const DecodeError& e) {
        EXPECT_EQ(e.what(), c.error);
      }
    }
  }
}

TEST(CompactVarint, WriterUsesTheFewestBytes) {
  for (unsigned bits : {16u, 32u, 64u, 128u}) {
    // For each width, tries every byte count up to that width's maximum, for example 1 to 3 for 16
    // bits.
    for (unsigned groups = 1; groups <= compact::max_varint_bytes(bits); ++groups) {
      // The largest value of `groups` bytes and the smallest of one more.
      const Id128 edge = 7 * groups >= bits ? max_of(bits) : (Id128{1} << (7 * groups)) - 1;
      for (Id128 v : {edge, edge + 1}) {
        // The first test drops edge + 1 when the edge is already the width's maximum. The second
        // catches the 128-bit case, where ~0 + 1 wraps to 0.
        if (v > max_of(bits) || (v == 0 && edge != 0)) continue;
        SCOPED_TRACE(std::to_string(bits) + "-bit, " + id_to_string(v));
        Writer w;
        write_varint(w, bits, v);
        // The edge value must take exactly `groups` bytes and the next value one more.
        const std::size_t expected = v == edge ? groups : groups + 1;
        EXPECT_EQ(w.size(), expected);
        Reader r(w.data());
        EXPECT_TRUE(read_varint(r, bits) == v);
        EXPECT_TRUE(r.at_end());
      }
    }
  }
}

// The byte form of one value of each kind.
struct FormCase {
  const char* name;
  std::function<void(Writer&)> write;
  Bytes expected;
};

TEST(CompactForms, BytesOfEachKindOfValue) {
  // Only the first and last bytes are set, so the expected bytes show all 32 written in order with
  // no count in front.
  Sha256Digest digest{};
  digest[0] = 0xAA;
  digest[31] = 0xBB;
  Bytes digest_bytes(32, 0);
  digest_bytes[0] = 0xAA;
  digest_bytes[31] = 0xBB;

  // Worked forms: 1.0f is 0x3F800000, written low byte first; 300 is 0b100101100, split into 0x2C
  // with the continuation bit (0xAC) and then 0x02; BlendMode::Exclusion is index 11 (0x0B);
  // Percent is variant index 2 followed by its f32.
  const std::vector<FormCase> cases = {
      {"f32 little-endian", [](Writer& w) { compact::encode(w, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"f64 little-endian", [](Writer& w) { compact::encode(w, -2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {"bool", [](Writer& w) { compact::encode(w, true); }, {0x01}},
      {"u8 as one byte", [](Writer& w) { compact::encode(w, std::uint8_t{200}); }, {0xC8}},
      {"text with its byte length",
       [](Writer& w) { compact::encode(w, std::string("\xC3\xA9!")); },
       {0x03, 0xC3, 0xA9, 0x21}},
      {"byte string",
       [](Writer& w) {
         compact::encode(w, Bytes{9, 8});
       },
       {0x02, 0x09, 0x08}},
      {"list of u32",
       [](Writer& w) {
         compact::encode(w, std::vector<std::uint32_t>{1, 300});
       },
       {0x02, 0x01, 0xAC, 0x02}},
      {"map of ids",
       [](Writer& w) {
         // The entries come out as keys 1 then 3, not in the order they were listed.
         compact::encode(w, ModeAssignments{{3, 4}, {1, 2}});
       },
       {0x02, 0x01, 0x02, 0x03, 0x04}},
      {"fixed array without count",
       [](Writer& w) {
         compact::encode(w, std::array<float, 2>{1.0f, 1.0f});
       },
       {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F}},
      {"fixed byte array", [&](Writer& w) { compact::encode(w, digest); }, digest_bytes},
      {"absent optional", [](Writer& w) { compact::encode(w, std::optional<double>()); }, {0x00}},
      {"present optional", [](Writer& w) { compact::encode(w, std::optional<std::uint16_t>(5)); }, {0x01, 0x05}},
      {"absent id", [](Writer& w) { compact::encode(w, OptId()); }, {0x00}},
      {"present id", [](Writer& w) { compact::encode(w, OptId(300)); }, {0x01, 0xAC, 0x02}},
      {"absent box", [](Writer& w) { compact::encode(w, Box<StrokeStyle>()); }, {0x00}},
      {"plain enumeration", [](Writer& w) { compact::encode(w, BlendMode::Exclusion); }, {0x0B}},
      {"unit variant", [](Writer& w) { compact::encode(w, LineHeight(line_height::Auto{})); }, {0x00}},
      {"newtype variant",
       [](Writer& w) { compact::encode(w, LineHeight(line_height::Percent{1.0f})); },
       {0x02, 0x00, 0x00, 0x80, 0x3F}},
      {"record variant",
       [](Writer& w) {
         // Variant index 3, then the record's two fields as varints.
         compact::encode(w, ComponentPropertyTarget(component_property_target::FillColor{7, 2}));
       },
       {0x03, 0x07, 0x02}},
      {"record fields in order",
       [](Writer& w) {
         // id 5, Vertical as index 1, then 0.5 as an f64 whose top bytes are E0 3F.
         compact::encode(w, CustomGuide{5, GuideAxis::Vertical, 0.5});
       },
       {0x05, 0x01, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    c.write(w);
    // Compared as hex strings so a failure prints both byte sequences.
    EXPECT_EQ(hex(w.data()), hex(c.expected));
  }
}

// A decoding that must fail, with its message.
struct FaultCase {
  const char* name;
  std::function<void(Reader&)> read;
  Bytes bytes;
  std::string error;
};

// Decodes into a default T and then requires the end of input, so leftover bytes fault too. The
// message checked comes from whichever step throws first.
template <class T>
std::function<void(Reader&)> reads() {
  return [](Reader& r) {
    T v{};
    compact::decode(r, v);
    r.expect_end();
  };
}

TEST(CompactFaults, MessagesOfDecodingFaults) {
  const std::string end = compact::kUnexpectedEnd;
  const std::string utf8 = compact::kInvalidUtf8;
  // Traces: 0x0C asks for variant 12 of 12; four 0xFF and 0x1F overflow 32 bits in the fifth byte,
  // like 0x10 in the limits table; nine 0xFF and 0x01 is the largest u64 count, refused as an
  // unexpected end; Color reads 16 bytes, so 12 are too few and 18 leave 2 over.
  const std::vector<FaultCase> cases = {
      {"bool byte 2", reads<bool>(), {0x02}, "invalid bool byte: 2"},
      {"option byte 2", reads<std::optional<double>>(), {0x02}, "invalid option byte: 2"},
      {"box option byte", reads<Box<StrokeStyle>>(), {0xFF}, "invalid option byte: 255"},
      {"id option byte", reads<OptId>(), {0x07, 0x01}, "invalid option byte: 7"},
      {"variant index past the end", reads<NodeKind>(), {0x0C}, "invalid variant index: 12 (expected below 12)"},
      {"enumeration index past the end", reads<GuideAxis>(), {0x02}, "invalid variant index: 2 (expected below 2)"},
      {"enumeration index over 32 bits", reads<GuideAxis>(), repeat(0xFF, 4, {0x1F}),
       "varint too large for a 32-bit value"},
      {"overlong UTF-8", reads<std::string>(), {0x02, 0xC0, 0x80}, utf8},
      {"UTF-8 surrogate", reads<std::string>(), {0x03, 0xED, 0xA0, 0x80}, utf8},
      {"UTF-8 above U+10FFFF", reads<std::string>(), {0x04, 0xF4, 0x90, 0x80, 0x80}, utf8},
      {"UTF-8 lone continuation byte", reads<std::string>(), {0x01, 0x80}, utf8},
      {"UTF-8 sequence cut by the length", reads<std::string>(), {0x02, 0xE2, 0x82, 0xAC}, utf8},
      {"map key not UTF-8", reads<std::map<std::string, float>>(), {0x01, 0x01, 0xFF, 0, 0, 0, 0}, utf8},
      {"text longer than the input", reads<std::string>(), {0x05, 0x41}, end},
      {"list count beyond the input", reads<std::vector<Id128>>(), {0x03, 0x01, 0x02}, end},
      {"huge list count", reads<std::vector<NodeSnapshotData>>(), repeat(0xFF, 9, {0x01}), end},
      {"f64 cut short", reads<double>(), {0, 0, 0}, end},
      {"fixed array cut short", reads<Sha256Digest>(), repeat(0, 31), end},
      {"record cut short", reads<Color>(), repeat(0, 12), end},
      {"variant without its fields", reads<LineHeight>(), {0x01}, end},
      {"trailing bytes", reads<Color>(), repeat(0, 18), "2 unexpected bytes after the end of the value"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.bytes);
    try {
      c.read(r);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(CompactText, WellFormedUtf8IsAccepted) {
  // The string is split after \xA9 because a hex escape consumes every following hex digit, and
  // "cd" would otherwise join it.
  for (const std::string s :
       {"", "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
        "ab\xC3\xA9"
        "cdefghijklmnop"}) {
    SCOPED_TRACE(hex(Bytes(s.begin(), s.end())));
    // Each string must survive an encode and decode unchanged, so the reader accepts every form
    // shown.
    EXPECT_EQ(compact::decode_value<std::string>(compact::encode_value(s)), s);
  }
}

TEST(CompactText, WriterRefusesTextThatCouldNotBeRead) {
  Writer w;
  EXPECT_THROW(w.text("bad \xFF byte"), compact::EncodeError);
  // A refused text leaves the writer empty, not even holding its length prefix.
  EXPECT_EQ(w.size(), 0u);
}

// ---------------------------------------------------------------------------
// Documents and operations

// A payload with every top-level field set, written out byte by byte.
TEST(CompactDocument, PayloadFieldOrder) {
  DocumentSnapshot doc;
  doc.document_id = 300;
  doc.name = "Doc";
  doc.document_stamp = 0;
  doc.last_change_stamp = 5;
  doc.document_revision = 2;
  doc.saved_revision = 1;
  doc.autosaved_revision = 1;
  doc.active_page_id = 2;
  PageRecord page;
  page.page_id = 2;
  page.name = "P";
  page.root_stable_id = 3;
  page.guides = {{4, GuideAxis::Vertical, 1.5}};
  page.mode_assignments = {{5, 6}};
  doc.pages = {page};
  ImageAsset asset;
  asset.asset_id = 7;
  asset.file_name = "a.png";
  asset.width = 1;
  asset.height = 2;
  asset.digest.fill(0xAB);
  asset.bytes = {1, 2, 3};
  doc.image_assets = {asset};
  doc.mode_assignments = {{8, 9}};

  // 300 as AC 02, name length 3, then the stamps and revisions. The 07 02 that follow are the
  // schema version and the active page id 2, followed by the page count.
  Bytes expected = {0xAC, 0x02, 0x03, 'D', 'o', 'c', 0x00, 0x05, 0x02, 0x01, 0x01, 0x07, 0x02,
                    // pages: id, name, visible, root, nodes, guides, mode assignments
                    0x01, 0x02, 0x01, 'P', 0x01, 0x03, 0x00, 0x01, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x01, 0x05,
                    0x06,
                    // image assets: id, name, format, width, height, digest, bytes
                    0x01, 0x07, 0x05, 'a', '.', 'p', 'n', 'g', 0x00, 0x01, 0x02};
  // The digest's 32 bytes sit between height and the asset bytes, matching the stated field order.
  expected.insert(expected.end(), 32, 0xAB);
  expected.insert(expected.end(), {0x03, 0x01, 0x02, 0x03});
  expected.insert(expected.end(), 11, 0x00);  // fields 12 to 22: empty registries and orders
  // The document's own mode assignments come last: count 1, then key 8 and value 9.
  expected.insert(expected.end(), {0x01, 0x08, 0x09});

  const Bytes bytes = compact::encode_document(doc);
  EXPECT_EQ(hex(bytes), hex(expected));
  // The bytes must also read back to an equal document, not just match the expected layout.
  EXPECT_EQ(compact::decode_document(bytes), doc);
}

// Fills a document from a seeded Filler, replaces each page's nodes with exactly nodes_per_page
// filled nodes, and adds registry_size entries to each of the five registries. Keys start at 1 so
// that each i gives a different key.
DocumentSnapshot kitchen_sink(std::uint64_t seed, std::size_t nodes_per_page, std::size_t registry_size) {
  testing::Filler f(seed);
  auto doc = f.make<DocumentSnapshot>();
  for (PageRecord& page : doc.pages) {
    page.nodes.clear();
    for (std::size_t i = 0; i < nodes_per_page; ++i) f.fill(page.nodes.emplace_back());
  }
  auto grow = [&](auto& map) {
    for (std::size_t i = 0; i < registry_size; ++i) {
      Id128 key = make_id128(i + 1, 0x5EED);
      f.fill(map[key]);
    }
  };
  grow(doc.components);
  grow(doc.component_sets);
  grow(doc.variable_collections);
  grow(doc.variables);
  grow(doc.styles);
  return doc;
}

TEST(CompactDocument, KitchenSinkRoundTrip) {
  const DocumentSnapshot doc = kitchen_sink(7, 40, 12);
  testing::Coverage coverage;
  coverage.add(doc);
  // An empty list means every variant and enumeration value appears somewhere in the document, so
  // the round trip below exercises them all.
  EXPECT_EQ(coverage.missing(), std::vector<std::string>{});

  const Bytes bytes = compact::encode_document(doc);
  const DocumentSnapshot back = compact::decode_document(bytes);
  EXPECT_TRUE(back == doc);
  // Re-encoding the decoded document must reproduce the same bytes, not only an equal document.
  EXPECT_EQ(compact::encode_document(back), bytes);
}

TEST(CompactDocument, EveryCutShortPayloadIsAnUnexpectedEnd) {
  const Bytes bytes = compact::encode_document(kitchen_sink(11, 3, 1));
  // Every strict prefix, including the empty one, must fail with exactly kUnexpectedEnd. ASSERT
  // stops at the first wrong message instead of repeating it for the remaining lengths.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    try {
      compact::decode_document(std::span<const std::uint8_t>(bytes.data(), n));
      ADD_FAILURE() << "decoded the first " << n << " bytes";
    } catch (const DecodeError& e) {
      ASSERT_STREQ(e.what(), compact::kUnexpectedEnd) << n;
    }
  }
}

TEST(CompactDocument, EncodedSizeIsTheNumberOfBytesWritten) {
  const DocumentSnapshot doc = kitchen_sink(13, 30, 6);
  EXPECT_EQ(compact::encoded_size(doc), compact::encode_document(doc).size());
  for (const PageRecord& page : doc.pages)
    for (const NodeSnapshotData& node : page.nodes)
      ASSERT_EQ(compact::encoded_size(node), compact::encode_value(node).size());
  testing::Filler f(17);
  std::vector<DeltaOp> ops;
  // 260 operations make the list count larger than 127, so the count itself takes two varint
  // bytes.
  for (int i = 0; i < 260; ++i) f.fill(ops.emplace_back());
  EXPECT_EQ(compact::encoded_size(ops), compact::encode_ops(ops).size());
  // Values on both sides of varint byte boundaries: 127 and 128, 2^64 - 1 and 2^64, and the
  // 128-bit maximum.
  for (Id128 v : {Id128{0}, Id128{127}, Id128{128}, ~Id128{0} >> 64, (~Id128{0} >> 64) + 1, ~Id128{0}})
    EXPECT_EQ(compact::encoded_size(v), compact::encode_value(v).size());
}

TEST(CompactWriter, ContinuesABufferAndKeepsWritingAfterItIsRead) {
  // A writer built from bytes appends after them, as the following hex shows.
  Writer w(Bytes{0xAA, 0xBB});
  w.u64(300);
  EXPECT_EQ(hex(w.data()), "AA BB AC 02");
  w.f32(1.0f);
  w.text("hé");
  // 2 existing + 2 for 300 + 4 for the f32 + 1 length + 3 bytes of "hé" = 12.
  EXPECT_EQ(w.size(), 12u);
  EXPECT_EQ(hex(w.take()), "AA BB AC 02 00 00 80 3F 03 68 C3 A9");
  // take() hands over the buffer and leaves the writer empty.
  EXPECT_EQ(w.size(), 0u);
  Writer big;
  // The reservation is far below the 8000 bytes written, so the writer must grow past it.
  big.reserve(3);
  for (int i = 0; i < 1000; ++i) big.f64(i);
  const Bytes bytes = big.take();
  ASSERT_EQ(bytes.size(), 8000u);
  Reader r(bytes);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.f64(), i);
}

// A reservation of the exact encoded size is the only allocation, even when
// the last values are written in their longest forms.
TEST(CompactWriter, AnExactReservationIsNeverOutgrown) {
  // ~0 takes the longest 128-bit form, 19 bytes, and 1 takes the shortest.
  for (Id128 last : {Id128{1}, ~Id128{0}}) {
    Writer w;
    w.reserve(compact::encoded_size(std::uint64_t{5}) + compact::encoded_size(last));
    w.u64(5);
    const std::uint8_t* const buffer = w.data().data();
    w.u128(last);
    // An unchanged data pointer means the buffer was never reallocated.
    EXPECT_EQ(w.data().data(), buffer);
  }
}

TEST(CompactOps, EveryOperationRoundTrips) {
  testing::Filler f(3);
  std::vector<DeltaOp> ops;
  for (int i = 0; i < 260; ++i) f.fill(ops.emplace_back());
  testing::Coverage coverage;
  coverage.add(ops);
  EXPECT_EQ(coverage.missing(), std::vector<std::string>{});

  const Bytes bytes = compact::encode_ops(ops);
  // Coverage above ensures every operation variant is present in the list that round-trips.
  EXPECT_TRUE(compact::decode_ops(bytes) == ops);
}

TEST(CompactOps, ListStartsWithItsCountAndEachOperationWithItsIndex) {
  const std::vector<DeltaOp> ops = {op::SetVisible{1, 2, false, true}, op::Reorder{1, 2, 0, 3}};
  // Count 02; SetVisible is index 05 with fields 01 02 and false, true as 00 01; Reorder is index
  // 0B with 01 02 00 03.
  EXPECT_EQ(hex(compact::encode_ops(ops)), "02 05 01 02 00 01 0B 01 02 00 03");
}

}  // namespace
}  // namespace tavro
