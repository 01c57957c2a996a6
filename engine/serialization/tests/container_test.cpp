// The .tavro container: CRC-32, the written layout and manifest, the reading
// steps with every file error, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

#ifdef TAVRO_TEST_WITH_ZLIB
#include <zlib.h>
#endif

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads n bytes at `at`, low byte first; {0x34, 0x12} reads as 0x1234.
std::uint64_t le(const Bytes& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}

// Inverse of le; bits of v beyond n bytes are dropped.
void set_le(Bytes& b, std::size_t at, int n, std::uint64_t v) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A file around any stored payload, with a correct CRC.
Bytes make_file(std::uint16_t version, std::uint32_t schema, std::uint16_t codec, std::uint64_t raw_length,
                const Bytes& stored) {
  // Header: 8 magic bytes, version at 8, schema at 10, codec at 14, raw length at 16 and stored
  // length at 24, 32 bytes in all. The stored payload and a 4-byte CRC follow, so a file is stored
  // length + 36 bytes.
  Bytes f(kTavroMagic, kTavroMagic + 8);
  f.resize(32);
  set_le(f, 8, 2, version);
  set_le(f, 10, 4, schema);
  set_le(f, 14, 2, codec);
  set_le(f, 16, 8, raw_length);
  set_le(f, 24, 8, stored.size());
  f.insert(f.end(), stored.begin(), stored.end());
  f.resize(f.size() + 4);
  // The CRC covers the header and payload but not its own four bytes.
  set_le(f, f.size() - 4, 4, crc32(std::span<const std::uint8_t>(f.data(), f.size() - 4)));
  return f;
}

// A chunk is a 4-byte tag, 2-byte flags and a 4-byte data length (10 bytes) followed by the data.
Bytes chunk(const char* tag, std::uint16_t flags, const Bytes& data) {
  Bytes c(tag, tag + 4);
  c.resize(10);
  set_le(c, 4, 2, flags);
  set_le(c, 6, 4, data.size());
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A small valid document: a frame holding a rectangle, an image asset.
DocumentSnapshot small_document() {
  DocumentSnapshot doc;
  doc.document_id = make_id128(0xD0C, 1);
  doc.name = "Poster \"A\"";
  doc.document_revision = 9;
  doc.saved_revision = 4;
  doc.autosaved_revision = 6;
  doc.last_change_stamp = 1700000000000;
  PageRecord page;
  page.page_id = 5;
  page.name = "Page 1";
  page.root_stable_id = 100;
  NodeSnapshotData frame;
  frame.stable_id = 101;
  frame.parent_stable_id = 100;
  frame.name = "Frame";
  frame.kind = node_kind::Frame{};
  frame.width = 200;
  frame.height = 100;
  NodeSnapshotData rect;
  rect.stable_id = 102;
  rect.parent_stable_id = 101;
  rect.name = "Rect";
  rect.kind = node_kind::Rectangle{};
  rect.width = 20;
  rect.height = 10;
  page.nodes = {frame, rect};
  page.guides = {{7, GuideAxis::Horizontal, 12.5}};
  doc.pages = {page};
  doc.active_page_id = 5;
  doc.image_assets = {make_image_asset(3, "dot.png", ImageFormat::Png, 1, 1, {0x89, 'P', 'N', 'G'})};
  return doc;
}

Bytes payload_of(const DocumentSnapshot& doc) { return compact::encode_document(doc); }

// ---------------------------------------------------------------------------
// CRC-32

TEST(Crc32, CheckValues) {
  // "123456789" giving 0xCBF43926 is the standard CRC-32 check value, and the empty input gives 0.
  EXPECT_EQ(crc32(text_bytes("")), 0u);
  EXPECT_EQ(crc32(text_bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(text_bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
  const Bytes a = text_bytes("12345"), b = text_bytes("6789");
  // Passing a previous CRC continues it, so CRCs of two pieces chained together equal the CRC of
  // the whole.
  EXPECT_EQ(crc32(b, crc32(a)), 0xCBF43926u);
}

#ifdef TAVRO_TEST_WITH_ZLIB
TEST(Crc32, SameAsZlibAtEveryLengthAndAlignment) {
  Bytes data(600);
  std::uint32_t seed = 1;
  // Pseudo-random bytes from a linear congruential step, so the comparison does not rest on simple
  // patterns.
  for (auto& x : data) x = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  // Starts 0 to 8 and lengths in steps of 7 cover every alignment and many tail lengths.
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t n = 0; start + n <= data.size(); n += 7) {
      const std::span<const std::uint8_t> part(data.data() + start, n);
      ASSERT_EQ(crc32(part), ::crc32(0, part.data(), static_cast<uInt>(n))) << start << "+" << n;
    }
  }
}
#endif

// ---------------------------------------------------------------------------
// Writing

TEST(ContainerWrite, Version2Layout) {
  const DocumentSnapshot doc = small_document();
  const Bytes payload = payload_of(doc);
  const Bytes file = pack_document(doc, false);

  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), Bytes(kTavroMagic, kTavroMagic + 8));
  // Version 2, schema 7, codec 0 (stored uncompressed), so the raw and stored lengths match.
  EXPECT_EQ(le(file, 8, 2), 2u);
  EXPECT_EQ(le(file, 10, 4), 7u);
  EXPECT_EQ(le(file, 14, 2), 0u);
  EXPECT_EQ(le(file, 16, 8), le(file, 24, 8));
  // 32 header bytes plus the 4-byte CRC.
  EXPECT_EQ(file.size(), le(file, 24, 8) + 36);
  EXPECT_EQ(le(file, file.size() - 4, 4), crc32(std::span<const std::uint8_t>(file.data(), file.size() - 4)));

  const std::string meta =
      "{\"containerVersion\":2,\"schemaVersion\":7,\"docName\":\"Poster \\\"A\\\"\",\"revision\":9,"
      "\"pageCount\":1,\"assetCount\":1}";
  // The version 2 payload is a META chunk with flags 0 followed by a DOC0 chunk with flags 1.
  const Bytes chunks = concat({chunk("META", 0, text_bytes(meta)), chunk("DOC0", 1, payload)});
  EXPECT_EQ(Bytes(file.begin() + 32, file.end() - 4), chunks);
}

TEST(ContainerWrite, ManifestJson) {
  // Backslash and newline are escaped, UTF-8 bytes pass through unchanged, and the largest u64
  // revision is printed in full.
  EXPECT_EQ(manifest_json({"a\\b\n\xC3\xA9", 18446744073709551615ull, 2, 0}),
            "{\"containerVersion\":2,\"schemaVersion\":7,\"docName\":\"a\\\\b\\n\xC3\xA9\","
            "\"revision\":18446744073709551615,\"pageCount\":2,\"assetCount\":0}");
}

TEST(ContainerWrite, CompressedFilesUseCodec1EvenWhenLarger) {
  const Bytes tiny = {1, 2, 3};
  // A 3-byte input grows under compression, yet codec 1 is kept; reading still returns the
  // original bytes.
  for (const Bytes& file : {pack_v1(tiny, true), pack_v2(tiny, true, {})}) {
    const auto h = peek_header(file);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->codec, 1u);
    EXPECT_EQ(file.size(), h->stored_length + 36);
    EXPECT_EQ(open_container(file).document_payload, tiny);
  }
  const auto v1 = peek_header(pack_v1(tiny, false));
  EXPECT_EQ(v1->container_version, 1u);
  EXPECT_EQ(v1->codec, 0u);
  EXPECT_EQ(v1->raw_length, 3u);
  EXPECT_EQ(v1->stored_length, 3u);
}

TEST(ContainerWrite, TextThatIsNotUtf8IsACodecError) {
  DocumentSnapshot doc = small_document();
  // A name that is not valid UTF-8 makes writing fail with a codec FileError rather than producing
  // a file.
  doc.pages[0].nodes[1].name = "bad \xC0";
  try {
    pack_document(doc, true);
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.kind(), FileErrorKind::Codec);
    EXPECT_STREQ(e.what(), "codec error: invalid UTF-8 in text");
  }
}

// ---------------------------------------------------------------------------
// Reading

TEST(ContainerRead, AllFourFormsOpenToTheSameDocument) {
  const DocumentSnapshot doc = small_document();
  const Bytes payload = payload_of(doc);
  // Version 1 and version 2, each stored plain and compressed.
  const std::vector<Bytes> files = {pack_v1(payload, false), pack_v1(payload, true),
                                    pack_v2(payload, false, manifest_of(doc)),
                                    pack_v2(payload, true, manifest_of(doc))};
  for (const Bytes& file : files) {
    const OpenedDocument opened = open_document(file);
    EXPECT_EQ(opened.doc, doc);
  }
}

TEST(ContainerRead, UnknownAndReservedChunks) {
  const Bytes payload = payload_of(small_document());
  const Bytes doc0 = chunk("DOC0", 1, payload);
  // A chunk whose flags have bit 0 clear is skipped; EXT0 and META are accepted even with bit 0
  // set.
  const std::vector<Bytes> opening = {
      concat({chunk("ABCD", 0, {1, 2, 3}), doc0}),
      concat({chunk("ABCD", 0xFFFE, {}), doc0}),  // only bit 0 marks a chunk critical
      concat({chunk("EXT0", 1, {9}), doc0, chunk("META", 1, {})}),
      concat({chunk("DOC0", 1, {0xEE}), doc0}),  // a later DOC0 replaces an earlier one
  };
  for (const Bytes& chunks : opening)
    EXPECT_EQ(open_container(make_file(2, 7, 0, chunks.size(), chunks)).document_payload, payload);
}

struct ErrorCase {
  const char* name;
  Bytes file;
  FileErrorKind kind;
  std::string message;
  // Default limits except where a case sets its own.
  ContainerLimits limits = {};
};

// Changes a copy without fixing the CRC, so a change past the header checks ends in a CRC failure.
Bytes with(Bytes file, const std::function<void(Bytes&)>& change) {
  change(file);
  return file;
}

// Recomputes the CRC after a change to the header or payload.
Bytes with_crc(Bytes file, const std::function<void(Bytes&)>& change) {
  change(file);
  set_le(file, file.size() - 4, 4, crc32(std::span<const std::uint8_t>(file.data(), file.size() - 4)));
  return file;
}

// A compressed version 1 file whose stored block is `block`.
Bytes lz4_file(const Bytes& block, std::uint64_t raw_length) { return make_file(1, 7, 1, raw_length, block); }

TEST(ContainerRead, FileErrors) {
  const DocumentSnapshot doc = small_document();
  const Bytes payload = payload_of(doc);
  const Bytes v2 = pack_v2(payload, false, manifest_of(doc));
  const Bytes doc0 = chunk("DOC0", 1, payload);
  const Bytes meta = chunk("META", 0, text_bytes("{}"));
  auto v2_of = [](const Bytes& chunks) { return make_file(2, 7, 0, chunks.size(), chunks); };

  DocumentSnapshot no_pages = doc;
  no_pages.pages.clear();
  DocumentSnapshot twice = doc;
  // Gives the rectangle the frame's id, 101.
  twice.pages[0].nodes[1].stable_id = 101;

  const std::string trunc = "truncated file or unexpected end of input";
  // Traces: 35 bytes are one short of the 36 that header and CRC need; a stored length off by one
  // no longer matches the file size; token 0x50 asks for 5 literals with 1 present; 0xF0 needs an
  // extra length byte; 0x40 yields 4 bytes, above a raw length of 2 and below one of 5.
  const std::vector<ErrorCase> cases = {
      {"file above the limit",
       v2,
       FileErrorKind::SizeLimitExceeded,
       "payload exceeds security limit: " + std::to_string(v2.size()) + " > 100 bytes",
       {100, 1000}},
      {"35 bytes", Bytes(v2.begin(), v2.begin() + 35), FileErrorKind::Truncated, trunc},
      {"magic", with(v2, [](Bytes& f) { f[4] = 'X'; }), FileErrorKind::InvalidMagic, "invalid .tavro magic header"},
      {"magic version bytes", with(v2, [](Bytes& f) { f[6] = 2; }), FileErrorKind::InvalidMagic,
       "invalid .tavro magic header"},
      {"container version 3", with(v2, [](Bytes& f) { set_le(f, 8, 2, 3); }),
       FileErrorKind::UnsupportedContainerVersion, "unsupported container version: 3"},
      {"container version 0", with(v2, [](Bytes& f) { set_le(f, 8, 2, 0); }),
       FileErrorKind::UnsupportedContainerVersion, "unsupported container version: 0"},
      {"schema 8", with(v2, [](Bytes& f) { set_le(f, 10, 4, 8); }), FileErrorKind::UnsupportedSchemaVersion,
       "unsupported document schema version: 8"},
      {"schema 0", with(v2, [](Bytes& f) { set_le(f, 10, 4, 0); }), FileErrorKind::UnsupportedSchemaVersion,
       "unsupported document schema version: 0"},
      {"raw length above the limit", with(v2, [](Bytes& f) { set_le(f, 16, 8, 536870913); }),
       FileErrorKind::SizeLimitExceeded, "payload exceeds security limit: 536870913 > 536870912 bytes"},
      {"stored length one more", with(v2, [](Bytes& f) { set_le(f, 24, 8, le(f, 24, 8) + 1); }),
       FileErrorKind::Truncated, trunc},
      {"stored length one less", with(v2, [](Bytes& f) { set_le(f, 24, 8, le(f, 24, 8) - 1); }),
       FileErrorKind::Truncated, trunc},
      {"stored length overflowing", with(v2, [](Bytes& f) { set_le(f, 24, 8, ~0ull - 10); }), FileErrorKind::Truncated,
       trunc},
      {"file cut short", Bytes(v2.begin(), v2.end() - 1), FileErrorKind::Truncated, trunc},
      {"payload byte", with(v2, [](Bytes& f) { f[40] ^= 1; }), FileErrorKind::IntegrityCheckFailed,
       "integrity check failed (CRC32 mismatch)"},
      {"trailer", with(v2, [](Bytes& f) { f.back() ^= 0x80; }), FileErrorKind::IntegrityCheckFailed,
       "integrity check failed (CRC32 mismatch)"},
      {"stored payload with another raw length", with_crc(v2, [](Bytes& f) { set_le(f, 16, 8, le(f, 16, 8) + 1); }),
       FileErrorKind::Truncated, trunc},
      {"literal past the block", lz4_file({0x50, 'a'}, 5), FileErrorKind::Compression,
       "compression/decompression error: literal is out of bounds of the input"},
      {"length byte missing", lz4_file({0xF0}, 5), FileErrorKind::Compression,
       "compression/decompression error: expected another byte, found none"},
      {"zero offset", lz4_file({0x10, 'a', 0, 0}, 5), FileErrorKind::Compression,
       "compression/decompression error: 0 is not a valid match offset"},
      {"offset before the start", lz4_file({0x10, 'a', 9, 0}, 50), FileErrorKind::Compression,
       "compression/decompression error: the offset to copy is not contained in the decompressed buffer"},
      {"block larger than the raw length", lz4_file({0x40, 'a', 'b', 'c', 'd'}, 2), FileErrorKind::Compression,
       "compression/decompression error: provided output is too small for the decompressed data, actual 2, "
       "expected 4"},
      {"block smaller than the raw length", lz4_file({0x40, 'a', 'b', 'c', 'd'}, 5), FileErrorKind::Truncated, trunc},
      {"empty version 2 payload", v2_of({}), FileErrorKind::Truncated, trunc},
      {"only META", v2_of(meta), FileErrorKind::Truncated, trunc},
      {"fragment after the chunks", v2_of(concat({doc0, Bytes(9, 0)})), FileErrorKind::Truncated, trunc},
      {"chunk overrunning the payload", v2_of(Bytes(doc0.begin(), doc0.end() - 1)), FileErrorKind::Truncated, trunc},
      {"unknown critical chunk", v2_of(concat({meta, chunk("ABCD", 1, {1}), doc0})),
       FileErrorKind::UnsupportedCriticalChunk, "unsupported critical container chunk: ABCD"},
      {"unknown critical chunk with odd bytes", v2_of(concat({chunk("x\n\xFF ", 3, {}), doc0})),
       FileErrorKind::UnsupportedCriticalChunk, "unsupported critical container chunk: x\\x0A\\xFF "},
      {"document payload cut short", v2_of(chunk("DOC0", 1, Bytes(payload.begin(), payload.end() - 1))),
       FileErrorKind::Codec, "codec error: unexpected end of input"},
      {"bytes after the document payload", v2_of(chunk("DOC0", 1, concat({payload, {0}}))), FileErrorKind::Codec,
       "codec error: 1 unexpected bytes after the end of the value"},
      {"invalid document", pack_v1(payload_of(no_pages), false), FileErrorKind::Validation,
       "validation failed: document must contain at least one page"},
      {"repeated stable id", pack_v1(payload_of(twice), true), FileErrorKind::DuplicateId,
       "duplicate stable id in document: 101"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      open_document(c.file, c.limits);
      ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
      // Both the kind and the exact message must match; the message is printed when the kind
      // differs.
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(ContainerRead, OnlyBit0OfTheCodecCounts) {
  const Bytes payload = payload_of(small_document());
  // 0xFFFE has bit 0 clear, so the payload is read as stored; 0x0003 has it set, so it is
  // decompressed.
  EXPECT_EQ(open_container(make_file(1, 7, 0xFFFE, payload.size(), payload)).document_payload, payload);
  EXPECT_EQ(open_container(make_file(1, 7, 0x0003, payload.size(), lz4_compress(payload))).document_payload, payload);
}

// Every byte of a compressed version 2 file, inverted in turn, is refused
// by the first reading step that looks at it.
TEST(ContainerRead, EveryInvertedByteIsRefused) {
  const Bytes file = pack_document(small_document(), true);
  const std::uint64_t max_raw = ContainerLimits{}.max_raw_payload_bytes;
  for (std::size_t i = 0; i < file.size(); ++i) {
    Bytes bad = file;
    bad[i] ^= 0xFF;
    // Codec bits and an in-limit raw length are only covered by the CRC, as are the payload and
    // the trailer.
    FileErrorKind expected = FileErrorKind::IntegrityCheckFailed;  // codec, raw length, payload, trailer
    if (i < 8) expected = FileErrorKind::InvalidMagic;
    else if (i < 10) expected = FileErrorKind::UnsupportedContainerVersion;
    else if (i < 14) expected = FileErrorKind::UnsupportedSchemaVersion;
    else if (i >= 16 && i < 24 && le(bad, 16, 8) > max_raw) expected = FileErrorKind::SizeLimitExceeded;
    else if (i >= 24 && i < 32) expected = FileErrorKind::Truncated;
    try {
      open_document(bad);
      ADD_FAILURE() << "opened with byte " << i << " inverted";
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), expected) << "byte " << i << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace tavro
