// The pages column's answers behind a marquee and a carried group, over a large Read with six
// pages in view: 15 full pages of 24 items (20 apps and 4 folders), a full Dock of 4, and
// 500 items in the App Bank (480 installed apps the Home Screen lacks and 20 widgets of mixed
// spans), in a column 1,100 points wide whose bank is as tall as its rows:
//  - where a carried group of three apps would land under one pointer report, over points
//    spread across the six visible pages, and over points spread across the whole bank;
//  - every item a workspace marquee may take, with its frame in the marquee's coordinates:
//    the six visible pages with their Docks, and the whole bank.
// The window's live views are stood in for by fixed rectangles: the page row and the App
// Bank keep their own coordinates, offset inside the marquee overlay.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/WorkspacePointerRegions.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "platform/plist/PlistValue.h"
#include "test-support/SpringBoardFixtures.h"
#include "workspace_column.h"

namespace {

using namespace tessaloom;
namespace sb = testing::springboard;
using Bank = ui::window::AppBankFolderEditorGeometry;
using bench::ColumnBench;
using model::Point;
using model::Rect;

constexpr int kPages = 15;
constexpr int64_t kVisiblePages = 6;
constexpr int kItemsPerPage = 24;
constexpr int kDockApps = 4;
constexpr int kInstalledApps = 480;
constexpr int kWidgets = 20;
constexpr size_t kBankItems = kInstalledApps + kWidgets;
constexpr double kWidth = 1100;

// Where the page row and the App Bank sit inside the marquee overlay.
constexpr Point kRowOrigin{0, 40};
constexpr Point kBankOrigin{0, 420};

// `pages` full pages, every sixth item a folder of 3 apps and the others apps, and a full
// Dock.
plist::Value fullPages(int pages) {
  plist::Array dock;
  for (int d = 0; d < kDockApps; ++d) dock.push_back(plist::Value(sb::app("app.dock." + std::to_string(d))));
  std::vector<plist::Array> lists(static_cast<size_t>(pages));
  for (int p = 0; p < pages; ++p) {
    for (int i = 0; i < kItemsPerPage; ++i) {
      const std::string id = std::to_string(p) + "." + std::to_string(i);
      if (i % 6 == 5) {
        plist::Array children;
        for (int c = 0; c < 3; ++c)
          children.push_back(plist::Value(sb::app("app.folder" + id + "." + std::to_string(c))));
        lists[static_cast<size_t>(p)].push_back(plist::Value(sb::folder({children}, "Folder " + id)));
      } else {
        lists[static_cast<size_t>(p)].push_back(plist::Value(sb::app("app.home" + id)));
      }
    }
  }
  return sb::iconState(dock, lists);
}

Rect moved(const Rect& rect, Point by) { return {rect.x + by.x, rect.y + by.y, rect.width, rect.height}; }

// The window's views as fixed rectangles; overlay points are window points.
class FixedRegions final : public ui::window::WorkspacePointerRegions {
 public:
  FixedRegions(double rowHeight, double bankHeight) : rowHeight_(rowHeight), bankHeight_(bankHeight) {}

  std::optional<Point> localPoint(Point p) const override { return overlayPoint(p); }
  std::optional<Point> overlayPoint(Point p) const override { return p.isFinite() ? std::optional(p) : std::nullopt; }
  std::optional<Rect> obstacleRect() const override { return std::nullopt; }
  std::optional<Rect> startRect(const std::optional<Rect>&) const override {
    return Rect{0, kRowOrigin.y, kWidth, kBankOrigin.y + bankHeight_ - kRowOrigin.y};
  }
  std::vector<Rect> controlFrames() const override { return {}; }
  std::optional<Point> pagePoint(Point p) const override {
    if (!p.isFinite()) return std::nullopt;
    return Point{p.x - kRowOrigin.x, p.y - kRowOrigin.y};
  }
  std::optional<Rect> pageBounds() const override { return Rect{0, 0, kWidth, rowHeight_}; }
  std::optional<Point> bankPoint(Point p) const override {
    if (!Rect{kBankOrigin.x, kBankOrigin.y, kWidth, bankHeight_}.contains(p)) return std::nullopt;
    return Point{p.x - kBankOrigin.x, p.y - kBankOrigin.y};
  }
  bool hasPageAndBankViews() const override { return true; }
  std::optional<Rect> pageRectInOverlay(const Rect& r) const override { return moved(r, kRowOrigin); }
  std::optional<Rect> bankRectInOverlay(const Rect& r) const override { return moved(r, kBankOrigin); }
  bool clearsOptimizeHighlight(const ui::canvas::PointerEvent&, ui::canvas::WindowId) const override { return false; }

 private:
  double rowHeight_;
  double bankHeight_;
};

// The Read, with the bank's widgets.
model::Layout largeRead() {
  model::Layout layout = bench::readWithBank(fullPages(kPages), kInstalledApps);
  bench::addBankWidgets(layout, kWidgets, 25);
  return layout;
}

// The column over the Read with the fixed regions; `ready` is false when the scene is not
// the one measured.
struct GroupScene {
  ColumnBench base;
  model::Layout read = largeRead();
  double bankHeight = bench::bankHeightForAllRows(read, kWidth);
  FixedRegions regions{ui::window::pageRowHeight(1), bankHeight};
  bool ready = false;

  GroupScene() {
    for (const model::Page& page : *read.pages) {
      if (page.placements->size() != static_cast<size_t>(kItemsPerPage) || !page.unresolvedItems.empty()) return;
    }
    if (read.pages->size() != static_cast<size_t>(kPages) || read.bank->size() != kBankItems ||
        Bank::bankPlacements(read, kWidth).size() != kBankItems) {
      return;
    }
    ui::window::LeftWorkspaceColumnInputs inputs = bench::columnInputs(kWidth, kVisiblePages, bankHeight);
    inputs.regions = &regions;
    base.show(read, inputs);
    ready = column().effectiveViewport().visibleCount() == kVisiblePages;
  }

  ui::window::LeftWorkspaceColumn& column() const { return *base.column; }
};

void BM_GroupDestination(benchmark::State& state, bool inBank) {
  GroupScene scene;
  if (!scene.ready) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  // Three apps of the first visible page are carried.
  const model::Page& first = (*scene.read.pages)[static_cast<size_t>(scene.column().effectiveViewport().startIndex())];
  const std::vector<model::Item> group{(*first.placements)[0].item, (*first.placements)[1].item,
                                       (*first.placements)[2].item};
  scene.base.model->draft().groupPickup.set(
      editor::ItemGroupMoveSession::make(group, editor::ItemGroupSource::page(first.id), scene.read));
  if (!scene.base.model->draft().groupPickup.get()) {
    state.SkipWithError("the group was not picked up");
    return;
  }

  const std::vector<Point> points =
      inBank ? bench::pointsOverBank(kWidth, scene.bankHeight) : bench::pointsOver(scene.base.visiblePageFrames());
  // Not every point has a destination; the share that does is reported.
  size_t found = 0;
  for (const Point& point : points) found += scene.column().groupDestination(point, inBank) ? 1 : 0;
  if (found == 0) {
    state.SkipWithError("no point has a destination");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    std::optional<editor::ItemGroupDestination> destination = scene.column().groupDestination(points[next], inBank);
    benchmark::DoNotOptimize(destination);
    next = (next + 1) % points.size();
  }
  state.counters["destination_share"] = static_cast<double>(found) / static_cast<double>(points.size());
}
BENCHMARK_CAPTURE(BM_GroupDestination, onSixPages, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GroupDestination, inTheBank, true)->Unit(benchmark::kMicrosecond);

void BM_WorkspaceMarqueeCandidates(benchmark::State& state) {
  GroupScene scene;
  if (!scene.ready) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const editor::ItemGroupSource source = editor::ItemGroupSource::workspace();
  // Every item of the visible pages, their Docks and the whole bank.
  const size_t expected = static_cast<size_t>(kVisiblePages * (kItemsPerPage + kDockApps)) + kBankItems;
  if (scene.column().marqueeCandidates(source).size() != expected) {
    state.SkipWithError("the candidates are not every visible item");
    return;
  }
  for (auto _ : state) {
    std::vector<editor::ItemGroupSelectionCandidate> candidates = scene.column().marqueeCandidates(source);
    benchmark::DoNotOptimize(candidates.data());
  }
}
BENCHMARK(BM_WorkspaceMarqueeCandidates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
