// NaN and infinities are refused wherever a number enters from outside: in
// a document file (every float and double of every record type, whether or
// not a validation rule names it), and in clipboard content.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "record_fill.h"
#include "tavro/core/record_walk.h"
#include "tavro/core/validation.h"
#include "tavro/serialization/clipboard.h"
#include "tavro/serialization/container.h"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_golden(const std::string& name) {
  const auto path = std::filesystem::path(TAVRO_SOURCE_ROOT) / "engine/serialization/tests/golden" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr double kBadValues[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};

// Sets the `site`-th float or double of `v` (floats first, in visiting
// order) to `bad`; false when there is no such site.
template <class T>
bool spoil(T& v, std::size_t site, double bad) {
  std::size_t i = 0;
  bool done = false;
  for_each_value<float>(v, [&](float& f) {
    if (i++ == site) f = static_cast<float>(bad), done = true;
  });
  for_each_value<double>(v, [&](double& d) {
    if (i++ == site) d = bad, done = true;
  });
  return done;
}

std::string refusal(const std::function<void()>& open) {
  try {
    open();
  } catch (const FileError& e) {
    return e.kind() == FileErrorKind::Validation ? e.what() : "not a validation failure: " + std::string(e.what());
  }
  return "opened";
}

template <class V, std::size_t... I>
V alternative(std::size_t i, std::index_sequence<I...>) {
  V v;
  ((i == I ? (void)v.template emplace<I>() : (void)0), ...);
  return v;
}

// Turns the values of variant type V in `doc` through every alternative.
template <class V>
void rotate_alternatives(DocumentSnapshot& doc) {
  std::size_t i = 0;
  for_each_value<V>(doc, [&](V& v) {
    v = alternative<V>(i++ % std::variant_size_v<V>, std::make_index_sequence<std::variant_size_v<V>>{});
  });
}

// The golden current-schema document holds every record type and optional
// record; the values of instances, whose variants no rule restricts, are
// turned through every alternative.
DocumentSnapshot every_record() {
  DocumentSnapshot doc = open_document(read_golden("schema-7.tavro")).doc;
  for_each_value<InstanceData>(doc, [](InstanceData& instance) {
    OverrideEntry entry = instance.overrides.empty() ? OverrideEntry{} : instance.overrides.front();
    instance.overrides.resize(std::variant_size_v<OverrideValue>, entry);
    for (std::uint64_t key = 1; key <= std::variant_size_v<ComponentPropertyValue>; ++key)
      instance.property_values[make_id128(7, key)] = {};
  });
  rotate_alternatives<OverrideValue>(doc);
  rotate_alternatives<ComponentPropertyValue>(doc);
  return doc;
}

TEST(NonFiniteNumbers, EveryNumberOfADocumentFileIsRefused) {
  const DocumentSnapshot base = every_record();
  ASSERT_EQ(validate_document(base), std::nullopt);
  // Every variant alternative with a number in it is present; those left
  // out hold none (a root is never listed, automatic line height, the
  // targets of variable bindings). Variants are listed by mangled name.
  testing::Coverage coverage;
  coverage.add(base);
  std::vector<std::string> missing_alternatives;
  for (const std::string& m : coverage.missing())
    if (m.find("variant") != std::string::npos && m.find("node_kind4Root") == std::string::npos &&
        m.find("line_height4Auto") == std::string::npos && m.find("variable_binding_target") == std::string::npos)
      missing_alternatives.push_back(m);
  EXPECT_EQ(missing_alternatives, std::vector<std::string>{});

  std::size_t site = 0;
  for (;; ++site) {
    DocumentSnapshot doc = base;
    if (!spoil(doc, site, 0.0)) break;
    for (double bad : kBadValues) {
      doc = base;
      spoil(doc, site, bad);
      const Bytes file = pack_document(doc, false);
      const std::string long_way = refusal([&] { (void)open_document(file); });
      const std::string straight = refusal([&] { (void)load_document(file); });
      SCOPED_TRACE("site " + std::to_string(site) + " set to " + std::to_string(bad));
      EXPECT_EQ(long_way.rfind("validation failed: ", 0), 0u) << long_way;
      EXPECT_EQ(straight, long_way);
    }
  }
  EXPECT_GT(site, 0u);
}

// Numbers that no rule names are reported with the path of their field.
TEST(NonFiniteNumbers, TheMessageNamesTheFieldWhenNoRuleDoes) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  NodeSnapshotData rect;
  rect.stable_id = 7;
  rect.kind = node_kind::Rectangle{};
  rect.appearance = NodeAppearance{};
  rect.appearance->fills.emplace_back();
  rect.appearance->fills[0].opacity = kNaN;
  EXPECT_EQ(validate_node(rect), "non-finite numeric value in node field appearance.fills[0].opacity");

  NodeSnapshotData rounded = rect;
  rounded.appearance.reset();
  rounded.corner_radii.bottom_left = -kInf;
  EXPECT_EQ(validate_node(rounded), "non-finite numeric value in node field corner_radii.bottom_left");

  NodeSnapshotData ellipse = rounded;
  ellipse.corner_radii = {};
  ellipse.kind = node_kind::Ellipse{};
  std::get<node_kind::Ellipse>(ellipse.kind).fill.color.g = kInf;
  EXPECT_EQ(validate_node(ellipse), "non-finite color value");

  // A rule's own message comes first.
  rect.width = kNaN;
  EXPECT_EQ(validate_node(rect), "non-finite numeric value in node");

  DocumentSnapshot doc;
  doc.pages.emplace_back().root_stable_id = 1;
  doc.styles[make_id128(0, 42)].kind = style_kind::Typography{};
  EXPECT_EQ(validate_document(doc), std::nullopt);
  std::get<style_kind::Typography>(doc.styles[make_id128(0, 42)].kind).font_size = kNaN;
  EXPECT_EQ(validate_document(doc),
            "validation failed: non-finite numeric value in document field styles[42].kind.Typography.font_size");
}

// Clipboard bytes and content held in memory are held to the same rule.
TEST(NonFiniteNumbers, EveryNumberOfClipboardContentIsRefused) {
  const ClipboardContent base = decode_clipboard(read_golden("clipboard-3.bin"));
  std::size_t site = 0;
  for (;; ++site) {
    ClipboardContent content = base;
    if (!spoil(content, site, 0.0)) break;
    for (double bad : kBadValues) {
      content = base;
      spoil(content, site, bad);
      SCOPED_TRACE("site " + std::to_string(site));
      const std::string message = "validation failed: invalid numeric value in clipboard";
      EXPECT_EQ(refusal([&] { check_clipboard_numbers(content); }), message);
      EXPECT_EQ(refusal([&] { (void)decode_clipboard(encode_clipboard(content)); }), message);
    }
  }
  EXPECT_GT(site, 0u);
}

}  // namespace
}  // namespace tavro
