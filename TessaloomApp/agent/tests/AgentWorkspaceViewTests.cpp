// The workspace view an AI client reads, and the check of a layout it hands back.
#include "TessaloomApp/agent/AgentWorkspaceView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;
using model::Item;
using testing::at;
using testing::LayoutBuilder;

// Checks what the agent code tells an AI client about a workspace layout and what it accepts when
// the client sends one back. The first tests build small layouts with LayoutBuilder and compare
// the resulting JSON: role metadata per view, free cells per page, folder destinations, the
// combined view and the sparse-page issues. The fixture at the end goes the other way: it stamps a
// layout with a session, revision and role envelope, alters it, and checks that the envelope is
// stripped or refused with an exact text. The JSON helpers here keep the expected objects short.
JSONValue viewObject(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
  return JSONValue(JSONObject(members));
}

// Takes the column first, the same order as the position passed to at(), so cell(2, 0) is the
// third column of the top row.
JSONValue cell(int column, int row) { return viewObject({{"column", JSONValue(column)}, {"row", JSONValue(row)}}); }

// Position in the list is the slot index and std::nullopt marks an empty slot, so {"d", nullopt,
// "e"} puts "e" in slot 2 with a gap at slot 1.
std::vector<std::optional<std::string>> folderPage(std::initializer_list<std::optional<std::string>> slots) {
  return slots;
}

TEST(AgentWorkspaceView, RoleMetadataOfEachView) {
  struct Case {
    const char* view;
    const char* role;
    bool editable;
    // A default JSONValue here stands for null. The comparison is on whole objects, so for the
    // working view the resetRoute key must be present and hold null, not be left out.
    JSONValue resetRoute;
  };
  // The last row shows that role and editability are decided separately and that case matters:
  // "Working" still gets the working role, but it is not directly editable and is given the reset
  // route.
  const std::vector<Case> cases = {
      {"current", "lastAcceptedReadSnapshot", false, JSONValue("reset_draft")},
      {"initial", "sessionStartingBaseline", false, JSONValue("reset_draft")},
      {"working", "editableWorkingDraft", true, JSONValue()},
      {"Working", "editableWorkingDraft", false, JSONValue("reset_draft")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    EXPECT_EQ(agent::workspaceRoleMetadata(c.view), viewObject({{"layoutRole", JSONValue(c.role)},
                                                                {"directlyEditable", JSONValue(c.editable)},
                                                                {"resetRoute", c.resetRoute}}));
  }
}

TEST(AgentWorkspaceView, FreeCellsSkipCoveredCellsAndBlockedPages) {
  // Page p0 mixes a 2 by 2 widget in the top left corner with a single app at column 3, row 5.
  // Page p1 has no placed items but carries an unknown one, which is what blocks it.
  const model::Layout layout = LayoutBuilder()
                                   .apps({"a", "b"})
                                   .widget("w", "medium")
                                   .page("p0", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::app("a"), 3, 5)})
                                   .page("p1", {}, {Item::unknown("u")})
                                   .build();
  const JSONValue open = agent::pageFreeCells((*layout.pages)[0], layout);
  const JSONArray& cells = *open.member("cells").arrayValue();
  // By row the free cells are 2 + 2 + 4 + 4 + 4 + 3 = 19, on a grid of 4 columns and 6 rows.
  ASSERT_EQ(cells.size(), 19u);  // 24 cells, 4 under the widget, 1 under the app
  EXPECT_EQ(cells.front(), cell(2, 0));
  // Fixes the order as row by row: row 0 gives (2,0) and (3,0), so index 2 is the first free cell
  // of row 1. The last one is (2,5) because the app holds (3,5).
  EXPECT_EQ(cells[2], cell(2, 1));
  EXPECT_EQ(cells.back(), cell(2, 5));
  EXPECT_EQ(open.member("pageID"), JSONValue("p0"));
  EXPECT_EQ(open.member("incomingMovesBlocked"), JSONValue(false));

  // A blocked page reports an empty cell list although no item is placed on it, so a client is not
  // offered a target that would be refused. The page keeps its entry, with the flag giving the
  // reason.
  EXPECT_EQ(agent::pageFreeCells((*layout.pages)[1], layout), viewObject({{"pageID", JSONValue("p1")},
                                                                          {"cells", JSONValue(JSONArray{})},
                                                                          {"incomingMovesBlocked", JSONValue(true)}}));
}

TEST(AgentWorkspaceView, FolderDestinationsShowTheIntakePageAndTheLimit) {
  // Nine apps fill one folder page exactly, since slotsPerPage is 9. That makes "full" the case
  // where a new app needs another page, while "part" has room after its single app.
  const std::vector<std::string> nine = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"};
  std::vector<std::optional<std::string>> fullPage(nine.begin(), nine.end());
  LayoutBuilder builder;
  builder.apps(nine).apps({"x"}).folder("full", "Full", {fullPage}).folder("part", "Part", {folderPage({"x"})});
  builder.page("p0", {at(Item::folder("full"), 0, 0), at(Item::folder("part"), 1, 0)});

  // Without captured metrics the limit falls back to 15. The full page has a null insertion slot,
  // and a derived page 1, which the layout itself does not contain, is added with slot 0 as the
  // place for the next app.
  const JSONValue noReport = agent::folderDestination(builder.build().folders[0], builder.build());
  EXPECT_EQ(noReport, viewObject({{"folderID", JSONValue("full")},
                                  {"slotsPerPage", JSONValue(9)},
                                  {"maximumPages", JSONValue(15)},
                                  {"pageLimitBasis", JSONValue("tessaloomSupportedMaximum")},
                                  {"pages", JSONValue(JSONArray{viewObject({{"page", JSONValue(0)},
                                                                            {"occupiedCount", JSONValue(9)},
                                                                            {"derivedIntakePage", JSONValue(false)},
                                                                            {"nextInsertionSlot", JSONValue()}}),
                                                                viewObject({{"page", JSONValue(1)},
                                                                            {"occupiedCount", JSONValue(0)},
                                                                            {"derivedIntakePage", JSONValue(true)},
                                                                            {"nextInsertionSlot", JSONValue(0)}})})},
                                  {"canAppendIntakePage", JSONValue(true)}}));

  struct Case {
    int64_t reported;
    int maximum;
    bool intake;
  };
  // The reported limit is capped at the supported 15, so 20 gives 15, while 1 stays 1. With a
  // limit of 1 the existing full page already uses it up, so no intake page is derived and the
  // list keeps one entry instead of two.
  for (const Case& c : {Case{20, 15, true}, Case{1, 1, false}}) {
    SCOPED_TRACE(c.reported);
    // Captures the metrics on a copy of the builder, so the limit reported in one case does not
    // carry over to the next case or to the partial folder check after the loop.
    const model::Layout layout =
        LayoutBuilder(builder).captured(testing::metricsWithFolderPageLimit(plist::Value::integer(c.reported)));
    const JSONValue full = agent::folderDestination(layout.folders[0], layout);
    EXPECT_EQ(full.member("maximumPages"), JSONValue(c.maximum));
    EXPECT_EQ(full.member("pageLimitBasis"), JSONValue("deviceReportedOrSupportedMaximum"));
    EXPECT_EQ(full.member("canAppendIntakePage"), JSONValue(c.intake));
    EXPECT_EQ(full.member("pages").arrayValue()->size(), c.intake ? 2u : 1u);
  }
  // A folder with a vacancy needs no intake page: the app in slot 0 makes slot 1 the next
  // insertion point. canAppendIntakePage is therefore false here even though the page limit is far
  // from reached.
  const JSONValue partial = agent::folderDestination(builder.build().folders[1], builder.build());
  EXPECT_EQ(partial.member("pages"), JSONValue(JSONArray{viewObject({{"page", JSONValue(0)},
                                                                     {"occupiedCount", JSONValue(1)},
                                                                     {"derivedIntakePage", JSONValue(false)},
                                                                     {"nextInsertionSlot", JSONValue(1)}})}));
  EXPECT_EQ(partial.member("canAppendIntakePage"), JSONValue(false));
}

TEST(AgentWorkspaceView, ViewDecoratesTheLayoutObject) {
  const model::Layout layout = LayoutBuilder()
                                   .apps({"a"})
                                   .folder("f", "F", {folderPage({"a"})})
                                   .page("p0", {at(Item::folder("f"), 0, 0)})
                                   .page("p1", {})
                                   .build();
  const JSONValue view = agent::workspaceView(layout, "initial");
  // The expectation starts from layoutJSON and reuses the same helpers the view is made of, so
  // this test checks how the parts are put together. The values of the parts are pinned by the
  // tests above.
  JSONObject expected = *agent::layoutJSON(layout).objectValue();
  expected.insert_or_assign("layoutRole", JSONValue("sessionStartingBaseline"));
  expected.insert_or_assign("directlyEditable", JSONValue(false));
  expected.insert_or_assign("resetRoute", JSONValue("reset_draft"));
  expected.insert_or_assign("view", JSONValue("initial"));
  // Free cells are listed in page order, and the empty page p1 has its own entry too.
  expected.insert_or_assign("freeCells", JSONValue(JSONArray{agent::pageFreeCells((*layout.pages)[0], layout),
                                                             agent::pageFreeCells((*layout.pages)[1], layout)}));
  expected.insert_or_assign("folderDestinations",
                            JSONValue(JSONArray{agent::folderDestination(layout.folders[0], layout)}));
  expected.insert_or_assign(
      "coordinateConvention",
      JSONValue("All page indices, rows, columns, Dock indices, folder pages and slots are zero-based. Free cells fit "
                "a single app; validate larger footprints. Draft positions may be generated rather than observed."));
  // Comparing the whole object means that an extra key, a missing key or a reworded coordinate
  // text fails here, so a change to the view's shape has to be made in this expectation as well.
  EXPECT_EQ(view, JSONValue(expected));
}

TEST(AgentWorkspaceView, SparseFolderPagesAreThoseWithAGapBeforeAnApp) {
  // "packed" has its empty slot after the last app, which is allowed. In "gap", page 0 is filled
  // from the start, but page 1 has slot 1 empty before "e" in slot 2, so exactly one issue is
  // expected, with zero-based page 1.
  const model::Layout layout = LayoutBuilder()
                                   .apps({"a", "b", "c", "d", "e"})
                                   .folder("packed", "P", {folderPage({"a", "b", std::nullopt})})
                                   .folder("gap", "G", {folderPage({"c"}), folderPage({"d", std::nullopt, "e"})})
                                   .page("p0", {at(Item::folder("packed"), 0, 0), at(Item::folder("gap"), 1, 0)})
                                   .build();
  EXPECT_EQ(agent::sparseFolderPageIssues(layout),
            (JSONArray{viewObject({
                {"code", JSONValue("sparseFolderPage")},
                {"folderID", JSONValue("gap")},
                {"page", JSONValue(1)},
                {"message", JSONValue("Apply needs folder pages filled from the first slot; this page has empty "
                                      "slots before an app.")},
                {"fix", JSONValue("Use move_item into the folder (it fills the first vacancy), or move apps so the "
                                  "page is packed.")},
            })}));
}

// Provides a workspace model at a known revision, a builder for layouts as a client would return
// them, and a helper that turns the outcome of the check into text.
class AgentReturnedLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.make();
    // Must equal the revision that returned() stamps; otherwise even unaltered layouts would be
    // refused as stale.
    harness.model->setSessionRevision(3);
  }

  // The working view as get_workspace stamps it, with `changes` applied.
  JSONValue returned(const char* view, std::initializer_list<std::pair<const std::string, JSONValue>> changes = {}) {
    // Takes the role fields from the real metadata function, so an unaltered layout agrees with
    // its view and a refusal comes from the change under test.
    JSONObject layout = *agent::workspaceRoleMetadata(view).objectValue();
    layout.insert_or_assign("pages", JSONValue(JSONArray{}));
    layout.insert_or_assign("view", JSONValue(view));
    layout.insert_or_assign("sessionID", JSONValue(harness.model->sessionID()));
    layout.insert_or_assign("revision", JSONValue(3));
    // Changes go in after the stamps so that they can override them. The text "<remove>" is a
    // marker that deletes the key, which is different from setting it to null.
    for (const auto& [key, value] : changes) {
      if (value == JSONValue("<remove>")) {
        layout.erase(key);
      } else {
        layout.insert_or_assign(key, value);
      }
    }
    return JSONValue(std::move(layout));
  }

  // Gives the detail text of a projection error, "invalid" for an action error and an empty text
  // when the layout is accepted. Other exceptions pass through and fail the test.
  std::string refusal(const JSONValue& layout, bool requiresWorkingView) {
    try {
      agent::stripReturnedLayoutEnvelope(*harness.model, layout, requiresWorkingView);
    } catch (const agent::AgentDataProjectionError& error) {
      return error.detail();
    } catch (const workspace::AgentActionError&) {
      return "invalid";
    }
    return "";
  }

  testing::AgentToolHarness harness;
};

TEST_F(AgentReturnedLayoutTest, EnvelopeIsCheckedAndStripped) {
  const JSONValue pagesOnly = viewObject({{"pages", JSONValue(JSONArray{})}});
  EXPECT_EQ(agent::stripReturnedLayoutEnvelope(*harness.model, returned("working"), true), pagesOnly);
  // A read-only view is accepted when the caller does not require the working one, and its
  // envelope is stripped in the same way.
  EXPECT_EQ(agent::stripReturnedLayoutEnvelope(*harness.model, returned("initial"), false), pagesOnly);
  // The envelope is optional: a layout without one passes even where the working view is required,
  // and an empty object comes back unchanged, with no pages added.
  EXPECT_EQ(agent::stripReturnedLayoutEnvelope(*harness.model, pagesOnly, true), pagesOnly);
  EXPECT_EQ(agent::stripReturnedLayoutEnvelope(*harness.model, viewObject({}), true), viewObject({}));
  // A view that is not text does not cause a refusal, and the key is still removed from the
  // result.
  EXPECT_EQ(agent::stripReturnedLayoutEnvelope(*harness.model, returned("working", {{"view", JSONValue(5)}}), true),
            pagesOnly);

  const std::string readOnly = "current and initial are read-only; use reset_draft to return to the initial draft";
  const std::string roles = "workspace role metadata differs from the returned view";
  struct Case {
    const char* name;
    JSONValue layout;
    bool requiresWorkingView;
    std::string refusal;
  };
  // Each row breaks one condition. The revision must match in type too, so the text "3" is stale
  // against the number 3. An unknown view is refused even when the working view is not required.
  // Deleting resetRoute from a working layout counts as a difference although its proper value is
  // null. The "current" row fails on its altered flag, not for being read-only, because it does
  // not ask for the working view.
  const std::vector<Case> cases = {
      {"not an object", JSONValue(JSONArray{}), false, "invalid"},
      {"other session", returned("working", {{"sessionID", JSONValue("old")}}), true,
       "the embedded session is stale; fetch the current working workspace"},
      {"other revision", returned("working", {{"revision", JSONValue(2)}}), true,
       "the embedded revision is stale; fetch the current working workspace"},
      {"revision as text", returned("working", {{"revision", JSONValue("3")}}), true,
       "the embedded revision is stale; fetch the current working workspace"},
      {"initial for replacement", returned("initial"), true, readOnly},
      {"unknown view", returned("draft"), false, readOnly},
      {"reset route deleted", returned("working", {{"resetRoute", JSONValue("<remove>")}}), true, roles},
      {"role changed", returned("current", {{"directlyEditable", JSONValue(true)}}), false, roles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.layout, c.requiresWorkingView), c.refusal);
  }
}

}  // namespace
}  // namespace tessaloom
