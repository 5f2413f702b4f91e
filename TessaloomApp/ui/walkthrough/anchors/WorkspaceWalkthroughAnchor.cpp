/*
 * Translates between anchors and the names the views report, and puts measured rectangles into a
 * standard form before judging them. An anchor's numeric value is its index in the name table, so
 * both lookups and the list of all anchors rely on the enum counting up from 0 without gaps, in
 * the table's order.
 */
#include "TessaloomApp/ui/walkthrough/anchors/WorkspaceWalkthroughAnchor.h"

#include <cmath>

namespace tessaloom::ui::walkthrough {

namespace {

using A = WorkspaceWalkthroughAnchor;

// Has to follow the enum's order: `sampleApp` has the value 5 and must stand at index 5. A name
// left out still compiles and leaves an empty string at the end, while one too many does not
// compile.
constexpr std::array<std::string_view, kWorkspaceWalkthroughAnchorCount> kNames = {
    "readButton",
    "sampleSyncButton",
    "sampleSwipeBars",
    "sampleOptimizeButton",
    "sampleFolderContact",
    "sampleApp",
    "sampleDestination",
    "sampleWidget",
    "sampleWidgetDestination",
    "sampleFolder",
    "sampleFolderPanel",
    "sampleFolderSlot",
    "sampleFolderEdge",
    "sampleNewFolderSeedApp",
    "sampleNewFolderTargetApp",
    "sampleMenuFolderApp",
    "sampleSwapApp",
    "sampleBlankSpot",
    "sampleBankGroupEnd",
    "sampleBankGroupArea",
    "samplePlacedNewFolder",
    "sampleOrganization",
    "samplePanelNotice",
    "sampleExit",
    "sampleFolderOutside",
    "sampleFolderTitle",
    "sampleSwapTarget",
    "sampleBank",
    "sampleAddPage",
    "samplePageName",
    "sampleOrganizationMode",
    "sampleModeTotalEfficiency",
    "sampleModePreserve",
    "sampleSimulatedApply",
    "sampleWorkspaceStatus",
    "samplePageRow",
    "samplePageOne",
    "samplePageTwo",
    "samplePageThree",
    "sampleGroupArea",
    "sampleAddedPage",
    "sampleAddedPageDestination",
};

constexpr std::array<A, kWorkspaceWalkthroughAnchorCount> makeAll() {
  std::array<A, kWorkspaceWalkthroughAnchorCount> all{};
  for (int i = 0; i < kWorkspaceWalkthroughAnchorCount; ++i) all[static_cast<size_t>(i)] = static_cast<A>(i);
  return all;
}

}  // namespace

const std::array<WorkspaceWalkthroughAnchor, kWorkspaceWalkthroughAnchorCount>& allWalkthroughAnchors() {
  static constexpr auto all = makeAll();
  return all;
}

std::string_view walkthroughAnchorName(WorkspaceWalkthroughAnchor anchor) {
  // `at` throws for a value cast from outside the enum instead of reading past the table.
  return kNames.at(static_cast<size_t>(anchor));
}

std::optional<WorkspaceWalkthroughAnchor> walkthroughAnchorNamed(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<A>(i);
  }
  return std::nullopt;
}

const std::array<WorkspaceWalkthroughAnchor, 7>& alwaysAvoidedWalkthroughAnchors() {
  static constexpr std::array<A, 7> avoided = {
      A::readButton,           A::sampleSyncButton, A::sampleSwipeBars, A::sampleOrganizationMode,
      A::sampleOptimizeButton, A::sampleBank,       A::samplePageRow};
  return avoided;
}

model::Rect standardizedWalkthroughRect(const model::Rect& rect) {
  model::Rect result = rect;
  if (result.width < 0) {
    // The origin moves while the width is still negative: x 10 with width -4 becomes x 6 with
    // width 4, covering 6 to 10 as before. Negating first would move x to 14.
    result.x += result.width;
    result.width = -result.width;
  }
  if (result.height < 0) {
    result.y += result.height;
    result.height = -result.height;
  }
  return result;
}

bool isUsableWalkthroughRect(const model::Rect& rect) {
  const model::Rect r = standardizedWalkthroughRect(rect);
  // The finite tests are needed beside the size tests, because an infinite width is also above 0.
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0;
}

}  // namespace tessaloom::ui::walkthrough
