/*
 * Tests the two checks that surround an app-order encoding. Before it, verifySource must find that
 * the read layout is what an import of the phone's state gives, and refuses with staleSource
 * otherwise. After it, verifyEncodedIconState must find that the encoded icon state shows the
 * draft, and refuses with invalidDraft otherwise. The comparison helpers behind them are tested
 * directly for what counts as a difference and what does not. Most tests start from one small
 * captured Home Screen and change a single thing, so that a refusal can be traced to that change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TessaloomLayout/encoders/AppOrderLayoutEncoder.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/AppOrderFixtures.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using model::AcquisitionProvenance;
using model::Item;
using model::Layout;
using plist::Array;
using plist::Value;
using ErrorCase = AppOrderLayoutEncoderErrorCase;
namespace Encoder = AppOrderLayoutEncoder;
namespace sb = testing::springboard;

// Builds a new capture on each call, so a test may alter its copy without touching another case.
testing::CapturedHomeScreen smallHome() { return testing::captureHomeScreen(testing::smallIconState()); }

model::Bytes binaryOf(const Value& value) { return model::Bytes(plist::writeBinary(value)); }

// An icon state of `count` lists: the Dock and `count - 1` pages of one app each.
Value iconStateOfLists(size_t count) {
  // The root starts with an empty Dock list, so a count of 1 gives a Dock and no page, and 66
  // gives a Dock and 65 pages. The numbered ids keep the apps distinct.
  Array root{Value(Array{})};
  for (size_t i = 1; i < count; ++i) root.push_back(Value(Array{Value(sb::app("app.n" + std::to_string(i)))}));
  return Value(root);
}

// An empty optional means that the source was accepted.
std::optional<ErrorCase> sourceRefusal(const testing::CapturedHomeScreen& home) {
  return testing::thrownErrorCase<AppOrderLayoutEncoderError>([&] { Encoder::verifySource(home.state, home.read); });
}

TEST(AppOrderSourceCheck, TheReadOfTheDeviceStateIsItsFaithfulImport) {
  const testing::CapturedHomeScreen home = smallHome();
  EXPECT_EQ(Encoder::verifySource(home.state, home.read), *home.read.acquisition);

  // What an import never carries, and the order of the definitions, take no part.
  const std::vector<std::pair<const char*, std::function<void(testing::CapturedHomeScreen&)>>> stillFaithful = {
      {"no capture metadata", [](auto& h) { h.read.acquisition->captureMetadata = model::Bytes{}; }},
      {"an installed-app inventory",
       [](auto& h) { h.read.acquisition->installedAppInventory = binaryOf(Value(Array{})); }},
      {"the anchors flag", [](auto& h) { h.read.acquisition->widgetAnchorsUnavailable = true; }},
      {"apps listed in another order",
       [](auto& h) { std::reverse(h.read.apps.edit().begin(), h.read.apps.edit().end()); }},
      {"no device model, and a device of another model",
       [](auto& h) {
         // Both sides change together: once the record names no model, there is nothing for the
         // phone's differing model to contradict.
         h.read.acquisition->deviceModel.reset();
         h.state.identity.model = "iPhone99,9";
       }},
  };
  for (const auto& [name, change] : stillFaithful) {
    SCOPED_TRACE(name);
    testing::CapturedHomeScreen changed = smallHome();
    change(changed);
    EXPECT_EQ(sourceRefusal(changed), std::nullopt);
  }
}

TEST(AppOrderSourceCheck, ARead4By6WithWidgetsOnTheirAnchorsMatchesTheSecondImport) {
  const testing::CapturedHomeScreen home =
      testing::captureHomeScreen(testing::smallIconState(), Value(sb::metrics(4, 6, 4)), true);
  // Guards the point of the test. If this capture had the same first page as the ordinary one, the
  // acceptance below would say nothing about widgets placed on their anchors.
  ASSERT_NE(home.read.pages[0], smallHome().read.pages[0]);
  EXPECT_EQ(sourceRefusal(home), std::nullopt);
}

TEST(AppOrderSourceCheck, AnythingElseIsStale) {
  using Change = std::function<void(testing::CapturedHomeScreen&)>;
  // Writes the same bytes to the phone's state and to the read layout. They still agree with each
  // other, so the refusal has to come from the icon state itself and not from a mismatch between
  // the two.
  const auto replaceIconState = [](testing::CapturedHomeScreen& h, const Value& iconState) {
    h.state.iconState = binaryOf(iconState);
    h.read.opaqueState = h.state.iconState;
  };
  const std::vector<std::pair<const char*, Change>> cases = {
      {"a device without a build", [](auto& h) { h.state.identity.osBuild.clear(); }},
      {"no acquisition record", [](auto& h) { h.read.acquisition.reset(); }},
      {"another format version", [](auto& h) { h.read.acquisition->formatVersion = "1"; }},
      {"another source", [](auto& h) { h.read.acquisition->source = "capture"; }},
      {"a blank capture id", [](auto& h) { h.read.acquisition->captureID = " \n"; }},
      {"a device of another version", [](auto& h) { h.state.identity.osVersion = "18.0"; }},
      {"capture metadata naming another device", [](auto& h) { h.state.identity.identifier = "another-device"; }},
      {"unreadable capture metadata",
       [](auto& h) {
         h.read.acquisition->captureMetadata = model::Bytes({1, 2, 3});
       }},
      {"the phone's icon state changed since",
       [](auto& h) { h.state.iconState = binaryOf(testing::generatedIconState(2, 6, 1)); }},
      {"the phone's metrics changed since", [](auto& h) { h.state.metrics = binaryOf(Value(sb::metrics(4, 5, 4))); }},
      {"an app renamed in the Read", [](auto& h) { h.read.apps.edit()[0].displayName = "Renamed"; }},
      {"a page named in the Read", [](auto& h) { h.read.pages.edit()[1].customName = "Mine"; }},
      {"an app placed elsewhere in the Read", [](auto& h) { testing::placeAppByHand(h.read, "app.c1", 2, 3, 3); }},
      {"an app placed twice in the Read",
       [](auto& h) {
         // Appending an element of the vector to itself is well defined for push_back, even when
         // the storage grows.
         auto& placements = h.read.pages.edit()[2].placements.edit();
         placements.push_back(placements[0]);
       }},
      {"an icon state of one list", [&](auto& h) { replaceIconState(h, iconStateOfLists(1)); }},
      {"an icon state of 66 lists", [&](auto& h) { replaceIconState(h, iconStateOfLists(66)); }},
      {"an icon state that is no property list",
       [](auto& h) {
         h.state.iconState = model::Bytes({'n', 'o', 'p', 'e'});
         h.read.opaqueState = h.state.iconState;
       }},
  };
  // Unreadable bytes must end in the same staleSource as a plain mismatch, so a property-list
  // error may not escape from the check.
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    testing::CapturedHomeScreen home = smallHome();
    change(home);
    EXPECT_EQ(sourceRefusal(home), ErrorCase::staleSource);
  }
}

TEST(AppOrderSourceCheck, AcquisitionRecordsCompareAsAnImportGivesThem) {
  const AcquisitionProvenance base = *smallHome().read.acquisition;
  using Change = std::function<void(AcquisitionProvenance&)>;
  // Fields that the comparison passes over, and one that it compares by content: the metrics
  // written as XML have other bytes but the same values.
  const std::vector<std::pair<const char*, Change>> same = {
      {"capture metadata", [](auto& p) { p.captureMetadata = model::Bytes{}; }},
      {"installed-app inventory", [](auto& p) { p.installedAppInventory = binaryOf(Value(Array{})); }},
      {"inventory apps", [](auto& p) { p.inventoryAppIDs = std::vector<std::string>{"app.x"}; }},
      {"anchors flag", [](auto& p) { p.widgetAnchorsUnavailable = false; }},
      {"metrics as XML",
       [](auto& p) { p.reportedMetrics = model::Bytes(plist::writeXml(Value(sb::metrics(4, 6, 4)))); }},
  };
  // Each entry changes one field that has to count. Clearing an optional field or replacing a list
  // with an empty one is a difference just as another value is.
  const std::vector<std::pair<const char*, Change>> different = {
      {"capture id", [](auto& p) { p.captureID = "another"; }},
      {"capture time", [](auto& p) { p.capturedAt.reset(); }},
      {"device model", [](auto& p) { p.deviceModel = "iPhone99,9"; }},
      {"observed page order", [](auto& p) { p.observedPageOrder = std::vector<std::string>{}; }},
      {"observed Dock", [](auto& p) { p.observedDock = std::vector<Item>{}; }},
      {"folder grid",
       [](auto& p) {
         p.reportedFolderGrid = model::Grid{3, 3};
       }},
      {"metrics", [](auto& p) { p.reportedMetrics = binaryOf(Value(sb::metrics(4, 5, 4))); }},
  };
  for (const auto& [name, change] : same) {
    SCOPED_TRACE(name);
    AcquisitionProvenance changed = base;
    change(changed);
    EXPECT_TRUE(Encoder::acquisitionMatches(base, changed));
  }
  for (const auto& [name, change] : different) {
    SCOPED_TRACE(name);
    AcquisitionProvenance changed = base;
    change(changed);
    EXPECT_FALSE(Encoder::acquisitionMatches(base, changed));
  }
  // Two absent records match, while an absent one never stands in for a present one.
  EXPECT_TRUE(Encoder::acquisitionMatches(std::nullopt, std::nullopt));
  EXPECT_FALSE(Encoder::acquisitionMatches(base, std::nullopt));
}

TEST(AppOrderSourceCheck, DefinitionsCompareByIDWhateverTheirOrder) {
  const Layout read = smallHome().read;
  // Takes the list by value, so the original keeps its order for the comparison.
  const auto reversed = [](auto list) {
    std::reverse(list.begin(), list.end());
    return list;
  };
  const std::vector<model::App>& apps = read.apps;
  EXPECT_TRUE(Encoder::sameApps(apps, reversed(apps)));
  // The same record written as XML is the same record.
  std::vector<model::App> asXml = apps;
  // Reads the record and writes it again as XML, which changes its bytes but not its content. A
  // comparison of raw bytes would fail here.
  asXml[0].opaqueState = model::Bytes(plist::writeXml(plist::read(apps[0].opaqueState.span())));
  EXPECT_TRUE(Encoder::sameApps(apps, asXml));

  std::vector<model::App> renamed = apps;
  renamed[1].bundleIdentifier = "com.example.other";
  EXPECT_FALSE(Encoder::sameApps(apps, renamed));
  std::vector<model::App> repeated = apps;
  // Overwrites the second app with the first, so one id occurs twice. Matching by id is then
  // ambiguous, and the list is refused even against itself.
  repeated[1] = repeated[0];
  EXPECT_FALSE(Encoder::sameApps(repeated, repeated));
  // One app fewer must fail although every app that remains has its equal in the other list.
  EXPECT_FALSE(Encoder::sameApps(apps, std::vector<model::App>(apps.begin(), apps.end() - 1)));

  std::vector<model::Folder> folders(read.folders.begin(), read.folders.end());
  EXPECT_TRUE(Encoder::sameFolders(read.folders, reversed(folders)));
  // An empty slot at the end of a folder page holds no app, yet it counts as a difference.
  folders[0].pages[0].push_back(std::nullopt);
  EXPECT_FALSE(Encoder::sameFolders(read.folders, folders));

  std::vector<model::PreservedItem> widgets = read.widgets;
  EXPECT_TRUE(Encoder::samePreservedItems(read.widgets, widgets));
  widgets[0].reportedSize = "medium";
  EXPECT_FALSE(Encoder::samePreservedItems(read.widgets, widgets));
}

class AppOrderResultCheck : public ::testing::Test {
 public:
  // The declaration order matters: members are initialised from top to bottom, and both the draft
  // and the provenance are copied from this one.
  testing::CapturedHomeScreen home = smallHome();
  Layout draft = home.read;
  AcquisitionProvenance provenance = *home.read.acquisition;

  // The draft differs from the read layout only in the two exchanged apps of the first page.
  void SetUp() override { testing::exchangeApps(draft, 0, "app.a1", "app.a3"); }

  // The phone's icon state with list `index` replaced.
  std::vector<uint8_t> withList(size_t index, Array list) const {
    // Decodes the phone's state anew on each call, so replacements do not add up. List 0 is the
    // Dock and page n is list n + 1; an index past the end throws.
    Value root = plist::read(home.state.iconState.span());
    root.asArray()->at(index) = Value(std::move(list));
    return plist::writeBinary(root);
  }

  std::optional<ErrorCase> refusal(std::span<const uint8_t> iconState, const Layout& target,
                                   const AcquisitionProvenance& p) const {
    return testing::thrownErrorCase<AppOrderLayoutEncoderError>(
        [&] { Encoder::verifyEncodedIconState(iconState, home.state, home.read, target, p); });
  }
};

TEST_F(AppOrderResultCheck, TheEncodedStateShowsTheDraft) {
  // Takes the state from the real encoder, so this also shows that the encoder's output passes its
  // own check.
  const EncodedAppOrderProposal proposal = Encoder::encode(home.state, home.read, draft);
  EXPECT_EQ(refusal(proposal.iconState, draft, provenance), std::nullopt);
  // The unchanged state shows the unchanged Read.
  EXPECT_EQ(refusal(home.state.iconState.span(), home.read, provenance), std::nullopt);
}

TEST_F(AppOrderResultCheck, AStateThatDoesNotShowTheDraftIsRefused) {
  // List 1 is the first page, because the Dock comes before it.
  const Array page0 = testing::rawList(home.state.iconState.span(), 1);
  const Array dock = testing::rawList(home.state.iconState.span(), 0);
  // Slots 0 and 4 trade places as the draft asks, but the app now in slot 0 gets a newly made
  // record with another name. The order is therefore right and only the record can cause the
  // refusal.
  Array renamed = page0;
  renamed[4] = page0[0];
  renamed[0] = Value(sb::app("app.a3", "Renamed"));
  struct Case {
    const char* name;
    std::vector<uint8_t> iconState;
  };
  // Where a page is rearranged, the wanted exchange is made as well: the folder case puts entries
  // 4 and 0 in each other's slots and then also swaps 2 and 3, so only the latter is wrong.
  const std::vector<Case> cases = {
      {"the unchanged state", home.state.iconState.vector()},
      {"no property list", {'n', 'o', 'p', 'e'}},
      {"the apps exchanged with one record changed", withList(1, renamed)},
      {"the Dock reordered", withList(0, Array{dock[1], dock[0], dock[2], dock[3]})},
      {"a page's folder moved behind its widget",
       withList(1, Array{page0[4], page0[1], page0[3], page0[2], page0[0], page0[5]})},
      {"a page dropped", plist::writeBinary(Value(Array{Value(dock), Value(page0)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes that cannot be read give invalidDraft too, the same answer as a state with the wrong
    // content.
    EXPECT_EQ(refusal(c.iconState, draft, provenance), ErrorCase::invalidDraft);
  }
}

TEST_F(AppOrderResultCheck, APageWithoutAnExpectedObservedListFailsWhenTheImportObservesIt) {
  const EncodedAppOrderProposal proposal = Encoder::encode(home.state, home.read, draft);
  AcquisitionProvenance unobserved = provenance;
  // Removes the expected list of one page only. The icon state is still the correct one, so the
  // refusal comes from the import observing a page for which nothing was expected.
  unobserved.observedItemsByPage.edit().erase(home.read.pages[2].id);
  EXPECT_EQ(refusal(proposal.iconState, draft, unobserved), ErrorCase::invalidDraft);
}

TEST(AppOrderExpectedObservedItems, AppsTakeTheDraftsReadingOrderAndEverythingElseStays) {
  const testing::CapturedHomeScreen home = smallHome();
  Layout draft = home.read;
  testing::exchangeApps(draft, 0, "app.a1", "app.a3");
  const AcquisitionProvenance& p = *home.read.acquisition;
  const model::Page& readPage = home.read.pages[0];
  const std::vector<Item>& observed = p.observedItemsByPage->at(readPage.id);

  const auto expected = Encoder::expectedObservedItems(readPage, draft.pages[0], p, readPage.id);
  ASSERT_TRUE(expected.has_value());
  // The apps of the draft fill the app slots in reading order, while other items keep their index:
  // a1, a2, x, y, a3 becomes a3, a2, x, y, a1.
  EXPECT_EQ(*expected, (std::vector<Item>{Item::app("app.a3"), Item::app("app.a2"), observed[2], observed[3],
                                          Item::app("app.a1")}));

  // A page id without an observed list yields no expectation rather than an empty list.
  EXPECT_EQ(Encoder::expectedObservedItems(readPage, draft.pages[0], p, "page.unobserved"), std::nullopt);
  AcquisitionProvenance moreApps = p;
  // The observed list now names one app more than the draft page can supply, so the slots cannot
  // be filled one to one and there is no result.
  moreApps.observedItemsByPage.edit()[readPage.id].push_back(Item::app("app.extra"));
  EXPECT_EQ(Encoder::expectedObservedItems(readPage, draft.pages[0], moreApps, readPage.id), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::encoders
