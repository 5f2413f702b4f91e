/*
 * Encodes drafts of a captured Home Screen and checks the payload in two ways: importing it back
 * and comparing it with the draft, or decoding its lists and comparing them with the captured
 * ones. The fixture keeps a capture and an editor opened from its Read; a test edits, encodes the
 * editor's current layout against that Read, then inspects the result. The later tests turn to
 * refusals: gaps under exact geometry, apps left in the Bank, and a device state that no longer
 * agrees with the Read. That last check is also run directly, through makeSourceState.
 */
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"

#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::Item;
using model::Layout;
using model::MoveDestination;
using reading::ReturnedOrderDraftEncoderError;
using reading::ReturnedOrderDraftOperation;
using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = ReturnedOrderDraftEncoder;

// Each Home page's items, as the importer reads them back from a payload: apps by id, folders
// by name, everything else by kind.
std::vector<std::vector<std::string>> pageContents(const Layout& layout) {
  // Builds one string per item, so two layouts can be compared without their cells or folder ids.
  // The order within a page is the order of its placements, which is why a draft goes through
  // inReadingOrder first.
  std::vector<std::vector<std::string>> pages;
  for (const model::Page& page : layout.pages) {
    std::vector<std::string> names;
    for (const model::Placement& p : page.placements) {
      switch (p.item.kind) {
        case Item::Kind::app: names.push_back(p.item.id); break;
        case Item::Kind::folder:
          // The folder item carries just an id, so name and children come from the matching
          // definition. Children of all folder pages are joined in order, with "_" for an empty
          // slot: pages {w1, w2} and {w3} give "w1,w2,w3,". An item without a definition adds
          // nothing, which shows up as a shorter list.
          for (const model::Folder& f : layout.folders) {
            if (f.id == p.item.id) {
              std::string children;
              for (const auto& folderPage : f.pages) {
                for (const auto& slot : folderPage) children += slot ? *slot + "," : std::string("_,");
              }
              names.push_back("folder " + f.displayName.value_or("") + " [" + children + "]");
            }
          }
          break;
        default: names.push_back(model::rawValue(p.item.kind));
      }
    }
    pages.push_back(std::move(names));
  }
  return pages;
}

// Keeps Dock order, so a swap that failed to reach the payload shows as a difference.
std::vector<std::string> dockContents(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Item& item : layout.dock) ids.push_back(item.id);
  return ids;
}

// The draft's items in reading order, the way the payload lists them.
Layout inReadingOrder(Layout layout) {
  // Works on its own copy, taken by value, so the editor's draft keeps its placement order.
  for (model::Page& page : layout.pages.edit()) {
    auto placements = page.placements.get();
    std::stable_sort(placements.begin(), placements.end(), [](const model::Placement& a, const model::Placement& b) {
      // Row decides before column: an app at column 3, row 0 comes before one at column 0, row 1.
      // A moved item may sit last in the draft's list and still belong early on the page.
      return std::tie(a.cells.row, a.cells.column) < std::tie(b.cells.row, b.cells.column);
    });
    page.placements = placements;
  }
  return layout;
}

// Uses the capture's own metrics and acquisition details, so the payload is laid out on the grid
// the Read came from. The Read must have an acquisition, as it is dereferenced unchecked.
Layout reimport(const testing::CapturedHomeScreen& home, const std::vector<uint8_t>& payload) {
  const auto& p = *home.read.acquisition;
  return model::SpringBoardImporter::importLayout(
      payload, home.state.metrics, {p.captureID, p.capturedAt, p.deviceModel, p.osVersion, p.osBuild}, false);
}

// `editor` is initialised from `home`, so `home` has to be declared first. A test that replaces
// `home` must also rebuild the editor, or it would encode a draft of the earlier capture.
class ReturnedOrderEncoding : public ::testing::Test {
 public:
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  editor::LayoutEditor editor{home.read};

  // Refers to the position in the captured Read, not in the draft, so an id stays the same while
  // pages are reordered or deleted in the editor.
  const std::string& pageID(size_t i) const { return home.read.pages[i].id; }
  std::string folderID(const std::string& name) const {
    for (const model::Folder& f : home.read.folders) {
      if (f.displayName == name) return f.id;
    }
    return {};
  }

  // The captured Read is passed both as the Read and as the baseline, so every edit made in the
  // editor counts as a change.
  ReturnedOrderDraftProposal encodeDraft(const Encoder::EncodeOptions& options = {}) {
    return Encoder::encode(home.state, home.read, editor.current(), home.read, options);
  }

  // The payload re-imports to the draft: the same Dock, and on every page the same items
  // in the draft's reading order.
  void expectReimportsToDraft(const ReturnedOrderDraftProposal& proposal) {
    const Layout back = reimport(home, proposal.iconState);
    EXPECT_EQ(dockContents(back), dockContents(editor.current()));
    const Layout meant = inReadingOrder(editor.current());
    EXPECT_EQ(pageContents(back), pageContents(meant));
  }
};

TEST_F(ReturnedOrderEncoding, EditedDraftsReimportToTheDraft) {
  // `edit` receives the fixture because the edits need its editor and its id lookups. `operations`
  // is compared as a whole set, so an operation reported in excess fails the case just like a
  // missing one.
  struct Case {
    const char* name;
    std::function<void(ReturnedOrderEncoding&)> edit;
    reading::ReturnedOrderDraftOperationSet operations;
  };
  const std::vector<Case> cases = {
      {"dock swap",
       [](ReturnedOrderEncoding& t) { t.editor.moveItem(Item::app("app.dock.a"), MoveDestination::dock(1)); },
       {ReturnedOrderDraftOperation::dockOrder}},
      {"cross-page move",
       [](ReturnedOrderEncoding& t) {
         t.editor.moveItem(Item::app("app.a1"), MoveDestination::page(t.pageID(2), 2, 0));
       },
       {ReturnedOrderDraftOperation::crossPageAppMove}},
      {"folder rename",
       [](ReturnedOrderEncoding& t) { t.editor.renameFolder(t.folderID("Work"), "Office"); },
       {ReturnedOrderDraftOperation::folderName}},
      // The owner cannot type such a name, but a draft saved by an earlier version can hold one.
      {"folder renamed with a control character, which XML text cannot carry",
       [](ReturnedOrderEncoding& t) {
         // Changes a copy of the layout and hands it back whole, so the name does not pass through
         // renameFolder.
         Layout draft = t.editor.current();
         for (model::Folder& folder : draft.folders.edit()) {
           if (folder.displayName == "Work") folder.displayName = std::string("Work\x01");
         }
         t.editor.replaceCurrentAllowingFolderChanges(draft);
       },
       {ReturnedOrderDraftOperation::folderName}},
      {"new folder",
       [](ReturnedOrderEncoding& t) {
         // The new folder stays empty, so creation is the one operation expected and no membership
         // change is reported.
         t.editor.createNamedFolder("Reading", MoveDestination::page(t.pageID(2), 3, 0), "new-folder");
       },
       {ReturnedOrderDraftOperation::folderCreationOrRemoval}},
      {"child removed from a folder",
       [](ReturnedOrderEncoding& t) {
         t.editor.moveItem(Item::app("app.w3"), MoveDestination::page(t.pageID(2), 2, 0));
       },
       {ReturnedOrderDraftOperation::folderMembership}},
      {"page reorder",
       [](ReturnedOrderEncoding& t) {
         t.editor.reorderPages({t.pageID(1), t.pageID(0), t.pageID(2)});
       },
       {ReturnedOrderDraftOperation::pageTopology}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the capture again; otherwise the edits would pile up and the later
    // operation sets would be wrong.
    editor = editor::LayoutEditor(home.read);
    c.edit(*this);
    const ReturnedOrderDraftProposal proposal = encodeDraft();
    EXPECT_EQ(proposal.profile.operations, c.operations);
    // Expected for every kind of edit here, even though each payload imports back to its draft.
    EXPECT_TRUE(proposal.profile.needsDeviceValidation);
    EXPECT_FALSE(proposal.profile.geometryIsExact);
    expectReimportsToDraft(proposal);
  }
}

// The root of an icon state is an array with the Dock first and one list per page after it, so
// page i is at index i + 1.
plist::Array decodedLists(const std::vector<uint8_t>& payload) { return *plist::read(payload).asArray(); }

TEST_F(ReturnedOrderEncoding, ADockSwapKeepsEveryPageAsCapturedAndTheDockPlaceholders) {
  editor.moveItem(Item::app("app.dock.a"), MoveDestination::dock(1));
  const ReturnedOrderDraftProposal proposal = encodeDraft();
  const plist::Array sent = decodedLists(proposal.iconState);
  const plist::Array captured = decodedLists(home.state.iconState.vector());
  ASSERT_EQ(sent.size(), captured.size());
  const plist::Array& dock = *sent[0].asArray();
  const plist::Array& capturedDock = *captured[0].asArray();
  // The captured Dock is three apps and an empty slot, written as false. After the swap the first
  // two entries trade places and the false must still be there in fourth position.
  EXPECT_EQ(dock, (plist::Array{capturedDock[1], capturedDock[0], capturedDock[2], plist::Value(false)}));
  // Starts at 1 to skip the Dock. The page lists are compared as decoded values, so anything lost
  // or rewritten inside an item would show.
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i], captured[i]) << "page " << i;
  EXPECT_TRUE(proposal.changedPageIDs.empty());
  EXPECT_TRUE(proposal.removedPageIDs.empty());
}

TEST_F(ReturnedOrderEncoding, ReorderedPagesAreSentAsCapturedAndListedWhereTheyMoved) {
  editor.reorderPages({pageID(1), pageID(0), pageID(2)});
  const ReturnedOrderDraftProposal proposal = encodeDraft();
  const plist::Array sent = decodedLists(proposal.iconState);
  const plist::Array captured = decodedLists(home.state.iconState.vector());
  // Indexes are one ahead of the page numbers: the first page sent is the captured second page,
  // and the other way round. The third page keeps its place.
  EXPECT_EQ(sent[1], captured[2]);
  EXPECT_EQ(sent[2], captured[1]);
  EXPECT_EQ(sent[3], captured[3]);
  // The ids come in the draft's order, so the page now first is listed first. Page 2 did not move
  // and is not listed.
  EXPECT_EQ(proposal.changedPageIDs, (std::vector<std::string>{pageID(1), pageID(0)}));
  EXPECT_TRUE(proposal.removedPageIDs.empty());
}

TEST_F(ReturnedOrderEncoding, ADeletedPageIsListedAsRemoved) {
  // Adds an empty page as the fourth, so deleting it takes no app off the Home Screen and leaves a
  // pure topology change.
  const plist::Value withEmptyPage = [] {
    plist::Array lists = *testing::smallIconState().asArray();
    lists.push_back(plist::Value(plist::Array{}));
    return plist::Value(lists);
  }();
  home = testing::captureHomeScreen(withEmptyPage);
  // Must follow the new capture: both the editor and pageID(3) depend on a Read with four pages.
  editor = editor::LayoutEditor(home.read);
  editor.deletePage(pageID(3));
  const ReturnedOrderDraftProposal proposal = encodeDraft();
  EXPECT_EQ(proposal.removedPageIDs, std::vector<std::string>{pageID(3)});
  EXPECT_EQ(proposal.profile.operations,
            reading::ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::pageTopology});
  expectReimportsToDraft(proposal);
}

TEST_F(ReturnedOrderEncoding, ExactGeometryHoldsEveryItemToItsDraftCells) {
  // app.c2 one cell further on: the same order, so the phone would put it back where it was.
  Layout draft = home.read;
  // Bound by reference so the edits land in `draft`. Moving app.c2 from column 1 to column 2
  // leaves a gap at column 1, which a payload that lists items in order cannot express.
  auto& placements = draft.pages.edit()[2].placements.edit();
  placements[1].cells.column = 2;
  placements[1].origin = model::PlacementOrigin::manualDraft;
  // Without exact geometry the gap is accepted, because the order of the two apps is unchanged.
  EXPECT_NO_THROW(Encoder::encode(home.state, home.read, draft, home.read));
  Encoder::EncodeOptions exact;
  exact.requiresExactGeometry = true;
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::encode(home.state, home.read, draft, home.read, exact); }),
            ErrorCase::sparsePlacement);
}

TEST_F(ReturnedOrderEncoding, BankAppsAreRefusedUnlessTheEncodingRemovesThem) {
  editor.moveItem(Item::app("app.c1"), MoveDestination::bank());
  // With no option set, an app parked in the Bank stops the encoding.
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>([&] { encodeDraft(); }), ErrorCase::bankNotEmpty);
  Encoder::EncodeOptions removing;
  removing.removesBankApps = true;
  const ReturnedOrderDraftProposal proposal = encodeDraft(removing);
  const Layout back = reimport(home, proposal.iconState);
  // With removal allowed, app.c1 disappears from its page and, below, from the app list too, while
  // app.c2 stays.
  EXPECT_EQ(pageContents(back)[2], std::vector<std::string>{"app.c2"});
  EXPECT_FALSE(std::any_of(back.apps.begin(), back.apps.end(), [](const model::App& a) { return a.id == "app.c1"; }));
}

TEST_F(ReturnedOrderEncoding, TheSourceMustBeWhatTheDeviceReports) {
  struct Case {
    const char* name;
    std::function<void(testing::CapturedHomeScreen&)> change;
  };
  // Some rows alter the Read and some the device state. Either way the two stop agreeing or the
  // acquisition stops being usable, and every row must end in the same staleSource.
  const std::vector<Case> cases = {
      {"no acquisition", [](auto& h) { h.read.acquisition.reset(); }},
      {"another source", [](auto& h) { h.read.acquisition->source = "capture"; }},
      {"format 2.0", [](auto& h) { h.read.acquisition->formatVersion = "2.0"; }},
      {"blank capture id", [](auto& h) { h.read.acquisition->captureID = "   "; }},
      {"empty build on the device", [](auto& h) { h.state.identity.osBuild = ""; }},
      {"another device", [](auto& h) { h.state.identity.identifier = "00008110-FFFFFFFFFFFFFFFF"; }},
      {"a page more on the device",
       [](auto& h) {
         // The device now reports one page more than the Read was imported from, even though that
         // page is empty.
         plist::Array lists = *testing::smallIconState().asArray();
         lists.push_back(plist::Value(plist::Array{}));
         h.state.iconState = plist::writeBinary(plist::Value(lists));
       }},
      {"inventory ids without inventory",
       [](auto& h) { h.read.acquisition->inventoryAppIDs = std::vector<std::string>{"app.x"}; }},
      {"an app moved in the read layout",
       [](auto& h) { h.read.pages.edit()[2].placements.edit()[1].cells.column = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Changes a copy, so each row differs from a matching capture in one respect.
    testing::CapturedHomeScreen changed = home;
    c.change(changed);
    EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                  [&] { Encoder::makeSourceState(changed.state, changed.read, false); }),
              ErrorCase::staleSource);
  }
  // The device's icon state in another format, but the same list, still matches.
  testing::CapturedHomeScreen asXml = home;
  // The captured bytes are replaced by an XML plist of the same list, so the check has to compare
  // decoded content rather than bytes.
  asXml.state.iconState = plist::writeXml(testing::smallIconState());
  EXPECT_NO_THROW(Encoder::makeSourceState(asXml.state, asXml.read, false));
  // Cells compared by size only when asked.
  testing::CapturedHomeScreen moved = home;
  moved.read.pages.edit()[2].placements.edit()[1].cells.column = 3;
  // The same shift of app.c2 to column 3 that was stale in the table above passes once the last
  // argument is true.
  EXPECT_NO_THROW(Encoder::makeSourceState(moved.state, moved.read, true));
}

TEST(ReturnedOrderSource, AReadWithQualifiedWidgetAnchorsMatchesOnlyOnTheirGrid) {
  namespace sb = testing::springboard;
  // An app then a small widget: packed, the widget takes (1, 0); on its anchor, (2, 0).
  const plist::Value iconState =
      sb::iconState(plist::Array{plist::Value(sb::app("app.d"))},
                    {plist::Array{plist::Value(sb::app("app.p")), plist::Value(sb::widget("small"))}});
  const auto anchored = testing::captureHomeScreen(iconState, plist::Value(sb::metrics(4, 6, 4)), true);
  // Makes sure the anchored import really differs from the packed one; if both gave the same
  // layout, the next check would prove nothing.
  ASSERT_NE(anchored.read, testing::captureHomeScreen(iconState).read);
  EXPECT_NO_THROW(Encoder::makeSourceState(anchored.state, anchored.read, false));

  // With five rows and no anchors the widget is packed at column 1. Moving it by hand to column 2,
  // the column its anchor gives on the six-row grid, must count as a stale Read.
  const auto fiveRows = testing::captureHomeScreen(iconState, plist::Value(sb::metrics(4, 5, 4)), false);
  testing::CapturedHomeScreen moved = fiveRows;
  moved.read.pages.edit()[0].placements.edit()[1].cells.column = 2;
  EXPECT_EQ(testing::thrownErrorCase<ReturnedOrderDraftEncoderError>(
                [&] { Encoder::makeSourceState(moved.state, moved.read, false); }),
            ErrorCase::staleSource);
}

}  // namespace
}  // namespace tessaloom::encoders
