/*
 * Checks the id generator and the decimal text form of 128-bit ids. A fresh generator is
 * deterministic, so its first three draws and its resulting state are fixed values. Mixing in
 * entropy changes the state without touching the counter, which starts at one.
 */
#include "tavro/core/idgen.h"

#include <gtest/gtest.h>

#include "tavro/core/ids.h"

namespace tavro {
namespace {

TEST(IdGenerator, NewDocumentDrawsTheKnownFirstThreeIds) {
  IdGenerator g;
  EXPECT_EQ(g.next(), make_id128(0x6128BC97798A8D1Eull, 0x9D0F6B522EFB4CAEull));  // document
  EXPECT_EQ(g.next(), make_id128(0x66E9F142F5C27422ull, 0x356AC4A616BA80B8ull));  // page
  EXPECT_EQ(g.next(), make_id128(0x05BC18BF05C1D893ull, 0x5EABDEE9C197E0CCull));  // root
  EXPECT_EQ(g.state(), 0xA6E9FA7EFBBEE87Full);
  EXPECT_EQ(g.counter(), 4u);
}

TEST(IdGenerator, EntropyChangesStateButNotCounter) {
  IdGenerator a, b;
  b.mix_entropy(1, 2);
  EXPECT_NE(a.state(), b.state());
  EXPECT_EQ(b.counter(), 1u);
  EXPECT_NE(a.next(), b.next());
}

TEST(IdText, RoundTripsAndRejectsMalformedText) {
  const Id128 max = ~static_cast<Id128>(0);
  EXPECT_EQ(id_to_string(0), "0");
  EXPECT_EQ(id_to_string(max), "340282366920938463463374607431768211455");
  EXPECT_EQ(parse_id("340282366920938463463374607431768211455"), max);
  // 2^64 parses to a high word of 1 and a low word of 0, so make_id128 takes the high word first.
  EXPECT_EQ(parse_id("18446744073709551616"), make_id128(1, 0));
  // Only plain decimal digits are accepted: no sign, no surrounding whitespace, no hex prefix, and
  // no value above 2^128 - 1.
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1a", "340282366920938463463374607431768211456", "0x10"})
    EXPECT_FALSE(parse_id(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tavro
