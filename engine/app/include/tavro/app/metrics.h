// Figures about the last frame, the document, the history and the last file
// operation, for the diagnostics panel and the autosave decisions; and the
// JSON read-outs of the layout and design-system internals.
#pragma once

#include <string>

#include "tavro/app/editor.h"
#include "tavro/app/frame_metrics.h"

namespace tavro::app {

FrameMetrics get_metrics(const Editor& ed);

// Counters of the last auto layout pass ({"totalContainers":0,...}).
std::string get_layout_diagnostics_json(const Editor& ed);

// Registry sizes, and the sizes and hit rates of the resolution caches.
std::string get_design_system_diagnostics_json(const Editor& ed);

}  // namespace tavro::app
