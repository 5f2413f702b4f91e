// Workspace models over the built-in sample phone, as the walkthrough's practice session
// makes them, and lesson presets on the sample layout.
#pragma once

#include <memory>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {

// A model whose live-read coordinator reads the sample phone: the practice session's model
// when `practice`, otherwise an owner's model with the same reader.
std::shared_ptr<workspace::WorkspaceModel> makeSamplePhoneModel(WorkspaceHarness& harness, bool practice = true);
// The same over `dependencies` (from `harness.dependencies()`, adjusted by the test).
std::shared_ptr<workspace::WorkspaceModel> makeSamplePhoneModel(WorkspaceHarness& harness,
                                                                workspace::WorkspaceModelDependencies dependencies,
                                                                bool practice);

// A lesson's preset on the untouched sample layout: nothing held, no folder being made, no
// activity, the new folder to be named "Folder".
workspace::WorkspacePracticePreset sampleLessonPreset();

}  // namespace tessaloom::testing
