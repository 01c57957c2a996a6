/*
 * Checks the sha256 functions against fixed expected digests. Each reference message is hashed
 * three ways: in one call as a string, in one call as a byte vector, and through a Sha256 object
 * fed in pieces of several sizes. digest_to_hex turns every result into lowercase hex for
 * comparison. Further tests cover a million-byte message in 1000-byte updates, finish() starting
 * the object over for a new message, and all 256 byte values.
 */
#include "tavro/core/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// One expected result: name labels failures through SCOPED_TRACE, message is the input and hex the
// expected digest written as hex.
struct Vector {
  const char* name;
  std::string message;
  const char* hex;
};

// Built afresh on each call, so every test gets its own copy, including the one-megabyte
// one_million_a message.
std::vector<Vector> reference_vectors() {
  return {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two_blocks_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896_bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstn"
       "opqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one_million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding boundaries: the length field fits in the
      // last block up to 55 bytes, and needs an extra block from 56 on.
      {"a_x55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"a_x56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"a_x63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {"a_x64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"a_x65", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {"a_x119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {"a_x120", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
}

TEST(Sha256, ReferenceVectorsInOneCall) {
  for (const Vector& v : reference_vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(digest_to_hex(sha256(v.message)), v.hex);
    // Holds the same bytes as the string, so both sha256 overloads must give the same digest.
    std::vector<std::uint8_t> bytes(v.message.begin(), v.message.end());
    EXPECT_EQ(digest_to_hex(sha256(bytes)), v.hex);
  }
}

TEST(Sha256, ReferenceVectorsFedInPieces) {
  // Piece sizes that straddle the 64-byte block in every way: single bytes,
  // just under and over a block, and uneven runs.
  const std::size_t piece_sizes[] = {1, 3, 63, 64, 65, 1000};
  for (const Vector& v : reference_vectors()) {
    if (v.message.size() > 10000) continue;  // one_million_a is covered below
    for (std::size_t piece : piece_sizes) {
      SCOPED_TRACE(std::string(v.name) + " piece " + std::to_string(piece));
      Sha256 h;
      // substr clamps the last piece to what remains; for example, 55 bytes in 63-byte pieces make
      // a single update of 55.
      for (std::size_t at = 0; at < v.message.size(); at += piece)
        h.update(std::string_view(v.message).substr(at, piece));
      h.update(std::string_view());  // empty updates change nothing
      EXPECT_EQ(digest_to_hex(h.finish()), v.hex);
    }
  }
}

TEST(Sha256, OneMillionAInThousandByteUpdates) {
  Sha256 h;
  const std::string chunk(1000, 'a');
  // A thousand updates of 1000 bytes give the same million bytes as one_million_a, and since 1000
  // is not a multiple of 64 most updates end partway through a block.
  for (int i = 0; i < 1000; ++i) h.update(chunk);
  EXPECT_EQ(digest_to_hex(h.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FinishResetsForTheNextMessage) {
  Sha256 h;
  h.update("some earlier message that must not leak into the next one");
  h.finish();
  // Expects the plain digest of abc, so any state left over from the first message would show up
  // as a mismatch.
  h.update("abc");
  EXPECT_EQ(digest_to_hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HashesEveryByteValue) {
  // Bytes above 0x7f must not be sign-extended anywhere.
  std::vector<std::uint8_t> bytes(256);
  // Index i holds byte value i, so the vector runs from 0x00 to 0xff exactly once.
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(digest_to_hex(sha256(bytes)), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

}  // namespace
}  // namespace tavro
