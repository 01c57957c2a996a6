// Argument checks and node look-ups shared by the editing commands.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "tavro/app/editor.h"
#include "tavro/core/errors.h"

namespace tavro::app {

inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kDegToRad = 0.017453292519943295;

// Text that does not parse and the zero id are both rejected with the same invalid-stable-id
// error, which carries the text.
inline StableId parse_stable_id(std::string_view text) {
  auto id = parse_id(text);
  if (!id || *id == 0) throw EngineError::invalid_stable_id(text);
  return *id;
}

// Same rule as for node ids: unparsable text or zero is refused.
inline PageId parse_page_id(std::string_view text) {
  auto id = parse_id(text);
  if (!id || *id == 0) throw EngineError::invalid_page_id(text);
  return *id;
}

inline bool finite(double v) { return std::isfinite(v); }

inline std::uint32_t kind_index(const NodeKind& k) { return static_cast<std::uint32_t>(k.index()); }

// Only NaN and infinite channels are rejected here; values outside [0, 1] pass, and clamped_color
// is what bounds them.
inline void check_color(float r, float g, float b, float a) {
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
    throw EngineError::other("non-finite color value");
}

// Each channel is clamped into [0, 1], so 1.5 becomes 1 and -0.2 becomes 0; a NaN channel would
// pass std::clamp unchanged, which check_color catches.
inline Color clamped_color(float r, float g, float b, float a) {
  const auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return Color{c(r), c(g), c(b), c(a)};
}

// Resolves an id text to a node of the active page.
inline std::uint32_t node_by_text(const Editor& ed, std::string_view text) {
  const StableId id = parse_stable_id(text);
  const std::uint32_t slot = ed.doc().find(id);
  // A node that exists in the document but lies on another page is reported just like an unknown
  // id.
  if (slot == kNoSlot || ed.doc().node(slot).page != &ed.doc().active_page()) throw EngineError::invalid_stable_id(id);
  return slot;
}

// A node that an edit may change: not the root, not locked.
inline std::uint32_t editable(const Editor& ed, std::uint32_t slot) {
  const Node& n = ed.doc().node(slot);
  // A node with no parent slot counts as a root and is refused before the lock is checked.
  if (n.parent == kNoSlot) throw EngineError::cannot_modify_root();
  if (n.data.locked) throw EngineError::node_locked(n.data.stable_id);
  return slot;
}

inline PageId page_of(const Editor& ed, std::uint32_t slot) { return ed.doc().node(slot).page->id; }

}  // namespace tavro::app
