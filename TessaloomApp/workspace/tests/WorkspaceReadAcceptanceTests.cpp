/*
 * Tests what happens when a capture from a phone is offered to a workspace that may already hold a
 * draft: who is asked, whether the capture replaces the session, and what is carried over,
 * recorded or pruned. An acceptance first prepares the artwork on a pool, then asks if it has to,
 * and then installs capture, artwork and a fresh editor together. Tests either run one to its end
 * or start it and interfere while it is outstanding. Answers to dialogs and prompts are queued
 * beforehand, because the questions come up in the middle of an acceptance. A finished acceptance
 * is not necessarily an accepted Read, so outcomes are read from the model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/ReaderConfigurationFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/WorkspaceAcceptanceFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::workspace {
namespace {

using testing::readCapture;
using testing::ReadCaptureOptions;
using testing::runReadAcceptance;
using testing::startReadAcceptance;

// These IDs differ from the default one in ReadCaptureOptions, so the installed capture can be
// recognised by ID alone. kOtherPhone is a device ID for captures that must count as coming from a
// different phone.
constexpr const char* kSecondCapture = "00000000000000000000000000000002";
constexpr const char* kThirdCapture = "00000000000000000000000000000003";
constexpr const char* kOtherPhone = "00008110-00AAAAAAAAAAAAAA";

// Everything except the capture ID keeps its default, so this is a later Read of the same phone.
// Tests start from it and alter single fields.
ReadCaptureOptions second() {
  ReadCaptureOptions options;
  options.captureID = kSecondCapture;
  return options;
}

std::optional<std::string> captureIDOf(const WorkspaceModel& model) {
  const auto& capture = model.readSession().capture.get();
  // There are two ways to have no ID: nothing has been read, or the layout carries no acquisition
  // details.
  if (!capture || !capture->layout.acquisition) return std::nullopt;
  return capture->layout.acquisition->captureID;
}

// A manual edit of the draft, with one Undo step: the first app of the last page moves to
// the empty cell (3, row).
void editDraft(WorkspaceModel& model, int64_t row = 3) {
  // Edits a copy and sets it as a whole, so the model gets the finished edit as one new value.
  // Editor, pages and first placement are used unchecked, so a Read with an app on its last page
  // has to be loaded before.
  editor::LayoutEditor edited = *model.draft().editor().get();
  const model::Page& page = edited.current().pages->back();
  edited.moveItem(page.placements->front().item, model::MoveDestination::page(page.id, 3, row));
  model.draft().setEditor(std::move(edited));
}

// An open rename counts as unsaved work although the layout is unchanged. It can therefore be
// closed again without leaving an edit behind, which one of the prompt cases depends on.
void openRename(WorkspaceModel& model) {
  model.draft().setPageRenameID(model.draft().editor().get()->current().pages->front().id);
  model.draft().setPageRenameDraft("Typed");
}

// The AI client's operation of `tool`, quoting the model's session as it is now.
AgentPromptOperation operationFor(const WorkspaceModel& model, const std::string& tool) {
  // The revision is the one at the time of the call, so unsaved work has to be arranged first. A
  // later edit takes the model past the revision quoted here.
  return {"00000000-0000-4000-8000-0000000000AA", tool, model.sessionID(),
          static_cast<int64_t>(model.sessionRevision())};
}

// With no draft to lose, the Read goes in without a question. The test then checks the session as
// a whole, because parts left over from before would not match the new capture.
TEST(WorkspaceReadAcceptance, AcceptsAFirstReadWithoutAskingAndInstallsItsSession) {
  testing::WorkspaceHarness harness;
  // A file store in the harness's data directory, so the end of the test can read back what was
  // really saved.
  const auto reads = std::make_shared<stores::FileRecentReadStore>(harness.dataRoot() / "Reads");
  WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.recentReadStore = reads;
  auto model = harness.make(std::move(dependencies));
  // Token and revision are copied first, since acceptance has to replace the one and raise the
  // other.
  const crypto::Uuid tokenBefore = model->readSession().readAcceptanceToken.get();
  const uint64_t revisionBefore = model->sessionRevision();
  const model::ImportedCustomization capture = readCapture();

  ASSERT_TRUE(runReadAcceptance(harness, *model, capture));

  EXPECT_EQ(model->readSession().capture.get(), capture);
  ASSERT_TRUE(model->draft().editor().get());
  // Original and current layout are both the Read, so the new draft counts as unedited and there
  // is nothing to undo.
  EXPECT_EQ(model->draft().editor().get()->original(), capture.layout);
  EXPECT_EQ(model->draft().editor().get()->current(), capture.layout);
  EXPECT_FALSE(model->draft().editor().get()->canUndo());
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
  EXPECT_FALSE(model->readSession().preparingArtwork.get());
  EXPECT_NE(model->readSession().readAcceptanceToken.get(), tokenBefore);
  EXPECT_GT(model->sessionRevision(), revisionBefore);
  EXPECT_FALSE(model->draft().editMessage.get());
  EXPECT_FALSE(model->draft().draftFromEarlierRun);

  std::vector<std::string> appIDs;
  for (const model::App& app : *capture.layout.apps) appIDs.push_back(app.id);
  std::vector<std::string> drawn;
  for (const auto& [appID, image] : model->readSession().artwork.get()) {
    drawn.push_back(appID);
    EXPECT_EQ(image->width(), 3);
  }
  // The expected IDs are in layout order and need sorting. Those gathered from the artwork are
  // compared as iterated, so the artwork has to run through its entries in ID order.
  std::sort(appIDs.begin(), appIDs.end());
  EXPECT_EQ(drawn, appIDs);
  const std::map<std::string, model::WidgetAppLabel> labels = {
      {capture.layout.widgets->front().id, {"Weather", false}}};
  EXPECT_EQ(model->readSession().widgetLabels.get(), labels);

  const WorkspaceButtonGuidance& guidance = model->buttonGuidance.get();
  EXPECT_EQ(guidance.nextAction, WorkspaceButtonGuidance::Action::sync);
  EXPECT_FALSE(guidance.initialReadPromptToken);

  // Kept as a recent Read, in the background.
  bool saved = false;
  // Saving goes on after the acceptance has ended, so the test waits for it separately before
  // looking into the store.
  exec::spawn(harness.executor, model->readSession().awaitRecentReadSave(), {},
              [&](exec::Result<void>) { saved = true; });
  ASSERT_TRUE(harness.runUntil([&] { return saved; }));
  ASSERT_FALSE(reads->recentReads().empty());
  EXPECT_EQ(reads->recentReads().front().captureID, ReadCaptureOptions{}.captureID);
}

// An acceptance may ask or install only while it is still the latest one once its artwork is
// ready. The gated decoder holds the first one in preparation until a newer capture, or clearing
// the snapshot, has overtaken it.
TEST(WorkspaceReadAcceptance, DropsAResultWhoseArtworkGenerationIsNoLongerCurrent) {
  struct Case {
    const char* name;
    // Runs while the stale capture's artwork is still being prepared.
    std::function<void(testing::WorkspaceHarness&, WorkspaceModel&)> meanwhile;
    // The capture ID expected at the end, or none when the workspace should be empty.
    std::optional<std::string> installed;
    std::vector<SnapshotDiscardAction> asked;
  };
  ReadCaptureOptions third;
  third.captureID = kThirdCapture;
  const std::vector<Case> cases = {
      {"a newer capture arrives",
       [third](testing::WorkspaceHarness& harness, WorkspaceModel& model) {
         startReadAcceptance(harness, model, readCapture(third));
       },
       kThirdCapture,
       {SnapshotDiscardAction::refresh()}},
      {"the snapshot is cleared",
       [](testing::WorkspaceHarness&, WorkspaceModel& model) { model.clearSnapshot(); },
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    // One pool thread: the stale artwork is ready, and its completion resumes, before the
    // newer capture's artwork is even started.
    exec::ThreadPool pool(1);
    const auto decoder = std::make_shared<testing::GatedIconImageDecoding>();
    WorkspaceModelDependencies dependencies = harness.dependencies();
    // The model is given a pointer, so the pool is declared ahead of the model and outlives it.
    dependencies.pool = &pool;
    dependencies.imageDecoder = decoder;
    auto model = harness.make(std::move(dependencies));
    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));
    // Unsaved work means that installing any capture has to ask first. If the stale one got that
    // far, it would show up as an additional question.
    editDraft(*model);
    harness.dialogs.discardAnswers.push_back(true);
    std::vector<std::string> installed;
    // Notes each capture as it is installed and not just the final one, so a stale capture
    // replaced a moment later would still be caught.
    auto watching =
        model->readSession().capture.subscribe([&](const std::optional<model::ImportedCustomization>& capture) {
          if (capture) installed.push_back(capture->layout.acquisition->captureID);
        });
    // Drops whatever subscribing itself may have reported, leaving just the installs that follow.
    installed.clear();

    // Closed before the stale acceptance starts, so that its artwork cannot be finished too early.
    decoder->hold();
    const testing::StartedReadAcceptance stale = startReadAcceptance(harness, *model, readCapture(second()));
    // Lets the stale acceptance get as far as it can with the decoder held, before something
    // overtakes it.
    harness.executor.runUntilIdle();
    c.meanwhile(harness, *model);
    decoder->release();
    // Waits for two things, because the stale acceptance may end while a newer one is still
    // preparing its artwork.
    ASSERT_TRUE(harness.runUntil([&] { return stale.ended() && !model->readSession().preparingArtwork.get(); }));
    harness.executor.runUntilIdle();

    // The stale capture was never asked about nor installed, not even for a moment.
    EXPECT_EQ(harness.dialogs.discardPrompts, c.asked);
    const std::vector<std::string> expected =
        c.installed ? std::vector<std::string>{*c.installed} : std::vector<std::string>{};
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(captureIDOf(*model), c.installed);
    // Editor and artwork have to follow the capture: present when one is installed, and gone when
    // the snapshot was cleared.
    EXPECT_EQ(model->draft().editor().get().has_value(), c.installed.has_value());
    EXPECT_EQ(model->readSession().artwork.get().empty(), !c.installed.has_value());
  }
}

TEST(WorkspaceReadAcceptance, EndsWithoutEffectOnceTheModelIsGone) {
  testing::WorkspaceHarness harness;
  auto model = harness.make();
  const testing::StartedReadAcceptance started = startReadAcceptance(harness, *model, readCapture());
  const std::weak_ptr<WorkspaceModel> weak = model;
  // Drops the test's own reference while the acceptance is outstanding. It still has to end, and
  // nothing it leaves behind may keep the model alive.
  model.reset();
  EXPECT_TRUE(harness.runUntil([&] { return started.ended(); }));
  EXPECT_TRUE(weak.expired());
}

// Two things decide whether the owner is asked: there has to be unsaved work, and no Apply may be
// running. During an Apply the Read is turned away without a question, since an answer could not
// change the outcome.
TEST(WorkspaceReadAcceptance, AsksOnceBeforeUnsavedWorkIsReplaced) {
  struct Case {
    const char* name;
    bool unsavedWork;
    bool applying;
    std::optional<bool> answer;  // none: no question expected
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"no unsaved work", false, false, std::nullopt, true},
      {"the owner declines", true, false, false, false},
      {"the owner agrees", true, false, true, true},
      {"an Apply runs", true, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));
    if (c.unsavedWork) editDraft(*model);
    // A copy with its Undo history, to compare with after a refusal.
    const editor::LayoutEditor before = *model->draft().editor().get();
    if (c.applying) model->apply().isApplying.set(true);
    if (c.answer) harness.dialogs.discardAnswers.push_back(*c.answer);

    // True here means that the acceptance ran to its end, which holds for the declined and refused
    // cases too.
    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture(second())));

    const std::vector<SnapshotDiscardAction> asked =
        c.answer ? std::vector<SnapshotDiscardAction>{SnapshotDiscardAction::refresh()}
                 : std::vector<SnapshotDiscardAction>{};
    EXPECT_EQ(harness.dialogs.discardPrompts, asked);
    // The preparing flag has to fall on each of these paths, or the workspace would look busy
    // after a refusal.
    EXPECT_FALSE(model->readSession().preparingArtwork.get());
    if (c.accepted) {
      EXPECT_EQ(captureIDOf(*model), kSecondCapture);
      EXPECT_EQ(model->draft().editor().get()->current(), model->readSession().capture.get()->layout);
      // Agreeing gives up the old history as well, so Undo cannot lead back to the replaced draft.
      EXPECT_FALSE(model->draft().editor().get()->canUndo());
    } else {
      // The draft and its Undo history stay exactly as they were.
      EXPECT_EQ(captureIDOf(*model), ReadCaptureOptions{}.captureID);
      EXPECT_EQ(model->draft().editor().get()->current(), before.current());
      EXPECT_EQ(model->draft().editor().get()->history(), before.history());
    }
  }
}

// A draft resumed from an earlier run is moved onto a new Read when the phone and grid still
// match. If they don't, the owner is asked about discarding it, and the question opens with the
// reason.
TEST(WorkspaceReadAcceptance, CarriesADraftFromAnEarlierRunOntoTheSamePhoneOnly) {
  struct Case {
    const char* name;
    ReadCaptureOptions read;
    // Kept: the message shown. Refused: the lead of the discard question.
    std::optional<std::string> keptMessage;
    std::optional<std::string> refusal;
  };
  ReadCaptureOptions first;
  // The saved draft and the later Reads all leave the widget out, so a case differs from the draft
  // only by the field its name mentions.
  first.widget = false;
  ReadCaptureOptions samePhone = second();
  samePhone.widget = false;
  ReadCaptureOptions oneAppMore = samePhone;
  // The draft has no place for an app added since the earlier Read. It stays kept, with the new
  // app in the App Bank and a message saying so.
  oneAppMore.extraApps = 1;
  ReadCaptureOptions otherPhone = samePhone;
  otherPhone.uniqueDeviceID = kOtherPhone;
  ReadCaptureOptions otherGrid = samePhone;
  // A cell position has meaning only within its grid, so a different column count rules out
  // carrying the draft over.
  otherGrid.columns = 5;
  const std::vector<Case> cases = {
      {"the same phone and grid", samePhone,
       "Kept your saved draft on this Read. Undo returns to the layout on your iPhone.", std::nullopt},
      {"an app added since", oneAppMore,
       "Kept your saved draft on this Read. 1 app added since that Read is in App Bank; place it or Apply leaves it "
       "in the App Library. Undo returns to the layout on your iPhone.",
       std::nullopt},
      {"another iPhone", otherPhone, std::nullopt,
       "Your saved draft is from a different iPhone, so it can’t be kept on this Read."},
      {"another grid", otherGrid, std::nullopt,
       "This iPhone’s Home Screen grid changed since your saved draft, so the draft can’t be kept."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture(first)));
    editDraft(*model);
    // Marks the edit as resumed from an earlier run. Without this flag the same edit would lead to
    // the ordinary discard question, as in the test above.
    model->draft().draftFromEarlierRun = true;
    // Queued for every case but needed only by the refused ones, because a kept draft raises no
    // question.
    harness.dialogs.discardAnswers.push_back(true);

    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture(c.read)));

    EXPECT_EQ(captureIDOf(*model), kSecondCapture);
    // Cleared whether the draft was kept or dropped, as the workspace now rests on a Read from
    // this run. Left set, it would treat later edits as resumed ones.
    EXPECT_FALSE(model->draft().draftFromEarlierRun);
    EXPECT_EQ(model->draft().editMessage.get(), c.keptMessage);
    const editor::LayoutEditor& editor = *model->draft().editor().get();
    // Even a kept draft gets the new Read as its original, so differences and Undo are measured
    // against the phone as it is now.
    EXPECT_EQ(editor.original(), model->readSession().capture.get()->layout);
    if (c.keptMessage) {
      EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
      EXPECT_NE(editor.current(), editor.original());
      // One Undo returns to the Read.
      editor::LayoutEditor undone = editor;
      // Undoes on a copy, leaving the model alone. It succeeds once and then has nothing left, so
      // the carried draft is a single step and its older history is not kept.
      ASSERT_TRUE(undone.undo());
      EXPECT_EQ(undone.current(), editor.original());
      EXPECT_FALSE(undone.canUndo());
    } else {
      // The sentence travels inside the expected action, so a question with the wrong reason does
      // not match.
      EXPECT_EQ(harness.dialogs.discardPrompts,
                std::vector<SnapshotDiscardAction>{SnapshotDiscardAction::refreshDroppingResumedDraft(*c.refusal)});
      EXPECT_EQ(editor.current(), editor.original());
      EXPECT_FALSE(editor.canUndo());
    }
  }
}

// With a client's operation published, the question goes to the prompt centre and not to the
// ordinary dialog, and it is asked even when nothing would be lost. Approval counts only for the
// session that the prompt described.
TEST(WorkspaceReadAcceptance, AnAIClientsReadAlwaysAsksThroughThePromptCentre) {
  const std::string replaceTitle = "Replace your working draft?";
  const std::string replaceMessage =
      "Your working draft and its Undo history will be discarded. The new Read becomes your starting layout. It "
      "shows the order of your apps, but not any empty spaces or their exact positions. This does not change your "
      "iPhone.";
  const std::string readTitle = "Read this iPhone?";
  const std::string readMessage =
      "Tessaloom will read the returned Home Screen records and reconstruct their app order. The returned data "
      "cannot establish original gaps or exact physical positions. This does not change your iPhone.";
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> unsavedWork;
    // Runs while the prompt is open; answers for the owner.
    std::function<AgentNativePromptChoice(WorkspaceModel&)> answer;
    bool accepted;
    bool replacesDraft;  // the prompt's copy: replacing a draft, else the plain Read
  };
  // replaceDraft is the confirming choice under both wordings, even where the button says "Read
  // iPhone".
  const auto approve = [](WorkspaceModel&) { return AgentNativePromptChoice::replaceDraft; };
  const auto cancel = [](WorkspaceModel&) { return AgentNativePromptChoice::cancel; };
  const auto nothing = [](WorkspaceModel&) {};
  const auto edit = [](WorkspaceModel& model) { editDraft(model); };
  const std::vector<Case> cases = {
      {"no unsaved work, approved", nothing, approve, true, false},
      {"no unsaved work, cancelled", nothing, cancel, false, false},
      {"approved", edit, approve, true, true},
      {"cancelled", edit, cancel, false, true},
      {"approved while the owner edits the draft", edit,
       [](WorkspaceModel& model) {
         // Row 4 makes this a further change, as the app already moved to row 3 before the prompt
         // opened. The approval was for the earlier draft, so the Read is refused and the newer
         // edit is kept.
         editDraft(model, 4);
         return AgentNativePromptChoice::replaceDraft;
       },
       false, true},
      {"approved after the only unsaved work was closed", openRename,
       [](WorkspaceModel& model) {
         // Closing the rename leaves nothing to lose, yet the approval still has to fail because
         // the state it was given for has changed. The prompt keeps the replacement wording it
         // opened with.
         model.draft().cancelPageRename();
         return AgentNativePromptChoice::replaceDraft;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));
    // Done before the operation is built, so the revision it quotes already includes the edit or
    // the open rename.
    c.unsavedWork(*model);
    testing::FakeAgentPromptCenter& prompts = harness.agent->prompts;
    const AgentPromptOperation operation = operationFor(*model, "read_iphone");
    prompts.published.set(operation);
    // Called when the prompt is presented, which lets a case change the model while the question
    // is open and then answer it.
    prompts.choices.push_back([&model, answer = c.answer] { return answer(*model); });

    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture(second())));

    EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
    ASSERT_EQ(prompts.presented.size(), 1u);
    EXPECT_EQ(captureIDOf(*model) == kSecondCapture, c.accepted);
    EXPECT_FALSE(model->readSession().preparingArtwork.get());
    if (c.accepted) {
      // The client is told once, and with the values after installation: the new acceptance token,
      // the new capture ID as session and the raised revision. Reporting the earlier revision
      // would leave it quoting an outdated session.
      ASSERT_EQ(prompts.readsAccepted.size(), 1u);
      EXPECT_EQ(prompts.readsAccepted[0].token, model->readSession().readAcceptanceToken.get());
      EXPECT_EQ(prompts.readsAccepted[0].sessionID, kSecondCapture);
      EXPECT_EQ(prompts.readsAccepted[0].revision, static_cast<int64_t>(model->sessionRevision()));
    } else {
      EXPECT_TRUE(prompts.readsAccepted.empty());
    }

    const AgentNativePromptDescriptor& shown = prompts.presented[0];
    const std::string& title = c.replacesDraft ? replaceTitle : readTitle;
    const std::string& message = c.replacesDraft ? replaceMessage : readMessage;
    const std::string action = c.replacesDraft ? "Replace Draft" : "Read iPhone";
    const std::string details =
        "The new Read replaces Tessaloom data only after the returned layout and artwork are prepared.";
    // The prompt repeats the operation's own ID, session and revision, which ties an answer to the
    // request that caused it.
    EXPECT_EQ(shown.operationID, operation.id);
    EXPECT_EQ(shown.sessionID, operation.sessionID);
    EXPECT_EQ(shown.revision, operation.revision);
    EXPECT_EQ(shown.kind, AgentNativePromptKind::readReplacement);
    EXPECT_EQ(shown.title, title);
    EXPECT_EQ(shown.message, message);
    EXPECT_EQ(shown.details, details);
    const std::vector<AgentNativePromptOption> choices = {{AgentNativePromptChoice::replaceDraft, action, "confirm"},
                                                          {AgentNativePromptChoice::cancel, "Cancel", "dismiss"}};
    EXPECT_EQ(shown.choices, choices);
    EXPECT_EQ(shown.status, AgentNativePromptStatus::awaitingNativeChoice);
    // The descriptor is stored as it was first shown, so no choice has been entered yet even in
    // the approved cases.
    EXPECT_FALSE(shown.selectedChoice);
    EXPECT_FALSE(shown.proposalToken);
    // Joins kind, title, message, button labels and details with the 0x1F separator, so a change
    // in any of these texts changes the fingerprint. The literal is split ahead of "Cancel"
    // because a hex escape takes in as many hex digits as follow, and the C would be read as one.
    EXPECT_EQ(shown.fingerprint, "readReplacement\x1F" + title + "\x1F" + message + "\x1F" + action +
                                     "\x1F"
                                     "Cancel\x1F" +
                                     details);
    // Confirmation token and prompt ID cannot be predicted by the test, so it checks that they are
    // well-formed UUIDs and not their values.
    ASSERT_TRUE(shown.confirmationToken);
    EXPECT_TRUE(crypto::Uuid::parse(*shown.confirmationToken));
    EXPECT_TRUE(crypto::Uuid::parse(shown.promptID));
    const WorkspaceAgentPromptContent content{WorkspaceAgentPromptContent::Confirmation{
        title, message, action, "Cancel", AgentNativePromptChoice::replaceDraft, 360}};
    EXPECT_EQ(prompts.presentedContents[0], content);
  }
}

// The first Read has to be retained by the apply coordinator before it is installed. If that
// fails, the workspace stays empty, the owner sees the reason, and the failure is recorded at the
// retention stage.
TEST(WorkspaceReadAcceptance, KeepsTheInitialReadOrLeavesThePreviousSessionWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(apply::ApplyRecoveryCoordinator&, testing::ScriptedRecoveryStore&)> arrange;
    bool retained;
  };
  const std::vector<Case> cases = {
      {"kept", [](auto&, auto&) {}, true},
      {"the store refuses",
       [](auto&, testing::ScriptedRecoveryStore& store) {
         // Makes just the save of the initial Read fail, so the refusal can be traced to that one
         // operation.
         store.failOn(testing::ScriptedRecoveryStore::Operation::saveInitialRead,
                      stores::RecoverySnapshotStoreError::Case::ioFailure);
       },
       false},
      {"an Apply runs in the coordinator",
       [](apply::ApplyRecoveryCoordinator& coordinator, auto&) { coordinator.stateForTesting().running = true; },
       false},
  };
  // Shared by the cases, because the expected signals carry the operation ID and are compared
  // whole.
  const crypto::Uuid operationID = crypto::Uuid::random();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    harness.analytics->consent = true;
    harness.analytics->configured = true;
    auto store = std::make_unique<testing::ScriptedRecoveryStore>();
    // Taken before ownership moves to the coordinator. Moving a unique_ptr leaves the object where
    // it is, so the reference holds for as long as the coordinator keeps the store.
    testing::ScriptedRecoveryStore& scripted = *store;
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
        std::make_unique<testing::ScriptedWriteTransport>(), std::move(store));
    auto model = harness.make(std::move(dependencies));
    // Arranged after the model is made, so the failure meets the acceptance and not the setup.
    c.arrange(*model->applyCoordinator(), scripted);
    const model::ImportedCustomization capture = readCapture();

    const testing::StartedReadAcceptance started =
        startReadAcceptance(harness, *model, capture, operationID, OperationConsent{harness.analytics->generation});
    ASSERT_TRUE(harness.runUntil([&] { return started.ended(); }));

    EXPECT_FALSE(model->readSession().preparingArtwork.get());
    const model::DeviceLayoutState state = model::capturedDeviceLayoutState(capture.layout);
    // The scripted failure is lifted before the lookup, so the answer reflects what was stored and
    // not the script.
    scripted.clearFailures(testing::ScriptedRecoveryStore::Operation::saveInitialRead);
    EXPECT_EQ(
        model->applyCoordinator()->initialReadSnapshot(state.identity, ReadCaptureOptions{}.captureID).has_value(),
        c.retained);
    if (c.retained) {
      EXPECT_EQ(model->readSession().capture.get(), capture);
      EXPECT_FALSE(model->draft().editMessage.get());
      // The whole list is compared, so exactly one signal is expected here, as in the refused
      // branch.
      EXPECT_EQ(harness.analytics->recorded, std::vector{ProductAnalyticsSignal::readAccepted(operationID)});
    } else {
      EXPECT_FALSE(model->readSession().capture.get());
      EXPECT_FALSE(model->draft().editor().get());
      EXPECT_EQ(model->draft().editMessage.get(),
                "The initial Read could not be retained safely. Read your iPhone again. No iPhone write was made.");
      EXPECT_EQ(harness.analytics->recorded, std::vector{ProductAnalyticsSignal::workflowFailed(
                                                 AnalyticsOperation::read, AnalyticsFailureStage::retention,
                                                 AnalyticsFailureCode::storageFailed, operationID)});
    }
  }
}

TEST(WorkspaceReadAcceptance, RefusesWithTheSetupFailureWhenTheDedicatedReaderHasNoApplyCoordinator) {
  testing::WorkspaceHarness harness;
  WorkspaceModelDependencies dependencies = harness.dependencies();
  // The reader is configured for the same device ID that the captured facts carry. A mismatch
  // between phones is thus ruled out as the cause of the refusal.
  dependencies.dedicatedReaderConfiguration = reading::LiveCustomizationReaderConfiguration::validating(
      testing::developmentReaderFields(testing::CapturedDeviceFacts{}.uniqueDeviceID));
  // This sentence has to reach the owner as it stands, in place of a general message, since it
  // explains why there is no coordinator to retain the Read.
  dependencies.applySetupFailureMessage = "Apply could not be set up.";
  auto model = harness.make(std::move(dependencies));

  ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));

  EXPECT_FALSE(model->readSession().capture.get());
  EXPECT_EQ(model->draft().editMessage.get(), "Apply could not be set up.");
  EXPECT_FALSE(model->readSession().preparingArtwork.get());
}

// A signal is recorded only if consent was captured at the start and its generation is still the
// current one at the end.
TEST(WorkspaceReadAcceptance, RecordsTheAcceptedReadOnlyUnderTheConsentItStartedWith) {
  struct Case {
    const char* name;
    bool consentCaptured;
    bool consentRenewedMeanwhile;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"consent unchanged", true, false, true},
      {"consent renewed during the Read", true, true, false},
      {"no consent captured", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    const crypto::Uuid operationID = crypto::Uuid::random();
    std::optional<OperationConsent> consent;
    // Captured before the line below raises the generation. In the renewed case it therefore holds
    // a number one lower than the current one and no longer matches.
    if (c.consentCaptured) consent = OperationConsent{harness.analytics->generation};
    if (c.consentRenewedMeanwhile) ++harness.analytics->generation;
    const testing::StartedReadAcceptance started =
        startReadAcceptance(harness, *model, readCapture(), operationID, consent);
    ASSERT_TRUE(harness.runUntil([&] { return started.ended(); }));
    // The Read is accepted in each of the cases. Consent decides about the record alone.
    ASSERT_TRUE(model->readSession().capture.get());
    const std::vector<ProductAnalyticsSignal> expected =
        c.recorded ? std::vector{ProductAnalyticsSignal::readAccepted(operationID)}
                   : std::vector<ProductAnalyticsSignal>{};
    EXPECT_EQ(harness.analytics->recorded, expected);
  }
}

TEST(WorkspaceReadAcceptance, SuggestsTheNextActionByPanelAndPractice) {
  struct Case {
    const char* name;
    bool practice;
    bool panelVisible;
    WorkspaceButtonGuidance::Action next;
  };
  // The panel is hidden in the last two cases, and practice makes the difference between them: it
  // leads to sync where an ordinary session goes on to apply.
  const std::vector<Case> cases = {
      {"optimisation panel shown", false, true, WorkspaceButtonGuidance::Action::sync},
      {"optimisation panel hidden", false, false, WorkspaceButtonGuidance::Action::apply},
      {"practice", true, false, WorkspaceButtonGuidance::Action::sync},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.isPracticeSession = c.practice;
    auto model = harness.make(std::move(dependencies));
    model->guidanceOptimizationPanelVisible = c.panelVisible;
    WorkspaceButtonGuidance guidance = model->buttonGuidance.get();
    // Switched on beforehand to show that acceptance sets the next action without resetting the
    // rest of the guidance.
    guidance.highlightsOptimize = true;
    model->buttonGuidance.set(guidance);
    model->practice().practiceModeComparisonActive.set(true);

    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));

    EXPECT_EQ(model->buttonGuidance.get().nextAction, c.next);
    EXPECT_TRUE(model->buttonGuidance.get().highlightsOptimize);
    EXPECT_FALSE(model->buttonGuidance.get().initialReadPromptToken);
    // The comparison was active before the Read in each case. Acceptance ends it in a practice
    // session and leaves it alone in an ordinary one.
    EXPECT_EQ(model->practice().practiceModeComparisonActive.get(), !c.practice);
  }
}

// A reader that keeps captures on disk: records the capture each pruning was told to keep.
class CaptureKeepingReader final : public reading::LiveCustomizationReading,
                                   public reading::LiveCustomizationCaptureRetaining {
 public:
  // Captures are handed to the model directly in these tests, so a call here would mean that the
  // wrong path was taken.
  exec::Task<model::ImportedCustomization> read() override { throw std::logic_error("not read here"); }
  // Notes the capture to keep and deletes nothing. The callback parameter is left unnamed because
  // it is not used.
  std::vector<std::string> retainCaptures(const std::string& kept, std::function<std::vector<std::string>()>) override {
    // Pruning runs on a pool thread while the test reads the list from its own, so both sides take
    // the lock.
    std::lock_guard<std::mutex> guard(mutex_);
    kept_.push_back(kept);
    return {};
  }
  // Returns a copy, since a reference would be read after the lock is released.
  std::vector<std::string> kept() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return kept_;
  }

 private:
  // Mutable so that the const accessor can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
};

// Pruning follows an accepted Read and names the capture that has to stay. An open write receipt
// or a practice session suppresses it for both Reads, and a declined Read must not prune in favour
// of a capture that was not installed.
TEST(WorkspaceReadAcceptance, AnAcceptedReadHasTheReaderPruneOlderCaptures) {
  struct Case {
    const char* name;
    bool practice;
    bool unresolvedWrite;  // an earlier write's receipt is still open
    bool secondDeclined;   // the second Read replaces unsaved work and the owner declines
    std::vector<std::string> pruned;
  };
  const std::vector<Case> cases = {
      {"each accepted Read", false, false, false, {ReadCaptureOptions{}.captureID, kSecondCapture}},
      {"a declined Read", false, false, true, {ReadCaptureOptions{}.captureID}},
      {"an earlier write unresolved", false, true, false, {}},
      {"practice", true, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    // The pruning runs on a pool of one thread, so one more job there ends after it.
    exec::ThreadPool retention(1);
    auto reader = std::make_shared<CaptureKeepingReader>();
    WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.isPracticeSession = c.practice;
    dependencies.coordinator =
        std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, retention, reader);
    auto store = std::make_shared<testing::ScriptedRecoveryStore>();
    if (c.unresolvedWrite) {
      const stores::LayoutRecoverySnapshot snapshot = testing::recoverySnapshot();
      // The snapshot is saved before the receipt that refers to it, and both before the model is
      // made, so the model starts with this write unresolved.
      store->inner().save(snapshot);
      store->inner().recordWriteReceipt(snapshot);
      dependencies.operationRecoveryStore = store;
    }
    auto model = harness.make(std::move(dependencies));
    auto settle = [&] {
      // Hands over the pruning jobs that are waiting on the executor. Without this step the marker
      // job below could be queued ahead of them and end too early.
      harness.executor.runUntilIdle();
      std::promise<void> drained;
      retention.submit([&drained] { drained.set_value(); });
      drained.get_future().wait();
      // Takes in whatever the finished pool jobs posted back.
      harness.executor.runUntilIdle();
    };

    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));
    settle();
    if (c.secondDeclined) {
      // Only this case has unsaved work. The second Read in the others meets an unedited draft and
      // needs no answer.
      editDraft(*model);
      harness.dialogs.discardAnswers.push_back(false);
    }
    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture(second())));
    settle();

    // Compared in order: with two accepted Reads, the first pruning keeps the default capture and
    // the second keeps the newer one.
    EXPECT_EQ(reader->kept(), c.pruned);
  }
}

// With a Read already loaded, the device IDs decide and the source's name is ignored. A first Read
// has no earlier phone to compare with, so the names decide, and a name missing on either side
// counts in favour of keeping the activity.
TEST(WorkspaceReadAcceptance, KeepsPhoneActivityOnlyForTheSamePhone) {
  struct Case {
    const char* name;
    bool readLoaded;  // a Read of the first phone is loaded before
    ReadCaptureOptions read;
    std::optional<std::string> sourceName;
    bool kept;
  };
  ReadCaptureOptions otherPhone = second();
  otherPhone.uniqueDeviceID = kOtherPhone;
  ReadCaptureOptions kims = second();
  // The matching source name in the table differs from this one by a curly apostrophe, capital
  // letters and a trailing space. None of these may count as a different phone, while another
  // device word at the end does.
  kims.deviceName = "Kim's iPhone";
  ReadCaptureOptions unnamed = second();
  unnamed.deviceName.reset();
  const std::vector<Case> cases = {
      {"a Read of the same phone", true, second(), "Someone else", true},
      {"a Read of another phone", true, otherPhone, "Test Phone", false},
      {"a first Read whose name matches but for apostrophe, case and space", false, kims, "KIM’S iPhone ", true},
      {"a first Read of a differently named phone", false, kims, "Kim's iPad", false},
      {"a first Read of a phone without a name", false, unnamed, "Kim's iPad", true},
      {"a first Read with a source without a name", false, kims, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto model = harness.make();
    if (c.readLoaded) {
      ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture()));
    }
    // Set after the optional first Read, so that only the Read under test can drop it.
    activity::PhoneActivitySnapshot::Source source = testing::activitySource("phone-1");
    source.displayName = c.sourceName;
    model->analysis().phoneActivitySnapshot.set(testing::activitySnapshot({source}));
    model->analysis().selectedActivitySourceID.set("phone-1");

    ASSERT_TRUE(runReadAcceptance(harness, *model, readCapture(c.read)));

    // The Read is accepted in each case. A phone that doesn't match costs the activity, not the
    // Read.
    EXPECT_EQ(captureIDOf(*model), kSecondCapture);
    EXPECT_EQ(model->analysis().phoneActivitySnapshot.get().has_value(), c.kept);
  }
}

}  // namespace
}  // namespace tessaloom::workspace
