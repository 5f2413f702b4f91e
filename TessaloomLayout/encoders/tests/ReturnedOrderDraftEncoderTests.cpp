#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"

#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::Item;
using model::Layout;
using model::MoveDestination;
using reading::ReturnedOrderDraftEncoderError;
using reading::ReturnedOrderDraftOperation;
using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = ReturnedOrderDraftEncoder;

// Each Home page's items, as the importer reads them back from a payload: apps by id, folders
// by name, everything else by kind.
std::vector<std::vector<std::string>> pageContents(const Layout& layout) {
  std::vector<std::vector<std::string>> pages;
  for (const model::Page& page : layout.pages) {
    std::vector<std::string> names;
    for (const model::Placement& p : page.placements) {
      switch (p.item.kind) {
        case Item::Kind::app: names.push_back(p.item.id); break;
        case Item::Kind::folder:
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

std::vector<std::string> dockContents(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Item& item : layout.dock) ids.push_back(item.id);
  return ids;
}

// The draft's items in reading order, the way the payload lists them.
Layout inReadingOrder(Layout layout) {
  for (model::Page& page : layout.pages.edit()) {
    auto placements = page.placements.get();
    std::stable_sort(placements.begin(), placements.end(), [](const model::Placement& a, const model::Placement& b) {
      return std::tie(a.cells.row, a.cells.column) < std::tie(b.cells.row, b.cells.column);
    });
    page.placements = placements;
  }
  return layout;
}

Layout reimport(const testing::CapturedHomeScreen& home, const std::vector<uint8_t>& payload) {
  const auto& p = *home.read.acquisition;
  return model::SpringBoardImporter::importLayout(
      payload, home.state.metrics, {p.captureID, p.capturedAt, p.deviceModel, p.osVersion, p.osBuild}, false);
}

class ReturnedOrderEncoding : public ::testing::Test {
 public:
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  editor::LayoutEditor editor{home.read};

  const std::string& pageID(size_t i) const { return home.read.pages[i].id; }
  std::string folderID(const std::string& name) const {
    for (const model::Folder& f : home.read.folders) {
      if (f.displayName == name) return f.id;
    }
    return {};
  }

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
      {"new folder",
       [](ReturnedOrderEncoding& t) {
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
    editor = editor::LayoutEditor(home.read);
    c.edit(*this);
    const ReturnedOrderDraftProposal proposal = encodeDraft();
    EXPECT_EQ(proposal.profile.operations, c.operations);
    EXPECT_TRUE(proposal.profile.needsDeviceValidation);
    EXPECT_FALSE(proposal.profile.geometryIsExact);
    expectReimportsToDraft(proposal);
  }
}

}  // namespace
}  // namespace tessaloom::encoders
