/*
 * Checks the placement rules for pinned folders and widgets on a home screen grid of 4 columns and
 * 6 rows. A fixture starts as a consistent set of pages, pins and fixed locations; a table case
 * edits it, and the resulting error case is compared with the expected one, where no value means
 * accepted. The folder check takes the draft pages, the pins and the written payload and returns
 * pages in which one-cell proxies stand for the folders. The widget check compares approved pages,
 * draft pages and locations. Cells count row by row, so cell = row * 4 + column.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/NativeGeometryFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

namespace Geometry = RicherNativeGeometryValidation;
using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutFixedFolderLocation;
using encoders::RicherLayoutFixedWidgetLocation;
using Geometry::PinMap;
using Geometry::RawList;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::thrownErrorCase;
using testing::nativegeometry::app;
using testing::nativegeometry::folder;
using testing::nativegeometry::widget;

// The two refusals are kept apart on purpose: kInvalid is expected where the inputs contradict
// each other, kUnavailable where permission, a location or the payload's pages are lacking. Where
// a draft could earn both, the expected value also fixes which check comes first.
constexpr auto kInvalid = RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry;
constexpr auto kUnavailable = RicherLayoutDraftEncoderErrorCase::folderWirePlacementUnavailable;

// Turns a call into a value that can be compared: the case of the encoder error it throws, or no
// value when it goes through. Accepted and refused drafts can thus share one table.
template <class F>
std::optional<RicherLayoutDraftEncoderErrorCase> refusal(F&& call) {
  return thrownErrorCase<RicherLayoutDraftEncoderError>(std::forward<F>(call));
}

const std::string kWorkUUID = "6F1C2B9E-3A4D-4E5F-8A7B-1C2D3E4F5A6B";
const std::string kGamesUUID = "0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D";
const std::string kDockUUID = "11111111-2222-4333-8444-555555555555";

// A folder record as written in the payload: the expected record with its UUID.
Value written(const Value& record, const std::string& uuid) {
  // The record must be a dictionary, since the result is dereferenced unchecked. Working on a copy
  // leaves the expected record without a UUID.
  Dictionary dictionary = *record.asDictionary();
  dictionary.set("uniqueIdentifier", Value(uuid));
  return Value(std::move(dictionary));
}

// A draft of two pages and a Dock, each holding one folder:
//   Dock: app.dock.a, folder "Dock" (Dock position 1), app.dock.b
//   d1:   app.a1 (cell 0), folder "Work" (cell 1), app.a2 (cell 2)
//   d2:   app.b1 (cell 0), folder "Games" (cell 5)
struct FolderDraft {
  // Members are initialised in the order of declaration, so the three records must stand before
  // the lists built from them. Assigning a new value to work in a test does not reach draftPages
  // or payloadPages; those have to be edited themselves.
  Value work = folder("Work", {{app("app.w1"), app("app.w2")}});
  Value games = folder("Games", {{app("app.g1")}});
  Value dockFolder = folder("Dock", {{app("app.k1")}});
  std::vector<RawList> draftPages{{app("app.a1"), work, app("app.a2")}, {app("app.b1"), games}};
  Array dock{app("app.dock.a"), written(dockFolder, kDockUUID), app("app.dock.b")};
  Array payloadPages{Value(Array{app("app.a1"), written(work, kWorkUUID), app("app.a2")}),
                     Value(Array{app("app.b1"), written(games, kGamesUUID)})};
  // One pin map for each draft page, keyed by app identifier or by "folder:" plus the UUID. The
  // Dock folder has no entry here, because its position in the Dock takes the place of a pin.
  std::vector<PinMap> pins{{{"app.a1", 0}, {"folder:" + kWorkUUID, 1}, {"app.a2", 2}},
                           {{"app.b1", 0}, {"folder:" + kGamesUUID, 5}}};
  RicherLayoutDraftProposal proposal;
  bool permits = true;

  FolderDraft() {
    proposal.draftPageIDs = {"d1", "d2"};
    // The numbers are row, column and cell: "Games" has row 1 and column 1, so 1 * 4 + 1 = 5. The
    // expected record carries no UUID of its own; the location supplies it. The tests edit by
    // index, so the order must stay Work, Games, Dock.
    proposal.fixedFolderLocations = {
        {"local-work", kWorkUUID, "d1", 0, 1, 1, plist::writeBinary(work)},
        {"local-games", kGamesUUID, "d2", 1, 1, 5, plist::writeBinary(games)},
        {"local-dock", kDockUUID, "dock", 0, 1, 1, plist::writeBinary(dockFolder)},
    };
  }

  // Built anew on each call, so that edits to dock and payloadPages after construction are seen.
  Dictionary payload() const { return Dictionary{{"buttonBar", Value(dock)}, {"iconLists", Value(payloadPages)}}; }
  std::vector<RawList> validate() const {
    return Geometry::validateFolderPlacements(proposal, draftPages, payload(), pins, 4, 6, permits);
  }
  std::optional<RicherLayoutDraftEncoderErrorCase> refused() const {
    return refusal([&] { validate(); });
  }
};

// The identifier has the same text as the folder's pin key, which lets the pin check look a folder
// up as it does an app.
Value proxy(const std::string& uuid) { return Value(Dictionary{{"displayIdentifier", Value("folder:" + uuid)}}); }

TEST(NativeGeometryFolderPlacements, FoldersBecomeOneCellProxiesThatThePinCheckPlaces) {
  const FolderDraft draft;
  const std::vector<RawList> proxies = draft.validate();
  // A proxy comes after the other records of its page: "Work" was second on d1 and its proxy is
  // last. The order carries no position, since the pins give the cells.
  EXPECT_EQ(proxies, (std::vector<RawList>{{app("app.a1"), app("app.a2"), proxy(kWorkUUID)},
                                           {app("app.b1"), proxy(kGamesUUID)}}));
  // The returned pages go with the same pins into the next check, which is how the two functions
  // are meant to be chained.
  EXPECT_NO_THROW(Geometry::validateFixedLocations(draft.pins, proxies, 4, 6));
}

TEST(NativeGeometryFolderPlacements, WithoutFoldersTheDraftPagesComeBackUnchanged) {
  const std::vector<RawList> pages{{app("app.a1"), Value(false)}, {widget("w", "small")}};
  RicherLayoutDraftProposal proposal;
  proposal.draftPageIDs = {"d1", "d2"};
  // No "iconLists" at all: it is not looked at.
  const Dictionary payload{{"buttonBar", Value(Array{app("app.dock.a")})}};
  // The missing permission and the empty pin list do no harm here, because there is no folder to
  // place.
  EXPECT_EQ(Geometry::validateFolderPlacements(proposal, pages, payload, {}, 4, 6, false), pages);
  // A page folder pinned while the draft pages hold no folder.
  proposal.fixedFolderLocations = {{"local-work", kWorkUUID, "d1", 0, 1, 1, {}}};
  // Permission is given this time, so the refusal is not due to it: the location has no folder
  // record to belong to.
  EXPECT_EQ(refusal([&] { Geometry::validateFolderPlacements(proposal, pages, payload, {}, 4, 6, true); }), kInvalid);
}

TEST(NativeGeometryFolderPlacements, FoldersThePayloadCannotPlaceAreUnavailable) {
  const struct {
    const char* name;
    std::function<void(FolderDraft&)> edit;
  } cases[] = {
      {"placements not permitted",
       [](FolderDraft& d) {
         // A Dock folder would be refused first.
         d.dock[1] = app("app.dock.c");
         // The Dock folder's location goes together with its record. Left behind, it would be a
         // pinned folder missing from the Dock, which gives kInvalid and hides the case wanted
         // here.
         d.proposal.fixedFolderLocations.pop_back();
         d.permits = false;
       }},
      {"a folder record without its location",
       [](FolderDraft& d) { d.proposal.fixedFolderLocations.erase(d.proposal.fixedFolderLocations.begin() + 1); }},
      {"payload pages not lists", [](FolderDraft& d) { d.payloadPages[1] = Value("d2"); }},
      {"one payload page too few", [](FolderDraft& d) { d.payloadPages.pop_back(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh draft, as edits such as erase and pop_back would otherwise add up.
    FolderDraft draft;
    c.edit(draft);
    EXPECT_EQ(draft.refused(), kUnavailable);
  }
  // A payload without "iconLists" needs a call of its own, because payload() writes that key every
  // time.
  FolderDraft withoutPages;
  const auto validate = [&](const Dictionary& payload) {
    return refusal([&] {
      Geometry::validateFolderPlacements(withoutPages.proposal, withoutPages.draftPages, payload, withoutPages.pins, 4,
                                         6, true);
    });
  };
  EXPECT_EQ(validate(Dictionary{{"buttonBar", Value(withoutPages.dock)}}), kUnavailable);
}

TEST(NativeGeometryFolderPlacements, UUIDsAreComparedAsUUIDsAndPinnedAsSpelled) {
  // Upper and lower case name the same folder twice.
  FolderDraft twice;
  // This is the UUID of "Work" in lower case, put on the location of "Games".
  twice.proposal.fixedFolderLocations[1].uniqueIdentifier = "6f1c2b9e-3a4d-4e5f-8a7b-1c2d3e4f5a6b";
  EXPECT_EQ(twice.refused(), kInvalid);

  // A lower-case spelling is pinned and written as spelled.
  const std::string lower = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";
  FolderDraft spelled;
  // The spelling has to change in the location, the pin key and the written record together, since
  // the pin key is compared as text.
  spelled.proposal.fixedFolderLocations[1].uniqueIdentifier = lower;
  spelled.pins[1] = {{"app.b1", 0}, {"folder:" + lower, 5}};
  spelled.payloadPages[1] = Value(Array{app("app.b1"), written(spelled.games, lower)});
  const std::vector<RawList> proxies = spelled.validate();
  EXPECT_EQ(proxies[1].back(), proxy(lower));
  // ... and the pin under the upper-case spelling no longer fits it.
  spelled.pins[1] = {{"app.b1", 0}, {"folder:" + kGamesUUID, 5}};
  EXPECT_EQ(spelled.refused(), kInvalid);
}

TEST(NativeGeometryFolderPlacements, DockFoldersArePinnedByTheirDockPosition) {
  const struct {
    const char* name;
    std::function<void(FolderDraft&)> edit;
    std::optional<RicherLayoutDraftEncoderErrorCase> expected;
  } cases[] = {
      {"at position 2: row 0, column 2, cell 2",
       [](FolderDraft& d) {
         // The Dock becomes app.dock.a, app.dock.b, folder. Counting from 0 the folder is at
         // position 2, so the column and the cell both become 2 and the row stays 0.
         std::swap(d.dock[1], d.dock[2]);
         auto& f = d.proposal.fixedFolderLocations[2];
         f.column = 2;
         f.cellIndex = 2;
       },
       std::nullopt},
      {"column not the position", [](FolderDraft& d) { d.proposal.fixedFolderLocations[2].column = 0; }, kInvalid},
      {"row not 0", [](FolderDraft& d) { d.proposal.fixedFolderLocations[2].row = 1; }, kInvalid},
      {"another position",
       [](FolderDraft& d) {
         // Only the location moves. It agrees with itself, 0 * 4 + 2 = 2, but the folder still
         // stands at Dock position 1.
         auto& f = d.proposal.fixedFolderLocations[2];
         f.column = 2;
         f.cellIndex = 2;
       },
       kInvalid},
      {"another UUID written",
       [](FolderDraft& d) { d.dock[1] = written(d.dockFolder, "22222222-2222-4333-8444-555555555555"); }, kInvalid},
      {"a Dock folder not pinned", [](FolderDraft& d) { d.proposal.fixedFolderLocations.pop_back(); }, kInvalid},
      {"a pinned Dock folder in an empty Dock", [](FolderDraft& d) { d.dock.clear(); }, kInvalid},
      {"placements not permitted",
       [](FolderDraft& d) {
         // The page folders and their locations are taken away so that only the Dock folder is
         // left. Without permission it gives kInvalid, whereas a page folder gives kUnavailable.
         d.permits = false;
         d.draftPages = {{app("app.a1")}, {app("app.b1")}};
         d.proposal.fixedFolderLocations.erase(d.proposal.fixedFolderLocations.begin(),
                                               d.proposal.fixedFolderLocations.begin() + 2);
       },
       kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderDraft draft;
    c.edit(draft);
    EXPECT_EQ(draft.refused(), c.expected);
  }
  // "buttonBar" must be a list.
  FolderDraft draft;
  const auto validate = [&](const Dictionary& payload) {
    return refusal(
        [&] { Geometry::validateFolderPlacements(draft.proposal, draft.draftPages, payload, draft.pins, 4, 6, true); });
  };
  Dictionary payload = draft.payload();
  // Everything else in this payload is valid, so the wrong type of "buttonBar" is the only thing
  // to refuse.
  payload.set("buttonBar", Value("dock"));
  EXPECT_EQ(validate(payload), kInvalid);
  // A missing Dock list is refused like one of the wrong type. This differs from missing page
  // lists, which give kUnavailable.
  EXPECT_EQ(validate(Dictionary{{"iconLists", Value(draft.payloadPages)}}), kInvalid);
}

TEST(NativeGeometryFolderPlacements, PageFoldersMustMatchTheirPinsRecordsAndWrittenEntries) {
  const struct {
    const char* name;
    std::function<void(FolderDraft&)> edit;
    std::optional<RicherLayoutDraftEncoderErrorCase> expected;
  } cases[] = {
      {"written with other children",
       [](FolderDraft& d) {
         // The same two apps now stand on two folder pages in reverse order. Name and UUID still
         // fit, and the draft is accepted, so the children of the written folder are not compared
         // here.
         d.payloadPages[0] = Value(Array{
             app("app.a1"), written(folder("Work", {{app("app.w2")}, {app("app.w1")}}), kWorkUUID), app("app.a2")});
       },
       std::nullopt},
      {"expected record with the same UUID",
       [](FolderDraft& d) {
         // The draft record and the expected record are edited alike, because the one is looked up
         // by the other. A UUID inside them is accepted when it is the one of the location.
         d.draftPages[0][1] = written(d.work, kWorkUUID);
         d.proposal.fixedFolderLocations[0].expectedRawRecord = plist::writeBinary(written(d.work, kWorkUUID));
       },
       std::nullopt},
      {"expected record with another UUID",
       [](FolderDraft& d) {
         // Both records still agree with each other; what clashes is their UUID with the kWorkUUID
         // of the location.
         d.draftPages[0][1] = written(d.work, kGamesUUID);
         d.proposal.fixedFolderLocations[0].expectedRawRecord = plist::writeBinary(written(d.work, kGamesUUID));
       },
       kInvalid},
      {"written under another name",
       [](FolderDraft& d) {
         // Children and UUID stay as they were. Unlike the children, the name does count.
         d.payloadPages[0] = Value(
             Array{app("app.a1"), written(folder("Play", {{app("app.w1"), app("app.w2")}}), kWorkUUID), app("app.a2")});
       },
       kInvalid},
      {"written under another UUID",
       [](FolderDraft& d) {
         d.payloadPages[0] = Value(Array{app("app.a1"), written(d.work, kGamesUUID), app("app.a2")});
       },
       kInvalid},
      {"written as an app",
       [](FolderDraft& d) {
         // An app now stands second in the list, where the record of "Work" was.
         d.payloadPages[0] = Value(Array{app("app.a1"), app("app.w1")});
       },
       kInvalid},
      {"written list too short", [](FolderDraft& d) { d.payloadPages[0] = Value(Array{app("app.a1")}); }, kInvalid},
      {"two identical records on a page",
       [](FolderDraft& d) {
         // The second location is consistent in itself: row 1 and column 2 give 1 * 4 + 2 = 6, the
         // pin says 6 and the UUID is its own. The record, however, now occurs twice on d2, so it
         // no longer tells the two folders apart.
         d.draftPages[1].push_back(d.games);
         d.proposal.fixedFolderLocations.push_back(
             {"local-games-2", "33333333-2222-4333-8444-555555555555", "d2", 1, 2, 6, plist::writeBinary(d.games)});
         d.pins[1]["folder:33333333-2222-4333-8444-555555555555"] = 6;
       },
       kInvalid},
      {"expected record not on its page",
       [](FolderDraft& d) {
         // The pin is supplied on d2 as well, so that a missing pin is not what causes the
         // refusal.
         d.proposal.fixedFolderLocations[0].pageID = "d2";
         d.pins[1]["folder:" + kWorkUUID] = 1;
       },
       kInvalid},
      {"a page not in the draft", [](FolderDraft& d) { d.proposal.fixedFolderLocations[0].pageID = "d9"; }, kInvalid},
      {"a draft page id without a page",
       [](FolderDraft& d) {
         // There are three page ids but still two draft pages, so "d3" is a known id with no page
         // behind it.
         d.proposal.draftPageIDs = {"d1", "d2", "d3"};
         d.proposal.fixedFolderLocations[1].pageID = "d3";
       },
       kInvalid},
      {"no pin", [](FolderDraft& d) { d.pins[0].erase("folder:" + kWorkUUID); }, kInvalid},
      {"a pin on another cell", [](FolderDraft& d) { d.pins[0]["folder:" + kWorkUUID] = 3; }, kInvalid},
      {"cell not row by column", [](FolderDraft& d) { d.proposal.fixedFolderLocations[0].cellIndex = 2; }, kInvalid},
      {"column off the grid",
       [](FolderDraft& d) {
         // Row 0 and column 5 still give 0 * 4 + 5 = 5, the pinned cell. The product alone would
         // let this pass, so the column needs its own limit of 0 to 3.
         auto& f = d.proposal.fixedFolderLocations[1];
         f.row = 0;
         f.column = 5;
       },
       kInvalid},
      {"row off the grid",
       [](FolderDraft& d) {
         // Cell, pin and product all agree on 6 * 4 + 0 = 24, but the grid ends at cell 23. Only
         // the limit on the row catches this.
         auto& f = d.proposal.fixedFolderLocations[0];
         f.row = 6;
         f.column = 0;
         f.cellIndex = 24;
         d.pins[0]["folder:" + kWorkUUID] = 24;
       },
       kInvalid},
      {"two locations with one local id",
       [](FolderDraft& d) { d.proposal.fixedFolderLocations[1].localFolderID = "local-work"; }, kInvalid},
      {"an empty local id", [](FolderDraft& d) { d.proposal.fixedFolderLocations[0].localFolderID = ""; }, kInvalid},
      {"a UUID in braces",
       [](FolderDraft& d) { d.proposal.fixedFolderLocations[0].uniqueIdentifier = "{" + kWorkUUID + "}"; }, kInvalid},
      {"an expected record that is no folder",
       [](FolderDraft& d) { d.proposal.fixedFolderLocations[0].expectedRawRecord = plist::writeBinary(app("app.w1")); },
       kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderDraft draft;
    c.edit(draft);
    EXPECT_EQ(draft.refused(), c.expected);
  }
  // An expected record that is no property list is the reader's error.
  FolderDraft draft;
  // The error arrives with its own type and is not turned into an encoder error, so refusal()
  // cannot be used for it.
  draft.proposal.fixedFolderLocations[0].expectedRawRecord = {'x'};
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { draft.validate(); }),
            model::ApplyRecoveryErrorCase::invalidState);
}

// --- Widget anchors ---

// Approved and draft pages alike:
//   p1: app.a1 (cell 0), small widget.weather (cell 2), folder "Work"
//   p2: medium widget.news (cell 8)
struct WidgetDraft {
  std::vector<RawList> approved{{app("app.a1"), widget("widget.weather", "small"), folder("Work", {{app("app.w1")}})},
                                {widget("widget.news", "medium")}};
  // Starts as a copy of the approved pages and must therefore be declared after them. Later edits
  // to one side leave the other as it was.
  std::vector<RawList> draft = approved;
  std::vector<std::string> baselinePageIDs{"p1", "p2"};
  // Widgets are keyed by display identifier. The folder "Work" has no pin here, and the unchanged
  // draft still passes.
  std::vector<PinMap> witnessPins{{{"app.a1", 0}, {"widget.weather", 2}}, {{"widget.news", 8}}};
  RicherLayoutDraftProposal proposal;
  bool permitsMoves = false;

  WidgetDraft() {
    // The cells are column, row, width and height. The news widget starts at column 0 and row 2,
    // so its cell is 2 * 4 + 0 = 8.
    proposal.fixedWidgetLocations = {
        {"wid-weather", "widget.weather", "p1", {2, 0, 2, 2}, 2},
        {"wid-news", "widget.news", "p2", {0, 2, 4, 2}, 8},
    };
  }
  std::optional<RicherLayoutDraftEncoderErrorCase> refused() const {
    return refusal([&] {
      Geometry::validateWidgetAnchors(approved, draft, baselinePageIDs, witnessPins, proposal, 4, 6, permitsMoves);
    });
  }
};

TEST(NativeGeometryWidgetAnchors, WidgetsKeepPageCellSizeAndRecord) {
  // Column and cell change together, 0 * 4 + 1 = 1, so the location stays consistent and differs
  // only from the witness pin at cell 2.
  const auto moved = [](WidgetDraft& d) {
    d.proposal.fixedWidgetLocations[0].cells.column = 1;
    d.proposal.fixedWidgetLocations[0].cellIndex = 1;
  };
  const struct {
    const char* name;
    std::function<void(WidgetDraft&)> edit;
    std::optional<RicherLayoutDraftEncoderErrorCase> expected;
  } cases[] = {
      {"unchanged", [](WidgetDraft&) {}, std::nullopt},
      {"moved by one cell", moved, kInvalid},
      {"moved, moves permitted, widget among the changed",
       [&](WidgetDraft& d) {
         // A move needs both the permission and the widget's entry among the changed ones. That
         // entry is the widgetID, not the display identifier.
         moved(d);
         d.permitsMoves = true;
         d.proposal.changedPositionWidgetIDs = {"wid-weather"};
       },
       std::nullopt},
      {"moved, moves permitted, widget not among the changed",
       [&](WidgetDraft& d) {
         // The permission alone does not cover a widget that is not listed: here the news widget
         // is declared while the weather widget moves.
         moved(d);
         d.permitsMoves = true;
         d.proposal.changedPositionWidgetIDs = {"wid-news"};
       },
       kInvalid},
      {"moved to another page", [](WidgetDraft& d) { d.proposal.fixedWidgetLocations[1].pageID = "p1"; }, kInvalid},
      {"pinned as medium", [](WidgetDraft& d) { d.proposal.fixedWidgetLocations[0].cells.width = 4; }, kInvalid},
      {"small became medium, moves permitted",
       [](WidgetDraft& d) {
         // Record and location agree on the medium size, and the move is permitted and declared.
         // It is still refused, because the size must remain the approved one.
         d.draft[0][1] = widget("widget.weather", "medium");
         d.proposal.fixedWidgetLocations[0].cells.width = 4;
         d.permitsMoves = true;
         d.proposal.changedPositionWidgetIDs = {"wid-weather"};
       },
       kInvalid},
      {"a record changed elsewhere",
       [](WidgetDraft& d) {
         // Identifier, size and cell stay the same. One additional key is enough for a refusal,
         // since the whole record is compared.
         Dictionary record = *d.draft[1][0].asDictionary();
         record.set("stackedIconIdentifiers", Value(Array{Value("x")}));
         d.draft[1][0] = Value(std::move(record));
       },
       kInvalid},
      {"a widget added to the draft", [](WidgetDraft& d) { d.draft[1].push_back(widget("widget.clock", "small")); },
       kInvalid},
      {"a widget dropped from the draft, its location kept", [](WidgetDraft& d) { d.draft[1].clear(); }, kInvalid},
      {"a widget dropped from the draft and its location",
       [](WidgetDraft& d) {
         // Draft and locations agree with each other, yet the approved pages still hold the
         // widget, so it counts as lost.
         d.draft[1].clear();
         d.proposal.fixedWidgetLocations.pop_back();
       },
       kInvalid},
      {"a widget without a witness pin", [](WidgetDraft& d) { d.witnessPins[1].clear(); }, kInvalid},
      {"a widget twice on the approved pages",
       [](WidgetDraft& d) { d.approved[1].push_back(widget("widget.weather", "small")); }, kInvalid},
      {"a location too many",
       [](WidgetDraft& d) {
         // The place itself is sound, with row 4 and column 0 giving 4 * 4 + 0 = 16, but no page
         // holds widget.x.
         d.proposal.fixedWidgetLocations.push_back({"wid-x", "widget.x", "p1", {0, 4, 2, 2}, 16});
       },
       kInvalid},
      {"two locations with one widget id",
       [](WidgetDraft& d) { d.proposal.fixedWidgetLocations[1].widgetID = "wid-weather"; }, kInvalid},
      {"an empty widget id", [](WidgetDraft& d) { d.proposal.fixedWidgetLocations[0].widgetID = ""; }, kInvalid},
      {"two locations for one widget",
       [](WidgetDraft& d) { d.proposal.fixedWidgetLocations[1].displayIdentifier = "widget.weather"; }, kInvalid},
      {"a page id missing", [](WidgetDraft& d) { d.baselinePageIDs.pop_back(); }, kInvalid},
      {"a pin map missing", [](WidgetDraft& d) { d.witnessPins.pop_back(); }, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WidgetDraft draft;
    c.edit(draft);
    EXPECT_EQ(draft.refused(), c.expected);
  }
}

TEST(NativeGeometryWidgetAnchors, ALocationMustNameItsWidget) {
  // Anchors and locations are both keyed by display identifier, so a match is looked up by that
  // key.
  const std::map<std::string, ExpectedWidgetAnchor> anchors{{"widget.weather", {"p1", 2, 2, 2}}};
  const RicherLayoutFixedWidgetLocation location{"wid-weather", "widget.weather", "p1", {2, 0, 2, 2}, 2};
  const RicherLayoutDraftProposal proposal;
  EXPECT_TRUE(Geometry::widgetAnchorsMatch(anchors, {{"widget.weather", location}}, false, proposal));
  RicherLayoutFixedWidgetLocation misnamed = location;
  misnamed.displayIdentifier = "widget.news";
  // The key alone is not enough. Page and cells are unchanged, but the location names another
  // widget than the key it is filed under, and the true flag does not excuse that.
  EXPECT_FALSE(Geometry::widgetAnchorsMatch(anchors, {{"widget.weather", misnamed}}, true, proposal));
  EXPECT_FALSE(Geometry::widgetAnchorsMatch(anchors, {}, true, proposal));
}

TEST(NativeGeometryWidgetAnchors, WidgetRecordsAreCanonicalAndKeyedByIdentifier) {
  const Value weather = widget("widget.weather", "small");
  // Apps, folders and the false entry are passed over, which leaves one record out of four
  // entries.
  const Geometry::WidgetRecords records =
      Geometry::widgetRecordsByIdentifier({{app("app.a1"), weather, Value(false)}, {folder("Work", {{}})}}, 4, 6);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at("widget.weather"), model::encodeCanonicalPropertyList(weather));
  // The same identifier on two pages is refused too, because the result can hold one record for
  // each identifier.
  EXPECT_EQ(refusal([&] { Geometry::widgetRecordsByIdentifier({{weather}, {weather}}, 4, 6); }), kInvalid);
  // The page content is valid; the grid of 5 columns is what gets refused.
  EXPECT_EQ(refusal([&] { Geometry::widgetRecordsByIdentifier({{weather}}, 5, 6); }), kInvalid);
  // Only false may stand in for an icon: it was skipped above, while true is refused.
  EXPECT_EQ(refusal([&] { Geometry::widgetRecordsByIdentifier({{Value(true)}}, 4, 6); }), kInvalid);
}

}  // namespace
}  // namespace tessaloom::projections
