/*
 * Checks the wording, the model changes and the segment width behind the choice of organization
 * mode. The description is tested twice: once from plain values, and once through the overload
 * that reads mode and page order preference from a live model. Tests that need a model build it
 * from a fresh harness, so one case's mode or guidance does not reach the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/OrganizationModeSection.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

using editor::OrganizationMode;

TEST(OrganizationModeSection, Descriptions) {
  struct Case {
    OrganizationMode mode;
    bool minimizesSwipes;
    std::string description;
  };
  const std::vector<Case> cases = {
      {OrganizationMode::totalEfficiency, true,
       "Rearrange apps and consolidate screens to reduce estimated swipes, based on how you use your apps."},
      {OrganizationMode::totalEfficiency, false,
       "Rearrange apps to reduce swipes, with pages ordered from most used to least used."},
      {OrganizationMode::preserveMyOrganization, true,
       "Keep the apps on each screen together, while reordering screens to reduce estimated swipes."},
      {OrganizationMode::preserveMyOrganization, false,
       "Keep your existing page groups, ordered from most used to least used."},
  };
  for (const Case& c : cases) EXPECT_EQ(organizationModeDescription(c.mode, c.minimizesSwipes), c.description);
}

// Flips the page order preference in both directions on one model, so the second description has
// to come from the current preference. The last check shows that the two preference changes left
// the stored mode alone.
TEST(OrganizationModeSection, ThePreferenceChangesTheDescriptionNotTheMode) {
  testing::WorkspaceHarness harness;
  const auto model = harness.make();
  model->analysis().setOrganizationMode(OrganizationMode::preserveMyOrganization);
  model->analysis().setPageOrderMinimizesSwipes(false);
  EXPECT_EQ(organizationModeDescription(*model),
            "Keep your existing page groups, ordered from most used to least used.");
  model->analysis().setPageOrderMinimizesSwipes(true);
  EXPECT_EQ(organizationModeDescription(*model),
            "Keep the apps on each screen together, while reordering screens to reduce estimated swipes.");
  EXPECT_EQ(model->analysis().organizationMode().get(), OrganizationMode::preserveMyOrganization);
}

TEST(OrganizationModeSection, ChoosingAModeOrOpeningTheHelpSuggestsOptimize) {
  struct Case {
    const char* name;
    std::function<void(workspace::WorkspaceModel&)> act;
    OrganizationMode mode;
    // True where the act changes the mode. Choosing totalEfficiency on a new model counts as no
    // change, because that is the mode it starts in, as the help row shows.
    bool advancesRevision;
  };
  const std::vector<Case> cases = {
      {"another mode",
       [](workspace::WorkspaceModel& m) { chooseOrganizationMode(m, OrganizationMode::preserveMyOrganization); },
       OrganizationMode::preserveMyOrganization, true},
      {"the same mode again",
       [](workspace::WorkspaceModel& m) { chooseOrganizationMode(m, OrganizationMode::totalEfficiency); },
       OrganizationMode::totalEfficiency, false},
      {"the help", [](workspace::WorkspaceModel& m) { noteOrganizationHelpOpened(m); },
       OrganizationMode::totalEfficiency, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    const auto model = harness.make();
    // Starting with a sync suggestion and a prompt token gives the act something to keep and
    // something to clear: the token must go, while nextAction must still be sync.
    workspace::WorkspaceButtonGuidance guidance;
    guidance.nextAction = workspace::WorkspaceButtonGuidance::Action::sync;
    guidance.initialReadPromptToken = crypto::Uuid::random();
    model->buttonGuidance.set(guidance);
    // Read after the guidance is set, so that the comparison below covers the act alone.
    const uint64_t revision = model->sessionRevision();

    c.act(*model);
    const workspace::WorkspaceButtonGuidance& after = model->buttonGuidance.get();
    EXPECT_EQ(after.initialReadPromptToken, std::nullopt);
    EXPECT_TRUE(after.highlightsOptimize);
    EXPECT_EQ(after.nextAction, workspace::WorkspaceButtonGuidance::Action::sync);
    EXPECT_EQ(model->analysis().organizationMode().get(), c.mode);
    // Works in both directions: a row fails if an expected revision change is missing, and also if
    // an unexpected one happens.
    EXPECT_EQ(model->sessionRevision() != revision, c.advancesRevision);
  }
}

TEST(OrganizationModeSection, SegmentWidthFraction) {
  // Titles 84 and 164 wide: (84 + 16) / (84 + 16 + 164 + 16).
  const double fraction = segmentWidthFraction([](const std::string& title) {
    // Any other title measures -1000, which spoils the result: with one title unmatched, the sum
    // could become 100 - 984 = -884 and the fraction negative.
    return title == "Total Efficiency" ? 84.0 : title == "Preserve My Organization" ? 164.0 : -1000.0;
  });
  EXPECT_DOUBLE_EQ(fraction, 100.0 / 280.0);
}

}  // namespace
}  // namespace tessaloom::ui::analysis
