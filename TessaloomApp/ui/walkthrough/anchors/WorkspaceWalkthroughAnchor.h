// The elements of the workspace the guided walkthrough points at, the side of the callout
// that carries its pointer, and when a measured rectangle can be used at all. The views
// that draw these elements report them by name (`walkthroughAnchorName`), so the lower
// layers need nothing of the walkthrough but the names.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::walkthrough {

// In this order; the order is part of the vocabulary.
enum class WorkspaceWalkthroughAnchor {
  readButton,
  sampleSyncButton,
  sampleSwipeBars,
  sampleOptimizeButton,
  sampleFolderContact,
  sampleApp,
  sampleDestination,
  sampleWidget,
  sampleWidgetDestination,
  sampleFolder,
  sampleFolderPanel,
  sampleFolderSlot,
  sampleFolderEdge,
  sampleNewFolderSeedApp,
  sampleNewFolderTargetApp,
  sampleMenuFolderApp,
  sampleSwapApp,
  sampleBlankSpot,
  sampleBankGroupEnd,
  sampleBankGroupArea,
  samplePlacedNewFolder,
  sampleOrganization,
  samplePanelNotice,
  sampleExit,
  sampleFolderOutside,
  sampleFolderTitle,
  sampleSwapTarget,
  sampleBank,
  sampleAddPage,
  samplePageName,
  sampleOrganizationMode,
  sampleModeTotalEfficiency,
  sampleModePreserve,
  sampleSimulatedApply,
  sampleWorkspaceStatus,
  samplePageRow,
  samplePageOne,
  samplePageTwo,
  samplePageThree,
  sampleGroupArea,
  sampleAddedPage,
  sampleAddedPageDestination,
};

inline constexpr int kWorkspaceWalkthroughAnchorCount = 42;

// Every anchor, in declaration order.
const std::array<WorkspaceWalkthroughAnchor, kWorkspaceWalkthroughAnchorCount>& allWalkthroughAnchors();

// The anchor's case name ("readButton", "sampleApp", ...), which the views report.
std::string_view walkthroughAnchorName(WorkspaceWalkthroughAnchor anchor);
// The anchor of that exact name; none for any other string, letter case included.
std::optional<WorkspaceWalkthroughAnchor> walkthroughAnchorNamed(std::string_view name);

// The seven controls the callout card keeps clear of in every lesson, in this order:
// Read, Sync Phone Data, the swipe bars, the mode selector, Optimize Layout, the App Bank
// and the page row.
const std::array<WorkspaceWalkthroughAnchor, 7>& alwaysAvoidedWalkthroughAnchors();

// The side of the callout that carries the pointer: `top` puts the callout below its
// target, `bottom` above it, `leading` to its right and `trailing` to its left.
enum class WorkspaceWalkthroughPointerEdge { top, bottom, leading, trailing };

// The rectangle with a negative width or height turned positive, keeping the area it covers.
model::Rect standardizedWalkthroughRect(const model::Rect& rect);

// A rectangle is usable when, standardised, every component is finite and its width and
// height are above 0.
bool isUsableWalkthroughRect(const model::Rect& rect);

}  // namespace tessaloom::ui::walkthrough
