/*
 * Exercises the checks that accept or refuse a pinned home screen, first pins against hand-built
 * pages, then a whole witness against an approved icon state. A refusal is read back as an error
 * case, so kInvalid means the check threw and nullopt means it returned normally. The witness
 * tests start from the fixture home screen, change a copy and mostly pass it to canonicalLeaf
 * through checkWitness. When a test changes the icon state itself, the witness must be given the
 * same new bytes, or the mismatch of the two states would hide the rule being tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/NativeGeometryFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

namespace Geometry = RicherNativeGeometryValidation;
using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using Geometry::PinMap;
using Geometry::RawList;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::thrownErrorCase;
using testing::nativegeometry::app;
using testing::nativegeometry::folder;
using testing::nativegeometry::widget;
using testing::nativegeometry::WitnessedHomeScreen;
using testing::nativegeometry::witnessedHomeScreen;

// Expected geometry refusals share this one case, so a test proves that an input was refused but
// not by which rule. A bad input should therefore differ from an accepted one in as little as
// possible.
constexpr auto kInvalid = RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry;

template <class F>
std::optional<RicherLayoutDraftEncoderErrorCase> refusal(F&& call) {
  return thrownErrorCase<RicherLayoutDraftEncoderError>(std::forward<F>(call));
}

// --- Pins against pages ---

TEST(NativeGeometryFixedLocations, PinsMustCoverEveryLeafExactlyOnceWithoutOverlap) {
  // page 0: a small widget at cell 0 (cells 0, 1, 4, 5), apps at cells 2 and 3;
  // page 1: a large widget at row 2 (rows 2 to 5) and an app at cell 0.
  const std::vector<RawList> pages{{widget("w.small", "small"), Value(false), app("a"), app("b")},
                                   {app("c"), widget("w.large", "large")}};
  // A cell index is row times columns plus column, so row 2 on 4 columns starts at 2 * 4 + 0 = 8.
  // A widget is pinned by its top left cell, and the false placeholder on page 0 gets no pin.
  const std::vector<PinMap> pins{{{"w.small", 0}, {"a", 2}, {"b", 3}}, {{"c", 0}, {"w.large", 8}}};
  // The unedited pins must pass first; otherwise the refusals below would prove nothing.
  EXPECT_NO_THROW(Geometry::validateFixedLocations(pins, pages, 4, 6));

  // Works on a copy, so one row's edit never reaches the next. A cell moves an existing pin or
  // adds a new one, and nullopt removes the pin.
  const auto edited = [&](size_t page, const std::string& key, std::optional<int64_t> cell) {
    std::vector<PinMap> copy = pins;
    if (cell) {
      copy[page][key] = *cell;
    } else {
      copy[page].erase(key);
    }
    return copy;
  };
  // Numbers on the grid of 4 by 6: cell 5 is one of the small widget's cells 0, 1, 4 and 5. Cell
  // 12 is row 3, so a widget four rows high would need row 6, while the last row is 5. Cell 3 is
  // the last column, so a widget two wide would need column 4. Valid cells run from 0 to 23, which
  // makes -1 and 24 the nearest values outside.
  const struct {
    const char* name;
    std::vector<PinMap> pins;
  } refused[] = {
      {"one pin map too few", {pins[0]}},
      {"an extra pin beside correct ones", edited(0, "stray", 7)},
      {"a pin of another page's leaf", edited(0, "c", 7)},
      {"a leaf without its pin", edited(0, "b", std::nullopt)},
      {"an app inside the widget's cells", edited(0, "a", 5)},
      {"two apps on one cell", edited(0, "b", 2)},
      {"a large widget leaving the grid at the bottom", edited(1, "w.large", 12)},
      {"a small widget leaving the grid at the side", edited(0, "w.small", 3)},
      {"a pin of -1", edited(0, "a", -1)},
      {"a pin of columns times rows", edited(0, "a", 24)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal([&] { Geometry::validateFixedLocations(c.pins, pages, 4, 6); }), kInvalid);
  }
}

TEST(NativeGeometryFixedLocations, LeavesAreUniqueAcrossPagesAndFoldersNeedProxies) {
  // Returns the refusal instead of asserting it, so accepted and refused inputs can be written in
  // the same form.
  const auto check = [](const std::vector<PinMap>& pins, const std::vector<RawList>& pages) {
    return refusal([&] { Geometry::validateFixedLocations(pins, pages, 4, 6); });
  };
  // Each page is right when taken alone; only a search across both pages finds the second "a".
  EXPECT_EQ(check({{{"a", 0}}, {{"a", 0}}}, {{app("a")}, {app("a")}}), kInvalid);
  // A pin map holds one cell per key, so two leaves with the same id could never both be pinned.
  EXPECT_EQ(check({{{"a", 0}}}, {{app("a"), app("a")}}), kInvalid);
  EXPECT_EQ(check({{{"a", 0}}}, {{app("a"), folder("Work", {{app("b")}})}}), kInvalid);
  // Only false marks an empty slot; true is a malformed leaf and must not be skipped as if it were
  // empty.
  EXPECT_EQ(check({{{"a", 0}}}, {{app("a"), Value(true)}}), kInvalid);
  // A folder proxy is one pinned cell like any app.
  EXPECT_EQ(check({{{"a", 0}, {"folder:1", 1}}}, {{app("a"), app("folder:1")}}), std::nullopt);
}

TEST(NativeGeometryFixedLocations, CellIndicesFollowTheGridWidth) {
  // On 5 columns cell 5 is the first cell of the second row: beside nothing.
  EXPECT_NO_THROW(Geometry::validateFixedLocations({{{"a", 4}, {"b", 5}}}, {{app("a"), app("b")}}, 5, 6));
  // 5 columns by 6 rows give 30 cells, so 29 is the last valid index and 30 the first invalid one.
  EXPECT_EQ(refusal([] { Geometry::validateFixedLocations({{{"a", 29}}}, {{app("a")}}, 5, 6); }), std::nullopt);
  EXPECT_EQ(refusal([] { Geometry::validateFixedLocations({{{"a", 30}}}, {{app("a")}}, 5, 6); }), kInvalid);
  // No grid holds a pin; an empty page needs none.
  EXPECT_EQ(refusal([] { Geometry::validateFixedLocations({{{"a", 0}}}, {{app("a")}}, 0, 6); }), kInvalid);
  // INT64_MAX columns times 6 rows does not fit in 64 bits. The pin has to be refused although
  // cell 0 by itself looks valid.
  EXPECT_EQ(refusal([] { Geometry::validateFixedLocations({{{"a", 0}}}, {{app("a")}}, INT64_MAX, 6); }), kInvalid);
  EXPECT_NO_THROW(Geometry::validateFixedLocations({{}}, {{Value(false)}}, 4, 6));
  // The same oversized grid passes when nothing is pinned, so the refusal above depends on there
  // being a pin to place.
  EXPECT_NO_THROW(Geometry::validateFixedLocations({{}}, {{Value(false)}}, INT64_MAX, 6));
}

// --- The witness against the approved state ---

model::DeviceLayoutState stateOf(const Value& iconState) {
  // The other fields keep their defaults, so tests that use this state depend on its icon state
  // alone.
  model::DeviceLayoutState state;
  state.iconState = plist::writeBinary(iconState);
  return state;
}

// The page ids passed in are the witness's own, so comparing them cannot be what refuses. The
// default capture id is the one the fixture was witnessed under.
std::optional<RicherLayoutDraftEncoderErrorCase> checkWitness(const RicherNativeGeometryWitness& witness,
                                                              const Value& iconState,
                                                              const std::string& captureID = "capture-1") {
  return refusal(
      [&] { Geometry::canonicalLeaf(witness, stateOf(iconState), captureID, witness.baselinePageIDs, 4, 6); });
}

// The fixture with one list of its icon state replaced, in the witness too.
struct Edited {
  // Holds the decoded form of the same state whose binary form is in witness.baselineIconState.
  // Whoever changes one must write the other again.
  Value iconState;
  RicherNativeGeometryWitness witness;
};
// Index 0 is the Dock and the pages follow from index 1. Pins and anchors stay those of the
// fixture, so a caller that replaces a page and expects acceptance has to rewrite them as well.
Edited withList(size_t index, RawList list) {
  WitnessedHomeScreen screen = witnessedHomeScreen();
  Array lists = *screen.iconState.asArray();
  lists[index] = Value(std::move(list));
  Edited edited{Value(std::move(lists)), screen.witness};
  // Encoded from edited.iconState because the local lists were moved into it and no longer hold
  // the content.
  edited.witness.baselineIconState = plist::writeBinary(edited.iconState);
  return edited;
}

// The baseline for the tests that follow: an untouched fixture is accepted, so a later refusal
// comes from the edit made there.
TEST(NativeGeometryWitnessCheck, TheWitnessOfACapturedHomeScreenHolds) {
  const WitnessedHomeScreen screen = witnessedHomeScreen();
  EXPECT_NO_THROW(Geometry::canonicalLeaf(screen.witness, screen.home.state, "capture-1", screen.pageIDs, 4, 6));
}

TEST(NativeGeometryWitnessCheck, CaptureAndPagesMustBeTheWitnessedOnes) {
  const WitnessedHomeScreen screen = witnessedHomeScreen();
  const auto check = [&](const std::string& captureID, const std::vector<std::string>& pageIDs,
                         const RicherNativeGeometryWitness& witness) {
    return refusal([&] { Geometry::canonicalLeaf(witness, screen.home.state, captureID, pageIDs, 4, 6); });
  };
  // The long, empty and repeated values are put into the witness and also passed as arguments.
  // Both sides then agree, and only the rule about the value itself can refuse.
  RicherNativeGeometryWitness longCapture = screen.witness;
  // One byte over the limit of 255 that the leaf tests show for display identifiers.
  longCapture.sourceCaptureID = std::string(256, 'c');
  RicherNativeGeometryWitness emptyCapture = screen.witness;
  emptyCapture.sourceCaptureID = "";
  RicherNativeGeometryWitness repeatedPage = screen.witness;
  repeatedPage.baselinePageIDs = {"page-1", "page-1"};

  EXPECT_EQ(check("capture-2", screen.pageIDs, screen.witness), kInvalid);
  EXPECT_EQ(check(longCapture.sourceCaptureID, screen.pageIDs, longCapture), kInvalid);
  EXPECT_EQ(check("", screen.pageIDs, emptyCapture), kInvalid);
  // The same two ids in another order are refused: page order is part of what was witnessed.
  EXPECT_EQ(check("capture-1", {"page-2", "page-1"}, screen.witness), kInvalid);
  EXPECT_EQ(check("capture-1", {"page-1"}, screen.witness), kInvalid);
  EXPECT_EQ(check("capture-1", {"page-1", "page-1"}, repeatedPage), kInvalid);
}

TEST(NativeGeometryWitnessCheck, IconStatesAreComparedInCanonicalForm) {
  const WitnessedHomeScreen screen = witnessedHomeScreen();
  // The same content with every dictionary's keys in reverse order.
  std::function<Value(const Value&)> reversed = [&](const Value& value) -> Value {
    if (const Array* array = value.asArray()) {
      Array copy;
      // Elements keep their order, since the position in a list is content; only dictionary keys
      // are turned around.
      for (const Value& element : *array) copy.push_back(reversed(element));
      return Value(std::move(copy));
    }
    if (const Dictionary* dictionary = value.asDictionary()) {
      Dictionary copy;
      for (auto entry = dictionary->entries().rbegin(); entry != dictionary->entries().rend(); ++entry) {
        copy.set(entry->first, reversed(entry->second));
      }
      return Value(std::move(copy));
    }
    return value;
  };
  RicherNativeGeometryWitness reordered = screen.witness;
  // Written as XML while the approved state is binary, so the two differ in format as well as key
  // order and a comparison of raw bytes would fail.
  reordered.baselineIconState = plist::writeXml(reversed(screen.iconState));
  EXPECT_EQ(checkWitness(reordered, screen.iconState), std::nullopt);

  // Another approved state refuses, whatever the witness says about it.
  const Edited moved = withList(2, {app("app.b1"), folder("Games", {{app("app.g1")}})});
  // The witness here still carries the old icon state. Only the approved state has moved, unlike
  // in tests that take both from withList.
  EXPECT_EQ(checkWitness(screen.witness, moved.iconState), kInvalid);
  // Bytes that are no property list are the reader's error.
  RicherNativeGeometryWitness garbage = screen.witness;
  garbage.baselineIconState = {'x'};
  // Unreadable bytes surface as a different error type, so a caller that handles only the
  // encoder's error would miss them.
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>(
                [&] { Geometry::canonicalLeaf(garbage, screen.home.state, "capture-1", screen.pageIDs, 4, 6); }),
            model::ApplyRecoveryErrorCase::invalidState);
}

TEST(NativeGeometryWitnessCheck, TheDockHoldsOnlyApps) {
  // The two duplicate rows use an app that the fixture already has on a page or inside a folder,
  // so the Dock has to be compared with the contents of both.
  const struct {
    const char* name;
    RawList dock;
    std::optional<RicherLayoutDraftEncoderErrorCase> expected;
  } cases[] = {
      {"empty Dock", {}, std::nullopt},
      {"a folder", {app("app.dock.a"), folder("Dock", {{app("app.dock.b")}})}, kInvalid},
      {"a widget", {app("app.dock.a"), widget("w.dock", "small")}, kInvalid},
      {"an empty slot", {app("app.dock.a"), Value(false)}, kInvalid},
      {"an app also on a page", {app("app.dock.a"), app("app.a1")}, kInvalid},
      {"an app also in a folder", {app("app.dock.a"), app("app.w1")}, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pins and anchors describe pages only, so replacing the Dock needs no change to them; the
    // accepted empty Dock shows this.
    const Edited edited = withList(0, c.dock);
    EXPECT_EQ(checkWitness(edited.witness, edited.iconState), c.expected);
  }
}

TEST(NativeGeometryWitnessCheck, PinsAndAnchorsMustDescribeThePagesExactly) {
  const WitnessedHomeScreen screen = witnessedHomeScreen();
  // Hands the edit a fresh copy of the fixture's witness, so the rows of the table stay
  // independent of each other.
  const auto edited = [&](const std::function<void(RicherNativeGeometryWitness&)>& edit) {
    RicherNativeGeometryWitness witness = screen.witness;
    edit(witness);
    return witness;
  };
  // No edit touches baselineIconState, so the states still match and the refusal has to come from
  // pins or anchors. In the last row emplace() creates a set that is present but empty, which
  // claims the folder was seen to have no children; an absent set makes no claim.
  const struct {
    const char* name;
    RicherNativeGeometryWitness witness;
  } refused[] = {
      {"a folder pinned among the apps", edited([](auto& w) { w.fixedLocations[0]["folder-work"] = 2; })},
      {"a pin map missing", edited([](auto& w) { w.fixedLocations.pop_back(); })},
      {"a widget moved onto an app", edited([](auto& w) { w.fixedLocations[0]["widget.weather"] = 5; })},
      {"an anchor missing", edited([](auto& w) { w.folderAnchors.pop_back(); })},
      {"an anchor on an app's cell", edited([](auto& w) { w.folderAnchors[0].cellIndex = 6; })},
      {"an anchor inside a widget", edited([](auto& w) { w.folderAnchors[1].cellIndex = 9; })},
      {"an anchor off the grid", edited([](auto& w) { w.folderAnchors[0].cellIndex = 24; })},
      {"an anchor on another page", edited([](auto& w) { w.folderAnchors[0].pageID = "page-2"; })},
      {"an anchor on no page", edited([](auto& w) { w.folderAnchors[0].pageID = "page-9"; })},
      {"two anchors for one folder", edited([](auto& w) { w.folderAnchors[1] = w.folderAnchors[0]; })},
      {"two anchors with one id", edited([](auto& w) { w.folderAnchors[1].localFolderID = "folder-work"; })},
      {"an anchor id of an app", edited([](auto& w) { w.folderAnchors[0].localFolderID = "app.b1"; })},
      {"an anchor id of a folder child", edited([](auto& w) { w.folderAnchors[0].localFolderID = "app.g1"; })},
      {"an anchor id of a widget", edited([](auto& w) { w.folderAnchors[0].localFolderID = "widget.news"; })},
      {"an anchor id of 256 bytes", edited([](auto& w) { w.folderAnchors[0].localFolderID = std::string(256, 'f'); })},
      {"an empty anchor id", edited([](auto& w) { w.folderAnchors[0].localFolderID = ""; })},
      {"another folder record", edited([](auto& w) {
         // Same name and same children, but in swapped order. That counts as another record,
         // because canonical form does not sort lists.
         w.folderAnchors[0].rawRecord = plist::writeBinary(folder("Work", {{app("app.w2"), app("app.w1")}}));
       })},
      {"observed children that differ", edited([](auto& w) { w.folderAnchors[0].observedChildAppIDs = {{"app.w1"}}; })},
      {"observed children empty", edited([](auto& w) { w.folderAnchors[1].observedChildAppIDs.emplace(); })},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkWitness(c.witness, screen.iconState), kInvalid);
  }
  // An anchor's record is matched in canonical form, whatever its format.
  RicherNativeGeometryWitness xmlRecord = screen.witness;
  xmlRecord.folderAnchors[0].rawRecord = plist::writeXml(folder("Work", {{app("app.w1"), app("app.w2")}}));
  EXPECT_EQ(checkWitness(xmlRecord, screen.iconState), std::nullopt);
}

TEST(NativeGeometryWitnessCheck, FoldersMustBeToldApart) {
  // page-1: folder A at cell 0, folder B at cell 1, app.x at cell 2.
  const auto witnessFor = [](const Value& first, const Value& second,
                             std::optional<std::set<std::string>> firstChildren,
                             std::optional<std::set<std::string>> secondChildren) {
    Edited edited = withList(1, {first, second, app("app.x")});
    // The second page is cut down to app.b1, so that the two folders under test are the only ones
    // on the home screen.
    edited.iconState =
        Value(Array{edited.iconState.asArray()->at(0), edited.iconState.asArray()->at(1), Value(Array{app("app.b1")})});
    // withList encoded the state before the second page was replaced, so the witness needs the
    // bytes again. Without this, every row would be refused for a mismatch.
    edited.witness.baselineIconState = plist::writeBinary(edited.iconState);
    // Folders are left out of the pins, since their cells come from the anchors: cells 0 and 1
    // beside app.x at 2.
    edited.witness.fixedLocations = {{{"app.x", 2}}, {{"app.b1", 0}}};
    edited.witness.folderAnchors = {
        {"folder-1", "page-1", 0, plist::writeBinary(first), std::move(firstChildren)},
        {"folder-2", "page-1", 1, plist::writeBinary(second), std::move(secondChildren)},
    };
    return edited;
  };
  const Value workA = folder("Work", {{app("app.w1")}});
  const Value workB = folder("Work", {{app("app.w2")}});
  // Folders that share a name are accepted only when both were observed with different children.
  // Different names are not enough either: lists {{}} and {{}} are refused as equal, while {{}}
  // and {{false}, {}} pass although neither holds an app. It is the raw lists that count there,
  // not the apps found in them.
  const struct {
    const char* name;
    Edited edited;
    std::optional<RicherLayoutDraftEncoderErrorCase> expected;
  } cases[] = {
      {"different names", witnessFor(workA, folder("Play", {{app("app.w2")}}), std::nullopt, std::nullopt),
       std::nullopt},
      {"same name, both observed and different", witnessFor(workA, workB, {{"app.w1"}}, {{"app.w2"}}), std::nullopt},
      {"same name, one unobserved", witnessFor(workA, workB, {{"app.w1"}}, std::nullopt), kInvalid},
      {"same name, none observed", witnessFor(workA, workB, std::nullopt, std::nullopt), kInvalid},
      {"two empty folders",
       witnessFor(folder("Work", {{}}), folder("Play", {{Value(false)}, {}}), std::nullopt, std::nullopt),
       std::nullopt},
      {"two folders with equal children",
       witnessFor(folder("Work", {{}}), folder("Play", {{}}), std::nullopt, std::nullopt), kInvalid},
      {"a child twice in a folder",
       witnessFor(folder("Work", {{app("app.w1")}, {app("app.w1")}}), workB, std::nullopt, std::nullopt), kInvalid},
      {"a child in two folders",
       witnessFor(workA, folder("Play", {{app("app.w1"), app("app.w3")}}), std::nullopt, std::nullopt), kInvalid},
      {"a child that is a page app", witnessFor(workA, folder("Play", {{app("app.x")}}), std::nullopt, std::nullopt),
       kInvalid},
      {"a widget inside a folder",
       witnessFor(workA, folder("Play", {{widget("w", "small")}}), std::nullopt, std::nullopt), kInvalid},
      {"a folder without a name",
       witnessFor(workA, Value(Dictionary{{"listType", "folder"}, {"iconLists", Value(Array{Value(Array{})})}}),
                  std::nullopt, std::nullopt),
       kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkWitness(c.edited.witness, c.edited.iconState), c.expected);
  }
}

TEST(NativeGeometryWitnessCheck, TheGeometryCheckNeedsAPageIdForEveryPage) {
  const WitnessedHomeScreen screen = witnessedHomeScreen();
  const Array& lists = *screen.iconState.asArray();
  // The geometry check takes pages and Dock apart, so the Dock at index 0 is left out here and
  // passed as its own argument.
  const std::vector<RawList> pages{*lists[1].asArray(), *lists[2].asArray()};
  RicherNativeGeometryWitness witness = screen.witness;
  EXPECT_NO_THROW(Geometry::validateWitnessGeometry(witness, pages, *lists[0].asArray(), 4, 6));
  // Two pages now face a single id, while pins, anchors and Dock stay as they were accepted just
  // above.
  witness.baselinePageIDs.pop_back();
  EXPECT_EQ(refusal([&] { Geometry::validateWitnessGeometry(witness, pages, *lists[0].asArray(), 4, 6); }), kInvalid);
}

}  // namespace
}  // namespace tessaloom::projections
