/*
 * Builds models whose live reads come from the built-in sample phone, by setting two dependencies
 * and leaving the rest to the harness.
 */
#include "test-support/WorkspacePracticeFixtures.h"

#include <utility>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"

namespace tessaloom::testing {

std::shared_ptr<workspace::WorkspaceModel> makeSamplePhoneModel(WorkspaceHarness& harness, bool practice) {
  return makeSamplePhoneModel(harness, harness.dependencies(), practice);
}

std::shared_ptr<workspace::WorkspaceModel> makeSamplePhoneModel(WorkspaceHarness& harness,
                                                                workspace::WorkspaceModelDependencies dependencies,
                                                                bool practice) {
  // This and the coordinator below replace whatever the caller had set, so a test's own
  // coordinator does not survive; other adjustments pass through to `harness.make` as given.
  dependencies.isPracticeSession = practice;
  dependencies.coordinator = std::make_shared<reading::LiveCustomizationCoordinator>(
      harness.executor, harness.pool, std::make_shared<workspace::WorkspaceWalkthroughSampleReader>());
  return harness.make(std::move(dependencies));
}

workspace::WorkspacePracticePreset sampleLessonPreset() {
  workspace::WorkspacePracticePreset preset;
  preset.layout = workspace::makeWalkthroughSampleLayout();
  preset.newFolderName = "Folder";
  return preset;
}

}  // namespace tessaloom::testing
