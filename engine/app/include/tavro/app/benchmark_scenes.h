// Generated scenes for measuring the editor, and the CPU benchmark that runs
// the engine's main operations on a scratch document.
#pragma once

#include <cstdint>
#include <string>

#include "tavro/app/editor.h"

namespace tavro::app {

enum class BenchmarkScenario : std::uint32_t {
  Distributed = 0,
  Dense = 1,
  NestedHierarchy = 2,
  Dynamic = 3,
  NavigationStress = 4,
  SelectionStress = 5,
};

// Empties the active page and fills it with `count` generated nodes (a
// scenario number of 6 or more means Distributed), drawn from an xorshift
// generator seeded with `seed`; the history is emptied and the revision
// grows by one. Returns the milliseconds spent.
double generate_benchmark(Editor& ed, std::uint32_t scenario, std::uint32_t count, std::uint64_t seed);

// Advances a generated scene by one frame: Dynamic moves its first nodes,
// NavigationStress moves the camera, SelectionStress selects what lies at a
// random point; every scenario asks for a frame.
void step_benchmark(Editor& ed, std::uint32_t scenario, std::uint32_t tick);

// Generation, viewport queries, hit tests, undo, redo, saving and opening,
// timed on a scratch document of `count` nodes; the open document is left
// alone. A JSON object of the figures.
std::string run_cpu_benchmark(std::uint32_t count);

}  // namespace tavro::app
