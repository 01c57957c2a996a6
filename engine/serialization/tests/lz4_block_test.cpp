// The LZ4 block decoder: blocks made by the library decode to their input,
// hand-made blocks decode as the block format says, and each fault has its
// message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/serialization/container.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests lz4_decompress on blocks made by lz4_compress and on hand-built byte sequences that follow
// the LZ4 block format. Each case checks either the decoded bytes or the exact Lz4Error message,
// with max_output as the upper bound on the output size.
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each byte is the top byte of a linear congruential state, so the same seed always gives the same
// bytes.
Bytes pseudo_random(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<std::uint8_t>(seed >> 24);
  }
  return b;
}

TEST(Lz4Block, LibraryBlocksDecodeToTheirInput) {
  std::string prose;
  for (int i = 0; i < 2000; ++i) prose += "frame " + std::to_string(i % 37) + " holds a rectangle; ";
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"short text", text_bytes("hello")},
      {"repetitive text", text_bytes(prose)},
      {"zeros", Bytes(1 << 20, 0)},
      {"incompressible", pseudo_random(70000, 9)},
  };
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    // The exact input size is passed as the bound, then a larger one.
    const Bytes block = lz4_compress(input);
    EXPECT_EQ(lz4_decompress(block, input.size()), input);
    // A larger bound changes nothing: the block ends where it ends.
    EXPECT_EQ(lz4_decompress(block, input.size() + 1000), input);
  }
}

struct BlockCase {
  const char* name;
  Bytes block;
  // The upper bound handed to the decoder; exceeding it is a fault.
  std::uint64_t max_output;
  std::string expected;  // decoded text, or the fault's message
  // Selects whether expected holds decoded text or an error message.
  bool fault;
};

TEST(Lz4Block, HandMadeBlocks) {
  // In each token the high nibble is the literal count and the low nibble is the match length
  // minus 4. For example, 0x14 with offset 1 gives one 'a' plus 8 copies, nine in all. 0x1F
  // followed by 0xFF and 0x00 gives a match of 15 + 255 + 4 = 274 after one literal.
  const std::vector<BlockCase> cases = {
      {"literals only", {0x30, 'a', 'b', 'c'}, 10, "abc", false},
      {"empty block", {}, 10, "", false},
      {"match repeating one byte", {0x14, 'a', 0x01, 0x00}, 10, "aaaaaaaaa", false},
      {"match repeating a pattern", {0x24, 'a', 'b', 0x02, 0x00, 0x10, '!'}, 20, "ababababab!", false},
      {"extended literal length",
       [] {
         // Literal nibble 15 plus the extension byte 1 gives 16 literals.
         Bytes b = {0xF0, 0x01};
         b.insert(b.end(), 16, 'z');
         return b;
       }(),
       16, std::string(16, 'z'), false},
      {"extended match length", {0x1F, 'q', 0x01, 0x00, 0xFF, 0x00}, 300, std::string(1 + 15 + 255 + 4, 'q'), false},
      {"literal past the input", {0x50, 'a', 'b'}, 10, "literal is out of bounds of the input", true},
      {"literal length byte missing", {0xF0}, 10, "expected another byte, found none", true},
      {"offset cut short", {0x10, 'a', 0x01}, 10, "expected another byte, found none", true},
      {"match length byte missing", {0x1F, 'a', 0x01, 0x00}, 100, "expected another byte, found none", true},
      {"zero offset", {0x10, 'a', 0x00, 0x00}, 10, "0 is not a valid match offset", true},
      {"offset before the start",
       {0x10, 'a', 0x02, 0x00},
       10,
       "the offset to copy is not contained in the decompressed buffer",
       true},
      {"literals past the output",
       {0x50, 'h', 'e', 'l', 'l', 'o'},
       3,
       "provided output is too small for the decompressed data, actual 3, expected 5",
       true},
      {"match past the output",
       {0x14, 'a', 0x01, 0x00},
       6,
       "provided output is too small for the decompressed data, actual 6, expected 9",
       true},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // A case that decodes when it should fault fails through EXPECT_FALSE. An exception other
      // than Lz4Error is not caught here.
      const Bytes out = lz4_decompress(c.block, c.max_output);
      EXPECT_FALSE(c.fault) << "decoded";
      EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    } catch (const Lz4Error& e) {
      EXPECT_TRUE(c.fault) << e.what();
      EXPECT_EQ(e.what(), c.expected);
    }
  }
}

TEST(Lz4Block, CompressedLibraryBlockMayBeLargerThanItsInput) {
  const Bytes input = pseudo_random(100, 4);
  // 100 random bytes do not compress, and the block's own token bytes make it longer than the
  // input.
  EXPECT_GT(lz4_compress(input).size(), input.size());
}

}  // namespace
}  // namespace tavro
