// Helpers for building small documents in engine tests.
#pragma once

#include <rapidjson/document.h>

#include <string>

#include "tavro/api/engine.h"
#include "tavro/app/editor.h"

namespace tavro::testing {

// The editing module's types (tools, gestures, view state) read in tests.
using namespace tavro::app;

inline NodeSnapshotData node_record(NodeKind kind, std::string name, double x = 0, double y = 0, double w = 10,
                                    double h = 10) {
  NodeSnapshotData d;
  d.name = std::move(name);
  d.kind = std::move(kind);
  d.transform.x = x;
  d.transform.y = y;
  d.width = w;
  d.height = h;
  return d;
}

// Adds a node under `parent` (0: the active page's root) as the last child
// through the ordinary command path; returns its StableId.
inline StableId add_node(TavroEngine& e, NodeSnapshotData d, StableId parent = 0) {
  app::Editor& s = e.editor();
  Document& doc = s.doc();
  const std::uint32_t parent_slot = parent == 0 ? doc.active_page().root : doc.find(parent);
  d.stable_id = doc.fresh_id();
  d.parent_stable_id = doc.node(parent_slot).data.stable_id;
  d.index = static_cast<std::uint32_t>(doc.node(parent_slot).children.size());
  const StableId id = d.stable_id;
  SubtreeBackup sub;
  sub.nodes.push_back(std::move(d));
  s.session.execute("Create Node", {op::CreateSubtree{doc.active_page().id, std::move(sub)}});
  return id;
}

inline StableId add_frame(TavroEngine& e, std::string name, StableId parent = 0, bool with_fill = true, double x = 0,
                          double y = 0) {
  node_kind::Frame f;
  if (with_fill) f.fill = SolidFill{Color{1, 1, 1, 1}};
  return add_node(e, node_record(f, std::move(name), x, y, 100, 100), parent);
}

inline StableId add_group(TavroEngine& e, std::string name, StableId parent = 0) {
  return add_node(e, node_record(node_kind::Group{}, std::move(name)), parent);
}

inline StableId add_rect(TavroEngine& e, std::string name, StableId parent = 0, double x = 0, double y = 0) {
  node_kind::Rectangle r;
  r.fill.color = Color{0.5f, 0.5f, 0.5f, 1};
  return add_node(e, node_record(r, std::move(name), x, y), parent);
}

inline std::string sid(StableId id) { return id_to_string(id); }

inline rapidjson::Document parse_json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

// Keys of a JSON object in order, joined with commas.
inline std::string keys_of(const rapidjson::Value& obj) {
  std::string out;
  for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
    if (!out.empty()) out += ",";
    out += it->name.GetString();
  }
  return out;
}

// Expects a call to throw EngineError with exactly this message.
#define EXPECT_ENGINE_ERROR(stmt, message)                       \
  do {                                                           \
    try {                                                        \
      stmt;                                                      \
      ADD_FAILURE() << "no error from " #stmt;                   \
    } catch (const ::tavro::EngineError& err_) {                 \
      EXPECT_EQ(std::string(err_.what()), std::string(message)); \
    }                                                            \
  } while (0)

}  // namespace tavro::testing
