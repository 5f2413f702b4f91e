// Seeded layouts and activity for the optimiser benchmarks. The same seed always gives
// the same layout and activity (the generator draws raw 32-bit numbers and maps them
// itself, so the standard library's distributions play no part).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationActivity.h"

namespace tessaloom::testing {

struct OptimizerBenchShape {
  int pages = 5;
  int pageApps = 87;      // apps placed directly on pages
  int folders = 10;
  int appsPerFolder = 4;
  int widgets = 3;        // "small" (2 x 2) widgets, one at the top of each of the first pages
  int dockApps = 4;
  bool captured = true;   // carries a phone read's provenance and metrics, as read layouts do
};

// About 100 placements on 5 pages of a 4 x 6 grid: 87 apps, 10 folders of 4 apps, 3
// widgets, a Dock of 4 apps.
OptimizerBenchShape typicalOptimizerShape();
// 250 apps on 12 pages: 186 on the pages, 10 folders of 6, 3 widgets, a Dock of 4.
OptimizerBenchShape largeOptimizerShape();

// A structurally valid layout of the shape on a 4 x 6 grid, its items shuffled across
// the pages by `seed`. Every app has the bundle "com.example." + its identifier.
layout::Layout makeOptimizerBenchLayout(const OptimizerBenchShape& shape, uint32_t seed = 20240601);

// A launch weight for every app of `layout` (popularity falling off as 1 / rank over a
// seeded ranking) and `transitionCount` transitions between apps drawn by popularity,
// weights between 0.5 and 3, one in ten after a sequence break.
layout::OptimizationActivity makeOptimizerBenchActivity(const layout::Layout& layout, size_t transitionCount,
                                                        uint32_t seed = 7);

}  // namespace tessaloom::testing
