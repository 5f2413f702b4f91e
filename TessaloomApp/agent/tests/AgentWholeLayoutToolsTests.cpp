// The whole-layout tools through the real dispatcher and workspace model: replacing the
// working layout with one composed from the working view, scoring one without installing
// it, the Apply checks of the working layout, Undo, Reset and the restore of a saved Read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentWorkspaceView.h"
#include "TessaloomApp/agent/tests/AgentEditToolsFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "test-support/DraftStoreFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;
using model::Item;

// Shared start of the refusal messages, so that the table of cases holds only the part that
// differs.
constexpr const char* kInvalidLayout = "The proposed layout is invalid: ";

// Builds proposals from the model's own view of a layout, which makes them valid by default. A
// test then changes just the part it is about.
class WholeLayoutToolsTest : public AgentEditToolsTest {
 protected:
  // The view of `layout` as get_workspace shows it, stamped with the session now.
  JSONObject returnedView(const model::Layout& layout, const char* view = "working") const {
    JSONObject object = *agent::workspaceView(layout, view).objectValue();
    // The stamp is taken when this is called, so a view must be built after any edit that raises
    // the revision, or it is already stale when it is sent.
    object.insert_or_assign("sessionID", model->sessionID());
    object.insert_or_assign("revision", JSONValue(model->sessionRevision()));
    return object;
  }
  // The draft with `item` placed at `cells` on its page.
  model::Layout draftWith(const Item& item, model::CellRect cells) const {
    // Works on a copy, so the model's draft is untouched until a tool installs the result.
    model::Layout layout = draft();
    model::Placement& placement = placementIn(layout, item);
    placement.cells = cells;
    // An app or folder given a new place is marked as placed by hand, while a widget keeps the
    // origin it had in the draft.
    if (item.kind != Item::Kind::widget) placement.origin = model::PlacementOrigin::manualDraft;
    return layout;
  }
};

// One refused proposal. The layout function receives a valid, freshly stamped view and the draft
// behind it, and returns the proposal to send: the view with one member changed, or another view
// built from scratch.
struct ReplaceRefusal {
  const char* name;
  std::function<JSONObject(const WholeLayoutToolsTest&, JSONObject view, const model::Layout& draft)> layout;
  const char* code;
  const char* detail;  // after the invalid-layout prefix; none: only the code is checked
};

// The helpers of the base class are protected, and the case functions are not members of it. These
// public wrappers let the table reach them.
class ReplaceRefusalTest : public WholeLayoutToolsTest, public ::testing::WithParamInterface<ReplaceRefusal> {
 public:
  model::Layout moved(const Item& item, model::CellRect cells) const { return draftWith(item, cells); }
  JSONObject view(const model::Layout& layout, const char* name = "working") const {
    return returnedView(layout, name);
  }
};

// Sends one spoiled proposal and then compares the complete editor and the revision with their
// values from before the call.
TEST_P(ReplaceRefusalTest, RefusesAndLeavesTheDraftHistoryAndRevision) {
  loadEditRead();
  // An edit comes first so that there is an undo step and a raised revision which a refusal could
  // wrongly disturb.
  ASSERT_EQ(call("create_page", {{"index", 3}}).member("error"), JSONValue());
  // A copy of the whole editor, so the comparison at the end covers the undo history as well as
  // the layout.
  const editor::LayoutEditor editorBefore = *model->draft().editor().get();
  const uint64_t revision = model->sessionRevision();

  // The draft is read here, after the page was created, so the view handed to the case is current
  // and only the case itself makes it wrong.
  const JSONValue reply =
      call("replace_working_layout", {{"layout", GetParam().layout(*this, returnedView(draft()), draft())}});

  EXPECT_EQ(text(reply.member("error").member("code")), GetParam().code) << text(reply);
  if (GetParam().detail != nullptr) {
    EXPECT_EQ(text(reply.member("error").member("message")), std::string(kInvalidLayout) + GetParam().detail);
  }
  EXPECT_TRUE(*model->draft().editor().get() == editorBefore);
  EXPECT_EQ(model->sessionRevision(), revision);
}

// Each case spoils one aspect of an otherwise valid view. The last argument turns the case name
// into the test name, so names must be unique and hold only characters that gtest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceRefusalTest,
    ::testing::Values(
        ReplaceRefusal{"StaleEmbeddedRevision",
                       [](const auto&, JSONObject view, const model::Layout&) {
                         // One behind the session: a view stamped with revision 5 would be sent as
                         // 4. The request itself carries no mistake, only the layout embedded in
                         // it.
                         view.insert_or_assign("revision", JSONValue(view.at("revision").numberValue().value() - 1));
                         return view;
                       },
                       "INVALID_ARGUMENT", "the embedded revision is stale; fetch the current working workspace"},
        ReplaceRefusal{"StaleEmbeddedSession",
                       [](const auto&, JSONObject view, const model::Layout&) {
                         view.insert_or_assign("sessionID", "another-session");
                         return view;
                       },
                       "INVALID_ARGUMENT", "the embedded session is stale; fetch the current working workspace"},
        ReplaceRefusal{"CurrentView",
                       [](const WholeLayoutToolsTest& test, JSONObject, const model::Layout& draft) {
                         // The layout equals the draft and only the view name differs, so the
                         // refusal comes from the name. The cast holds because the test passes
                         // itself to the case function.
                         return static_cast<const ReplaceRefusalTest&>(test).view(draft, "current");
                       },
                       "INVALID_ARGUMENT",
                       "current and initial are read-only; use reset_draft to return to the "
                       "initial draft"},
        ReplaceRefusal{"RoleMetadataRemoved",
                       [](const auto&, JSONObject view, const model::Layout&) {
                         // Leaving a member out counts as a difference just as changing it would.
                         view.erase("resetRoute");
                         return view;
                       },
                       "INVALID_ARGUMENT", "workspace role metadata differs from the returned view"},
        ReplaceRefusal{"WidgetOffAnchor",
                       [](const WholeLayoutToolsTest& test, JSONObject, const model::Layout&) {
                         const auto& self = static_cast<const ReplaceRefusalTest&>(test);
                         // Unlike the other cases, this one is refused with a code of its own, so
                         // the invalid-layout prefix does not apply and only the code is compared.
                         return self.view(self.moved(Item::widget("w"), {0, 3, 2, 2}));
                       },
                       "WIDGET_POSITION_REFUSED", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A view sent back as it was returned must compare equal to the draft. Otherwise a client that
// changed nothing would still add an undo step.
TEST_F(WholeLayoutToolsTest, ReplacingWithTheUnchangedWorkingViewAddsNoUndoStep) {
  loadEditRead();
  const JSONValue reply = call("replace_working_layout", {{"layout", returnedView(draft())}});
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(reply.member("changed"), JSONValue(false));
  EXPECT_EQ(reply.member("canUndo"), JSONValue(false));
  EXPECT_FALSE(model->draft().editor().get()->canUndo());
}

TEST_F(WholeLayoutToolsTest, ReplacingInstallsTheComposedLayoutAsOneUndoStep) {
  loadEditRead();
  // Only app a differs from the draft, so the check of its cells below is enough to see that the
  // proposal was installed.
  const model::Layout wanted = draftWith(Item::app("a"), {3, 5, 1, 1});
  // Asking for details puts the resulting workspace into the reply, which is where the view name
  // is read from below.
  const JSONValue reply = call("replace_working_layout", {{"layout", returnedView(wanted)}, {"includeDetails", true}});
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(reply.member("changed"), JSONValue(true));
  EXPECT_EQ(reply.member("canUndo"), JSONValue(true));
  EXPECT_EQ(reply.member("workspace").member("view"), JSONValue("working"));
  EXPECT_EQ(placementOn(draft(), "p1", Item::app("a"))->cells, (model::CellRect{3, 5, 1, 1}));
  // The replacement is a single history entry, however many placements it contains, so one Undo
  // takes all of it back.
  EXPECT_EQ(model->draft().editor().get()->history().size(), 1u);
}

// Takes the same kind of proposal as a replacement, but the editor and the revision must be the
// same afterwards as before.
TEST_F(WholeLayoutToolsTest, EvaluationScoresWithoutChangingAnything) {
  loadEditRead();
  const editor::LayoutEditor editorBefore = *model->draft().editor().get();
  const uint64_t revision = model->sessionRevision();
  // A read-only view may be evaluated.
  const JSONValue reply =
      call("evaluate_layout", {{"layout", returnedView(draftWith(Item::app("a"), {3, 5, 1, 1}), "initial")}});
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  // The full list of keys is compared, so a member that is added or dropped fails the test too.
  EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"canModelSwipes", "diff", "limitations", "modeledSwipeCost",
                                                     "revision", "sessionID", "validation"}));
  EXPECT_EQ(reply.member("validation"), JSONValue(JSONArray{}));
  // The moved app stays on p1, so that is the one page reported as changed.
  EXPECT_EQ(reply.member("diff").member("changedPageIDs"), JSONValue(JSONArray{"p1"}));
  // The key list above shows that this member is present, so the comparison means an explicit
  // null: without a swipe model there is no cost, and no zero that could be taken for a perfect
  // score.
  EXPECT_EQ(reply.member("modeledSwipeCost"), JSONValue());
  EXPECT_EQ(reply.member("canModelSwipes"), JSONValue(false));
  EXPECT_EQ(reply.member("limitations"), JSONValue("Evaluation does not change the draft or authorize device Apply."));
  EXPECT_TRUE(*model->draft().editor().get() == editorBefore);
  EXPECT_EQ(model->sessionRevision(), revision);
}

TEST_F(WholeLayoutToolsTest, WithoutAReadTheWholeLayoutToolsAreNotLoaded) {
  for (const char* tool : {"evaluate_layout", "validate_layout", "reset_draft"}) {
    SCOPED_TRACE(tool);
    JSONObject arguments;
    // This tool takes a layout argument. An empty object is enough, because the missing Read is
    // reported before the content of the layout is judged.
    if (std::string(tool) == "evaluate_layout") arguments.emplace("layout", JSONObject{});
    expectError(call(tool, arguments), "NOT_LOADED", "No iPhone layout is loaded in this session.");
  }
}

// Validates a packed layout first, to show that the blocker found afterwards comes from the gap
// and not from the fixture.
TEST_F(WholeLayoutToolsTest, ValidationReportsAFolderPageNotPackedFromTheFirstSlot) {
  loadEditRead();
  // The three lists are present and empty when there is nothing to report, so a client can read
  // them without checking for their absence.
  const JSONValue packed = call("validate_layout");
  EXPECT_EQ(keysOf(packed), (std::vector<std::string>{"applyBlockers", "applyHelp", "completeProposalIssues",
                                                      "editingIssues", "revision", "sessionID"}));
  EXPECT_EQ(packed.member("applyBlockers"), JSONValue(JSONArray{}));
  EXPECT_EQ(packed.member("editingIssues"), JSONValue(JSONArray{}));
  EXPECT_EQ(packed.member("completeProposalIssues"), JSONValue(JSONArray{}));

  // A Read whose folder page has a gap before an app.
  loadRead(*model, asRead(LayoutBuilder({4, 6}, 4)
                              .apps({"a", "c", "d"})
                              .folder("f", "Tools", {{"c", std::nullopt, "d"}})
                              .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)})));
  const JSONValue sparse = call("validate_layout");
  const JSONArray* blockers = sparse.member("applyBlockers").arrayValue();
  // The pointer is checked before it is used; a reply that carries an error instead would have no
  // such array.
  ASSERT_NE(blockers, nullptr);
  // The folder page holds c, an empty slot and d. The gap before d gives one blocker, which names
  // folder f and its page 0, counted from zero.
  ASSERT_EQ(blockers->size(), 1u) << text(sparse);
  EXPECT_EQ(blockers->front().member("code"), JSONValue("sparseFolderPage"));
  EXPECT_EQ(blockers->front().member("folderID"), JSONValue("f"));
  EXPECT_EQ(blockers->front().member("page"), JSONValue(0));
}

// Undo takes back one step, while Reset returns to the Read in one go and is itself a step that
// can be undone.
TEST_F(WholeLayoutToolsTest, UndoAndResetStepThroughTheSharedHistory) {
  loadEditRead();
  const model::Layout read = draft();
  // A fresh Read starts with an empty history, so there is nothing to undo until the first edit.
  expectError(call("undo_edit"), "NOT_READY", "There is no draft edit to undo.");

  ASSERT_EQ(call("delete_page", {{"pageID", "p3"}}).member("error"), JSONValue());
  const JSONValue undone = call("undo_edit", {{"includeDetails", true}});
  // With details requested, the reply carries the workspace itself. The reset below does not ask
  // for them and gets the detailsAvailable flag.
  EXPECT_EQ(keysOf(undone), (std::vector<std::string>{"changed", "diff", "revision", "sessionID", "workspace"}));
  EXPECT_EQ(undone.member("changed"), JSONValue(true));
  EXPECT_TRUE(draft() == read);

  // The Undo above brought p3 back, so it is deleted again to give the reset something to change.
  ASSERT_EQ(call("delete_page", {{"pageID", "p3"}}).member("error"), JSONValue());
  const JSONValue reset = call("reset_draft");
  EXPECT_EQ(reset.member("changed"), JSONValue(true));
  EXPECT_EQ(reset.member("detailsAvailable"), JSONValue(true));
  EXPECT_TRUE(draft() == read);
  EXPECT_TRUE(model->draft().editor().get()->canUndo()) << "a reset is undoable";
}

TEST_F(WholeLayoutToolsTest, AnUnknownSavedReadIsUnavailableAndChangesNothing) {
  loadEditRead();
  const editor::LayoutEditor editorBefore = *model->draft().editor().get();
  const JSONValue reply = call("load_recent_read", {{"readID", "no-such-read"}});
  // Checked before the message is dereferenced on the next line, which expects the client to be
  // told the same text that the model holds as its edit message.
  ASSERT_TRUE(model->draft().editMessage.get());
  expectError(reply, "READ_UNAVAILABLE", *model->draft().editMessage.get());
  EXPECT_EQ(reply.member("error").member("suggestedAction"),
            JSONValue("Call list_recent_reads and choose a restorable readID."));
  EXPECT_TRUE(*model->draft().editor().get() == editorBefore);
}

// Uses a harness of its own rather than the shared fixture, because the store of saved Reads has
// to be among the dependencies before the model is made.
TEST(SavedReadTool, AnOlderReadOfThePhoneIsLaidOverTheDraftAsOneUndoStep) {
  AgentToolHarness harness{{agent::addEditTools}};
  // The test keeps a pointer to the store it gives to the model, so a Read saved here directly can
  // be found by the tool.
  auto store = std::make_shared<stores::FileRecentReadStore>(harness.workspace.dataRoot() / "Reads");
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.recentReadStore = store;
  workspace::WorkspaceModel& model = harness.make(std::move(dependencies));
  ASSERT_TRUE(harness.loadRead(agentReadCapture()));
  // Loading a Read also saves it. Waiting for that save keeps it from overlapping with the test's
  // own use of the store below.
  finish(harness.workspace, model.readSession().awaitRecentReadSave());
  const model::Layout current = model.readSession().capture.get()->layout;

  // An older Read of the same phone in which the first two apps of the first page traded places.
  std::vector<model::Placement> apps;
  for (const model::Placement& placement : *current.pages->front().placements) {
    if (placement.item.kind == Item::Kind::app) apps.push_back(placement);
  }
  // The code below indexes the first two apps, so the fixture must have at least that many on its
  // first page.
  ASSERT_GE(apps.size(), 2u);
  // A separate editor on the captured layout makes the older arrangement, so the model's draft and
  // history see nothing of it.
  editor::LayoutEditor older(current);
  older.moveItem(apps[0].item,
                 model::MoveDestination::page(current.pages->front().id, apps[1].cells.column, apps[1].cells.row));
  model::Layout olderRead = older.current();
  // A capture identity of its own makes this a different Read from the loaded one, and lets the
  // loop below recognize it in the store.
  olderRead.acquisition->captureID = "0123456789abcdef0123456789abcdef";
  store->save(olderRead, 700'000'000);
  std::string readID;
  // The tool takes the identity that the store gives to a saved Read, not the capture identity, so
  // it is looked up first.
  for (const stores::RecentRead& read : store->recentReads()) {
    if (read.captureID == olderRead.acquisition->captureID) readID = read.id;
  }
  ASSERT_FALSE(readID.empty());

  const int64_t revision = model.sessionRevision();
  const JSONValue reply = harness.call("load_recent_read", harness.withSession(JSONObject{{"readID", readID}}));
  EXPECT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(reply.member("loaded"), JSONValue(true));
  EXPECT_EQ(reply.member("phoneWriteStarted"), JSONValue(false));
  EXPECT_EQ(reply.member("status"), JSONValue("Saved Read loaded into the editable draft; no iPhone write was made."));
  // The compacted reply keeps the next step.
  EXPECT_EQ(reply.member("nextAction"),
            JSONValue("Review or edit the draft, then use prepare_apply and request_apply for a separately "
                      "confirmed iPhone change."));
  EXPECT_EQ(reply.member("changed"), JSONValue(true));
  // Only a rise is required, since loading a saved Read is not bound to a single revision step
  // here.
  EXPECT_GT(model.sessionRevision(), revision);

  const model::Layout& draft = model.draft().editor().get()->current();
  // An item that is not on the first page gives an empty result, so the comparisons below fail
  // normally instead of reading a missing placement.
  const auto cellsOf = [](const model::Layout& layout, const Item& item) {
    for (const model::Placement& placement : *layout.pages->front().placements) {
      if (placement.item == item) return std::optional<model::CellRect>(placement.cells);
    }
    return std::optional<model::CellRect>();
  };
  // Compared crosswise: each app must now have the cells that the other one had in the loaded
  // Read.
  EXPECT_EQ(cellsOf(draft, apps[0].item), std::optional<model::CellRect>(apps[1].cells));
  EXPECT_EQ(cellsOf(draft, apps[1].item), std::optional<model::CellRect>(apps[0].cells));

  // A single Undo gives back the complete layout of the first Read, which shows that the saved one
  // went in as one step.
  EXPECT_EQ(harness.call("undo_edit", harness.withSession()).member("changed"), JSONValue(true));
  EXPECT_TRUE(model.draft().editor().get()->current() == current);
}

}  // namespace
}  // namespace tessaloom::testing
