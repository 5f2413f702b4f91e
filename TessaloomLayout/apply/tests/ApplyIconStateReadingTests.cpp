/*
 * Checks the functions that read raw icon state entries, Docks, pages and bound payloads for an
 * Apply, and above all which input they refuse. Small builders make one app, widget, payload or
 * metadata value, and most tests change a single detail of it and list the expected answer in a
 * table. The tests climb from single entries to Dock and page lists, then to pins and fixed
 * locations, page bindings and metadata, and end with a whole encoded proposal read back against
 * its capture. A refusal shows as an empty optional or false, so an empty but present result means
 * something different.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::apply {
namespace {

namespace sb = testing::springboard;
using plist::Array;
using plist::Dictionary;
using plist::Value;

Value app(const std::string& id) { return Value(sb::app(id)); }

// An app record with one field set (or removed, for a null value).
Value appWith(const std::string& id, const std::string& key, std::optional<Value> value) {
  Dictionary record = sb::app(id);
  Dictionary out;
  // The record is rebuilt without the key instead of being overwritten, so that a null value
  // leaves the key truly absent. The classifier must tell a missing bundle identifier (still an
  // app) from an empty one (malformed).
  for (const auto& [k, v] : record) {
    if (k != key) out.set(k, v);
  }
  if (value) out.set(key, *value);
  return Value(out);
}

// Unlike the fixture's own small widget, this record carries a display identifier, which
// isSmallCustomWidgetRecord requires and which serves as the widget's key on a page.
Value smallWidget(const std::string& id) {
  return Value(
      Dictionary{{"iconType", Value("custom")}, {"gridSize", Value("small")}, {"displayIdentifier", Value(id)}});
}

TEST(ApplyIconStateReadingTest, ClassifiesRawEntries) {
  // These two lengths straddle the identifier limit: 255 bytes are accepted and 256 are not. The
  // same excess has two results: a bundle identifier of 256 bytes makes the record malformed,
  // while a display identifier of 256 bytes only means that the entry is not a direct app.
  const std::string id255(255, 'a');
  const std::string id256(256, 'a');
  const struct {
    const char* name;
    Value entry;
    std::optional<std::string> appID;
    bool malformed;
  } cases[] = {
      {"plain app", app("app.a"), "app.a", false},
      {"no bundle identifier", appWith("app.a", "bundleIdentifier", std::nullopt), "app.a", false},
      {"empty bundle identifier", appWith("app.a", "bundleIdentifier", Value("")), std::nullopt, true},
      {"256-byte bundle identifier", appWith("app.a", "bundleIdentifier", Value(id256)), std::nullopt, true},
      {"numeric bundle identifier", appWith("app.a", "bundleIdentifier", Value::integer(1)), std::nullopt, true},
      {"iconType app", appWith("app.a", "iconType", Value("app")), "app.a", false},
      {"iconType App", appWith("app.a", "iconType", Value("App")), std::nullopt, false},
      {"iconType not text", appWith("app.a", "iconType", Value::integer(0)), std::nullopt, false},
      {"255-byte identifier", appWith(id255, "bundleIdentifier", std::nullopt), id255, false},
      {"256-byte identifier", appWith(id256, "bundleIdentifier", std::nullopt), std::nullopt, false},
      {"empty identifier", appWith("", "bundleIdentifier", std::nullopt), std::nullopt, false},
      {"folder", Value(sb::folder({Array{app("app.f")}})), std::nullopt, false},
      {"padding", Value(false), std::nullopt, false},
      {"text", Value("app.a"), std::nullopt, false},
  };
  // The two questions are asked separately because a false answer to one does not settle the
  // other. A folder, padding or an app with iconType "App" has no app identifier and is still not
  // malformed, whereas a record with an unusable bundle identifier has none and is malformed.
  for (const auto& c : cases) {
    EXPECT_EQ(directAppIdentifier(c.entry), c.appID) << c.name;
    EXPECT_EQ(isMalformedAppRecord(c.entry), c.malformed) << c.name;
  }
  EXPECT_TRUE(isSmallCustomWidgetRecord(smallWidget("w")));
  EXPECT_FALSE(isSmallCustomWidgetRecord(Value(sb::widget("small"))));  // no display identifier
  EXPECT_FALSE(isSmallCustomWidgetRecord(Value(sb::widget("medium"))));
}

// The three Dock readers share their refusals: a repeated app, a malformed app, a folder, a number
// or the Boolean true stops all of them. They part ways only on false, the padding value, which
// dockRecordsAndPadding accepts at any position and the two app readers refuse.
TEST(ApplyIconStateReadingTest, DockReadersAgreeOnWhatTheyRefuse) {
  const Value malformed = appWith("app.m", "bundleIdentifier", Value(""));
  const struct {
    const char* name;
    Array dock;
    bool appsOnly;     // dockAppEntries and dockAppRecords read it
    bool withPadding;  // dockRecordsAndPadding reads it
  } cases[] = {
      {"apps", {app("a"), app("b")}, true, true},
      {"padding anywhere", {Value(false), app("a"), Value(false)}, false, true},
      {"repeated app", {app("a"), app("a")}, false, false},
      {"malformed app", {app("a"), malformed}, false, false},
      {"true", {app("a"), Value(true)}, false, false},
      {"number", {app("a"), Value::integer(0)}, false, false},
      {"folder", {app("a"), Value(sb::folder({Array{app("f")}}))}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dockAppEntries(Value(c.dock)).has_value(), c.appsOnly) << c.name;
    EXPECT_EQ(dockAppRecords(Value(c.dock)).has_value(), c.appsOnly) << c.name;
    EXPECT_EQ(dockRecordsAndPadding(Value(c.dock)).has_value(), c.withPadding) << c.name;
  }
  // Padding is counted apart from the order: false, b, a, false gives the order b, a and a count
  // of 2. Putting b before a also shows that the order is that of the Dock and not a sorted one.
  const auto padded = dockRecordsAndPadding(Value(Array{Value(false), app("b"), app("a"), Value(false)}));
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->order, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(padded->paddingCount, 2U);
  // Records are held as canonical property list bytes, so a comparison with them must encode the
  // other record the same way first.
  EXPECT_EQ(padded->records.at("a"), model::Bytes(model::encodeCanonicalPropertyList(app("a"))));
  EXPECT_EQ(dockAppRecords(Value(Array{app("b"), app("a")}))->order, (std::vector<std::string>{"b", "a"}));
}

TEST(ApplyIconStateReadingTest, PageReaders) {
  const Value folder(sb::folder({Array{app("f")}}));
  // One page holds each kind of entry a page reader may step over: a folder, a widget and padding.
  // Only a and b are its direct apps. App a stands on the second page as well, which makes the
  // lookups below choose between two pages.
  const Array page0{app("a"), folder, smallWidget("w"), Value(false), app("b")};
  const Array page1{app("c"), app("a")};
  const auto pages = pageAppEntries(Array{Value(page0), Value(page1)});
  ASSERT_TRUE(pages);
  EXPECT_EQ(keyList((*pages)[0]), (std::vector<std::string>{"a", "b"}));
  // An app on two pages is reported at the first one, here 0. The app f exists only inside the
  // folder and so has no page index.
  EXPECT_EQ(pageIndexOfApp(*pages, "a"), 0U);
  EXPECT_EQ(pageIndexOfApp(*pages, "c"), 1U);
  EXPECT_EQ(pageIndexOfApp(*pages, "f"), std::nullopt);
  // A repeat within one page makes the whole read fail, although the same app on two different
  // pages was accepted above. One malformed record likewise fails the read and is not skipped.
  EXPECT_FALSE(pageAppEntries(Array{Value(Array{app("a"), app("a")})}));
  EXPECT_FALSE(pageAppEntries(Array{Value(Array{appWith("m", "bundleIdentifier", Value(""))})}));
  // This list runs page by page and keeps repeats, so a appears twice. A caller that needs
  // distinct apps has to check for that itself.
  EXPECT_EQ(appIdentifiers(Array{Value(page0), Value(page1)}), (std::vector<std::string>{"a", "b", "c", "a"}));

  // Both filters keep the order of their first argument. From a, b without the apps of c, a only b
  // is left, and from c, a without c only a is left.
  EXPECT_EQ(keyList(entriesNotIn((*pages)[0], (*pages)[1])), (std::vector<std::string>{"b"}));
  EXPECT_EQ(keyList(entriesOtherThan((*pages)[1], "c")), (std::vector<std::string>{"a"}));

  const struct {
    const char* name;
    Array page;
    // Zero means a readable page with no widget, while an empty optional means the page is
    // refused. Accepted here are apps alone or apps with one small widget; padding, a second
    // widget, a medium widget or a folder rules the page out.
    std::optional<size_t> widgets;
  } widgetCases[] = {
      {"only apps", {app("a"), app("b")}, 0},
      {"an app and a small widget", {app("a"), smallWidget("w")}, 1},
      {"with padding", {app("a"), smallWidget("w"), Value(false)}, std::nullopt},
      {"two small widgets", {smallWidget("w"), smallWidget("v")}, std::nullopt},
      {"a medium widget", {app("a"), Value(sb::widget("medium"))}, std::nullopt},
      {"a folder", {app("a"), folder}, std::nullopt},
  };
  for (const auto& c : widgetCases) {
    const auto widgets = pageSmallWidgets(Value(c.page));
    EXPECT_EQ(widgets ? std::optional<size_t>(widgets->size()) : std::nullopt, c.widgets) << c.name;
  }
}

TEST(ApplyIconStateReadingTest, ListMatchesWithoutExactlyOneApp) {
  // Taking a out of a, w, b must leave exactly w, b in that order, so the reversed list fails. The
  // app must also occur exactly once: an absent c fails even though both lists are equal, and two
  // copies of a fail against an empty list.
  const Array before{app("a"), smallWidget("w"), app("b")};
  EXPECT_TRUE(listMatchesWithoutApp(Value(before), "a", Value(Array{smallWidget("w"), app("b")})));
  EXPECT_FALSE(listMatchesWithoutApp(Value(before), "a", Value(Array{app("b"), smallWidget("w")})));
  EXPECT_FALSE(listMatchesWithoutApp(Value(before), "c", Value(before)));
  EXPECT_FALSE(listMatchesWithoutApp(Value(Array{app("a"), app("a")}), "a", Value(Array{})));
  EXPECT_FALSE(listMatchesWithoutApp(Value("x"), "a", Value(Array{})));
}

TEST(ApplyIconStateReadingTest, PinMapsOfTheCapture) {
  const testing::CapturedHomeScreen home = testing::applyCapture();
  const model::Layout& read = home.read;
  // Home pins map an app to its page ID and cell index and leave out Dock apps. The result is
  // empty as a whole when an app cannot be given a single place, as the copy with app.a1 added a
  // second time shows at the end of this test.
  const auto pins = homeAppPins(read);
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->at("app.a3"), (NormalizedPageAppPin{read.pages[0].id, 4}));
  EXPECT_EQ(pins->at("app.c2"), (NormalizedPageAppPin{read.pages[2].id, 2}));
  EXPECT_FALSE(pins->contains("app.dock.a"));
  // A cell is taken only in combination with its page: cell 4 is occupied on the first page by
  // app.a3 and free on the second.
  EXPECT_TRUE(pinsOccupyCell(*pins, read.pages[0].id, 4));
  EXPECT_FALSE(pinsOccupyCell(*pins, read.pages[1].id, 4));

  EXPECT_EQ(layoutWidgetPins(read, read.pages[0].id),
            (NormalizedPinMap{{"widget.clock", NormalizedPageAppPin{read.pages[0].id, 2}}}));
  // The medium widget of page 1 is not 2 x 2.
  EXPECT_EQ(layoutWidgetPins(read, read.pages[1].id), std::nullopt);
  // A page without widgets gives a present but empty map. That differs from the page before it in
  // these checks, where an unsuitable widget gives no map, so callers must test for presence and
  // not for emptiness.
  EXPECT_EQ(layoutWidgetPins(read, read.pages[3].id), NormalizedPinMap{});

  model::Layout twice = read;
  auto& page3 = twice.pages.edit()[3].placements.edit();
  page3.push_back({model::Item::app("app.a1"), {3, 5, 1, 1}, model::PlacementOrigin::manualDraft});
  EXPECT_EQ(homeAppPins(twice), std::nullopt);
}

TEST(ApplyIconStateReadingTest, FixedLocationsAgainstPins) {
  encoders::RicherLayoutDraftProposal proposal;
  // The first entry's cell index agrees with its two grid numbers in a grid four wide: 1 * 4 + 2 =
  // 6. The pins must name the same page and the same index for each fixed app, so a missing pin or
  // another page fails.
  proposal.fixedLocations = {{"a", "p1", 1, 2, 6}, {"b", "p2", 0, 0, 0}};
  const NormalizedPinMap pins{{"a", {"p1", 6}}, {"b", {"p2", 0}}};
  EXPECT_TRUE(fixedLocationsMatchPins(proposal, pins));
  EXPECT_FALSE(fixedLocationsMatchPins(proposal, NormalizedPinMap{{"a", {"p1", 6}}}));
  EXPECT_FALSE(fixedLocationsMatchPins(proposal, NormalizedPinMap{{"a", {"p2", 6}}, {"b", {"p2", 0}}}));
  // Here the entry and the pin agree on cell 7, yet the match still fails, because 1 * 4 + 2 gives
  // 6. The index must fit the entry's own grid numbers as well as the pin.
  auto off = proposal;
  off.fixedLocations[0].cellIndex = 7;
  EXPECT_FALSE(fixedLocationsMatchPins(off, NormalizedPinMap{{"a", {"p1", 7}}, {"b", {"p2", 0}}}));

  // The widget on p1 starts at column 2, row 4 and spans 2 by 2, so it fills columns 2 to 3 and
  // rows 4 to 5; its index is 4 * 4 + 2 = 18.
  proposal.fixedWidgetLocations = {{"w", "widget.w", "p1", {2, 4, 2, 2}, 18}, {"v", "widget.v", "p2", {0, 0, 2, 2}, 0}};
  EXPECT_EQ(fixedWidgetLocationsOnPage(proposal, "p1").size(), 1U);
  const struct {
    model::CellRect cells;
    bool covered;
  } cover[] = {
      {{3, 5, 1, 1}, true}, {{2, 4, 1, 1}, true}, {{1, 4, 1, 1}, false}, {{3, 3, 1, 1}, false}, {{0, 3, 4, 2}, true}};
  // Covering means overlapping, not containing. The cell at column 3, row 5 is the widget's last
  // one and counts, column 1 and row 3 lie just outside, and the 4 by 2 block from row 3 counts
  // because its lower row meets the widget's top row.
  for (const auto& c : cover) {
    EXPECT_EQ(fixedWidgetLocationsCover(proposal.fixedWidgetLocations, "p1", c.cells), c.covered)
        << c.cells.column << "," << c.cells.row;
  }
  EXPECT_FALSE(fixedWidgetLocationsCover(proposal.fixedWidgetLocations, "p3", {0, 0, 1, 1}));
}

// A payload of two pages bound to `uuids`, with `identifiers` as its page identifiers.
encoders::RicherLayoutDraftProposal boundProposal(const std::vector<std::string>& uuids,
                                                  const std::vector<std::string>& identifiers) {
  // The UUID list must hold at least two entries, since both are read by index. The identifier
  // list may have any length, which lets a test supply one identifier for two pages.
  encoders::RicherLayoutDraftProposal proposal;
  proposal.baselinePageIDs = proposal.draftPageIDs = {"p1", "p2"};
  proposal.trialPageUUIDBindings = {{"p1", uuids[0]}, {"p2", uuids[1]}};
  Array ids;
  for (const std::string& id : identifiers) ids.emplace_back(id);
  // These four keys are the complete set a payload may have here; a fifth key makes the reader
  // refuse it, as the extra-key case below shows.
  proposal.modernWirePayload = sb::binary(Value(Dictionary{{"iconLists", Value(Array{Value(Array{}), Value(Array{})})},
                                                           {"listUniqueIdentifiers", Value(ids)},
                                                           {"buttonBar", Value(Array{})},
                                                           {"listMetadata", Value(Dictionary{})}}));
  return proposal;
}

TEST(ApplyIconStateReadingTest, PageBindingsMatchCaseInsensitively) {
  const std::string upper1 = "0000000A-0000-4000-8000-00000000000B";
  const std::string lower1 = "0000000a-0000-4000-8000-00000000000b";
  const std::string other = "0000000a-0000-4000-8000-00000000000c";
  // Bindings and payload identifiers are compared as UUIDs, so letter case may differ on either
  // side. They must still be well formed, distinct, equal in number to the pages and in page
  // order: swapping two valid ones fails, and so does "not-a-uuid" although both sides carry the
  // same text.
  EXPECT_TRUE(readBoundModernWirePayload(boundProposal({upper1, other}, {lower1, other})));
  EXPECT_TRUE(readBoundModernWirePayload(boundProposal({lower1, other}, {upper1, other})));
  EXPECT_FALSE(readBoundModernWirePayload(boundProposal({upper1, lower1}, {lower1, lower1})));
  EXPECT_FALSE(readBoundModernWirePayload(boundProposal({lower1, other}, {other, lower1})));
  EXPECT_FALSE(readBoundModernWirePayload(boundProposal({"not-a-uuid", other}, {"not-a-uuid", other})));
  EXPECT_FALSE(readBoundModernWirePayload(boundProposal({lower1, other}, {lower1})));

  auto extraKey = boundProposal({lower1, other}, {lower1, other});
  Value payload = plist::read(extraKey.modernWirePayload);
  payload.asDictionary()->set("ignored", Value(Array{}));
  extraKey.modernWirePayload = sb::binary(payload);
  EXPECT_FALSE(readBoundModernWirePayload(extraKey));
}

// The default of 6 rows and 4 columns equals the grid passed to validatePageMetadata, so a row of
// the table that fails does so for the one value it replaces.
Value metadata(Value cell, Value rows = Value::integer(6), Value columns = Value::integer(4)) {
  return Value(Dictionary{{"fixedLocations", Value(Dictionary{{"a", std::move(cell)}})},
                          {"fixedLocationsGridRows", std::move(rows)},
                          {"fixedLocationsGridColumns", std::move(columns)}});
}

TEST(ApplyIconStateReadingTest, PageMetadataHoldsExactlyThePinnedApps) {
  // There are three lists for two page identifiers because the Dock comes first: U1 belongs to the
  // list with app a and U2 to the one holding only padding. U2 has no apps, so metadata for it is
  // refused instead of ignored.
  const Array lists{Value(Array{}), Value(Array{app("a"), Value(false)}), Value(Array{Value(false)})};
  const std::vector<std::string> ids{"U1", "U2"};
  // Cell 7 must be stated exactly. An integer 7 or a real 7.0 is accepted, while 7.5, a Boolean or
  // the text "7" is not converted.
  const NormalizedPinMap pins{{"a", {"p1", 7}}};
  const struct {
    const char* name;
    Dictionary listMetadata;
    bool valid;
  } cases[] = {
      {"integer cell", {{"U1", metadata(Value::integer(7))}}, true},
      {"whole real cell", {{"U1", metadata(Value::real(7.0))}}, true},
      {"real rows", {{"U1", metadata(Value::integer(7), Value::real(6.0))}}, true},
      {"fractional cell", {{"U1", metadata(Value::real(7.5))}}, false},
      {"Boolean cell", {{"U1", metadata(Value(true))}}, false},
      {"text cell", {{"U1", metadata(Value("7"))}}, false},
      {"another cell", {{"U1", metadata(Value::integer(6))}}, false},
      {"five rows", {{"U1", metadata(Value::integer(7), Value::integer(5))}}, false},
      {"missing page", {}, false},
      {"page without apps listed", {{"U1", metadata(Value::integer(7))}, {"U2", metadata(Value::integer(7))}}, false},
      {"unknown page", {{"U1", metadata(Value::integer(7))}, {"U9", metadata(Value::integer(7))}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validatePageMetadata(c.listMetadata, lists, ids, 2, pins, 6, 4), c.valid) << c.name;
  }
  // The check runs in both directions: metadata that places an app without a pin fails just as a
  // pin without metadata does.
  EXPECT_FALSE(validatePageMetadata({{"U1", metadata(Value::integer(7))}}, lists, ids, 2, {}, 6, 4));
  Dictionary extraKey{{"U1", metadata(Value::integer(7))}};
  extraKey.valueAt(0).asDictionary()->set("note", Value("x"));
  EXPECT_FALSE(validatePageMetadata(extraKey, lists, ids, 2, pins, 6, 4));
}

TEST(ApplyIconStateReadingTest, FrameAndBaselineOfAnEncodedProposal) {
  const testing::ApplyProposal moved = testing::applyProposal("app move");
  const auto frame = readApplyFrame(moved.home.state.iconState, moved.proposal);
  ASSERT_TRUE(frame);
  // The baseline counts five lists against four page identifiers, since it includes the Dock,
  // which has no identifier in the payload.
  EXPECT_EQ(frame->baseline.size(), 5U);
  EXPECT_EQ(frame->payload.listUniqueIdentifiers.size(), 4U);
  const auto layout = importApplyBaseline(moved.home.state, moved.proposal);
  ASSERT_TRUE(layout);
  EXPECT_EQ(homeAppPins(*layout), homeAppPins(moved.home.read));

  auto unbound = moved.proposal;
  // From here each copy breaks one link between proposal and phone: a page without its UUID
  // binding, draft pages in another order, one baseline page fewer than captured, and bytes that
  // are no property list. Each must give an empty result, not a partly read frame or layout.
  unbound.trialPageUUIDBindings.erase(unbound.baselinePageIDs[0]);
  EXPECT_FALSE(readApplyFrame(moved.home.state.iconState, unbound));
  auto otherPages = moved.proposal;
  std::swap(otherPages.draftPageIDs[0], otherPages.draftPageIDs[1]);
  EXPECT_FALSE(readApplyFrame(moved.home.state.iconState, otherPages));
  auto otherCapture = moved.proposal;
  otherCapture.baselinePageIDs.pop_back();
  EXPECT_FALSE(importApplyBaseline(moved.home.state, otherCapture));
  auto brokenState = moved.home.state;
  brokenState.iconState = model::Bytes::fromString("junk");
  EXPECT_FALSE(importApplyBaseline(brokenState, moved.proposal));
  EXPECT_FALSE(readApplyFrame(brokenState.iconState, moved.proposal));
}

}  // namespace
}  // namespace tessaloom::apply
