// Where a practice window's usual arrangement puts the anchored elements, in window points,
// for the tests that look at callouts over it.
#pragma once

#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::walkthrough {

inline const std::vector<canvas::AnchorRect>& practiceWindowAnchors() {
  static const std::vector<canvas::AnchorRect> anchors = {
      {"readButton", {560, 12, 110, 34}},
      {"sampleSimulatedApply", {680, 12, 110, 34}},
      {"sampleExit", {440, 12, 110, 34}},
      {"sampleWorkspaceStatus", {12, 60, 180, 40}},
      {"samplePageRow", {12, 110, 180, 470}},
      {"sampleAddPage", {90, 300, 24, 24}},
      {"samplePageOne", {220, 70, 300, 520}},
      {"sampleApp", {250, 140, 56, 56}},
      {"sampleDestination", {420, 380, 56, 56}},
      {"sampleFolderPanel", {240, 180, 260, 260}},
      {"sampleFolderContact", {270, 220, 56, 56}},
      {"sampleFolderEdge", {488, 180, 12, 260}},
      {"sampleFolderSlot", {420, 360, 56, 56}},
      {"sampleSyncButton", {560, 80, 220, 36}},
      {"sampleSwipeBars", {560, 130, 220, 120}},
      {"sampleOrganizationMode", {560, 270, 220, 80}},
      {"sampleOptimizeButton", {560, 370, 220, 36}},
      {"sampleBank", {540, 430, 250, 160}},
  };
  return anchors;
}

}  // namespace tessaloom::ui::walkthrough
