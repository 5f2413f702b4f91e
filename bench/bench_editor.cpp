// The editor on a large Home Screen (15 pages, 500 apps, 40 folders): one commit, one
// single-item move, the move preview of a carried app, the pointer hit tests, and the
// memory a history of 1,000 commits holds beside a plain copy of the layout. Also the
// move preview on 15 pages with 700 apps and 40 folders, and the new storage one folder
// edit adds to the undo history there.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "TessaloomLayout/editor/FolderCreationSession.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveHitTesting.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/LayoutJson.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/LayoutBuilder.h"

// Live heap bytes, counted by the global allocation functions of this program.
namespace {
std::atomic<long long> liveBytes{0};
}

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  liveBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace tessaloom;
using namespace tessaloom::model;
using namespace tessaloom::editor;

Layout largeCapturedLayout() {
  Layout l = tessaloom::testing::makeLargeLayout(15, 500, 40);
  l.acquisition = tessaloom::testing::makeCapturedLayout().acquisition;
  return l;
}

const Layout& large() {
  static const Layout l = largeCapturedLayout();
  return l;
}

// 15 pages, 700 apps, 40 folders of 9 apps.
const Layout& larger() {
  static const Layout l = [] {
    Layout l = tessaloom::testing::makeLargeLayout(15, 700, 40);
    l.acquisition = tessaloom::testing::makeCapturedLayout().acquisition;
    return l;
  }();
  return l;
}

// The last app placed on the last page that holds apps, and a free cell on that page.
struct Target {
  Item app;
  std::string pageID;
  CellRect freeCell;
};

Target target(const Layout& l) {
  size_t last = l.pages->size() - 1;
  while (last > 0 && (*l.pages)[last].placements->empty()) --last;
  const Page& page = (*l.pages)[last];
  Target t{page.placements->back().item, page.id, {0, 5, 1, 1}};
  for (int64_t cell = 23; cell >= 0; --cell) {
    CellRect c{cell % 4, cell / 4, 1, 1};
    bool taken = false;
    for (const auto& p : page.placements.get()) taken = taken || p.cells.overlaps(c);
    if (!taken) {
      t.freeCell = c;
      break;
    }
  }
  return t;
}

void BM_Commit(benchmark::State& state) {
  LayoutEditor editor(large());
  Target t = target(large());
  LayoutEditor scratch = editor;
  scratch.moveItem(t.app, MoveDestination::page(t.pageID, t.freeCell.column, t.freeCell.row));
  const Layout candidate = scratch.current();
  for (auto _ : state) {
    editor.commit(candidate, false);
    editor.undo();
  }
}

void BM_MoveItem(benchmark::State& state) {
  LayoutEditor editor(large());
  Target t = target(large());
  const auto destination = MoveDestination::page(t.pageID, t.freeCell.column, t.freeCell.row);
  for (auto _ : state) {
    editor.moveItem(t.app, destination);
    editor.undo();
  }
}

void BM_MovePreview(benchmark::State& state) {
  Target t = target(large());
  auto session = ItemMoveSession::make(t.app, large());
  const auto destination = MoveDestination::page(t.pageID, t.freeCell.column, t.freeCell.row);
  if (!session || !session->previewLayout(destination)) {
    state.SkipWithError("no preview");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session->previewLayout(destination));
}

void BM_MovePreview700Apps(benchmark::State& state) {
  Target t = target(larger());
  auto session = ItemMoveSession::make(t.app, larger());
  const auto destination = MoveDestination::page(t.pageID, t.freeCell.column, t.freeCell.row);
  if (!session || !session->previewLayout(destination)) {
    state.SkipWithError("no preview");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session->previewLayout(destination));
}

// 400 folder renames over the 40 folders of the 700-app layout; reports the bytes of
// new storage each undo step holds.
void BM_FolderEditUndoStep(benchmark::State& state) {
  constexpr int steps = 400;
  for (auto _ : state) {
    LayoutEditor editor(larger());
    const long long start = liveBytes;
    for (int i = 0; i < steps; ++i) {
      const std::string id = "folder" + std::to_string(i % 40);
      editor.renameFolder(id, "Renamed " + std::to_string(i));
    }
    const long long grown = liveBytes - start;
    state.counters["history_entries"] = double(editor.history().size());
    state.counters["bytes_per_step"] = double(grown) / double(editor.history().size());
  }
}

void BM_HitTestItem(benchmark::State& state) {
  const Layout& l = large();
  const Page& page = l.pages->front();
  PhoneContentGeometry g(l, false);
  const Rect frame = g.cellFrame(3, 4, 1, 1);
  const Point p{frame.midX(), frame.midY()};
  for (auto _ : state) benchmark::DoNotOptimize(ItemMoveHitTesting::item(l, page, p));
}

void BM_HitTestDestination(benchmark::State& state) {
  const Layout& l = large();
  const Page& page = l.pages->front();
  const Point p{60, 279};  // in the Dock
  for (auto _ : state) benchmark::DoNotOptimize(ItemMoveHitTesting::destination(l, page, p));
}

// The first page that holds at least ten apps, and ten of its apps carried as a group.
const Page& groupPage(const Layout& l) {
  for (const auto& page : l.pages.get()) {
    size_t apps = 0;
    for (const auto& p : page.placements.get()) apps += p.item.kind == Item::Kind::app;
    if (apps >= 10) return page;
  }
  return l.pages->front();
}

std::vector<Item> groupOfTen(const Layout& l) {
  std::vector<Item> items;
  for (const auto& p : groupPage(l).placements.get())
    if (p.item.kind == Item::Kind::app && items.size() < 10) items.push_back(p.item);
  return items;
}

void planGroup(benchmark::State& state, const ItemGroupDestination& destination) {
  const Layout& l = large();
  auto session = ItemGroupMoveSession::make(groupOfTen(l), ItemGroupSource::page(groupPage(l).id), l);
  if (!session || !session->planMove(destination)) {
    state.SkipWithError("no plan");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session->planMove(destination));
}

void BM_PlanMoveGroupOf10ToPage(benchmark::State& state) {
  planGroup(state, ItemGroupDestination::page(large().pages->back().id, 0, 0));
}
void BM_PlanMoveGroupOf10ToBank(benchmark::State& state) { planGroup(state, ItemGroupDestination::bank()); }

// Ten apps taken out of two folders of a workspace pick-up, dropped on the last page.
void BM_PlanMoveGroupOf10FromFolders(benchmark::State& state) {
  const Layout& l = large();
  std::vector<Item> items;
  for (size_t f = 0; f < 2; ++f)
    for (size_t s = 0; s < 5; ++s) items.push_back(Item::app(*(*l.folders)[f].pages[0][s]));
  auto session = ItemGroupMoveSession::make(items, ItemGroupSource::workspace(), l);
  const auto destination = ItemGroupDestination::page(l.pages->back().id, 0, 0);
  if (!session || !session->planMove(destination)) {
    state.SkipWithError("no plan");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session->planMove(destination));
}

// The resulting layout of a folder creation that has gathered ten apps, and the plan of
// a group of ten dropped on that new folder.
void BM_FolderCreationPreview(benchmark::State& state) {
  const Layout& l = large();
  FolderCreationSession creation(l, "new-folder");
  int64_t slot = 0, page = 0;
  for (const auto& item : groupOfTen(l)) {
    creation.collect(item, page, slot);
    if (++slot == 9) slot = 0, ++page;
  }
  for (auto _ : state) benchmark::DoNotOptimize(creation.layout());
}

void BM_PlanGroupOf10IntoNewFolder(benchmark::State& state) {
  const Layout& l = large();
  FolderCreationSession creation(l, "new-folder");
  auto session = ItemGroupMoveSession::make(groupOfTen(l), ItemGroupSource::page(groupPage(l).id), creation.layout());
  const auto destination = ItemGroupDestination::folder("new-folder", 0, 0);
  if (!session || !session->planMove(destination, creation)) {
    state.SkipWithError("no plan");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session->planMove(destination, creation));
}

// 1,000 accepted moves; reports the bytes the history holds per entry and the bytes of
// one unshared copy of the layout.
void BM_HistoryMemory1000Commits(benchmark::State& state) {
  for (auto _ : state) {
    const long long before = liveBytes;
    Layout copy = decodeLayout(encodeLayout(large()));
    const long long layoutBytes = liveBytes - before;
    benchmark::DoNotOptimize(copy);

    LayoutEditor editor(large());
    const long long editorStart = liveBytes;
    const Layout& l = editor.current();
    struct Home {
      Item item;
      std::string pageID;
      CellRect cells;
    };
    std::vector<Home> apps;
    for (const auto& page : l.pages.get())
      for (const auto& p : page.placements.get())
        if (p.item.kind == Item::Kind::app) apps.push_back({p.item, page.id, p.cells});
    // Apps go to the App Bank one per commit, then back to their cells, and so on.
    for (size_t i = 0; i < 1000; ++i) {
      const Home& home = apps[i % apps.size()];
      if ((i / apps.size()) % 2 == 0)
        editor.moveItem(home.item, MoveDestination::bank());
      else
        editor.moveItem(home.item, MoveDestination::page(home.pageID, home.cells.column, home.cells.row));
    }
    const long long historyBytes = liveBytes - editorStart;
    state.counters["history_entries"] = double(editor.history().size());
    state.counters["layout_copy_bytes"] = double(layoutBytes);
    state.counters["history_bytes"] = double(historyBytes);
    state.counters["bytes_per_entry"] = double(historyBytes) / double(editor.history().size());
    state.counters["vs_1000_copies"] = double(historyBytes) / (1000.0 * double(layoutBytes));
  }
}

}  // namespace

BENCHMARK(BM_Commit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovePreview700Apps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderEditUndoStep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTestDestination)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanMoveGroupOf10ToPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanMoveGroupOf10ToBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanMoveGroupOf10FromFolders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderCreationPreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanGroupOf10IntoNewFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryMemory1000Commits)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
