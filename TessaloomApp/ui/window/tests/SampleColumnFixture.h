// A pages column over a real workspace model holding the sample phone's layout, on the
// harness's manual executor (virtual clock).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::window {

struct SampleColumnOptions {
  double width = 1000;
  double layoutScale = 1;
  int64_t visiblePageCount = 3;
  bool practice = false;
  // Loads the sample layout as the capture and the draft; false leaves the model empty.
  bool loaded = true;
  // Replaces the harness's question before discarding unsaved work, which answers at once.
  std::function<exec::Task<bool>(workspace::SnapshotDiscardAction)> confirmDiscard;
};

class SampleColumnFixture {
 public:
  explicit SampleColumnFixture(SampleColumnOptions options = {}) {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    if (options.confirmDiscard) dependencies.dialogs.confirmDiscard = options.confirmDiscard;
    model = testing::makeSamplePhoneModel(harness, std::move(dependencies), options.practice);
    if (options.loaded) {
      model->capture.set(workspace::walkthroughSampleCustomization());
      model->setEditor(editor::LayoutEditor(workspace::makeWalkthroughSampleLayout()));
    }
    column = LeftWorkspaceColumn::make(model, harness.executor);
    LeftWorkspaceColumnInputs inputs;
    inputs.width = options.width;
    inputs.layoutScale = options.layoutScale;
    inputs.visiblePageCount = options.visiblePageCount;
    inputs.columnHeight = 700;
    inputs.bankHeight = 186;
    column->setInputs(inputs);
    column->appear();
  }

  const model::Layout& layout() const { return model->editor().get()->current(); }

  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  std::shared_ptr<LeftWorkspaceColumn> column;
};

}  // namespace tessaloom::ui::window
