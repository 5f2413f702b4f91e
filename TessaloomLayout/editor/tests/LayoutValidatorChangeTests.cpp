// The validation of an edit by what it changes gives exactly the lists of the full
// validation. Random edits, seeded, are made on copies of a valid layout the way the
// editor makes them (changed lists copied, the rest shared); each candidate, valid or
// not, is validated both ways, and a valid one becomes the next step's baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/LayoutJson.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ValidatorFixtures.h"

namespace {

namespace ts = tessaloom::testing;
using namespace tessaloom::editor;
using namespace tessaloom::model;
using ts::at;

const Item widgetW = Item::widget("w");
const Item widgetV = Item::widget("v");
const Item unknownU = Item::unknown("u");

// Three pages (one waiting on an unknown item), a 2 x 2 widget, a banked widget, three
// folders, a Dock of three and an App Bank, captured.
Layout startLayout() {
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) ids.push_back("a" + std::to_string(i));
  auto app = [](int i) { return Item::app("a" + std::to_string(i)); };
  return ts::LayoutBuilder()
      .apps(ids)
      .folder("F", "Games", {{"a0", "a1"}, {"a2"}})
      .folder("G", "Tools", {{"a3"}})
      .folder("H", "Empty", {{}})
      .widget("w", "small")
      .widget("v", "medium")
      .unknown("u")
      .page("p1", {at(app(4), 0, 0), at(app(5), 1, 0), at(Item::folder("F"), 2, 0), at(widgetW, 0, 1, 2, 2),
                   at(app(6), 3, 5)})
      .page("p2", {at(app(7), 0, 0), at(app(8), 1, 0), at(Item::folder("G"), 0, 3)})
      .page("p3", {at(app(9), 0, 0)}, {unknownU}, PageVisibility::visible, "state")
      .page("p4", {at(app(10), 3, 3), at(app(11), 2, 2)})
      .dock({app(12), app(13), Item::folder("H")})
      .bank({app(14), app(15), widgetV, app(16), app(17), app(18), app(19), app(20), app(21), app(22), app(23)})
      .bankedWidget("v", at(widgetV, 0, 4, 4, 2))
      .captured();
}

class RandomEdits {
 public:
  explicit RandomEdits(unsigned seed) : random_(seed) {}

  int below(size_t n) {
    return n == 0 ? 0 : static_cast<int>(std::uniform_int_distribution<size_t>(0, n - 1)(random_));
  }
  bool chance(int percent) { return below(100) < percent; }

  Item anyItem(const Layout& l) {
    switch (below(5)) {
      case 0: return Item::app(l.apps->empty() ? "a0" : (*l.apps)[below(l.apps->size())].id);
      case 1: return Item::folder(l.folders->empty() ? "F" : (*l.folders)[below(l.folders->size())].id);
      case 2: return chance(50) ? widgetW : widgetV;
      case 3: return chance(80) ? unknownU : Item::app("stranger");
      default: return Item::app("a" + std::to_string(below(24)));
    }
  }

  CellRect anyCells(const Layout& l, bool wide) {
    const int64_t columns = l.grid.columns, rows = l.grid.rows;
    const int64_t size = wide ? 2 : 1;
    CellRect cells{below(static_cast<size_t>(columns) + 1), below(static_cast<size_t>(rows) + 1), size, size};
    if (chance(5)) cells.width = 0;
    if (chance(5)) cells.column = -1;
    return cells;
  }

  PlacementOrigin anyOrigin() {
    const int r = below(10);
    return r < 6 ? PlacementOrigin::manualDraft : r < 9 ? PlacementOrigin::supplied : PlacementOrigin::orderBasedDraft;
  }

  // Takes the item out of pages, Dock, App Bank and folder slots.
  static void takeOut(Layout& l, const Item& item) {
    for (size_t p = 0; p < l.pages->size(); ++p) {
      const auto& placements = (*l.pages)[p].placements.get();
      if (std::none_of(placements.begin(), placements.end(), [&](const Placement& x) { return x.item == item; }))
        continue;
      std::erase_if(l.pages.edit()[p].placements.edit(), [&](const Placement& x) { return x.item == item; });
    }
    if (std::find(l.dock->begin(), l.dock->end(), item) != l.dock->end()) std::erase(l.dock.edit(), item);
    if (std::find(l.bank->begin(), l.bank->end(), item) != l.bank->end()) std::erase(l.bank.edit(), item);
    if (item.kind != Item::Kind::app) return;
    for (size_t f = 0; f < l.folders->size(); ++f) {
      for (size_t p = 0; p < (*l.folders)[f].pages.size(); ++p) {
        const auto& slots = (*l.folders)[f].pages[p];
        for (size_t s = 0; s < slots.size(); ++s)
          if (slots[s] == item.id) l.folders.edit()[f].pages[p][s].reset();
      }
    }
  }

  // One random change; many leave the layout valid, the others break one rule or more.
  void change(Layout& l) {
    const size_t pageCount = l.pages->size();
    const size_t page = static_cast<size_t>(below(pageCount));
    auto addPlacement = [&](const Item& item, bool wide) {
      if (pageCount == 0) return;
      l.pages.edit()[page].placements.edit().push_back(Placement{item, anyCells(l, wide), anyOrigin()});
    };
    switch (below(22)) {
      case 0:
      case 1:
      case 2: {  // move an item to a page cell
        const Item item = anyItem(l);
        takeOut(l, item);
        addPlacement(item, item == widgetW || item == widgetV);
        if (item.kind == Item::Kind::widget && chance(70)) l.bankedWidgetPlacements.edit().erase(item.id);
        break;
      }
      case 3:
      case 4: {  // move an item to the App Bank
        const Item item = anyItem(l);
        takeOut(l, item);
        l.bank.edit().push_back(item);
        if (item.kind == Item::Kind::widget && chance(80))
          l.bankedWidgetPlacements.edit()[item.id] = Placement{item, {0, 0, 2, 2}, PlacementOrigin::supplied};
        break;
      }
      case 5: {  // move an item into the Dock
        const Item item = anyItem(l);
        takeOut(l, item);
        auto& dock = l.dock.edit();
        dock.insert(dock.begin() + below(dock.size() + 1), item);
        break;
      }
      case 6: {  // an app into a folder slot
        const Item item = Item::app("a" + std::to_string(below(24)));
        if (l.folders->empty()) break;
        takeOut(l, item);
        auto& folder = l.folders.edit()[below(l.folders->size())];
        if (folder.pages.empty() || chance(20)) folder.pages.emplace_back();
        folder.pages[below(folder.pages.size())].push_back(item.id);
        break;
      }
      case 7:  // a second occurrence
        if (chance(50))
          addPlacement(anyItem(l), false);
        else
          l.bank.edit().push_back(anyItem(l));
        break;
      case 8:  // an item waits in an unresolved strip
        if (pageCount) l.pages.edit()[page].unresolvedItems.push_back(anyItem(l));
        break;
      case 9: {  // shift a placement, keeping or changing its origin
        if (pageCount == 0 || (*l.pages)[page].placements->empty()) break;
        auto& placements = l.pages.edit()[page].placements.edit();
        Placement& placement = placements[below(placements.size())];
        placement.cells.column = below(5);
        if (chance(50)) placement.origin = anyOrigin();
        break;
      }
      case 10: {  // compact or drop a folder page, or remove a folder with or without its apps
        if (l.folders->empty()) break;
        const size_t f = static_cast<size_t>(below(l.folders->size()));
        const Folder folder = (*l.folders)[f];
        if (chance(50)) {
          LayoutEditor::compactFolderPages(folder.id, {below(folder.pages.size() + 1)}, l);
          break;
        }
        std::vector<Folder> kept(l.folders->begin(), l.folders->end());
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(f));
        l.folders = kept;
        if (chance(70)) takeOut(l, Item::folder(folder.id));
        if (chance(70))
          for (const auto& slots : folder.pages)
            for (const auto& slot : slots)
              if (slot) l.bank.edit().push_back(Item::app(*slot));
        break;
      }
      case 11: {  // a new folder, placed or not
        const std::string id = chance(80) ? "N" + std::to_string(below(1000)) : "F";
        l.folders.edit().push_back(Folder{id, "New", {{}}, {}});
        if (chance(80)) l.bank.edit().push_back(Item::folder(id));
        break;
      }
      case 12:  // rename a folder
        if (!l.folders->empty()) l.folders.edit()[below(l.folders->size())].displayName = "Renamed";
        break;
      case 13: {  // definitions
        const int r = below(4);
        if (r == 0) l.apps.edit().push_back(App{"a" + std::to_string(below(30)), std::nullopt, std::nullopt, {}});
        if (r == 1 && !l.apps->empty()) l.apps.edit()[below(l.apps->size())].id = " ";
        if (r == 2) l.widgets.edit().push_back(PreservedItem{"w", std::nullopt, {}});
        if (r == 3) l.unknownItems.edit().clear();
        break;
      }
      case 14:  // grid and Dock capacity
        if (chance(50))
          l.dockCapacity = below(5) - 1;
        else
          l.grid = chance(80) ? Grid{4, 6} : Grid{3, 6};
        break;
      case 15: {  // the remembered placement of a banked widget
        auto& banked = l.bankedWidgetPlacements.edit();
        const Item widget = chance(50) ? widgetV : widgetW;
        if (chance(30))
          banked.erase(widget.id);
        else
          banked[widget.id] = Placement{chance(80) ? widget : widgetW, anyCells(l, true), PlacementOrigin::supplied};
        break;
      }
      case 16: {  // insert a page, perhaps reusing an id
        auto& pages = l.pages.edit();
        const std::string id = chance(70) ? "q" + std::to_string(below(1000)) : chance(50) ? "p1" : "  ";
        pages.insert(pages.begin() + below(pages.size() + 1), Page(id, PageVisibility::visible, {}, {}));
        break;
      }
      case 17: {  // delete a page, its items to the App Bank or gone
        if (pageCount == 0) break;
        const Page removed = (*l.pages)[page];
        l.pages.edit().erase(l.pages.edit().begin() + static_cast<std::ptrdiff_t>(page));
        if (chance(80)) {
          for (const Placement& placement : removed.placements) l.bank.edit().push_back(placement.item);
          for (const Item& item : removed.unresolvedItems) l.bank.edit().push_back(item);
        }
        break;
      }
      case 18:  // reorder pages
        if (pageCount > 1) std::swap(l.pages.edit()[page], l.pages.edit()[below(pageCount)]);
        break;
      case 19: {  // resize a placement
        if (pageCount == 0 || (*l.pages)[page].placements->empty()) break;
        auto& placements = l.pages.edit()[page].placements.edit();
        placements[below(placements.size())].cells.width = 1 + below(2);
        break;
      }
      case 20:  // reorder the App Bank
        if (l.bank->size() > 1) std::swap(l.bank.edit()[below(l.bank->size())], l.bank.edit()[below(l.bank->size())]);
        break;
      default:  // page state the baseline rules look at
        if (pageCount) l.pages.edit()[page].customName = "Renamed";
        break;
    }
  }

  // The pages in another order, each page keeping its contents (shared, as a search
  // that tries page orders moves them).
  void shufflePages(Layout& l) {
    if (l.pages->size() > 1) std::shuffle(l.pages.edit().begin(), l.pages.edit().end(), random_);
  }

  // The pages reordered; now and then one page also stands twice, takes another page's
  // id or takes another page's contents, so that a moved page can meet a baseline page
  // of its id with other contents, or none.
  void reorderPages(Layout& l) {
    shufflePages(l);
    if (l.pages->empty()) return;
    auto& pages = l.pages.edit();
    const size_t page = static_cast<size_t>(below(pages.size()));
    const size_t other = static_cast<size_t>(below(pages.size()));
    switch (below(6)) {
      case 0: {
        const Page copy = pages[page];
        pages.insert(pages.begin() + below(pages.size() + 1), copy);
        break;
      }
      case 1: pages[page].id = pages[other].id; break;
      case 2: pages[page].placements = pages[other].placements; break;
      default: break;
    }
  }

  // One random operation of the editor.
  void operate(LayoutEditor& editor) {
    const Layout& l = editor.current();
    const Item item = anyItem(l);
    const std::string pageID = l.pages->empty() ? "p1" : (*l.pages)[below(l.pages->size())].id;
    switch (below(8)) {
      case 0: editor.moveItem(item, MoveDestination::bank()); break;
      case 1: editor.moveItem(item, MoveDestination::dock(below(4))); break;
      case 2: editor.moveItem(item, MoveDestination::dockInsertion(below(4))); break;
      case 3: editor.deletePage(pageID); break;
      case 4: editor.insertPage(below(l.pages->size() + 1), "n" + std::to_string(below(100))); break;
      case 5:
        if (!l.folders->empty()) editor.renameFolder((*l.folders)[below(l.folders->size())].id, "Renamed");
        break;
      default: editor.moveItem(item, MoveDestination::page(pageID, below(4), below(6))); break;
    }
  }

 private:
  std::mt19937 random_;
};

// A copy that shares no storage with `layout`, so the full validation cannot take any
// shortcut through shared parts.
Layout unshared(const Layout& layout) { return decodeLayout(encodeLayout(layout)); }

struct Outcome {
  std::optional<LayoutIssues> issues;
  std::optional<EditError> editError;
};

template <class Operation>
Outcome outcomeOf(LayoutEditor& editor, Operation&& operation) {
  Outcome outcome;
  try {
    operation(editor);
  } catch (const LayoutValidationError& error) {
    outcome.issues = error.issues;
  } catch (const EditError& error) {
    outcome.editError = error;
  }
  return outcome;
}

TEST(LayoutValidatorChange, RandomEditsGiveTheIssuesOfTheFullValidation) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    RandomEdits random(seed);
    // Page orders come from their own sequence, so the edits stay those of the seed.
    RandomEdits orders(seed + 100);
    Layout baseline = startLayout();
    Layout unsharedBaseline = unshared(baseline);
    ASSERT_TRUE(LayoutValidator::validateStructure(baseline, ValidationStage::editing).empty());
    int accepted = 0;
    int refused = 0;
    for (int step = 0; step < 150; ++step) {
      Layout candidate = baseline;
      const int changes = 1 + random.below(3);
      for (int i = 0; i < changes; ++i) random.change(candidate);

      for (const ValidationStage stage : {ValidationStage::editing, ValidationStage::completeProposal}) {
        const LayoutIssues full = LayoutValidator::validateStructure(candidate, stage);
        ASSERT_EQ(ts::describe(LayoutValidator::validateStructureOfChange(candidate, stage, baseline)),
                  ts::describe(full))
            << "seed " << seed << " step " << step;
      }
      // The candidate with its pages reordered, and both against a valid reorder of the
      // baseline as well (the optimiser checks each page order against the last that
      // passed).
      Layout reordered = candidate;
      orders.reorderPages(reordered);
      Layout baselineReordered = baseline;
      orders.shufflePages(baselineReordered);
      for (const ValidationStage stage : {ValidationStage::editing, ValidationStage::completeProposal}) {
        for (const Layout* changed : {&candidate, &reordered}) {
          const LayoutIssues full = LayoutValidator::validateStructure(*changed, stage);
          for (const Layout* reference : {&baseline, &baselineReordered})
            ASSERT_EQ(ts::describe(LayoutValidator::validateStructureOfChange(*changed, stage, *reference)),
                      ts::describe(full))
                << "seed " << seed << " step " << step << (changed == &reordered ? " reordered" : "")
                << (reference == &baselineReordered ? " against a reordered baseline" : "");
        }
      }
      for (const bool folderChanges : {false, true}) {
        const LayoutIssues full =
            LayoutValidator::validate(reordered, baseline, LayoutOperation::manual(), ValidationStage::editing,
                                      ValidationStage::editing, folderChanges, {});
        ASSERT_EQ(ts::describe(LayoutValidator::validateEdit(reordered, baseline, folderChanges)), ts::describe(full))
            << "seed " << seed << " step " << step << " reordered";
      }
      for (const bool folderChanges : {false, true}) {
        const LayoutIssues full =
            LayoutValidator::validate(candidate, baseline, LayoutOperation::manual(), ValidationStage::editing,
                                      ValidationStage::editing, folderChanges, {});
        ASSERT_EQ(ts::describe(LayoutValidator::validateEdit(candidate, baseline, folderChanges)), ts::describe(full))
            << "seed " << seed << " step " << step;
      }
      if (LayoutValidator::validateStructure(candidate, ValidationStage::editing).empty()) {
        baseline = candidate;
        unsharedBaseline = unshared(candidate);
        ++accepted;
      } else {
        ++refused;
      }
    }
    // Both kinds of candidate occur often.
    EXPECT_GT(accepted, 20) << "seed " << seed;
    EXPECT_GT(refused, 20) << "seed " << seed;
  }
}

// Page orders, some with a fault besides, checked against the baseline and against a
// valid reorder of it: the same list as the full validation, faults included.
TEST(LayoutValidatorChange, ReorderedPagesGiveTheIssuesOfTheFullValidation) {
  struct Case {
    const char* name;
    std::vector<size_t> order;  // baseline page indices, in the candidate's order
    void (*fault)(std::vector<Page>& pages);
    bool clean;
  };
  const Case cases[] = {
      {"reversed", {3, 2, 1, 0}, [](std::vector<Page>&) {}, true},
      {"two pages swap their contents, keeping their ids",
       {1, 0, 2, 3},
       [](std::vector<Page>& pages) { std::swap(pages[0].placements, pages[1].placements); },
       true},
      {"a moved page takes another page's id",
       {2, 0, 3, 1},
       [](std::vector<Page>& pages) { pages[0].id = pages[3].id; },
       false},
      {"a moved page takes another page's id and contents",
       {2, 0, 3, 1},
       [](std::vector<Page>& pages) { pages[0] = pages[3]; },
       false},
      {"a page stands twice",
       {0, 3, 1, 2},
       [](std::vector<Page>& pages) { pages.insert(pages.begin() + 2, pages[1]); },
       false},
      {"a moved page gets a blank id", {3, 1, 0, 2}, [](std::vector<Page>& pages) { pages[1].id = " "; }, false},
      {"a moved page gets an overlap",
       {1, 3, 2, 0},
       [](std::vector<Page>& pages) {
         auto& placements = pages[1].placements.edit();
         placements.push_back(placements.front());
       },
       false},
      {"a moved page loses its apps", {2, 3, 0, 1}, [](std::vector<Page>& pages) { pages[3].placements = {}; }, false},
      {"an empty page stands twice",
       {0, 1, 2, 3},
       [](std::vector<Page>& pages) {
         pages.insert(pages.begin() + 1, Page("q", PageVisibility::visible, {}, {}));
         pages.insert(pages.begin() + 3, Page("q", PageVisibility::visible, {}, {}));
       },
       false},
  };
  const Layout baseline = startLayout();
  Layout reversedCopy = baseline;
  std::reverse(reversedCopy.pages.edit().begin(), reversedCopy.pages.edit().end());
  const Layout baselineReversed = reversedCopy;
  for (const Case& c : cases) {
    Layout candidate = baseline;
    std::vector<Page> pages;
    for (const size_t index : c.order) pages.push_back((*baseline.pages)[index]);
    c.fault(pages);
    candidate.pages = pages;
    for (const ValidationStage stage : {ValidationStage::editing, ValidationStage::completeProposal}) {
      const LayoutIssues full = LayoutValidator::validateStructure(candidate, stage);
      if (stage == ValidationStage::editing) EXPECT_EQ(full.empty(), c.clean) << c.name;
      for (const Layout* reference : {&baseline, &baselineReversed})
        EXPECT_EQ(ts::describe(LayoutValidator::validateStructureOfChange(candidate, stage, *reference)),
                  ts::describe(full))
            << c.name << (reference == &baselineReversed ? ", against the reversed baseline" : "");
    }
  }
}

// The editor, which validates its edits by what they change, gives the outcome of an
// editor that validates both layouts in full.
TEST(LayoutValidatorChange, EditorOperationsMatchAnEditorThatValidatesInFull) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    RandomEdits random(seed);
    LayoutEditor editor(startLayout());
    for (int step = 0; step < 150; ++step) {
      // The same random operation on both editors.
      RandomEdits again = random;
      LayoutEditor full = LayoutEditor::scratch(editor.current());
      const Outcome checked = outcomeOf(editor, [&](LayoutEditor& e) { random.operate(e); });
      const Outcome unchecked = outcomeOf(full, [&](LayoutEditor& e) { again.operate(e); });
      ASSERT_EQ(checked.issues.has_value(), unchecked.issues.has_value()) << "seed " << seed << " step " << step;
      if (checked.issues) {
        ASSERT_EQ(ts::describe(*checked.issues), ts::describe(*unchecked.issues));
      }
      ASSERT_EQ(checked.editError, unchecked.editError) << "seed " << seed << " step " << step;
      ASSERT_EQ(editor.current(), full.current()) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
