// The editor's overlays drawn above the content: grid, guides, hover and
// selection outlines with their handles, marquee, snap lines, layout
// handles, vector-edit markers and the pen preview.
#pragma once

#include "scene_context.h"

namespace tavro::render {

class Overlays {
 public:
  void emit(SceneContext& ctx);

 private:
  LocalMesh pen_;  // scratch
  std::vector<Pt> pen_points_;
};

}  // namespace tavro::render
