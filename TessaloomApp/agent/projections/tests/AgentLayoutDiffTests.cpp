/*
 * Compares two layouts through layoutDiffJSON and pins the JSON object it returns. Most tests
 * start from one shared layout, copy it, edit the copy in place and then read single members of
 * the diff, or compare the whole object when nothing else may differ. Page, folder and item
 * identifiers are compared and sorted in normalised Unicode form, so the accented cases spell the
 * same text with different bytes. The last test covers the location keys, which join kind and id
 * with U+001F and supply the sort order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/agent/projections/AgentLayoutDiff.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "test-support/LayoutBuilder.h"

using namespace tessaloom;
using namespace tessaloom::agent;
using model::Item;
using tessaloom::testing::at;

namespace {

// p1 holds a, b and the folder f (with d); p2 holds c; e and g are in the Dock; the
// widget w and the unknown item u sit on p2.
tessaloom::testing::LayoutBuilder builder() {
  // The folder's first page gets two slots, d and an empty one, so a test can drop an app into
  // slot 1 without resizing the page.
  tessaloom::testing::LayoutBuilder b;
  b.apps({"a", "b", "c", "d", "e", "g"})
      .folder("f", "Tools", {{"d", std::nullopt}})
      .widget("w", "small")
      .unknown("u")
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::folder("f"), 2, 0)})
      .page("p2", {at(Item::app("c"), 0, 0), at(Item::widget("w"), 0, 2, 2, 2), at(Item::unknown("u"), 3, 3)})
      .dock({Item::app("e"), Item::app("g")});
  return b;
}

// Builds a fresh layout on each call, so edits made by one test can't reach another.
model::Layout layout() { return builder().build(); }

// Works on a copy and adds or replaces the one key. The value must be an object, because the
// result of objectValue() is dereferenced unchecked.
JSONValue with(const JSONValue& value, const std::string& key, JSONValue member) {
  JSONObject object = *value.objectValue();
  object.insert_or_assign(key, std::move(member));
  return object;
}

// Returns a reference into the layout passed in, so assigning to its cells edits that layout
// directly.
model::Placement& placementOf(model::Layout& l, const Item& item) { return tessaloom::testing::placementIn(l, item); }

JSONValue strings(std::vector<std::string> texts) {
  JSONArray out;
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// Flattens changedItems to "kind:id" strings and keeps the order of the diff, so a comparison with
// the result checks the sorting as well as the membership.
std::vector<std::string> changedItemKeys(const JSONValue& diff) {
  std::vector<std::string> keys;
  for (const JSONValue& changed : *diff.member("changedItems").arrayValue()) {
    keys.push_back(*changed.member("item").member("kind").stringValue() + ":" +
                   *changed.member("item").member("id").stringValue());
  }
  return keys;
}

TEST(AgentLayoutDiff, IdenticalLayoutsHaveNoDifferences) {
  const model::Layout l = layout();
  const JSONValue diff = layoutDiffJSON(l, l);
  // The total catches a key that is added or dropped even when none of the checks below reads it.
  EXPECT_EQ(diff.objectValue()->size(), 17u);
  EXPECT_EQ(diff.member("available"), JSONValue(true));
  EXPECT_EQ(diff.member("isEmpty"), JSONValue(true));
  for (const char* flag : {"sourceEvidenceChanged", "pageOrderChanged", "dockChanged", "bankChanged"}) {
    EXPECT_EQ(diff.member(flag), JSONValue(false)) << flag;
  }
  for (const char* list : {"addedPageIDs", "removedPageIDs", "changedPageIDs", "changedItems", "changedFolderIDs"}) {
    EXPECT_EQ(diff.member(list), JSONValue(JSONArray{})) << list;
  }
  EXPECT_EQ(diff.member("pageOrderBefore"), strings({"p1", "p2"}));
  EXPECT_EQ(diff.member("pageOrderAfter"), strings({"p1", "p2"}));
  const JSONValue dock = JSONArray{itemReferenceJSON(Item::app("e")), itemReferenceJSON(Item::app("g"))};
  EXPECT_EQ(diff.member("dockBefore"), dock);
  EXPECT_EQ(diff.member("dockAfter"), dock);
  EXPECT_EQ(diff.member("bankBefore"), JSONValue(JSONArray{}));
}

// Grid, Dock capacity and banked widget placements have no flag or list of their own in the diff,
// so isEmpty is the only sign that they changed.
TEST(AgentLayoutDiff, FieldsOutsideTheListsOnlyClearIsEmpty) {
  const model::Layout before = layout();
  model::Layout after = before;
  after.grid = {5, 6};
  after.dockCapacity = 5;
  after.bankedWidgetPlacements = std::map<std::string, model::Placement>{{"w", at(Item::widget("w"), 0, 0, 2, 2)}};
  const JSONValue diff = layoutDiffJSON(before, after);
  EXPECT_EQ(diff.member("isEmpty"), JSONValue(false));
  // Takes the diff of a layout with itself and flips isEmpty. Equality with that object proves
  // that no other member reacted to the three edits.
  EXPECT_EQ(diff, with(layoutDiffJSON(before, before), "isEmpty", false));
}

TEST(AgentLayoutDiff, SwappedPagesChangeOnlyTheOrder) {
  const model::Layout before = layout();
  model::Layout after = before;
  std::swap(after.pages.edit()[0], after.pages.edit()[1]);
  const JSONValue diff = layoutDiffJSON(before, after);
  EXPECT_EQ(diff.member("pageOrderChanged"), JSONValue(true));
  EXPECT_EQ(diff.member("pageOrderAfter"), strings({"p2", "p1"}));
  // Pages are matched by identifier and not by index. An item's location names its page ID, so
  // items on swapped pages haven't moved either.
  for (const char* list : {"addedPageIDs", "removedPageIDs", "changedPageIDs", "changedItems"}) {
    EXPECT_EQ(diff.member(list), JSONValue(JSONArray{})) << list;
  }
}

TEST(AgentLayoutDiff, PageAndFolderIdentifiersCompareByCanonicalEquivalence) {
  tessaloom::testing::LayoutBuilder composed;
  // C3 A9 is the UTF-8 form of the single character U+00E9, while the copy below uses e followed
  // by the combining accent U+0301. The bytes differ but the identifiers are canonically
  // equivalent.
  composed.apps({"a"}).folder("\xC3\xA9", "F", {{"a"}}).page("\xC3\xA9", {at(Item::folder("\xC3\xA9"), 0, 0)});
  model::Layout decomposed = composed.build();
  decomposed.pages.edit()[0].id = "e\xCC\x81";
  decomposed.folders.edit()[0].id = "e\xCC\x81";
  const JSONValue diff = layoutDiffJSON(composed.build(), decomposed);
  EXPECT_EQ(diff.member("pageOrderChanged"), JSONValue(false));
  for (const char* list : {"addedPageIDs", "removedPageIDs", "changedPageIDs", "changedFolderIDs"}) {
    EXPECT_EQ(diff.member(list), JSONValue(JSONArray{})) << list;
  }
}

TEST(AgentLayoutDiff, AddedAndRemovedPagesAreAlsoChanged) {
  const model::Layout before = layout();
  model::Layout after = before;
  // Index 1 is p2. Its replacement p3 is empty, so p3 adds nothing to changedItems.
  after.pages.edit().erase(after.pages.edit().begin() + 1);
  after.pages.edit().push_back(model::Page("p3", model::PageVisibility::visible, {}, model::Bytes{}));
  const JSONValue diff = layoutDiffJSON(before, after);
  EXPECT_EQ(diff.member("addedPageIDs"), strings({"p3"}));
  EXPECT_EQ(diff.member("removedPageIDs"), strings({"p2"}));
  EXPECT_EQ(diff.member("changedPageIDs"), strings({"p2", "p3"}));
  // Everything that stood on p2 now sits nowhere.
  EXPECT_EQ(changedItemKeys(diff), (std::vector<std::string>{"app:c", "unknown:u", "widget:w"}));
  // Entry 0 is app:c. An item that lost its only place still has an "after" member, and it is an
  // empty array, not null.
  EXPECT_EQ(diff.member("changedItems").arrayValue()->at(0).member("after"), JSONValue(JSONArray{}));
}

TEST(AgentLayoutDiff, AppMovedIntoAFolderChangesItsPageAndFolder) {
  const model::Layout before = layout();
  model::Layout after = before;
  auto& p1 = after.pages.edit()[0].placements.edit();
  // Index 1 in p1 is b. It has to leave the page before it enters the folder, or its "after" list
  // would hold two locations.
  p1.erase(p1.begin() + 1);
  after.folders.edit()[0].pages[0][1] = "b";
  const JSONValue diff = layoutDiffJSON(before, after);
  EXPECT_EQ(diff.member("changedPageIDs"), strings({"p1"}));
  EXPECT_EQ(diff.member("changedFolderIDs"), strings({"f"}));
  // Locations are tagged by container: a page location carries the full placement, a folder
  // location the zero-based child page and slot. The folder f is not listed as an item, since its
  // own placement stayed the same.
  const JSONValue expected = JSONArray{JSONObject{
      {"item", itemReferenceJSON(Item::app("b"))},
      {"before", JSONArray{JSONObject{
                     {"container", "page"}, {"pageID", "p1"}, {"placement", placementJSON(at(Item::app("b"), 1, 0))}}}},
      {"after", JSONArray{JSONObject{{"container", "folder"}, {"folderID", "f"}, {"childPage", 0}, {"slot", 1}}}}}};
  EXPECT_EQ(diff.member("changedItems"), expected);
}

// Each side defines an app that the other lacks, but neither app is placed. With no location
// before or after, there is nothing to report.
TEST(AgentLayoutDiff, ItemsWithoutLocationsAreNeverListed) {
  model::Layout before = layout();
  before.apps.edit().push_back({"spare", std::nullopt, std::nullopt, {}});
  model::Layout after = layout();
  after.apps.edit().push_back({"other", std::nullopt, std::nullopt, {}});
  EXPECT_EQ(layoutDiffJSON(before, after).member("changedItems"), JSONValue(JSONArray{}));
}

TEST(AgentLayoutDiff, ReorderedDockListsBothApps) {
  const model::Layout before = layout();
  model::Layout after = before;
  // e goes from position 0 to 1 and g from 1 to 0, so both count as changed although the Dock
  // holds the same apps.
  after.dock = std::vector<Item>{Item::app("g"), Item::app("e")};
  const JSONValue diff = layoutDiffJSON(before, after);
  EXPECT_EQ(diff.member("dockChanged"), JSONValue(true));
  EXPECT_EQ(diff.member("bankChanged"), JSONValue(false));
  EXPECT_EQ(changedItemKeys(diff), (std::vector<std::string>{"app:e", "app:g"}));
  EXPECT_EQ(diff.member("dockAfter"),
            JSONValue(JSONArray{itemReferenceJSON(Item::app("g")), itemReferenceJSON(Item::app("e"))}));
}

TEST(AgentLayoutDiff, SourceEvidenceChangesWithOpaqueStateOrProvenance) {
  const model::Layout plain = layout();
  const model::Layout captured = builder().captured().build();
  model::Layout otherState = plain;
  otherState.opaqueState = model::Bytes::fromString("x");
  // Checked in both directions, because gaining evidence and losing it must each set the flag.
  EXPECT_EQ(layoutDiffJSON(plain, captured).member("sourceEvidenceChanged"), JSONValue(true));
  EXPECT_EQ(layoutDiffJSON(captured, plain).member("sourceEvidenceChanged"), JSONValue(true));
  EXPECT_EQ(layoutDiffJSON(plain, otherState).member("sourceEvidenceChanged"), JSONValue(true));
  EXPECT_EQ(layoutDiffJSON(captured, captured).member("sourceEvidenceChanged"), JSONValue(false));
}

TEST(AgentLayoutDiff, ChangedItemsComeInKeyOrderAppFolderUnknownWidget) {
  const model::Layout before = layout();
  model::Layout after = before;
  // Changed in the order widget, unknown, folder, app.
  placementOf(after, Item::widget("w")).cells.column = 2;
  // The edits run against the expected order, so a diff that listed items as they were edited
  // would fail. Kinds sort alphabetically, then ids within a kind, which puts app:a before app:c.
  placementOf(after, Item::unknown("u")).cells.row = 4;
  placementOf(after, Item::folder("f")).cells.row = 1;
  placementOf(after, Item::app("c")).cells.column = 1;
  placementOf(after, Item::app("a")).cells.row = 5;
  EXPECT_EQ(changedItemKeys(layoutDiffJSON(before, after)),
            (std::vector<std::string>{"app:a", "app:c", "folder:f", "unknown:u", "widget:w"}));

  // A decomposed identifier sorts by its composed form: e + U+0301 is U+00E9, after f.
  const std::string decomposed = "e\xCC\x81";
  tessaloom::testing::LayoutBuilder accented;
  accented.apps({decomposed, "f"}).page("p1", {at(Item::app(decomposed), 0, 0), at(Item::app("f"), 1, 0)});
  model::Layout moved = accented.build();
  placementOf(moved, Item::app(decomposed)).cells.row = 1;
  placementOf(moved, Item::app("f")).cells.row = 1;
  // By raw bytes e (65) would come before f (66). The sort uses the composed form, yet the id is
  // returned with its original decomposed bytes.
  EXPECT_EQ(changedItemKeys(layoutDiffJSON(accented.build(), moved)),
            (std::vector<std::string>{"app:f", "app:" + decomposed}));
}

TEST(AgentLayoutDiff, ItemKeysSplitAtTheFirstSeparatorAndSortAfterNormalisation) {
  // Only the first separator splits, so an id may itself contain U+001F. The literals are broken
  // up because a hex escape swallows every hex digit after it, and a or b would become part of the
  // escape.
  EXPECT_EQ(itemReferenceFromLocationKey("app\x1F"
                                         "a\x1F"
                                         "b"),
            JSONValue(JSONObject{{"kind", "app"},
                                 {"id",
                                  "a\x1F"
                                  "b"}}));
  // An empty id after the separator is still a reference; a key with no separator at all gives
  // null.
  EXPECT_EQ(itemReferenceFromLocationKey("app\x1F"), JSONValue(JSONObject{{"kind", "app"}, {"id", ""}}));
  EXPECT_EQ(itemReferenceFromLocationKey("app"), JSONValue(nullptr));

  struct Case {
    std::string a, b;
    bool less;
  };
  // The last row compares two spellings of one identifier. They are equal after normalisation, so
  // neither is less, as a strict ordering requires.
  const std::vector<Case> cases = {
      {"app\x1Fz",
       "folder\x1F"
       "a",
       true},
      {"unknown\x1F"
       "a",
       "widget\x1F"
       "a",
       true},
      // e + combining acute is U+00E9 after normalisation, which follows f.
      {"app\x1F"
       "e\xCC\x81",
       "app\x1F"
       "f",
       false},
      {"app\x1F"
       "f",
       "app\x1F"
       "e\xCC\x81",
       true},
      {"app\x1F"
       "\xC3\xA9",
       "app\x1F"
       "e\xCC\x81",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(itemLocationKeyLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
