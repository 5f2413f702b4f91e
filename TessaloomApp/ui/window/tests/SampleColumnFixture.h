// A pages column over a real workspace model holding the sample phone's layout, on the
// harness's manual executor (virtual clock).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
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
      model->readSession().capture.set(workspace::walkthroughSampleCustomization());
      model->draft().setEditor(editor::LayoutEditor(workspace::makeWalkthroughSampleLayout()));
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

  const model::Layout& layout() const { return model->draft().editor().get()->current(); }

  // Takes `items` off their pages and parks them in the App Bank in this order (a widget
  // keeps its page placement for the bank), and loads the result as the draft.
  model::Layout parkInBank(const std::vector<model::Item>& items) {
    model::Layout parked = layout();
    for (const model::Item& item : items) {
      for (model::Page& page : parked.pages.edit()) {
        auto& placements = page.placements.edit();
        const auto found = std::find_if(placements.begin(), placements.end(),
                                        [&](const model::Placement& placement) { return placement.item == item; });
        if (found == placements.end()) continue;
        if (item.kind == model::Item::Kind::widget) parked.bankedWidgetPlacements.edit()[item.id] = *found;
        placements.erase(found);
      }
      parked.bank.edit().push_back(item);
    }
    model->draft().setEditor(editor::LayoutEditor(parked));
    return parked;
  }

  void setBankHeight(double height) {
    LeftWorkspaceColumnInputs inputs = column->inputs();
    inputs.bankHeight = height;
    column->setInputs(inputs);
  }

  // Loads the sample layout with the weather widget of the second page waiting unresolved in
  // that page's strip, read that way from the phone (so the strip is the capture's own).
  void loadUnresolvedSecondPage() {
    model::Layout draft = layout();
    const model::Item weather{model::Item::Kind::widget, "sample-weather-widget"};
    model::Page& page = draft.pages.edit()[1];
    std::erase_if(page.placements.edit(), [&](const model::Placement& placement) { return placement.item == weather; });
    page.unresolvedItems = {weather};
    model->readSession().capture.set(model::ImportedCustomization{draft, {}, std::nullopt});
    model->draft().setEditor(editor::LayoutEditor(draft));
  }

  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  std::shared_ptr<LeftWorkspaceColumn> column;
};

// The sample layout's phone geometry, without or with the unresolved-items strip.
inline model::PhoneContentGeometry geometryOf(const SampleColumnFixture& f, bool strip = false) {
  return model::PhoneContentGeometry(f.layout(), strip);
}

// A phone point of the page at row index `page` in row coordinates.
inline Point onRow(const SampleColumnFixture& f, int64_t page, Point local) {
  const double s = f.column->inputs().layoutScale;
  return {f.column->rowGeometry().pageFrame(page, 1).x + s * local.x, s * local.y};
}

// The centre of cell (`column`, `row`) of the page at row index `page`, in row coordinates.
inline Point cellCentre(const SampleColumnFixture& f, int64_t page, int64_t column, int64_t row, bool strip = false) {
  const Rect cell = geometryOf(f, strip).cellFrame(column, row, 1, 1);
  return onRow(f, page, {cell.midX(), cell.midY()});
}

}  // namespace tessaloom::ui::window
