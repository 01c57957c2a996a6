// The canvas tools, what each one is, and the default names of the nodes
// they (and the node-creating commands) make.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavro::app {

enum class Tool : std::uint8_t {
  Select = 0,
  DirectSelect = 1,
  Frame = 2,
  Rectangle = 3,
  Ellipse = 4,
  Hand = 5,
  Zoom = 6,
  Text = 7,
  Pen = 8,
  Pencil = 9,
  Line = 10,
  Arrow = 11,
  Polygon = 12,
  Star = 13,
  Scale = 14,
  Section = 15,
};
inline constexpr std::uint32_t kToolCount = 16;

// One row of the tool table.
struct ToolFacts {
  Tool tool;
  // Presses select, move, resize and rotate (the Scale tool scales content
  // along).
  bool selects = false;
  // A press or drag creates a node; its name is `node_name`, numbered per
  // tool unless `numbered` is false.
  bool creates = false;
  const char* node_name = nullptr;
  bool numbered = true;
  // The fill of a new node comes from the rotating palette.
  bool palette_fill = false;
  // Dragging sets a line's end point rather than a box.
  bool line = false;
};

inline constexpr std::array<ToolFacts, kToolCount> kTools{{
    {Tool::Select, true},
    {Tool::DirectSelect, true},
    {Tool::Frame, false, true, "Frame"},
    {Tool::Rectangle, false, true, "Rectangle", true, true},
    {Tool::Ellipse, false, true, "Ellipse", true, true},
    {Tool::Hand},
    {Tool::Zoom},
    {Tool::Text, false, true, "Text"},
    {Tool::Pen, false, false, "Vector"},  // Pen and Pencil paths count together
    {Tool::Pencil, false, false, "Vector"},
    {Tool::Line, false, true, "Line", true, false, true},
    {Tool::Arrow, false, true, "Arrow", true, false, true},
    {Tool::Polygon, false, true, "Polygon", true, true},
    {Tool::Star, false, true, "Star", true, true},
    {Tool::Scale, true},
    {Tool::Section, false, true, "Section", false},
}};

constexpr const ToolFacts& tool_facts(Tool t) { return kTools[static_cast<std::size_t>(t)]; }

// Default names of new nodes: "Rectangle 1", "Rectangle 2", ... per kind of
// tool, counted over the engine's life. A name is taken with `next` and
// counted with `commit` once the node exists, so a failed creation does not
// use a number up.
class NodeNames {
 public:
  std::string next(Tool t) const {
    const ToolFacts& f = tool_facts(t);
    const char* base = f.node_name ? f.node_name : "Layer";
    return f.numbered ? std::string(base) + " " + std::to_string(counts_[index(t)] + 1) : std::string(base);
  }
  void commit(Tool t) { ++counts_[index(t)]; }
  // Fill colours of new shapes rotate through a palette.
  std::uint64_t palette = 0;

 private:
  static std::size_t index(Tool t) { return static_cast<std::size_t>(t); }
  std::array<std::uint64_t, kToolCount> counts_{};
};

}  // namespace tavro::app
