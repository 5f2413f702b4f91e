/*
 * Exercises parseAgentWorkingLayout, which reads a complete workspace object sent back by an agent
 * and turns it into a layout, using a baseline for what the agent may not write. Tests build the
 * object from a baseline, change it with small copying helpers and either expect an exact refusal
 * detail or compare the parsed layout with a model edited by hand. Read-only fields must equal the
 * baseline, existing pages keep their preserved state, and new pages may not bring any. The
 * finished candidate is validated as well, and its issues become the refusal detail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/projections/AgentLayoutParsing.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "TessaloomLayout/editor/LayoutValidator.h"
#include "test-support/AgentProjectionFixtures.h"
#include "test-support/LayoutBuilder.h"

using namespace tessaloom;
using namespace tessaloom::agent;
using model::Item;
using tessaloom::testing::at;

namespace {

// Ends the details about missing or unsupported top-level fields. The leading full stop closes the
// list of field names before it.
const std::string kSentence =
    ". Send back the complete get_workspace working object; only freeCells, folderDestinations and "
    "coordinateConvention may be omitted.";
// Starts with the closing bracket because the caller supplies the path up to the index, as in
// "pages[1] (p2).placements[0".
const std::string kPlacementHelp =
    "] is malformed: each placement needs item {kind, id}, cells {column, row, width, height} and origin "
    "(supplied, orderBasedDraft or manualDraft).";

// p1 holds a, b and the folder f (with d); p2 is hidden, named and holds c; e is in the
// Dock.
model::Layout baseline() {
  model::Layout layout =
      tessaloom::testing::LayoutBuilder()
          .apps({"a", "b", "c", "d", "e"})
          .folder("f", "Tools", {{"d"}})
          .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::folder("f"), 2, 0)})
          .page("p2", {at(Item::app("c"), 0, 0)}, {}, model::PageVisibility::hidden)
          .dock({Item::app("e")})
          .build();
  // The name and the hidden state give p2 preserved values that the refusal cases can try to
  // change. Index 1 is p2.
  layout.pages.edit()[1].customName = "Work";
  return layout;
}

// Returns a changed copy, so the object passed in can be reused by later cases. The value must
// already be an object.
JSONValue with(const JSONValue& value, const std::string& key, JSONValue member) {
  JSONObject object = *value.objectValue();
  object.insert_or_assign(key, std::move(member));
  return object;
}

// Erasing a key that isn't there changes nothing, so a misspelt key would leave the object intact.
JSONValue without(const JSONValue& value, const std::string& key) {
  JSONObject object = *value.objectValue();
  object.erase(key);
  return object;
}

// Uses at(), so an index outside the array throws and doesn't corrupt the fixture.
JSONValue withElement(const JSONValue& array, size_t index, JSONValue element) {
  JSONArray elements = *array.arrayValue();
  elements.at(index) = std::move(element);
  return elements;
}

// Adds the element behind the existing ones, which leaves the indices quoted in error details
// unchanged.
JSONValue appended(const JSONValue& array, JSONValue element) {
  JSONArray elements = *array.arrayValue();
  elements.push_back(std::move(element));
  return elements;
}

// The layout object with page `index` changed by `edit`.
JSONValue withPage(const JSONValue& layout, size_t index, const std::function<JSONValue(const JSONValue&)>& edit) {
  // The page index is not range-checked here, so callers must pass the index of an existing page.
  const JSONValue& pages = layout.member("pages");
  return with(layout, "pages", withElement(pages, index, edit((*pages.arrayValue())[index])));
}

// The column is a JSON value and not an integer, so cases can pass a fraction or a number too
// large for the parser. Row 3 and the 1 by 1 size are fixed, which expected placements have to
// repeat.
JSONValue placementValue(std::string_view kind, std::string_view id, JSONValue column, std::string_view origin) {
  return JSONObject{{"item", JSONObject{{"kind", kind}, {"id", id}}},
                    {"cells", JSONObject{{"column", column}, {"row", 3}, {"width", 1}, {"height", 1}}},
                    {"origin", origin}};
}

// Supplies all six fields that the parser demands of a page, so a refusal comes from the values
// given and not from the key set.
JSONValue newPage(std::string_view id, JSONValue customName, std::string_view visibility, JSONValue evidence) {
  return JSONObject{{"id", id},
                    {"customName", customName},
                    {"visibility", visibility},
                    {"placements", JSONArray{}},
                    {"unresolvedItems", JSONArray{}},
                    {"sourceEvidence", evidence}};
}

// The evidence value a new page has to carry; the tests below refuse a new page that gives another
// reason.
JSONValue noEvidence() { return JSONObject{{"available", false}, {"reason", "noEvidence"}}; }

// What get_workspace sends without the keys the dispatcher checks and removes.
JSONValue workspaceObject(const model::Layout& layout) {
  // The free cells entry is deliberately thin, with a page ID and nothing else. The object is
  // still expected to parse, so that list is not compared with the layout, unlike
  // coordinateConvention, whose text must match.
  JSONValue object = layoutJSON(layout);
  object = with(object, "freeCells", JSONArray{JSONObject{{"pageID", "p1"}}});
  object = with(object, "folderDestinations", JSONArray{});
  return with(object, "coordinateConvention", std::string(kCoordinateConventionText));
}

// Returns the refusal detail without the fixed prefix, and checks on the way that the error is of
// the layout case. Any other exception type passes through and fails the test.
std::string refusal(const JSONValue& value, const model::Layout& base) {
  try {
    parseAgentWorkingLayout(value, base);
  } catch (const AgentDataProjectionError& error) {
    EXPECT_EQ(error.errorCase(), AgentDataProjectionError::Case::invalidLayout);
    return error.detail();
  }
  // Reached when parsing succeeds. The marker matches no expected detail, so an accepted fault
  // shows up as a readable mismatch.
  return "(accepted)";
}

// The edit receives the complete unchanged workspace object and returns the faulty one. The name
// appears only in failure output.
struct RefusalCase {
  const char* name;
  std::function<JSONValue(const JSONValue&)> edit;
  std::string detail;
};

// The details are compared in full, since the agent has to find and correct its mistake from this
// text. Cases with two faults also fix which of them is reported, or that both are.
TEST(AgentLayoutParsing, RefusesEachFaultWithItsDetail) {
  const model::Layout base = baseline();
  // Evidence that is well formed but gives a reason other than noEvidence, used to show that a new
  // page can't bring it in.
  const JSONValue unrecognized = JSONObject{{"available", false}, {"reason", "propertyListNotRecognized"}};
  // Stops right after "missing: " so that each case appends its own missing and unsupported names.
  const std::string pageFields =
      "pages[0] must have exactly the fields customName, id, placements, sourceEvidence, "
      "unresolvedItems, visibility (missing: ";
  // Replaces the whole Dock with one entry. The helpers capture their arguments by value, because
  // the returned function runs after the helper has ended.
  auto dockEntry = [](JSONValue entry) {
    return [entry](const JSONValue& v) { return with(v, "dock", JSONArray{entry}); };
  };
  // Targets page index 1, p2, whose single placement is c. That is why the expected details name
  // pages[1] (p2) and placement 0. The inner lambda may capture by reference, as withPage calls it
  // at once.
  auto firstPlacement = [](JSONValue placement) {
    return [placement](const JSONValue& v) {
      return withPage(v, 1, [&](const JSONValue& page) {
        return with(page, "placements", withElement(page.member("placements"), 0, placement));
      });
    };
  };
  // Sets one field of one page and leaves the key set complete, so the value itself is what gets
  // refused.
  auto pageMember = [](size_t index, std::string key, JSONValue member) {
    return [=](const JSONValue& v) {
      return withPage(v, index, [&](const JSONValue& p) { return with(p, key, member); });
    };
  };
  // The page goes to the end and takes index 2, while p1 and p2 keep their positions and stay
  // valid.
  auto extraPage = [](JSONValue page) {
    return [page](const JSONValue& v) { return with(v, "pages", appended(v.member("pages"), page)); };
  };
  // Rows that pair a wrong type with a wrong value expect the same detail, for example false and
  // the text "true" for available. For cells, 0.5 is not an integer and 1e19 exceeds the 64-bit
  // maximum of about 9.22e18.
  const std::vector<RefusalCase> cases = {
      {"not an object", [](const JSONValue&) { return JSONValue(JSONArray{}); }, "expected an object"},
      {"validation omitted", [](const JSONValue& v) { return without(v, "validation"); },
       "missing fields: validation" + kSentence},
      {"bank missing, two extra keys",
       [](const JSONValue& v) { return with(with(without(v, "bank"), "notes", 1), "extra", 2); },
       "missing fields: bank; unsupported fields: extra, notes" + kSentence},
      {"unavailable", [](const JSONValue& v) { return with(v, "available", false); },
       "the baseline layout is unavailable"},
      {"available as text", [](const JSONValue& v) { return with(v, "available", "true"); },
       "the baseline layout is unavailable"},
      {"app renamed",
       [](const JSONValue& v) {
         // Only the display name of a changes, which shows that definitions are compared by
         // content and not just by identifier.
         const JSONValue& apps = v.member("apps");
         return with(v, "apps", withElement(apps, 0, with(apps.arrayValue()->at(0), "displayName", "Renamed")));
       },
       "read-only field apps differs from the baseline. Copy the apps list unchanged; app positions are changed in "
       "pages."},
      {"grid and folders changed",
       [](const JSONValue& v) {
         // Both fields differ but only grid is named, so the comparison stops at the first
         // mismatch and grid comes before folders. Grid has no advice attached; apps, folders and
         // widgets do.
         return with(with(v, "folders", JSONArray{}), "grid", JSONObject{{"columns", 5}, {"rows", 6}});
       },
       "read-only field grid differs from the baseline."},
      {"folders changed", [](const JSONValue& v) { return with(v, "folders", JSONArray{}); },
       "read-only field folders differs from the baseline. Folder contents can't change in a full replace; use "
       "move_item to add or remove folder apps."},
      {"widgets changed", [](const JSONValue& v) { return with(v, "widgets", JSONArray{JSONObject{}}); },
       "read-only field widgets differs from the baseline. Copy the widgets definitions list unchanged; widget "
       "positions are changed in pages."},
      {"acquisition changed", [](const JSONValue& v) { return with(v, "acquisition", JSONObject{}); },
       "read-only field acquisition differs from the baseline."},
      {"dock capacity changed", [](const JSONValue& v) { return with(v, "dockCapacity", 5); },
       "read-only field dockCapacity differs from the baseline."},
      {"validation with an extra key",
       [](const JSONValue& v) {
         // The second key causes the refusal. An unexpected key gives the same detail as a wrong
         // type, whereas an empty object is accepted in a later test.
         return with(v, "validation", JSONObject{{"editingIssues", 1}, {"extra", 2}});
       },
       "validation must be an object"},
      {"validation as an array", [](const JSONValue& v) { return with(v, "validation", JSONArray{}); },
       "validation must be an object"},
      {"coordinate convention changed", [](const JSONValue& v) { return with(v, "coordinateConvention", "1-based"); },
       "coordinateConvention is read-only"},
      {"pages as an object", [](const JSONValue& v) { return with(v, "pages", JSONObject{}); },
       "pages must be an array"},
      {"page with a wrong key set",
       [](const JSONValue& v) {
         // One field is removed and one added, and both appear in a single detail. In the next
         // case the page is the number 5, so all six fields count as missing and the unsupported
         // list is empty.
         return withPage(v, 0, [](const JSONValue& p) { return with(without(p, "sourceEvidence"), "note", 1); });
       },
       pageFields + "sourceEvidence; unsupported: note)."},
      {"page that is not an object",
       [](const JSONValue& v) { return with(v, "pages", withElement(v.member("pages"), 0, 5)); },
       pageFields + "customName, id, placements, sourceEvidence, unresolvedItems, visibility; unsupported: )."},
      {"repeated page ID", pageMember(1, "id", "p1"), "pages[1].id must be a unique nonempty page ID."},
      {"empty page ID", pageMember(0, "id", ""), "pages[0].id must be a unique nonempty page ID."},
      {"page ID as a number", pageMember(0, "id", 1), "pages[0].id must be a unique nonempty page ID."},
      {"unknown visibility", pageMember(0, "visibility", "shown"),
       "pages[0] (p1) has an invalid visibility, placements or unresolvedItems value."},
      {"placements as an object", pageMember(0, "placements", JSONObject{}),
       "pages[0] (p1) has an invalid visibility, placements or unresolvedItems value."},
      {"custom name as a number", pageMember(0, "customName", 5), "page customName must be text or null"},
      {"unresolved item of kind page",
       pageMember(0, "unresolvedItems", JSONArray{JSONObject{{"kind", "page"}, {"id", "x"}}}),
       "an item kind is unsupported"},
      {"fractional cell", firstPlacement(placementValue("app", "c", 0.5, "supplied")),
       "pages[1] (p2).placements[0" + kPlacementHelp},
      {"cell beyond the integer range", firstPlacement(placementValue("app", "c", 1e19, "supplied")),
       "pages[1] (p2).placements[0" + kPlacementHelp},
      {"unknown origin", firstPlacement(placementValue("app", "c", 0, "elsewhere")),
       "pages[1] (p2).placements[0" + kPlacementHelp},
      {"placement item kind unsupported", firstPlacement(placementValue("page", "c", 0, "supplied")),
       "pages[1] (p2).placements[0" + kPlacementHelp},
      {"existing page renamed", pageMember(1, "customName", "Play"), "preserved page state cannot be authored"},
      {"existing page name removed", pageMember(1, "customName", nullptr), "preserved page state cannot be authored"},
      {"existing page shown", pageMember(1, "visibility", "visible"), "preserved page state cannot be authored"},
      {"existing page evidence edited", pageMember(0, "sourceEvidence", JSONObject{{"available", true}}),
       "preserved page state cannot be authored"},
      {"existing page gains an unresolved item",
       pageMember(0, "unresolvedItems", JSONArray{JSONObject{{"kind", "app"}, {"id", "a"}}}),
       "preserved page state cannot be authored"},
      {"new page named", extraPage(newPage("p9", "Mine", "visible", noEvidence())),
       "new pages must be visible and have no preserved state"},
      {"new page hidden", extraPage(newPage("p9", nullptr, "hidden", noEvidence())),
       "new pages must be visible and have no preserved state"},
      {"new page with evidence", extraPage(newPage("p9", nullptr, "visible", unrecognized)),
       "new pages cannot introduce source evidence"},
      {"dock as an object", [](const JSONValue& v) { return with(v, "dock", JSONObject{}); },
       "dock and bank must be arrays and bankedWidgetPlacements must be an object keyed by widget ID."},
      {"banked placements as an array",
       [](const JSONValue& v) { return with(v, "bankedWidgetPlacements", JSONArray{}); },
       "dock and bank must be arrays and bankedWidgetPlacements must be an object keyed by widget ID."},
      {"dock entry of kind page", dockEntry(JSONObject{{"kind", "page"}, {"id", "e"}}), "an item kind is unsupported"},
      {"dock entry with an empty ID", dockEntry(JSONObject{{"kind", "app"}, {"id", ""}}),
       "an item reference is malformed"},
      {"dock entry with a third key", dockEntry(JSONObject{{"kind", "app"}, {"id", "e"}, {"slot", 0}}),
       "an item reference is malformed"},
      {"dock entry kind as a number", dockEntry(JSONObject{{"kind", 1}, {"id", "e"}}),
       "an item reference is malformed"},
      {"bank entry malformed", [](const JSONValue& v) { return with(v, "bank", JSONArray{JSONValue(JSONArray{})}); },
       "an item reference is malformed"},
      {"banked placement with a fractional cell",
       [](const JSONValue& v) {
         // The same bad column inside a page gives the long help text with its path. A banked
         // placement has no page path and gets the short detail.
         return with(v, "bankedWidgetPlacements", JSONObject{{"w", placementValue("widget", "w", 0.5, "supplied")}});
       },
       "a placement is malformed"},
      {"banked placement with an extra cell key",
       [](const JSONValue& v) {
         // All four required cell keys are present and valid, so the extra fifth key alone makes
         // the placement malformed.
         return with(
             v, "bankedWidgetPlacements",
             JSONObject{{"w", with(placementValue("widget", "w", 0, "supplied"), "cells",
                                   JSONObject{{"column", 0}, {"row", 0}, {"width", 2}, {"height", 2}, {"depth", 1}})}});
       },
       "a placement is malformed"},
      {"banked placement item of kind page",
       [](const JSONValue& v) {
         // An unsupported kind keeps its own detail here, while the same placement inside a page
         // is reported as a malformed placement.
         return with(v, "bankedWidgetPlacements", JSONObject{{"w", placementValue("page", "w", 0, "supplied")}});
       },
       "an item kind is unsupported"},
  };
  // One object serves all cases, which works because the edits return copies.
  const JSONValue unchanged = workspaceObject(base);
  for (const RefusalCase& c : cases) {
    EXPECT_EQ(refusal(c.edit(unchanged), base), c.detail) << c.name;
  }
}

TEST(AgentLayoutParsing, RefusesAStructurallyInvalidBaselineFirst) {
  // A grid of 0 by 0 breaks the baseline itself.
  model::Layout invalid = baseline();
  invalid.grid = {0, 0};
  // Confirms that the validator really rejects this baseline at the editing stage; otherwise the
  // next check would prove nothing.
  ASSERT_FALSE(editor::LayoutValidator::issues(invalid, editor::ValidationStage::editing).empty());
  // The submitted value is wrong too, an array where an object is expected. Getting the baseline
  // message shows that the baseline is checked before the input is looked at.
  EXPECT_EQ(refusal(JSONValue(JSONArray{}), invalid), "the baseline layout is structurally invalid");
}

TEST(AgentLayoutParsing, DescriptionCarriesThePrefix) {
  try {
    parseAgentWorkingLayout(JSONValue(5), baseline());
    FAIL() << "accepted";
  } catch (const AgentDataProjectionError& error) {
    // Reads what() and not detail(), so this is the full sentence with its prefix, which the
    // refusal helper leaves out.
    EXPECT_STREQ(error.what(), "The proposed layout is invalid: expected an object");
  }
}

TEST(AgentLayoutParsing, UnchangedWorkspaceObjectParsesToTheBaseline) {
  const model::Layout base = baseline();
  const JSONValue unchanged = workspaceObject(base);
  // Round trip: writing the baseline out and parsing it back against itself must lose nothing,
  // including p2's name and hidden state.
  EXPECT_EQ(parseAgentWorkingLayout(unchanged, base), base);
  // The optional keys may be left out, and the validation issues are not read back.
  JSONValue bare = without(without(without(unchanged, "freeCells"), "folderDestinations"), "coordinateConvention");
  // The validation key must be present but may be empty, since issues are computed results and not
  // input.
  EXPECT_EQ(parseAgentWorkingLayout(with(bare, "validation", JSONObject{}), base), base);

  // A full capture: every member's source evidence and the provenance record read back.
  const model::Layout& large = tessaloom::testing::largeAgentLayout();
  EXPECT_EQ(parseAgentWorkingLayout(workspaceObject(large), large), large);
}

TEST(AgentLayoutParsing, ReadOnlyAndPreservedStateComeFromTheBaseline) {
  model::Layout base = baseline();
  // Marks the layout and p1 with opaque bytes that must be identical after parsing. They are set
  // before the object is written, so the evidence sent back agrees with the baseline.
  base.opaqueState = model::Bytes::fromString("not a property list");
  base.pages.edit()[0].opaqueState = model::Bytes::fromString("also not a property list");
  JSONValue layout = workspaceObject(base);
  // Move b to a new empty page, put it first, and leave the Dock's e in the App Bank.
  layout = withPage(layout, 0, [](const JSONValue& page) {
    JSONArray placements = *page.member("placements").arrayValue();
    // Index 1 is b, which has to leave p1 because it is about to be placed on the new page.
    placements.erase(placements.begin() + 1);
    return with(page, "placements", placements);
  });
  // b lands at column 1 and row 3, the row fixed by placementValue. Its origin is manualDraft
  // because its position was changed by hand.
  JSONValue added = with(newPage("new", nullptr, "visible", noEvidence()), "placements",
                         JSONArray{placementValue("app", "b", 1, "manualDraft")});
  JSONArray pages = *layout.member("pages").arrayValue();
  // Inserting at the front moves p1 to index 1 and p2 to index 2, so preserved state can only be
  // found again by page ID and not by position.
  pages.insert(pages.begin(), added);
  // e leaves the Dock and enters the bank in the same edit, so that it still appears exactly once
  // in the layout.
  layout = with(with(with(layout, "pages", pages), "dock", JSONArray{}), "bank",
                JSONArray{JSONObject{{"kind", "app"}, {"id", "e"}}});

  const model::Layout parsed = parseAgentWorkingLayout(layout, base);

  // Makes the same edits directly on the model. Whatever is not edited here, the opaque bytes
  // included, has to come from the baseline.
  model::Layout expected = base;
  {
    auto& edited = expected.pages.edit();
    // Removes b from p1 while p1 is still at index 0; the insertion of the new page has to come
    // afterwards.
    edited[0].placements.edit().erase(edited[0].placements.edit().begin() + 1);
    edited.insert(edited.begin(),
                  model::Page("new", model::PageVisibility::visible,
                              {at(Item::app("b"), 1, 3, 1, 1, model::PlacementOrigin::manualDraft)}, model::Bytes{}));
  }
  expected.dock = std::vector<Item>{};
  expected.bank = std::vector<Item>{Item::app("e")};
  EXPECT_EQ(parsed, expected);
  // Repeats two facts that the comparison above covers, so a failure points straight at lost
  // preserved state: p2's name at index 2 and p1's opaque bytes at index 1.
  EXPECT_EQ(parsed.pages->at(2).customName, std::optional<std::string>("Work"));
  EXPECT_EQ(parsed.pages->at(1).opaqueState, base.pages->at(0).opaqueState);
}

TEST(AgentLayoutParsing, CandidateThatFailsValidationReportsTheIssueSummary) {
  const model::Layout base = baseline();
  // b onto a's cell.
  const JSONValue moved = withPage(workspaceObject(base), 0, [](const JSONValue& page) {
    // Placement 1 is b. Moving it to column 0, row 0 puts it on a, so each field is well formed
    // and only the validation of the finished layout can refuse it.
    JSONValue placement = page.member("placements").arrayValue()->at(1);
    placement = with(placement, "cells", JSONObject{{"column", 0}, {"row", 0}, {"width", 1}, {"height", 1}});
    return with(page, "placements", withElement(page.member("placements"), 1, placement));
  });
  const std::string detail = refusal(moved, base);
  // A search limited to position 0 tests for a prefix. The detail must begin with the overlap
  // code; the rest of the summary is left open here.
  EXPECT_EQ(detail.rfind("overlap", 0), 0u) << detail;
}

TEST(AgentLayoutParsing, ItemReferencesAndPlacementsReadEveryKindAndOrigin) {
  // Covers the four item kinds that the parser accepts, each with the same id so that only the
  // kind tells them apart.
  for (auto [kind, expected] : {std::pair{"app", Item::app("x")}, std::pair{"folder", Item::folder("x")},
                                std::pair{"widget", Item::widget("x")}, std::pair{"unknown", Item::unknown("x")}}) {
    EXPECT_EQ(parseItemReference(JSONObject{{"kind", kind}, {"id", "x"}}), expected) << kind;
  }
  // Column -2 is accepted, because reading a placement checks only its form. Whether it lies
  // inside the grid is left to layout validation.
  const model::Placement placement = parsePlacement(placementValue("widget", "w", -2, "orderBasedDraft"));
  EXPECT_EQ(placement, (model::Placement{Item::widget("w"), {-2, 3, 1, 1}, model::PlacementOrigin::orderBasedDraft}));
  // The text "unknown" is a real visibility value. Unrecognised text gives an empty optional and
  // no exception, and matching is case-sensitive, so "Visible" is not recognised.
  EXPECT_EQ(parsePageVisibility("unknown"), model::PageVisibility::unknown);
  EXPECT_EQ(parsePageVisibility("Visible"), std::nullopt);
  EXPECT_EQ(parsePlacementOrigin("manualDraft"), model::PlacementOrigin::manualDraft);
  // Empty text is not mapped to a default origin, so the caller has to handle the missing value.
  EXPECT_EQ(parsePlacementOrigin(""), std::nullopt);
}

}  // namespace
