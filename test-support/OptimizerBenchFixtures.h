// Seeded layouts and activity for the optimiser benchmarks, and the seeded optimisation
// scenarios that the benchmarks and the cross-build determinism check run. The same seed
// always gives the same layout and activity (the generator draws raw 32-bit numbers and
// maps them itself, so the standard library's distributions play no part).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::testing {

struct OptimizerBenchShape {
  int pages = 5;
  int pageApps = 87;  // apps placed directly on pages
  int folders = 10;
  int appsPerFolder = 4;
  int widgets = 3;  // "small" (2 x 2) widgets, one at the top of each of the first pages
  int dockApps = 4;
  bool captured = true;   // carries a phone read's provenance and metrics, as read layouts do
  int itemsPerPage = 24;  // most apps and folders placed on one page; the rest fill later pages
};

// About 100 placements on 5 pages of a 4 x 6 grid: 87 apps, 10 folders of 4 apps, 3
// widgets, a Dock of 4 apps.
OptimizerBenchShape typicalOptimizerShape();
// 250 apps on 12 pages: 186 on the pages, 10 folders of 6, 3 widgets, a Dock of 4.
OptimizerBenchShape largeOptimizerShape();

// A structurally valid layout of the shape on a 4 x 6 grid, its items shuffled across
// the pages by `seed`. Every app has the bundle "com.example." + its identifier.
model::Layout makeOptimizerBenchLayout(const OptimizerBenchShape& shape, uint32_t seed = 20240601);

// A launch weight for every app of `layout` (popularity falling off as 1 / rank over a
// seeded ranking) and `transitionCount` transitions between apps drawn by popularity,
// weights between 0.5 and 3, one in ten after a sequence break.
activity::OptimizationActivity makeOptimizerBenchActivity(const model::Layout& layout, size_t transitionCount,
                                                          uint32_t seed = 7);

// ---- Whole optimisations

// Every input of one optimisation. The limits default to the workspace's (50000
// evaluated assignments, 4096 cells per page, exhaustive up to 8) with a page maximum of
// 15, the capture reporting none; the reach to a thumb point low in the middle of a
// phone-shaped screen; pages of unknown visibility count as working pages.
struct OptimizerScenario {
  std::string name;
  model::Layout layout;
  activity::OptimizationActivity activity;
  editor::OrganizationMode mode = editor::OrganizationMode::totalEfficiency;
  bool keepDockAppsUnchanged = false;
  bool keepPageOrder = false;
  optimizer::PlacementPreference placement = optimizer::PlacementPreference::thumbReach;
  optimizer::OptimizationVisibilityPolicy visibilityPolicy =
      optimizer::OptimizationVisibilityPolicy::importedWorkingPages;
  optimizer::PreferredReachConfiguration reach{0.5, 0.8, 9.0 / 19.0};
  optimizer::OptimizationSearchLimits limits{50000, 4096, 8, 15};
};

// The optimisation of the scenario, never cancelled.
optimizer::OptimizationResult runOptimizerScenario(const OptimizerScenario& scenario);

// The benchmark scenarios:
//   small     2 pages, 8 apps, Dock kept, 200 transitions
//   typical   typicalOptimizerShape(), 3,000 transitions (thumb reach, or packed)
//   preserve  8 pages of 5 apps under preserveMyOrganization: all 40,320 page orders
//   widgets   12 pages, 20 apps two to a page, 4 small widgets, packed, 1,000 transitions
//   large     largeOptimizerShape(), 100,000 transitions
OptimizerScenario smallOptimizerScenario();
OptimizerScenario typicalOptimizerScenario(optimizer::PlacementPreference placement);
OptimizerScenario preserveOptimizerScenario();
OptimizerScenario widgetOptimizerScenario();
OptimizerScenario largeOptimizerScenario();

// Small seeded scenarios covering both modes, both placement preferences, Dock changes,
// kept page order and widgets, quick enough for a sanitized build.
std::vector<OptimizerScenario> optimizerSignatureScenarios();

// One line describing a result exactly: the scenario name, a hash of the proposal's full
// encoding, both costs as hexadecimal floats, the evaluated count, the completeness and
// cancellation flags, the blockers' and the limitations' raw values with their payloads.
std::string optimizerResultLine(const std::string& name, const optimizer::OptimizationResult& result);

}  // namespace tessaloom::testing
