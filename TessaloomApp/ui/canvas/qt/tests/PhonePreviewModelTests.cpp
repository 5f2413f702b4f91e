// The phone page preview built from what the real workspace model publishes after a Read of
// the sample layout, with carries made through the model's own operations.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/tests/ScreenshotSupport.h"
#include "TessaloomApp/ui/canvas/tests/SceneQueries.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/WidgetLabels.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::ui::canvas {
namespace {

using namespace tessaloom::ui::canvas::testing;

namespace tt = tessaloom::testing;
using model::Item;
using model::MoveDestination;

const std::string kPageOne = "sample-home-one";
const std::string kPageThree = "sample-home-three";
constexpr model::Rect kPressedFrame{100, 200, 60, 80};

// The first element under `elements`, depth first, with a non-empty accessibility label.
const Element* firstLabelled(const std::vector<Element>& elements) {
  for (const Element& element : elements) {
    if (element.accessibility && !element.accessibility->label.empty() && !element.accessibilityHidden) {
      return &element;
    }
    if (const auto* group = std::get_if<Group>(&element.content)) {
      if (const Element* found = firstLabelled(group->children)) return found;
    }
  }
  return nullptr;
}

class PhonePreviewModelTest : public ::testing::Test {
 protected:
  PhonePreviewModelTest() {
    const model::Layout sample = workspace::makeWalkthroughSampleLayout();
    tt::loadRead(*model, sample);
    // A Read's completion publishes the widget labels with the artwork; the fixture does not.
    std::map<std::string, model::WidgetAppLabel> labels;
    for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(sample)) labels.emplace(widgetID, label);
    model->readSession().widgetLabels.set(std::move(labels));
  }

  void pickUp(const Item& item) { model->draft().pickUpItem(item, false, {115, 220}, kPressedFrame); }
  void carryTo(const MoveDestination& destination) { model->draft().updateCarryTarget(destination, false, {1, 2}); }

  // The preview of the working layout's page `pageID` with the carry the model publishes.
  PhonePreview previewOfPage(const std::string& pageID) {
    const std::optional<model::Layout> working = model->draft().workingLayout();
    if (!working) throw std::logic_error("no working layout");
    for (const model::Page& page : *working->pages) {
      if (page.id == pageID) return withPublishedState(PhonePreview::forPage(*working, page));
    }
    throw std::logic_error("no page " + pageID);
  }

  // `preview` with the carry, widget feedback, folder and marquee state the model publishes.
  PhonePreview withPublishedState(PhonePreview preview) {
    preview.widgetLabels = model->readSession().widgetLabels.get();
    preview.openFolder = model->draft().openFolder.get();
    preview.itemPickup = model->draft().itemPickup.get();
    preview.itemTarget = model->draft().itemTarget.get();
    preview.groupPickup = model->draft().groupPickup.get();
    preview.groupTarget = model->draft().groupTarget.get();
    if (preview.groupPickup) preview.groupPlan = model->draft().groupMovePlan();
    preview.marqueeSelection = model->draft().marqueeSelection.get();
    preview.blockedWidgetTarget = model->draft().blockedWidgetTarget.get();
    preview.folderIntakeSlot = model->draft().folderIntakeSlot.get();
    preview.folderSurfaceColor = Color{48, 57, 74, 1.0};
    return preview;
  }

  tt::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
};

TEST_F(PhonePreviewModelTest, DockOfThreeWithAnAppCarriedToTheFirstInsertion) {
  // The sample Dock is full: its last app goes to a free cell of page three first.
  pickUp(Item::app("sample-calculator"));
  carryTo(MoveDestination::page(kPageThree, 0, 0));
  model->draft().dropItem();
  ASSERT_EQ(model->draft().itemPickup.get(), std::nullopt);
  ASSERT_EQ(model->draft().workingLayout()->dock.size(), 3u);

  const Item notes = Item::app("sample-notes");
  pickUp(notes);
  carryTo(MoveDestination::dockInsertion(0));
  ASSERT_EQ(model->draft().itemTarget.get(), MoveDestination::dockInsertion(0));

  const PhonePreview preview = previewOfPage(kPageOne);
  const CanvasScene scene = preview.body();
  const Element* dock = labelled(scene.elements, "Dock, 3 items in working order");
  ASSERT_NE(dock, nullptr);
  const auto* dockGroup = std::get_if<Group>(&dock->content);
  ASSERT_NE(dockGroup, nullptr);
  // The carried app is shown first in the Dock, ahead of the three that stand there.
  const Element* first = firstLabelled(dockGroup->children);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->accessibility->label, preview.appAccessibilityText(notes.id));
  save(paint(scene, 3), "dock-three-carried-to-insertion-0.png");
}

TEST_F(PhonePreviewModelTest, RefusedWidgetOutlineCarriesTheModelsMessage) {
  pickUp(Item::widget("sample-calendar-widget"));
  carryTo(MoveDestination::page(kPageThree, 0, 1));
  const std::optional<workspace::WidgetTargetFeedback> refusal = model->draft().blockedWidgetTarget.get();
  ASSERT_TRUE(refusal);
  ASSERT_EQ(model->draft().itemTarget.get(), std::nullopt);

  const PhonePreview preview = previewOfPage(kPageThree);
  EXPECT_TRUE(preview.widgetAccessibilityText("sample-calendar-widget").starts_with("Widget, associated app "));
  const CanvasScene scene = preview.body();
  const Element* outline = labelled(scene.elements, refusal->message);
  ASSERT_NE(outline, nullptr);
  EXPECT_TRUE(outline->hitTransparent);
  const auto* shape = std::get_if<Shape>(&outline->content);
  ASSERT_NE(shape, nullptr);
  ASSERT_TRUE(refusal->cells);
  EXPECT_EQ(shape->frame, preview.geometry.cellFrame(*refusal->cells));
  save(paint(scene, 3), "refused-widget-outline.png");

  // Another page of the same carry draws no outline.
  EXPECT_EQ(labelled(previewOfPage(kPageOne).body().elements, refusal->message), nullptr);
}

}  // namespace
}  // namespace tessaloom::ui::canvas
