/*
 * Builds a page preview from the sample layout and paints the scene that its body() returns, at
 * scales 3 and 4. The same preview then gets an open folder and is painted once more. The checks
 * guard the steps between; the look of the pictures is left to the eye.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/tests/ScreenshotSupport.h"
#include "TessaloomApp/ui/canvas/tests/SceneQueries.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/model/WidgetLabels.h"

namespace tessaloom::ui::canvas {
namespace {

using namespace tessaloom::ui::canvas::testing;

// The sample layout's first page, and the same page with its folder open: pictures for a
// person to look at.
TEST(PhonePreviewPainting, SamplePageOneAndItsOpenFolder) {
  const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  // front() on an empty container is undefined, so an empty sample has to end the test here.
  ASSERT_FALSE(layout.pages->empty());
  PhonePreview preview = PhonePreview::forPage(layout, layout.pages->front());
  preview.folderSurfaceColor = Color{48, 57, 74, 1.0};
  for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(layout))
    preview.widgetLabels.emplace(widgetID, label);
  const CanvasScene page = preview.body();
  EXPECT_FALSE(page.elements.empty());
  save(paint(page, 3), "sample-page-one.png");
  save(paint(page, 4), "sample-page-one-4x.png");

  ASSERT_FALSE(layout.folders.empty());
  preview.openFolder = editor::FolderViewingSession::open(
      layout.folders.front(), editor::FolderViewingAnchor::homePage(layout.pages->front().id));
  ASSERT_TRUE(preview.openFolder);
  // `page` still holds the scene built before the folder was set, so body() is called again to
  // take in openFolder.
  save(paint(preview.body(), 3), "sample-folder-open.png");
}

}  // namespace
}  // namespace tessaloom::ui::canvas
