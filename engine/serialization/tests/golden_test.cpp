// Committed files of every document schema and clipboard version, read by
// today's reader and compared with the committed read-out of what they must
// give. golden/make_golden.cpp wrote them once from the documented layouts;
// the tests only read them. A reader that stops giving the same document for
// a user's old file fails here, even when the writer was changed with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "golden_text.h"
#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/schemas.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string read_golden(const std::string& name) {
  const auto path = std::filesystem::path(TAVRO_SOURCE_ROOT) / "engine/serialization/tests/golden" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes read_golden_bytes(const std::string& name) {
  const std::string text = read_golden(name);
  return Bytes(text.begin(), text.end());
}

// Compares the read-out that `read` gives with the committed one; a failure
// names the first line that differs, or what the reader threw.
void expect_read_out(const std::string& expected_file, const std::string& reader,
                     const std::function<std::string()>& read) {
  std::string actual;
  try {
    actual = read();
  } catch (const std::exception& e) {
    ADD_FAILURE() << reader << " refused the file: " << e.what();
    return;
  }
  const std::string difference = testing::first_difference(read_golden(expected_file), actual);
  if (!difference.empty()) ADD_FAILURE() << reader << " differs from " << expected_file << " at " << difference;
}

struct DocumentGolden {
  const char* name;
  std::uint32_t schema;
  std::uint16_t container_version;
  std::uint16_t codec;
};

// Every schema the reader accepts, in both container versions, stored and
// compressed.
constexpr DocumentGolden kDocuments[] = {
    {"schema-1", 1, 1, 0}, {"schema-2", 2, 1, 1}, {"schema-3", 3, 2, 0}, {"schema-4", 4, 2, 1},
    {"schema-5", 5, 1, 0}, {"schema-6", 6, 2, 0}, {"schema-7", 7, 2, 1},
};

TEST(GoldenFiles, EverySchemaOpensToItsCommittedDocument) {
  static_assert(std::size(kDocuments) == compact::kMaxSchemaVersion - compact::kMinSchemaVersion + 1);
  for (const DocumentGolden& g : kDocuments) {
    SCOPED_TRACE(g.name);
    const Bytes file = read_golden_bytes(std::string(g.name) + ".tavro");
    const std::string expected = std::string(g.name) + ".json";
    const std::optional<ContainerHeader> header = peek_header(file);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->schema_version, g.schema);
    EXPECT_EQ(header->container_version, g.container_version);
    EXPECT_EQ(header->codec, g.codec);
    // The snapshot reader (recovery) and the reader into a live document
    // (open_tavro) take different paths through the same bytes.
    expect_read_out(expected, "open_document", [&] { return testing::golden_text(open_document(file).doc); });
    expect_read_out(expected, "load_document",
                    [&] { return testing::golden_text(load_document(file).doc.snapshot()); });
  }
}

TEST(GoldenFiles, EveryClipboardVersionDecodesToItsCommittedContent) {
  for (std::uint16_t version = 1; version <= kClipboardVersion; ++version) {
    const std::string name = "clipboard-" + std::to_string(version);
    SCOPED_TRACE(name);
    const Bytes bytes = read_golden_bytes(name + ".bin");
    ASSERT_GE(bytes.size(), kClipboardOverheadBytes);
    EXPECT_EQ(bytes[6] | (bytes[7] << 8), version);
    expect_read_out(name + ".json", "decode_clipboard", [&] { return testing::golden_text(decode_clipboard(bytes)); });
  }
}

// The reader could learn a new layout along with the writer; files written
// then would not open in the releases before. The writers of the current
// forms must still write the committed bytes.
TEST(GoldenFiles, TodaysWritersWriteTheCommittedCurrentForms) {
  const Bytes file = read_golden_bytes("schema-7.tavro");
  const Bytes payload = open_container(file).document_payload;
  EXPECT_EQ(compact::encode_document(open_document(file).doc), payload) << "from a snapshot";
  EXPECT_EQ(compact::encode_document(load_document(file).doc), payload) << "from a live document";

  const Bytes clipboard = read_golden_bytes("clipboard-3.bin");
  EXPECT_EQ(encode_clipboard(decode_clipboard(clipboard)), clipboard);
}

}  // namespace
}  // namespace tavro
