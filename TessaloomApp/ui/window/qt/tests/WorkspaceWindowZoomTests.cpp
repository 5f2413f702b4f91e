// The canvas zoom at work in the window, through the View menu's commands and their keys as
// the application binds them: every step keeps each shown page whole, with its title, above
// the App Bank, and Reset returns the window exactly to where it started; at the default, the
// smallest and a maximised size, with a screenshot of every step.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"
#include "TessaloomApp/ui/window/qt/tests/WorkspaceWindowHarness.h"

namespace tessaloom::ui::window {
namespace {

// The window with the application's zoom commands following its canvas; their shortcuts work
// while the window is active, as those of the View menu do.
class ZoomHarness {
 public:
  explicit ZoomHarness(QSize size) : h(size) {
    commands.addTo(&view);
    commands.follow(&h.window->canvas());
    h.window->addActions(view.actions());
    commands.refresh();
  }

  // Where the window's parts stand, in the workspace content's pixels.
  struct Picture {
    QRect pageRow;
    std::vector<QRect> canvases;
    std::vector<QRect> titles;
    QRect bank;
    QRect panel;
    QSize content;
    double scale = 0;
    bool operator==(const Picture&) const = default;
  };

  Picture picture() const {
    const QWidget* content = h.window->scrollArea().widget();
    const auto in = [&](const QWidget& widget) { return QRect(widget.mapTo(content, QPoint(0, 0)), widget.size()); };
    Picture picture;
    picture.pageRow = in(h.window->pageHost());
    const editor::PageViewport viewport = h.column().effectiveViewport();
    for (int64_t position = viewport.startIndex(); position < viewport.startIndex() + viewport.visibleCount();
         ++position) {
      const PageRowCellWidget* cell = h.window->pageRow().cell((*h.layout().pages)[position].id);
      if (cell == nullptr) {
        ADD_FAILURE() << "no cell for page " << position;
        continue;
      }
      picture.canvases.push_back(in(cell->canvas()));
      picture.titles.push_back(in(cell->title()));
    }
    picture.bank = in(h.window->bankArea());
    picture.panel = in(h.window->panel());
    picture.content = content->size();
    picture.scale = h.column().inputs().layoutScale;
    return picture;
  }

  // Every shown page stands whole in the page row with its title below it, inside the part
  // of the canvas in view, and the App Bank starts below the titles.
  void expectWholePages(const std::string& step) const {
    SCOPED_TRACE(step);
    const Picture shown = picture();
    const QWidget* content = h.window->scrollArea().widget();
    const QWidget& canvasView = *h.window->canvas().viewport();
    const QRect inView(canvasView.mapTo(content, QPoint(0, 0)), canvasView.size());
    const QRect strip(h.window->pageRow().strip().mapTo(content, QPoint(0, 0)), h.window->pageRow().strip().size());
    const double m = h.window->pageRow().magnification();
    ASSERT_FALSE(shown.canvases.empty());
    for (size_t index = 0; index < shown.canvases.size(); ++index) {
      SCOPED_TRACE("page " + std::to_string(index));
      const QRect& page = shown.canvases[index];
      const QRect& title = shown.titles[index];
      EXPECT_NEAR(page.height(), h.column().pageHeight() * m, 1.5);
      EXPECT_GT(title.top(), page.bottom());
      const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
      };
      // A pixel of rounding at the edges aside.
      for (const QRect& edges : {shown.pageRow, inView, strip}) {
        const QRect area = edges.adjusted(-1, -1, 1, 1);
        EXPECT_TRUE(area.contains(page)) << "the page is cut: " << text(page) << " in " << text(area);
        EXPECT_TRUE(area.contains(title)) << "the title is cut: " << text(title) << " in " << text(area);
      }
      EXPECT_LT(title.bottom(), shown.bank.top());
    }
    // The panel runs down the whole column.
    EXPECT_LE(shown.panel.bottom(), shown.content.height());
  }

  void screenshot(const std::string& name) const { h.screenshot(name.c_str()); }

  WindowHarness h;
  canvas::CanvasZoomCommands commands;
  QMenu view;
};

std::string sizeName(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

TEST(WorkspaceWindowZoom, EveryStepKeepsThePagesWholeAndResetReturnsExactly) {
  for (const QSize size : {QSize(1389, 820), QSize(900, 512), QSize(1440, 900)}) {
    SCOPED_TRACE(sizeName(size));
    ZoomHarness zoom(size);
    ASSERT_TRUE(zoom.commands.increaseAction()->isEnabled());
    const ZoomHarness::Picture start = zoom.picture();
    zoom.expectWholePages("at the start");
    zoom.screenshot("window-zoom-" + sizeName(size) + "-start.png");

    // In until the height cap holds the scale, then out until the smallest scale.
    double last = start.scale;
    for (int step = 1; step <= 8; ++step) {
      zoom.commands.increaseAction()->trigger();
      zoom.h.settle();
      const double scale = zoom.picture().scale;
      EXPECT_GE(scale, last);
      zoom.expectWholePages("in " + std::to_string(step));
      if (scale == last) break;
      zoom.screenshot("window-zoom-" + sizeName(size) + "-in-" + std::to_string(step) + ".png");
      last = scale;
    }
    EXPECT_NEAR(last, zoom.h.window->metrics().heightCap, 1e-9);
    for (int step = 1; step <= 12; ++step) {
      zoom.commands.decreaseAction()->trigger();
      zoom.h.settle();
      const double scale = zoom.picture().scale;
      EXPECT_LE(scale, last);
      zoom.expectWholePages("out " + std::to_string(step));
      if (scale == last) break;
      zoom.screenshot("window-zoom-" + sizeName(size) + "-out-" + std::to_string(step) + ".png");
      last = scale;
    }
    // The owner's factor stops at 0.65 of the fitting scale, the scale itself at 0.65.
    EXPECT_NEAR(last, std::max(0.65 * zoom.h.window->metrics().fittingScale, 0.65), 1e-9);

    zoom.commands.resetAction()->trigger();
    zoom.h.settle();
    EXPECT_EQ(zoom.picture(), start);
    zoom.screenshot("window-zoom-" + sizeName(size) + "-reset.png");
  }
}

TEST(WorkspaceWindowZoom, TheKeysZoomTheActiveWindow) {
  ZoomHarness zoom({1389, 820});
  const double start = zoom.picture().scale;
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int direction;  // 1 larger, -1 smaller, 0 the start
  };
  const std::vector<Case> cases{
      {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, -1},
      {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, 0},
      {"Ctrl+= (the plus key without Shift)", Qt::Key_Equal, Qt::ControlModifier, 1},
      {"Ctrl+0 again", Qt::Key_0, Qt::ControlModifier, 0},
      {"Ctrl++ with Shift", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = zoom.picture().scale;
    QTest::keyClick(zoom.h.handle(), c.key, c.modifiers);
    zoom.h.settle();
    const double after = zoom.picture().scale;
    if (c.direction > 0) {
      EXPECT_GT(after, before);
    } else if (c.direction < 0) {
      EXPECT_LT(after, before);
    } else {
      EXPECT_DOUBLE_EQ(after, start);
    }
    zoom.expectWholePages(c.name);
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
