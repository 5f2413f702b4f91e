/*
 * Tests the App Bank panel by rendering it in a real window and checking pixels, child widgets and
 * reported anchors. Each test parks sample items in the bank, changes the model's draft if it
 * needs a drag or an open folder, and then hands the panel a fresh composition. Positions are
 * worked out in unmagnified panel points, scaled by the magnification and shifted by the panel's
 * 20-pixel margin in the window. The screenshots are also saved to disk under a name for each
 * case.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/canvas/qt/BankPointerRegion.h"
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/qt/AppBankPanelView.h"
#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"

namespace tessaloom::ui::window {
namespace {

using Bank = AppBankFolderEditorGeometry;
using model::Item;

constexpr double kWidth = 520;
// The window is filled with this exact colour, so a pixel that equals it shows that the panel
// painted nothing there.
const QColor kWindowColor(18, 22, 32);

// A panel in a dark window over a pages column holding the sample phone, with `bank`
// taken off the pages and parked in the App Bank (a widget keeps its page span).
struct PanelHarness {
  // The items are parked and the bank height is set before the first refresh(), because the
  // composition is read from the column at that moment.
  explicit PanelHarness(const std::vector<Item>& bank, double bankHeight = 186, double magnification = 1,
                        bool practice = false)
      : fixture({.width = kWidth, .practice = practice}) {
    fixture.parkInBank(bank);
    fixture.setBankHeight(bankHeight);

    window = std::make_unique<QWidget>();
    QPalette background = window->palette();
    background.setColor(QPalette::Window, kWindowColor);
    window->setPalette(background);
    window->setAutoFillBackground(true);
    // Leaves 20 pixels on every side whatever the magnification: a 186-point bank at 2 gives a
    // window of 1080 by 412 pixels. The margin itself is not scaled.
    window->resize(QSizeF(kWidth * magnification + 40, bankHeight * magnification + 40).toSize());
    panel = new AppBankPanelView(fixture.harness.executor, fixture.model->draft().carriedPointerMotion, window.get());
    // The magnification reaches the panel only through this geometry; no call passes it as a
    // number.
    panel->setGeometry(QRectF(20, 20, kWidth * magnification, bankHeight * magnification).toAlignedRect());
    region = new canvas::BankPointerRegion(panel);
    region->setGeometry(panel->rect());
    refresh();
  }

  // Changes to the draft do not count on reaching the panel by themselves here, so a test calls
  // this after changing it and before looking at the panel's widgets.
  void refresh() { panel->setComposition(fixture.column->appBankPanel()); }

  QImage shoot(const char* name) {
    // The window must be shown and its pending events handled before the grab, so that layout and
    // visibility have settled.
    window->show();
    QCoreApplication::processEvents();
    const QImage image = window->grab().toImage();
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
    return image;
  }

  const model::Layout& layout() const { return fixture.layout(); }

  // Declared first so that it is destroyed last: the panel, a child of the window, was built with
  // this fixture's executor and pointer motion.
  SampleColumnFixture fixture;
  std::unique_ptr<QWidget> window;
  AppBankPanelView* panel;
  canvas::BankPointerRegion* region;
};

// Whether the square of `side` pixels around (x, y) shows more than one colour.
bool hasDetail(const QImage& image, int x, int y, int side) {
  // The top left pixel is the reference, and the first pixel that differs ends the search. Keep
  // the square inside the image: QImage gives an invalid colour for a position outside it, which
  // would differ from the reference and pass as detail.
  const QColor first = image.pixelColor(x, y);
  for (int dy = 0; dy < side; ++dy) {
    for (int dx = 0; dx < side; ++dx) {
      if (image.pixelColor(x + dx, y + dy) != first) return true;
    }
  }
  return false;
}

// Keeps only the latest report, since each one clears the map first. An empty report therefore
// leaves the map empty, which the anchor test uses to see that the anchors were withdrawn.
struct RecordingSink final : canvas::WalkthroughAnchorSink {
  void reportAnchors(const void*, std::vector<canvas::AnchorRect> anchors) override {
    reported.clear();
    for (const canvas::AnchorRect& anchor : anchors) reported[anchor.anchor] = anchor.rect;
  }
  std::map<std::string, model::Rect> reported;
};

TEST(AppBankPanelView, ScreenshotOfAppsAndAWidget) {
  PanelHarness harness({Item::app("sample-stocks"), Item::widget("sample-calendar-widget"),
                        Item::folder("sample-tools"), Item::app("sample-tips"), Item::app("sample-measure")});
  const QImage image = harness.shoot("app-bank-items.png");
  ASSERT_EQ(harness.panel->composition()->cells.size(), 5U);
  // Each cell draws its item over the surface; the corner outside the rounded frame shows
  // the window.
  for (const AppBankCell& cell : harness.panel->composition()->cells) {
    EXPECT_TRUE(hasDetail(image, 20 + static_cast<int>(cell.frame.x) + 4, 20 + static_cast<int>(cell.frame.y) + 4, 24))
        << cell.item.id;
  }
  // The panel begins at (20, 20), so this pixel is one step inside its corner on both axes.
  EXPECT_EQ(image.pixelColor(21, 21), kWindowColor);
  // The header's title sits in its row; the empty-state line stays blank.
  EXPECT_TRUE(hasDetail(image, 40, 40, 16));
  EXPECT_FALSE(harness.panel->folderEditor());
  EXPECT_FALSE(harness.panel->carriedItemLayer().isVisible());
  EXPECT_FALSE(harness.panel->carriedGroupLayer().isVisible());
}

TEST(AppBankPanelView, ScreenshotOfAnEmptyBankAtTwiceTheSize) {
  PanelHarness harness({}, 186, 2);
  // The panel was given a width of 1040 pixels for a 520-point column, hence 2.
  EXPECT_DOUBLE_EQ(harness.panel->magnification(), 2);
  const QImage image = harness.shoot("app-bank-empty-2x.png");
  // The hint's line, 60 to 76 points down, holds text at twice the size.
  EXPECT_TRUE(hasDetail(image, 20 + 2 * 20, 20 + 2 * 62, 24));
}

TEST(AppBankPanelView, ScreenshotOfACarriedGroupOverTheBank) {
  const std::vector<Item> apps{Item::app("sample-stocks"), Item::app("sample-tips"), Item::app("sample-measure")};
  // The carried apps stand between two others, so the group takes places 1 to 3 of the bank and
  // places 0 and 4 stay out of it.
  PanelHarness harness({Item::app("sample-notes"), apps[0], apps[1], apps[2], Item::app("sample-find-my")});
  workspace::WorkspaceModel& model = *harness.fixture.model;
  // This and the next settings put the draft into the state of a drag over the bank without
  // sending any mouse events. They all have to precede refresh(), which builds the composition
  // from them.
  model.draft().groupPickup.set(
      editor::ItemGroupMoveSession::make(apps, editor::ItemGroupSource::bank(), harness.layout()));
  ASSERT_TRUE(model.draft().groupPickup.get());
  model.draft().groupTarget.set(editor::ItemGroupDestination::bank());
  model.draft().carriedItemInBank.set(true);
  model.draft().itemGripFraction = {0.5, 0.5};
  // The point is in panel points. With the 20-pixel margin it is (320, 130) in the image, the
  // centre of the 16-pixel square examined below, which starts at (312, 122).
  model.draft().carriedPointerMotion.setPoint({300, 110});
  harness.refresh();

  // The window is not shown until shoot(), so isVisible() would be false for both layers here.
  // isVisibleTo() asks whether the layer would show once the panel does.
  ASSERT_TRUE(harness.panel->carriedGroupLayer().isVisibleTo(harness.panel));
  EXPECT_FALSE(harness.panel->carriedItemLayer().isVisibleTo(harness.panel));
  const AppBankPanelComposition& panel = *harness.panel->composition();
  EXPECT_FALSE(panel.groupLandingPlaces.empty());
  const QImage image = harness.shoot("app-bank-carried-group.png");
  // The pile follows the pointer; the group's own cells are dimmed.
  EXPECT_TRUE(hasDetail(image, 20 + 300 - 8, 20 + 110 - 8, 16));
  // Index 1 is the first app of the group, because index 0 holds the app that stays behind.
  EXPECT_EQ(panel.cells[1].opacity, 0.18);
  // Nothing the panel adds takes the mouse from the pointer region.
  EXPECT_TRUE(harness.panel->carriedGroupLayer().testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(harness.region->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(AppBankPanelView, ScreenshotOfTheBankFolderEditor) {
  for (const double magnification : {1.0, 2.0}) {
    SCOPED_TRACE(magnification);
    PanelHarness harness({Item::app("sample-stocks"), Item::folder("sample-tools"), Item::app("sample-tips")}, 420,
                         magnification);
    const model::Layout& layout = harness.layout();
    // Parking the folder in the bank leaves its record among the layout's folders, and the lookup
    // relies on the sample phone having one with this id.
    const model::Folder& folder =
        *std::find_if(layout.folders.begin(), layout.folders.end(),
                      [](const model::Folder& candidate) { return candidate.id == "sample-tools"; });
    harness.fixture.model->draft().openFolder.set(
        editor::FolderViewingSession::open(folder, editor::FolderViewingAnchor::appBank()));
    harness.refresh();

    canvas::PhonePreviewWidget* editor = harness.panel->folderEditor();
    ASSERT_NE(editor, nullptr);
    // The frame is asked for in points, with the unmagnified width and height, and scaled only in
    // the comparison below. At 2 the expected clip is 288 by 472 pixels.
    const model::Rect frame = *Bank::editorFrame(layout, kWidth, 420);
    const QWidget* clip = editor->parentWidget();
    EXPECT_EQ(clip->geometry(),
              QRectF(frame.x * magnification, frame.y * magnification, 144 * magnification, 236 * magnification)
                  .toAlignedRect());
    // The parent widget carries the position and does the clipping, so the editor itself stays at
    // its origin and takes the magnification through its canvas transform.
    EXPECT_EQ(editor->pos(), QPoint(0, 0));
    EXPECT_DOUBLE_EQ(editor->canvasTransform().m11(), magnification);
    // The opened folder's own cell gives way to the editor.
    EXPECT_EQ(harness.panel->composition()->cells.size(), 2U);
    // Each magnification has its own file name, so the second pass does not overwrite the first
    // picture.
    const QImage image =
        harness.shoot(magnification == 1 ? "app-bank-folder-editor.png" : "app-bank-folder-editor-2x.png");
    // Scaling both the offset and the side samples the same part of the editor in each pass: from
    // x = 84 with a side of 30 at 1, and from x = 148 with a side of 60 at 2.
    const auto m = static_cast<int>(magnification);
    EXPECT_TRUE(hasDetail(image, 20 + (24 + 40) * m, 20 + static_cast<int>(frame.y + 100) * m, 30 * m));

    // Closing the folder takes the editor away.
    harness.fixture.model->draft().openFolder.set(std::nullopt);
    harness.refresh();
    EXPECT_EQ(harness.panel->folderEditor(), nullptr);
  }
}

TEST(AppBankPanelView, ReportsTheWalkthroughAnchorsInWindowCoordinates) {
  PanelHarness harness(
      {Item::app("sample-stocks"), Item::app("sample-tips"), Item::app("sample-measure"), Item::app("sample-find-my")},
      186, 2, true);
  RecordingSink sink;
  // No refresh follows, so the panel has to report its current anchors as soon as it gets a sink.
  harness.panel->setAnchorSink(&sink);
  // Index 3 is the last of the four parked apps, where the group is expected to end.
  const model::Rect end = Bank::itemFrame(3, harness.layout(), kWidth);
  ASSERT_TRUE(sink.reported.contains("sampleBankGroupEnd"));
  EXPECT_EQ(sink.reported["sampleBankGroupEnd"],
            (model::Rect{20 + 2 * end.x, 20 + 2 * end.y, 2 * end.width, 2 * end.height}));
  // The whole bank area, which comes to 1040 by 372 pixels from (20, 20).
  EXPECT_EQ(sink.reported["sampleBank"], (model::Rect{20, 20, 2 * kWidth, 2 * 186}));
  EXPECT_TRUE(sink.reported.contains("sampleBankGroupArea"));
  // Detaching must send the old sink an empty report. It also comes before the sink goes out of
  // scope, which happens while the panel still exists.
  harness.panel->setAnchorSink(nullptr);
  EXPECT_TRUE(sink.reported.empty());
}

}  // namespace
}  // namespace tessaloom::ui::window
