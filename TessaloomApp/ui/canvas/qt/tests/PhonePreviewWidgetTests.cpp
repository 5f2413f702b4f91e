/*
 * Drives the preview widget from outside, the way a screen reader, a typing user and the
 * walkthrough meet it. A sample page goes in through setPreview, and the results are read back as
 * accessibility nodes, as a name field laid over the page, or as anchor rectangles sent to a sink.
 * Replacing the preview is the event that matters most: it retires old nodes, and it brings or
 * removes the name field. One test leaves the widget out and checks the scene-to-tree rules on a
 * hand-built scene.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/qt/PhonePreviewWidget.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

// Sets neither widget labels nor callbacks, so tests that need an action or a name binding add it
// to the returned value before setPreview.
PhonePreview widgetSamplePage() {
  const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  PhonePreview preview = PhonePreview::forPage(layout, layout.pages->front());
  preview.folderSurfaceColor = Color{48, 57, 74, 1.0};
  return preview;
}

// The tree below `interface` as indented lines: "name | description | actions".
void describe(QAccessibleInterface* interface, int depth, std::vector<std::string>& lines) {
  for (int index = 0; index < interface->childCount(); ++index) {
    QAccessibleInterface* child = interface->child(index);
    // ASSERT needs a void function, which is why the lines come back through a parameter. A
    // failure leaves this call alone; the callers carry on with their own next child.
    ASSERT_NE(child, nullptr);
    // Parent and index are checked on the way down, so a tree that links correctly in one
    // direction only still fails.
    EXPECT_EQ(child->parent(), interface);
    EXPECT_EQ(interface->indexOfChild(child), index);
    std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + child->text(QAccessible::Name).toStdString();
    if (auto* actions = child->actionInterface(); actions && !actions->actionNames().isEmpty()) {
      line += " [" + actions->actionNames().join(QStringLiteral(", ")).toStdString() + "]";
    }
    lines.push_back(line);
    describe(child, depth + 1, lines);
  }
}

// What the widget shows, saved for a person to look at.
void savePicture(QWidget& widget, const char* name) {
  const QImage image = widget.grab().toImage();
  // grab() yields device pixels while size() is in logical ones, so the two agree at a device
  // pixel ratio of 1.
  EXPECT_EQ(image.size(), widget.size());
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
}

struct PreviewHarness {
  PreviewHarness() {
    widget.setPreview(widgetSamplePage());
    // Expected rectangles in the tests below are worked out from this size, so changing it means
    // changing them too.
    widget.resize(288, 608);
  }
  // The canvas behind the page is dark in the window; the pictures show the same.
  void darkenBackground() {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(18, 22, 32));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
  }
  // Must stay above `widget`, which is constructed from it; members are built in this order and
  // destroyed in reverse.
  exec::ManualExecutor executor;
  PhonePreviewWidget widget{executor};
};

// The root itself gets no line; depth 0 is its children. Without a root the list is empty, so a
// comparison fails instead of a null pointer being followed.
std::vector<std::string> treeOf(PhonePreviewWidget& widget) {
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&widget);
  std::vector<std::string> lines;
  if (root != nullptr) describe(root, 0, lines);
  return lines;
}

// Searches depth first for an exact name and tests a child before its descendants, so the first
// match in reading order wins. The starting interface is not tested, and null means no match.
QAccessibleInterface* findNode(QAccessibleInterface* interface, const QString& name) {
  for (int index = 0; index < interface->childCount(); ++index) {
    QAccessibleInterface* child = interface->child(index);
    if (child->text(QAccessible::Name) == name) return child;
    if (QAccessibleInterface* found = findNode(child, name)) return found;
  }
  return nullptr;
}

TEST(PhonePreviewWidget, SamplePageOneAccessibilityTree) {
  PreviewHarness harness;
  const std::string artless = ". Real icon artwork unavailable; shown by its name.";
  const std::vector<std::string> expected = {
      "Home Screen page preview",
      "  Home Screen grid",
      "    App, Notes" + artless,
      "    App, Messages" + artless,
      "    Folder, Tools, Ordered contents: Page 1: Maps, Weather. [Open folder]",
      "    App, Calendar" + artless,
      "    App, Photos" + artless,
      "    App, Music" + artless,
      "    Widget, reported size small.",
      "    App, Reminders" + artless,
      "    App, Podcasts" + artless,
      "    App, Camera" + artless,
      "  Dock, 4 items in working order",
      "    App, Phone" + artless,
      "    App, Browser" + artless,
      "    App, Settings" + artless,
      "    App, Calculator" + artless,
  };
  // Comparing whole lists pins order, nesting and actions at once. The folder offers its action
  // even though this preview has no expandFolder callback.
  EXPECT_EQ(treeOf(harness.widget), expected);

  QAccessibleInterface* page =
      findNode(QAccessible::queryAccessibleInterface(&harness.widget), QStringLiteral("Home Screen page preview"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(QAccessible::Description).toStdString(),
            "Generated top-left draft from returned item order. Original iPhone positions were not measured.");
  // The page fills the widget: 144 x 304 points at twice their size.
  EXPECT_EQ(page->rect(), QRect(harness.widget.mapToGlobal(QPoint(0, 0)), QSize(288, 608)));
}

TEST(PhonePreviewWidget, OpenFolderActionOpensTheFolderAndANewPreviewRetiresOldNodes) {
  PreviewHarness harness;
  std::vector<std::string> expanded;
  PhonePreview preview = widgetSamplePage();
  preview.expandFolder = [&](const std::string& folderID) { expanded.push_back(folderID); };
  harness.widget.setPreview(preview);
  // Read from the preview the widget holds, which also shows that setPreview took it in.
  const std::string folderID = harness.widget.preview()->layout.folders.front().id;

  QAccessibleInterface* folder = findNode(QAccessible::queryAccessibleInterface(&harness.widget),
                                          QStringLiteral("Folder, Tools, Ordered contents: Page 1: Maps, Weather."));
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(folder->actionInterface(), nullptr);
  // The action is found by the same text the tree lists in brackets. The callback has to run
  // within this call, since the executor is not advanced before the check.
  folder->actionInterface()->doAction(QStringLiteral("Open folder"));
  EXPECT_EQ(expanded, std::vector<std::string>{folderID});

  // After the next preview the old node answers nothing and acts on nothing.
  harness.widget.setPreview(preview);
  EXPECT_FALSE(folder->isValid());
  EXPECT_EQ(folder->text(QAccessible::Name), QString());
  EXPECT_TRUE(folder->actionInterface()->actionNames().isEmpty());
}

// Which elements become nodes: hidden ones never, a leaf hides its children, a container
// keeps them, a group without a node passes its children up, a bare text reads as itself.
TEST(SceneAccessibility, TreeFollowsHiddenLeafContainerAndTextRules) {
  const auto text = [](std::string words) {
    TextRun run;
    run.text = std::move(words);
    run.frame = Rect{0, 0, 10, 10};
    return textElement(std::move(run));
  };
  // The last field decides between a leaf, which swallows its children, and a container, which
  // lists them below itself.
  const auto withNode = [](Element element, std::string label, bool leaf) {
    element.accessibility = AccessibilityNode{std::move(label), "", "", {}, leaf};
    return element;
  };
  const auto group = [](std::vector<Element> children) {
    Group value;
    value.children = std::move(children);
    value.bounds = Rect{0, 0, 20, 20};
    return groupElement(std::move(value));
  };
  // It has a complete node of its own, so nothing but the hidden flag can explain its absence from
  // the result.
  Element hidden = withNode(text("hidden text"), "Hidden", true);
  hidden.accessibilityHidden = true;
  // The flag sits on the group and not on the text inside, so it has to cut off the whole subtree.
  Element hiddenGroup = group({text("under hidden")});
  hiddenGroup.accessibilityHidden = true;

  CanvasScene scene;
  scene.elements.push_back(hidden);
  scene.elements.push_back(hiddenGroup);
  scene.elements.push_back(withNode(group({text("ignored")}), "Leaf", true));
  // The inner group has no node, so its text moves up one level and lands at depth 1 beside
  // "kept", not at depth 2.
  scene.elements.push_back(withNode(group({text("kept"), group({text("passed up")})}), "Container", false));
  scene.elements.push_back(text("bare"));
  // A shape with neither node nor text must add no line.
  scene.elements.push_back(shapeElement(Shape{}));

  std::vector<std::string> lines;
  // A named std::function lets the lambda call itself, which a plain auto lambda cannot do by
  // name.
  const std::function<void(const std::vector<SceneAccessibilityNode>&, int)> walk =
      [&](const std::vector<SceneAccessibilityNode>& nodes, int depth) {
        for (const auto& node : nodes) {
          lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + node.name);
          walk(node.children, depth + 1);
        }
      };
  walk(sceneAccessibilityTree(scene), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Leaf", "Container", "  kept", "  passed up", "bare"}));
}

// The open folder's name being edited: a line edit over the title frame, scaled with the
// widget, that writes through the binding and is the accessible editor of the name.
TEST(PhonePreviewWidget, NameFieldSitsOverTheFolderTitleWhileTheNameIsEdited) {
  PreviewHarness harness;
  PhonePreview preview = widgetSamplePage();
  const model::Folder folder = preview.layout.folders.front();
  preview.openFolder =
      editor::FolderViewingSession::open(folder, editor::FolderViewingAnchor::homePage(preview.page.id));
  ASSERT_TRUE(preview.openFolder);
  std::vector<std::string> log;
  preview.folderNameBinding =
      PhonePreview::NameBinding{"Tools", [&](const std::string& name) { log.push_back("write " + name); }};
  preview.submitFolderTitle = [&] { log.emplace_back("submit"); };
  harness.widget.setPreview(preview);

  InlineNameField* field = harness.widget.nameField();
  ASSERT_NE(field, nullptr);
  // The title frame (9, 61, 126, 19) at twice its size.
  EXPECT_EQ(field->geometry(), QRect(18, 122, 252, 38));
  EXPECT_EQ(field->text(), QStringLiteral("Tools"));
  EXPECT_EQ(field->accessibleName(), QStringLiteral("Folder name"));
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&harness.widget);
  ASSERT_GT(root->childCount(), 0);
  // The field comes after the nodes of the scene as the root's last child, and the lookup by index
  // and the lookup by child must agree on that.
  EXPECT_EQ(root->child(root->childCount() - 1), QAccessible::queryAccessibleInterface(field));
  EXPECT_EQ(root->indexOfChild(QAccessible::queryAccessibleInterface(field)), root->childCount() - 1);

  field->setText(QStringLiteral("Kit"));
  QTest::keyClick(field, Qt::Key_Return);
  // The exact log also shows that filling the field with "Tools" wrote nothing back, and that the
  // new name is written before the submit.
  EXPECT_EQ(log, (std::vector<std::string>{"write Kit", "submit"}));

  harness.darkenBackground();
  savePicture(harness.widget, "preview-widget-folder-naming.png");

  // Naming over: the field goes with the binding.
  preview.folderNameBinding.reset();
  // Resetting the binding changes the local preview; the widget learns of it through this call.
  harness.widget.setPreview(preview);
  EXPECT_EQ(harness.widget.nameField(), nullptr);
}

// Keeps every report in order of arrival, with its source, so a test can look at the newest one or
// at whether there was one at all.
struct RecordingAnchorSink final : WalkthroughAnchorSink {
  void reportAnchors(const void* source, std::vector<AnchorRect> anchors) override {
    reports.emplace_back(source, std::move(anchors));
  }
  // The rectangle of `anchor` in the latest report.
  std::optional<Rect> latest(const std::string& anchor) const {
    // Only the newest report counts: an anchor named earlier but missing from the last one is
    // treated as gone.
    if (reports.empty()) return std::nullopt;
    for (const AnchorRect& entry : reports.back().second) {
      if (entry.anchor == anchor) return entry.rect;
    }
    return std::nullopt;
  }
  std::vector<std::pair<const void*, std::vector<AnchorRect>>> reports;
};

// The walkthrough learns where the page's anchors are in the window, again when the
// preview is resized, and that they are gone with the preview.
TEST(PhonePreviewWidget, ReportsWalkthroughAnchorsInWindowCoordinates) {
  exec::ManualExecutor executor;
  // Declared before the window so that it outlives the window and any child that may still report
  // while being destroyed.
  RecordingAnchorSink sink;
  QWidget window;
  window.resize(320, 640);
  // The window owns the widget as its parent. The explicit delete further down is still sound,
  // because a QObject takes itself out of its parent when destroyed.
  auto* widget = new PhonePreviewWidget(executor, &window);
  window.show();
  widget->move(10, 20);
  widget->resize(288, 608);
  widget->setPreview(widgetSamplePage());
  // Attached after the preview is in place, so the first report has to come from attaching the
  // sink and not from a later change.
  widget->setAnchorSink(&sink);
  ASSERT_FALSE(sink.reports.empty());
  EXPECT_EQ(sink.reports.back().first, widget);
  EXPECT_EQ(sink.latest("samplePageOne"), (Rect{10, 20, 288, 608}));

  widget->resize(144, 304);
  // The origin stays at (10, 20) while the size halves, so the rectangle follows the widget's size
  // and its place in the window separately.
  EXPECT_EQ(sink.latest("samplePageOne"), (Rect{10, 20, 144, 304}));

  delete widget;
  ASSERT_FALSE(sink.reports.empty());
  // An empty list is a stronger result than latest() returning nothing, which would also happen if
  // just this one anchor were missing.
  EXPECT_TRUE(sink.reports.back().second.empty());
}

TEST(PhonePreviewWidget, Screenshot) {
  PreviewHarness harness;
  harness.darkenBackground();
  savePicture(harness.widget, "preview-widget-page-one.png");
}

}  // namespace
}  // namespace tessaloom::ui::canvas
