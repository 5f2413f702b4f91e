// Every refusal of the returned-order encoding, each from the smallest draft that shows it,
// with the sentence the owner reads.
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::Item;
using model::Layout;
using plist::Array;
using plist::Value;
using reading::ReturnedOrderDraftEncoderError;
using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = ReturnedOrderDraftEncoder;
namespace sb = testing::springboard;

// Everything one call to `encode` needs, held by value because each case builds it inside a lambda
// and returns it. The Read in `home` also serves as the baseline.
struct Attempt {
  testing::CapturedHomeScreen home;
  Layout draft;
  Encoder::EncodeOptions options;
};

// Returns a reference into `layout`, so an assignment through it changes the draft itself. A
// missing name throws, which stops the test rather than letting a case run with an unchanged
// draft.
model::Folder& folderNamed(Layout& layout, const std::string& name) {
  for (model::Folder& folder : layout.folders.edit()) {
    if (folder.displayName == name) return folder;
  }
  throw std::logic_error("no such folder");
}

// The app taken off its page and placed by hand on page `pageIndex` at (column, row).
void moveApp(Layout& layout, const std::string& appID, size_t pageIndex, int64_t column, int64_t row) {
  // Clears the app from every page before adding it once, so it cannot end up placed twice. The
  // Dock and folders are not searched, `pageIndex` must be in range, and the target cell is not
  // checked for being free.
  auto& pages = layout.pages.edit();
  for (model::Page& page : pages) {
    std::erase_if(page.placements.edit(), [&](const model::Placement& p) { return p.item == Item::app(appID); });
  }
  pages[pageIndex].placements.edit().push_back(
      {Item::app(appID), {column, row, 1, 1}, model::PlacementOrigin::manualDraft});
}

Attempt unchanged(testing::CapturedHomeScreen home) {
  // The draft has to be copied before `home` is moved into the result; the other order would copy
  // from a moved-from layout.
  Layout draft = home.read;
  return {std::move(home), std::move(draft), {}};
}

// A page of 23 apps and an empty slot: full once one more app joins it.
plist::Value nearlyFullPageWithPlaceholder() {
  // The second page holds app.other, the app a case later moves onto the first page.
  Array page;
  for (int i = 0; i < 23; ++i) page.push_back(Value(sb::app("app.full" + std::to_string(i))));
  page.push_back(sb::placeholder());
  return sb::iconState(Array{Value(sb::app("app.dock.a"))}, {page, Array{Value(sb::app("app.other"))}});
}

// A page whose widget has no size the importer knows: it stays unresolved on its page.
plist::Value pageWithUnreadableItem() {
  // The widget without a size sits between two readable apps, so a case can rearrange an app and
  // leave the unreadable item alone.
  return sb::iconState(Array{Value(sb::app("app.dock.a"))},
                       {Array{Value(sb::app("app.a1")), Value(sb::widget(std::nullopt)), Value(sb::app("app.a2"))},
                        Array{Value(sb::app("app.b1"))}});
}

TEST(ReturnedOrderEncoderErrors, EachRefusalComesFromItsDraftWithItsSentence) {
  // `attempt` is a function, so each capture and draft is built when its case runs, inside that
  // case's trace.
  struct Case {
    const char* name;
    std::function<Attempt()> attempt;
    ErrorCase expected;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a folder over the phone's page limit",
       [] {
         // These metrics set the folder limit to 2 pages, and the number returns in the expected
         // sentence.
         auto home = testing::captureHomeScreen(testing::smallIconState(),
                                                Value(Value(plist::Dictionary{
                                                    {"homeScreenIconColumns", Value::integer(4)},
                                                    {"homeScreenIconRows", Value::integer(6)},
                                                    {"homeScreenIconDockMaxCount", Value::integer(4)},
                                                    {"homeScreenIconFolderMaxPages", Value::integer(2)},
                                                })));
         Attempt a = unchanged(home);
         // Spreads the folder's three apps over three pages, one app each. Three pages against a
         // limit of 2 is one too many, though no app was added or removed.
         folderNamed(a.draft, "Work").pages = {{"app.w1"}, {"app.w2"}, {"app.w3"}};
         return a;
       },
       ErrorCase::folderPageLimitExceeded, "iPhone folders can have at most 2 pages."},
      {"a device that reports another build",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         // Changes the device's side alone. The Read keeps the build it was captured with, so the
         // two disagree while the draft is untouched.
         a.home.state.identity.osBuild = "22A1";
         return a;
       },
       ErrorCase::staleSource, "The draft no longer matches its acquired Home Screen state."},
      {"a widget in the Dock",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         // Uses a widget that exists in the Read, so the refusal is about its place in the Dock
         // and not about an unknown id.
         a.draft.dock.edit().back() = Item::widget(a.home.read.widgets[0].id);
         return a;
       },
       ErrorCase::invalidDraft, "The draft cannot be represented by a returned-order Home Screen payload."},
      {"an app parked in the Bank",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         editor::LayoutEditor editor(a.draft);
         editor.moveItem(Item::app("app.c1"), model::MoveDestination::bank());
         a.draft = editor.current();
         return a;
       },
       ErrorCase::bankNotEmpty, "Place every Bank item before preparing this Home Screen change."},
      {"a page with an unreadable item rearranged",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(pageWithUnreadableItem()));
         // Moves app.a1 within its own page to column 3, row 3. The unreadable widget is not
         // touched; changing anything around it is enough.
         moveApp(a.draft, "app.a1", 0, 3, 3);
         return a;
       },
       ErrorCase::unresolvedPageChanged, "This page contains an unreadable item. Keep it unchanged before Apply."},
      {"a folder renamed to spaces",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         // The name is not empty, but it holds nothing except spaces.
         folderNamed(a.draft, "Work").displayName = "   ";
         return a;
       },
       ErrorCase::unsupportedDefinition, "An app or folder definition contains unsupported changes."},
      {"a new folder carrying device settings",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         editor::LayoutEditor editor(a.draft);
         editor.createNamedFolder("Reading", model::MoveDestination::page(a.home.read.pages[2].id, 3, 0), "new");
         a.draft = editor.current();
         // The editor creates the folder first, and the settings are attached afterwards. The
         // bytes are a valid encoded folder, so the refusal is for carrying them at all.
         folderNamed(a.draft, "Reading").opaqueState = model::Bytes(plist::writeBinary(Value(sb::folder({}, "X"))));
         return a;
       },
       ErrorCase::newFolderOpaqueState, "A new folder cannot include copied or inferred device-only settings."},
      {"an app added to a full page that holds an empty slot",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(nearlyFullPageWithPlaceholder()));
         // Column 3, row 5 is the last cell of the page. The 23 apps and the newcomer fill all 24
         // cells, which leaves none for the empty slot the page already holds.
         moveApp(a.draft, "app.other", 0, 3, 5);
         return a;
       },
       ErrorCase::sparsePlacement, "The proposed item order cannot be packed into a supported Home Screen page."},
      {"a fourth app added to a Dock of three and an empty slot",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         editor::LayoutEditor editor(a.draft);
         // Inserts at index 3, behind the three Dock apps, instead of swapping with one of them.
         // Four apps and the captured empty slot make five entries for a Dock of four.
         editor.moveItem(Item::app("app.c1"), model::MoveDestination::dockInsertion(3));
         a.draft = editor.current();
         return a;
       },
       ErrorCase::sparsePlacement, "The proposed item order cannot be packed into a supported Home Screen page."},
      {"an unchanged draft that must change the phone",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         a.options.rejectsUnchangedIconState = true;
         // Gives the encoder the very bytes that were captured, so the unchanged draft encodes to
         // a state the phone already has.
         a.options.currentIconState = a.home.state.iconState.vector();
         return a;
       },
       ErrorCase::noDeviceChanges, "The draft contains no returned-order Home Screen change."},
      {"any draft that must change the phone, without the phone's icon state",
       [] {
         Attempt a = unchanged(testing::captureHomeScreen(testing::smallIconState()));
         // Swapping two pages is a real change, yet the expected refusal is the same: without
         // `currentIconState` there is nothing to show that the result differs from the phone.
         std::swap(a.draft.pages.edit()[0], a.draft.pages.edit()[1]);
         a.options.rejectsUnchangedIconState = true;
         return a;
       },
       ErrorCase::noDeviceChanges, "The draft contains no returned-order Home Screen change."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Attempt a = c.attempt();
    const auto error = testing::thrownError<ReturnedOrderDraftEncoderError>(
        [&] { Encoder::encode(a.home.state, a.home.read, a.draft, a.home.read, a.options); });
    // Guards the dereferences below. It also ends the whole test, so the cases after a missing
    // refusal are not run.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), c.expected);
    EXPECT_STREQ(error->what(), c.text);
  }
}

// The importer never places an unrecognised item (it keeps it among the page's unresolved
// items), so a read layout that places one is built by hand and checked by the draft check.
TEST(ReturnedOrderEncoderErrors, AMovedUnrecognisedItemIsRefusedByTheDraftCheck) {
  // Places the unrecognised item "thing" at column 1, row 0, next to app.a. The layout does not
  // come from a capture, so no device state matches it.
  const Layout read =
      testing::LayoutBuilder()
          .apps({"app.a"})
          .unknown("thing")
          .page("page.0", {testing::at(Item::app("app.a"), 0, 0), testing::at(Item::unknown("thing"), 1, 0)})
          .build();
  Layout draft = read;
  // Placement 1 is the unrecognised item; it moves one column to the right, from 1 to 2, and app.a
  // stays.
  draft.pages.edit()[0].placements.edit()[1].cells = {2, 0, 1, 1};
  // Calls the draft check directly with an empty source state. Going through `encode` would also
  // require a device state that agrees with this Read.
  const auto error = testing::thrownError<ReturnedOrderDraftEncoderError>(
      [&] { Encoder::validateDraft(draft, read, Encoder::SourceState{}, false); });
  ASSERT_TRUE(error.has_value());
  // A different case from unresolvedPageChanged above: there the item is kept aside as unresolved,
  // here it is placed on the page.
  EXPECT_EQ(error->errorCase(), ErrorCase::unknownPageChanged);
  EXPECT_STREQ(error->what(), "This page contains an unrecognized item. Keep it unchanged before Apply.");
}

}  // namespace
}  // namespace tessaloom::encoders
