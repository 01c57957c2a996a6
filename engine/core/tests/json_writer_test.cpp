// Numbers in read-outs: each float as the shortest text that reads back to
// the same float, each double likewise, non-finite values as null.
#include "tavro/core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavro {
namespace {

TEST(JsonWriter, FloatsAreWrittenAsTheShortestTextOfTheFloat) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.23f, "0.23"},
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {-2.5f, "-2.5"},
      {1.0f, "1"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {16777216.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-7f, "1e-07"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.value(c.value);
    EXPECT_EQ(w.take(), c.text) << c.text;
    // What is written reads back as the same float.
    if (std::isfinite(c.value)) {
      const float back = std::stof(c.text);
      EXPECT_EQ(back, c.value) << c.text;
      EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.text;
    }
  }
}

TEST(JsonWriter, FloatFieldsOfAnObjectKeepTheirShortText) {
  JsonWriter w;
  w.begin_object();
  w.field("opacity", 0.7f);
  w.key("color").begin_array().value(0.23f).value(0.51f).value(0.96f).value(1.0f).end_array();
  w.field("x", 0.1);  // a double stays a double
  w.end_object();
  EXPECT_EQ(w.take(), R"({"opacity":0.7,"color":[0.23,0.51,0.96,1],"x":0.1})");
}

}  // namespace
}  // namespace tavro
