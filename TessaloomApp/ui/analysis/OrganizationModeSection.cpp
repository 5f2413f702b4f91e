/*
 * Backs the choice of organization mode: the text that explains a mode, the actions that point the
 * owner to the Optimize button, and the split of the two-segment control. Choosing a mode and
 * opening the help both go through suggestOptimize, which updates the model's button guidance.
 */
#include "TessaloomApp/ui/analysis/OrganizationModeSection.h"

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::analysis {

namespace {

void suggestOptimize(workspace::WorkspaceModel& model) {
  // Edits a copy and sets it back whole, so the other guidance fields carry over. The pending read
  // prompt is dropped as the Optimize highlight goes on.
  workspace::WorkspaceButtonGuidance guidance = model.buttonGuidance.get();
  guidance.initialReadPromptToken = std::nullopt;
  guidance.highlightsOptimize = true;
  model.buttonGuidance.set(guidance);
}

}  // namespace

std::string organizationModeDescription(editor::OrganizationMode mode, bool pageOrderMinimizesSwipes) {
  switch (mode) {
    case editor::OrganizationMode::totalEfficiency:
      return pageOrderMinimizesSwipes ? "Rearrange apps and consolidate screens to reduce estimated swipes, based on "
                                        "how you use your apps."
                                      : "Rearrange apps to reduce swipes, with pages ordered from most used to least "
                                        "used.";
    case editor::OrganizationMode::preserveMyOrganization:
      return pageOrderMinimizesSwipes
                 ? "Keep the apps on each screen together, while reordering screens to reduce estimated swipes."
                 : "Keep your existing page groups, ordered from most used to least used.";
  }
  // Reached only by a value outside the listed modes. Without a default case, compilers can warn
  // when a new mode lacks its text.
  return {};
}

std::string organizationModeDescription(const workspace::WorkspaceModel& model) {
  return organizationModeDescription(model.analysis().organizationMode().get(),
                                     model.analysis().pageOrderMinimizesSwipes().get());
}

// The highlight goes on even when the chosen mode is already the current one.
void chooseOrganizationMode(workspace::WorkspaceModel& model, editor::OrganizationMode mode) {
  suggestOptimize(model);
  model.analysis().setOrganizationMode(mode);
}

void noteOrganizationHelpOpened(workspace::WorkspaceModel& model) { suggestOptimize(model); }

// The first segment's share of the width; the second takes the rest. Titles 84 and 134 wide give
// 100 / 250 = 0.4, and two of zero width still give 0.5, since the added 16 keeps the divisor
// positive.
double segmentWidthFraction(const std::function<double(const std::string&)>& titleWidth) {
  const double first = titleWidth(OrganizationModeText::totalEfficiency) + 16;
  const double second = titleWidth(OrganizationModeText::preserveMyOrganization) + 16;
  return first / (first + second);
}

}  // namespace tessaloom::ui::analysis
