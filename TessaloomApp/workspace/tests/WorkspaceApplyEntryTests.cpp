#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WritePlanFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using model::ApplyRecoveryError;
using Operation = reading::ReturnedOrderDraftOperation;
using RecoveryCase = model::ApplyRecoveryErrorCase;

const std::string kDraftChanged =
    "The draft changed during confirmation. Review it before Apply. No iPhone write was made.";
const std::string kNothingToApply = "Nothing to apply yet. Make a change to your layout first.";
const std::string kAIClientWaiting =
    "An AI client action is waiting in Tessaloom. Answer or cancel its prompt, then try again. No iPhone write was "
    "made.";
const std::string kOrdinaryReview = "Review this iPhone change and its recovery limitations before Apply.";
const std::string kWrongDevice =
    "The connected iPhone isn’t the one this draft was read from. Connect that iPhone, then choose Apply again. No "
    "iPhone write was made.";

// The case of the ApplyRecoveryError `body` throws; none when it throws nothing.
std::optional<RecoveryCase> recoveryErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ApplyRecoveryError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

// Fixed richer options made for another Read.
WorkspaceRicherApplyOptions otherReadsOptions() {
  WorkspaceRicherApplyOptions options;
  options.captureID = "another capture";
  return options;
}

// The codes of the pre-dispatch Apply failures handed to analytics, in order.
std::vector<AnalyticsFailureCode> preDispatchFailures(const tt::FakeProductAnalytics& analytics) {
  std::vector<AnalyticsFailureCode> codes;
  for (const ProductAnalyticsSignal& signal : analytics.recorded) {
    if (signal.kind == ProductAnalyticsSignal::Kind::workflowFailed && signal.operation == AnalyticsOperation::apply &&
        signal.stage == AnalyticsFailureStage::preDispatch) {
      codes.push_back(signal.code);
    }
  }
  return codes;
}

// The table cases take the fixture, so its helpers are public.
class ApplyEntryTest : public ::testing::Test {
 public:
  ApplyEntryTest() {
    harness.analytics->consent = true;
    harness.analytics->configured = true;
  }

  // A model with an Apply coordinator and the phone's Read loaded, read on `osVersion`;
  // `adjust` changes the model's dependencies first.
  WorkspaceModel& start(const std::string& osVersion = tt::kApplyIOSVersion,
                        std::function<void(WorkspaceModelDependencies&)> adjust = {}) {
    setup.emplace(harness, tt::WorkspaceApplySetup::Options{osVersion, std::move(adjust)});
    return *setup->model;
  }
  WorkspaceModel& model() { return *setup->model; }

  std::string homePageID() const { return setup->phone.read.pages->front().id; }
  // Moves app.a1 one cell on, past app.a2: an ordinary change of the draft.
  void editDraft(WorkspaceModel& target, const char* app = "app.a1", int64_t column = 1) const {
    editor::LayoutEditor edited = *target.draft().editor().get();
    edited.moveItem(model::Item::app(app), model::MoveDestination::page(homePageID(), column, 0));
    target.draft().setEditor(std::move(edited));
  }
  void moveToBank(WorkspaceModel& target, const char* app) const {
    editor::LayoutEditor edited = *target.draft().editor().get();
    edited.moveItem(model::Item::app(app), model::MoveDestination::bank());
    target.draft().setEditor(std::move(edited));
  }
  // Caches, as the assessment of the current revision, a richer proposal whose change kinds
  // are `operations`.
  void cacheRicherAssessment(WorkspaceModel& target, reading::ReturnedOrderDraftOperationSet operations) const {
    encoders::RicherLayoutDraftProposal proposal;
    proposal.operations = std::move(operations);
    target.apply().applyAssessment = exec::Result<WorkspaceApplyPreview>::success(
        {setup->phone.before, setup->phone.read, target.draft().editor().get()->current(),
         WorkspaceApplyProposal::richer(std::move(proposal), {})});
    target.apply().applyAssessmentRevision = target.sessionRevision();
  }

  tt::WorkspaceHarness harness;
  std::optional<tt::WorkspaceApplySetup> setup;
};

// ---- Availability ----------------------------------------------------------------------------

TEST_F(ApplyEntryTest, AvailabilityMessageGivesTheFirstMatch) {
  struct Case {
    const char* name;
    std::function<void(ApplyEntryTest&, WorkspaceModel&)> arrange;
    std::string expected;
  };
  const auto changed = [](ApplyEntryTest& test, WorkspaceModel& m) { test.editDraft(m); };
  const auto cached = [](reading::ReturnedOrderDraftOperationSet operations) {
    return [operations](ApplyEntryTest& test, WorkspaceModel& m) {
      test.editDraft(m);
      test.cacheRicherAssessment(m, operations);
    };
  };
  const std::vector<Case> cases = {
      {"an Apply runs",
       [&](ApplyEntryTest& test, WorkspaceModel& m) {
         changed(test, m);
         m.apply().isApplying.set(true);
         m.apply().requiresFreshReadAfterWrite.set(true);
       },
       "An iPhone change is in progress."},
      {"a fresh Read is required",
       [](ApplyEntryTest&, WorkspaceModel& m) { m.apply().requiresFreshReadAfterWrite.set(true); },
       "Read your iPhone again before another Apply. Your draft and Undo history were kept."},
      {"the draft equals its Read", [](ApplyEntryTest&, WorkspaceModel&) {}, kNothingToApply},
      {"a verified phone state is pending",
       [&](ApplyEntryTest& test, WorkspaceModel& m) {
         m.apply().verifiedPhoneState = test.setup->phone.before;
         test.cacheRicherAssessment(m, {Operation::appPlacement});
       },
       kOrdinaryReview},
      {"a blank Home page",
       [](ApplyEntryTest&, WorkspaceModel& m) {
         editor::LayoutEditor edited = *m.draft().editor().get();
         edited.insertPage(1);
         m.draft().setEditor(std::move(edited));
         m.draft().setFolderNaming(true);
       },
       "Populate or explicitly delete every blank Home Screen page before Apply. Your draft and Undo history are "
       "kept."},
      {"an edit is open",
       [&](ApplyEntryTest& test, WorkspaceModel& m) {
         changed(test, m);
         m.draft().setFolderNaming(true);
       },
       "Finish the current edit before Apply."},
      {"an earlier write is unconfirmed",
       [&](ApplyEntryTest& test, WorkspaceModel& m) {
         changed(test, m);
         test.setup->holdUnconfirmedWrite();
       },
       "Apply first checks whether your last change reached your iPhone, then continues."},
      {"the assessment fails",
       [&](ApplyEntryTest& test, WorkspaceModel& m) {
         changed(test, m);
         m.apply().applyBinding = test.setup->phone.before.identity;
         m.apply().applyBinding->identifier = "00008110-0000000000000000";
       },
       kWrongDevice},
      {"an ordinary change", changed, kOrdinaryReview},
      {"Dock order only", cached({Operation::dockOrder}),
       "Review the Dock-only change and its recovery limitations before Apply. Home Screen contents and App Bank "
       "entries are kept."},
      {"a Home/Dock exchange", cached({Operation::appPlacement, Operation::dockMembership}),
       "Review the one-app Home/Dock exchange and its recovery limitations before Apply. The incoming Dock app takes "
       "the displaced Home app's normalized source cell, and App Bank entries are kept."},
      {"a folder rename", cached({Operation::folderName}),
       "Review this folder rename before Apply. The folder’s apps and the apps on your Home Screen and Dock stay the "
       "same. Restore isn’t available for this change."},
      {"a folder removal",
       cached({Operation::appPlacement, Operation::folderCreationOrRemoval, Operation::folderMembership}),
       "Review removing this folder and placing its two apps on the same page. Your other Home Screen and Dock items "
       "and App Bank entries are kept. Restore and recreating the folder aren’t available for this change."},
      {"a folder intake", cached({Operation::folderMembership}),
       "Review adding this app to the folder. Your other Home Screen and Dock items are kept, and Undo can move it "
       "back."},
      {"Dock order with Dock membership is no special change",
       cached({Operation::dockOrder, Operation::dockMembership}), kOrdinaryReview},
      {"App Library apps are kept", cached({Operation::appPlacement, Operation::appLibraryMembership}),
       "Review this change: Bank apps stay off Home Screens and installed. Existing Library apps are preserved; Undo "
       "can return captured Home apps."},
      {"Bank items remain",
       [](ApplyEntryTest& test, WorkspaceModel& m) {
         test.moveToBank(m, "app.a3");
         test.cacheRicherAssessment(m, {Operation::appPlacement});
       },
       "Place every Bank item on a Home Screen before this Apply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup.reset();
    WorkspaceModel& m = start();
    c.arrange(*this, m);
    EXPECT_EQ(m.apply().applyAvailabilityMessage(), c.expected);
  }
}

TEST_F(ApplyEntryTest, AvailabilityWithoutACoordinatorTellsWhatIsMissing) {
  struct Case {
    const char* name;
    std::optional<std::string> setupFailure;
    bool bankItem;
    std::string expected;
  };
  const std::string failure =
      "Tessaloom couldn’t get ready to apply to your iPhone. Quit and reopen Tessaloom, then try again.";
  for (const Case& c : {
           Case{"Bank items first", failure, true, "Place every Bank item on a Home Screen before Apply."},
           Case{"the setup failure", failure, false, failure},
           Case{"no Read yet", std::nullopt, false, "Read your iPhone to apply this layout. Your draft is kept."},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness caseHarness;
    WorkspaceModelDependencies dependencies = caseHarness.dependencies();
    dependencies.applySetupFailureMessage = c.setupFailure;
    std::shared_ptr<WorkspaceModel> m = caseHarness.make(std::move(dependencies));
    const tt::ApplyPhone phone(tt::kApplyIOSVersion);
    tt::loadRead(*m, phone.read);
    editor::LayoutEditor edited = *m->draft().editor().get();
    if (c.bankItem) edited.moveItem(model::Item::app("app.a3"), model::MoveDestination::bank());
    edited.moveItem(model::Item::app("app.a1"), model::MoveDestination::page(phone.read.pages->front().id, 3, 0));
    m->draft().setEditor(std::move(edited));
    EXPECT_EQ(m->apply().applyAvailabilityMessage(), c.expected);
    EXPECT_FALSE(m->apply().hasNothingToApply());
  }
}

// ---- The assessment ------------------------------------------------------------------------------

TEST_F(ApplyEntryTest, TheAssessmentIsBuiltOncePerRevisionFailuresIncluded) {
  WorkspaceModel& m = start();
  editDraft(m);
  const WorkspaceApplyPreview first = m.apply().currentApplyAssessment(false);
  EXPECT_NE(first.proposal.returnedOrderProposal(), nullptr);
  EXPECT_EQ(first.source, setup->phone.read);
  EXPECT_EQ(first.draft, m.draft().editor().get()->current());

  // Options of another Read would fail a new build: the cached preview is answered.
  m.apply().richerApplyOptions = otherReadsOptions();
  EXPECT_EQ(m.apply().currentApplyAssessment(false), first);

  // A refresh builds again, and its failure is cached for the revision.
  EXPECT_EQ(recoveryErrorOf([&] { m.apply().currentApplyAssessment(true); }), RecoveryCase::staleState);
  m.apply().richerApplyOptions.reset();
  EXPECT_EQ(recoveryErrorOf([&] { m.apply().currentApplyAssessment(false); }), RecoveryCase::staleState);

  // The next revision builds afresh.
  editDraft(m, "app.a3", 0);
  EXPECT_EQ(m.apply().currentApplyAssessment(false).draft, m.draft().editor().get()->current());
  EXPECT_EQ(m.apply().applyAssessmentRevision, m.sessionRevision());
}

TEST_F(ApplyEntryTest, TheCachedAssessmentStillChecksThePhoneAndTheInitialRead) {
  struct Case {
    const char* name;
    std::function<void(ApplyEntryTest&, WorkspaceModel&)> arrange;
    std::optional<RecoveryCase> expected;
  };
  const std::vector<Case> cases = {
      {"the bound phone",
       [](ApplyEntryTest& test, WorkspaceModel& m) { m.apply().applyBinding = test.setup->phone.before.identity; },
       std::nullopt},
      {"another build of the phone's iOS",
       [](ApplyEntryTest& test, WorkspaceModel& m) {
         m.apply().applyBinding = test.setup->phone.before.identity;
         m.apply().applyBinding->osBuild = "25A999";
       },
       RecoveryCase::wrongDevice},
      {"another model",
       [](ApplyEntryTest& test, WorkspaceModel& m) {
         m.apply().applyBinding = test.setup->phone.before.identity;
         m.apply().applyBinding->model = "iPhone99,9";
       },
       RecoveryCase::wrongDevice},
      {"no Read",
       [](ApplyEntryTest& test, WorkspaceModel& m) {
         m.apply().applyBinding = test.setup->phone.before.identity;
         m.readSession().capture.set(std::nullopt);
       },
       RecoveryCase::wrongDevice},
      {"the initial Read is no longer kept",
       [](ApplyEntryTest& test, WorkspaceModel&) {
         test.setup->store->inner().pruneInitialReads(test.setup->phone.before.identity, {});
       },
       RecoveryCase::initialReadMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup.reset();
    WorkspaceModel& m = start();
    editDraft(m);
    m.apply().currentApplyAssessment(false);
    c.arrange(*this, m);
    EXPECT_EQ(recoveryErrorOf([&] { m.apply().currentApplyAssessment(false); }), c.expected);
  }
}

TEST_F(ApplyEntryTest, ThePreviewTakesTheEncodingTheModelWasBuiltFor) {
  {
    SCOPED_TRACE("capture-bound richer encoding");
    WorkspaceModel& m = start(tt::kApplyIOSVersion, [](WorkspaceModelDependencies& dependencies) {
      dependencies.enablesCaptureBoundRicherApply = true;
    });
    editDraft(m);
    const WorkspaceApplyPreview preview = m.apply().makeApplyPreview();
    ASSERT_NE(preview.proposal.richerProposal(), nullptr);
    EXPECT_EQ(preview.proposal.richerProposal()->options.captureID, setup->phone.read.acquisition->captureID);
    ASSERT_TRUE(m.apply().richerApplyBindings.cached);
    EXPECT_EQ(m.apply().richerApplyBindings.cached->captureID, setup->phone.read.acquisition->captureID);
  }
  struct Case {
    const char* name;
    std::function<void(ApplyEntryTest&, WorkspaceModel&)> arrange;
    RecoveryCase expected;
  };
  const std::vector<Case> refusals = {
      {"fixed options of another Read",
       [](ApplyEntryTest&, WorkspaceModel& m) { m.apply().richerApplyOptions = otherReadsOptions(); },
       RecoveryCase::staleState},
      {"a blank Home page",
       [](ApplyEntryTest&, WorkspaceModel& m) {
         editor::LayoutEditor edited = *m.draft().editor().get();
         edited.insertPage(1);
         m.draft().setEditor(std::move(edited));
       },
       RecoveryCase::blankHomePageTarget},
      {"no Read", [](ApplyEntryTest&, WorkspaceModel& m) { m.readSession().capture.set(std::nullopt); },
       RecoveryCase::unsupportedTransport},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    setup.reset();
    WorkspaceModel& m = start();
    editDraft(m);
    c.arrange(*this, m);
    EXPECT_EQ(recoveryErrorOf([&] { m.apply().makeApplyPreview(); }), c.expected);
  }
}

// ---- The request ---------------------------------------------------------------------------------

TEST_F(ApplyEntryTest, RequestApplyRefusesInOrder) {
  WorkspaceModel& m = start();
  const std::optional<model::ImportedCustomization> read = m.readSession().capture.get();
  // Every condition holds at first; each is lifted after its refusal was shown.
  struct Refusal {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> lift;
    std::string expected;
  };
  const std::vector<Refusal> refusals = {
      {"an app update", [&] { m.updateSessionActive.set(true); }, [&] { m.updateSessionActive.set(false); },
       "Finish or cancel the app update before Apply."},
      {"an Apply runs", [&] { m.apply().isApplying.set(true); }, [&] { m.apply().isApplying.set(false); },
       "An Apply is already in progress. Wait for it to finish before trying Apply again."},
      {"a confirmation is open", [&] { m.apply().confirmingWrite.set(true); },
       [&] { m.apply().confirmingWrite.set(false); },
       "An Apply is already in progress. Wait for it to finish before trying Apply again."},
      {"a fresh Read is required", [&] { m.apply().requiresFreshReadAfterWrite.set(true); },
       [&] { m.apply().requiresFreshReadAfterWrite.set(false); },
       "Read your iPhone again before another Apply. Your draft and Undo history were kept."},
      {"a preview runs", [&] { m.analysis().analyzing.set(true); }, [&] { m.analysis().analyzing.set(false); },
       "Wait for the current preview to finish before Apply."},
      {"a Read runs", [&] { m.readSession().provisioningRead.set(true); },
       [&] { m.readSession().provisioningRead.set(false); }, "Wait for the iPhone read to finish before Apply."},
      {"an edit is open", [&] { m.draft().setFolderNaming(true); }, [&] { m.draft().setFolderNaming(false); },
       "Finish or cancel the current edit and close the folder before Apply."},
      {"no Read", [&] { m.readSession().capture.set(std::nullopt); }, [&] { m.readSession().capture.set(read); },
       "Read your iPhone before Apply. Connect it, unlock it and trust this computer if requested."},
      {"nothing to apply", [] {}, [&] { editDraft(m); }, kNothingToApply},
      {"another phone is connected",
       [&] {
         m.apply().applyBinding = setup->phone.before.identity;
         m.apply().applyBinding->osBuild = "25A999";
       },
       [&] { m.apply().applyBinding.reset(); }, kWrongDevice},
  };
  for (const Refusal& refusal : refusals) refusal.arrange();
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    m.apply().writeResultSummary.set("An earlier summary.");
    m.apply().requestApply(false);
    EXPECT_EQ(m.writeMessage().get(), refusal.expected);
    EXPECT_EQ(m.apply().applyFeedback.get(), refusal.expected);
    EXPECT_FALSE(m.apply().writeResultSummary.get());
    refusal.lift();
  }
  EXPECT_EQ(preDispatchFailures(*harness.analytics),
            (std::vector{AnalyticsFailureCode::noChanges, AnalyticsFailureCode::staleState}));
  EXPECT_EQ(harness.dialogs.writePrompts, 0);

  // Nothing stands in the way any more: the owner is asked, and declines.
  m.apply().requestApply(false);
  EXPECT_TRUE(m.apply().confirmingWrite.get());
  harness.executor.runUntilIdle();
  EXPECT_EQ(harness.dialogs.writePrompts, 1);
  EXPECT_FALSE(m.apply().confirmingWrite.get());
  EXPECT_FALSE(m.apply().applyFeedback.get());
  EXPECT_FALSE(m.apply().hasWriteTask());
  EXPECT_EQ(preDispatchFailures(*harness.analytics).size(), 2u);
}

TEST_F(ApplyEntryTest, RequestApplyWithoutAWayToApplyRefuses) {
  struct Case {
    const char* name;
    bool practice;
    std::optional<std::string> setupFailure;
    std::string expected;
  };
  const std::string failure =
      "Tessaloom couldn’t get ready to apply to your iPhone. Quit and reopen Tessaloom, then try again.";
  for (const Case& c : {
           Case{"practice", true, std::nullopt, "Apply is unavailable in sample practice."},
           Case{"the coordinator could not be made", false, failure, failure},
           Case{"no coordinator yet", false, std::nullopt,
                "Read your iPhone to apply this layout. Your draft is kept."},
       }) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness caseHarness;
    WorkspaceModelDependencies dependencies = caseHarness.dependencies();
    dependencies.isPracticeSession = c.practice;
    dependencies.applySetupFailureMessage = c.setupFailure;
    std::shared_ptr<WorkspaceModel> m = caseHarness.make(std::move(dependencies));
    const tt::ApplyPhone phone(tt::kApplyIOSVersion);
    tt::loadRead(*m, phone.read);
    editor::LayoutEditor edited = *m->draft().editor().get();
    edited.moveItem(model::Item::app("app.a1"), model::MoveDestination::page(phone.read.pages->front().id, 3, 0));
    m->draft().setEditor(std::move(edited));
    m->apply().requestApply(true);
    EXPECT_EQ(m->writeMessage().get(), c.expected);
    EXPECT_EQ(m->apply().applyFeedback.get(), c.expected);
  }
}

TEST_F(ApplyEntryTest, AnUnconfirmedWriteIsSettledFirstAndTheRequestRunsAgain) {
  WorkspaceModel& m = start();
  editDraft(m);
  setup->holdUnconfirmedWrite();
  setup->transport->answerRead(setup->phone.unchanged(3000)).answerRead(setup->phone.unchanged(3001));
  m.apply().requestApply(false);
  EXPECT_TRUE(m.apply().hasSettleTask());
  EXPECT_FALSE(m.apply().confirmingWrite.get());
  EXPECT_FALSE(m.apply().applyFeedback.get());
  harness.executor.runUntilIdle();
  // The settle found the earlier write had not landed; the request went on to the prompt.
  EXPECT_FALSE(setup->coordinator().hasUnverifiedApply());
  EXPECT_EQ(harness.dialogs.writePrompts, 1);
  EXPECT_TRUE(preDispatchFailures(*harness.analytics).empty());
}

TEST_F(ApplyEntryTest, ADraftThatNeedsInstalledAppEvidenceGoesToTheEvidenceStep) {
  WorkspaceModel& m = start();
  moveToBank(m, "app.a3");
  m.apply().requestApply(true);
  harness.executor.runUntilIdle();
  // Without a reader that can read installed apps the evidence step says so; nothing was
  // assessed or asked.
  EXPECT_EQ(m.writeMessage().get(),
            "This Apply needs a reader that can verify installed apps without changing the iPhone.");
  EXPECT_FALSE(m.apply().applyAssessment);
  EXPECT_EQ(harness.dialogs.writePrompts, 0);
}

TEST_F(ApplyEntryTest, AFailedAssessmentIsReportedWithItsCodeAndSentence) {
  WorkspaceModel& m = start();
  editDraft(m);
  editor::LayoutEditor edited = *m.draft().editor().get();
  edited.insertPage(1);
  m.draft().setEditor(std::move(edited));
  m.apply().requestApply(false);
  EXPECT_EQ(m.writeMessage().get(),
            "Populate or explicitly delete every blank Home Screen page before Apply. Your draft and Undo history are "
            "kept.");
  EXPECT_EQ(preDispatchFailures(*harness.analytics), std::vector{AnalyticsFailureCode::blankPage});
  EXPECT_FALSE(m.apply().confirmingWrite.get());
}

TEST_F(ApplyEntryTest, ADraftChangedWhileThePromptWasOpenIsNotWritten) {
  struct Case {
    const char* name;
    std::function<void(ApplyEntryTest&, WorkspaceModel&)> change;
  };
  const std::vector<Case> cases = {
      {"an AI client's edit",
       [](ApplyEntryTest& test, WorkspaceModel& m) {
         editor::LayoutEditor edited = *m.draft().editor().get();
         edited.moveItem(model::Item::app("app.a2"), model::MoveDestination::page(test.homePageID(), 2, 1));
         m.draft().replaceEditor(std::move(edited));
       }},
      {"another Read's layout at the same revision",
       [](ApplyEntryTest&, WorkspaceModel& m) {
         model::ImportedCustomization other = *m.readSession().capture.get();
         *other.layout.acquisition->capturedAt += 1;
         m.readSession().capture.set(std::move(other));
       }},
      {"the revision moved on", [](ApplyEntryTest&, WorkspaceModel& m) { m.advanceSessionRevision(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup.reset();
    std::shared_ptr<int> prompts = std::make_shared<int>(0);
    WorkspaceModel& m = start(tt::kApplyIOSVersion, [this, prompts, &c](WorkspaceModelDependencies& dependencies) {
      dependencies.dialogs.confirmWrite = [this, prompts, &c](const WorkspaceWritePrompt&) -> exec::Task<bool> {
        ++*prompts;
        c.change(*this, *setup->model);
        co_return true;
      };
    });
    editDraft(m);
    m.apply().requestApply(false);
    harness.executor.runUntilIdle();
    EXPECT_EQ(*prompts, 1);
    EXPECT_EQ(m.writeMessage().get(), kDraftChanged);
    EXPECT_EQ(m.apply().applyFeedback.get(), kDraftChanged);
    EXPECT_FALSE(m.apply().confirmingWrite.get());
    EXPECT_FALSE(m.apply().hasWriteTask());
    EXPECT_FALSE(m.apply().writePresentation.get());
  }
}

TEST_F(ApplyEntryTest, AConfirmedUnchangedDraftIsHandedToTheWrite) {
  WorkspaceModel& m = start();
  editDraft(m);
  harness.dialogs.writeAnswers.push_back(true);
  m.apply().requestApply(false);
  harness.executor.runUntilIdle();
  EXPECT_FALSE(m.apply().confirmingWrite.get());
  EXPECT_NE(m.writeMessage().get(), kDraftChanged);
  // Only the write task shows the status panel.
  EXPECT_TRUE(m.apply().writePresentation.get());
  EXPECT_FALSE(m.apply().hasWriteTask());
}

TEST_F(ApplyEntryTest, DecliningRecordsOnlyADeclinedUntestedIOS) {
  struct Case {
    const char* osVersion;
    std::vector<AnalyticsFailureCode> expected;
  };
  for (const Case& c : {Case{tt::kApplyIOSVersion, {}}, Case{"28.0", {AnalyticsFailureCode::iOSUntestedDeclined}}}) {
    SCOPED_TRACE(c.osVersion);
    setup.reset();
    harness.analytics->recorded.clear();
    WorkspaceModel& m = start(c.osVersion);
    editDraft(m);
    m.apply().requestApply(false);
    harness.executor.runUntilIdle();
    EXPECT_EQ(preDispatchFailures(*harness.analytics), c.expected);
    EXPECT_FALSE(m.writeMessage().get());
    EXPECT_FALSE(m.apply().hasWriteTask());
  }
}

TEST_F(ApplyEntryTest, AnAIClientsApprovalIsUsedOnce) {
  struct Case {
    const char* name;
    std::function<void(tt::FakeAgentPromptCenter&, AgentPromptApproval&)> arrange;
    std::optional<AgentApprovalDecision> answer;  // none: no approval was asked for
    bool writes;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"approved", [](auto&, auto&) {}, AgentApprovalDecision::approved, true, std::nullopt},
      {"approved for another prompt", [](auto&, AgentPromptApproval& approval) { approval.fingerprint += "x"; },
       AgentApprovalDecision::refused, false, std::nullopt},
      {"the operation was cancelled",
       [](tt::FakeAgentPromptCenter& prompts, auto&) { prompts.cancelledOperations.push_back("op-1"); },
       AgentApprovalDecision::noAgentOperation, false, std::nullopt},
      {"no approval", [](tt::FakeAgentPromptCenter& prompts, auto&) { prompts.storedApproval.reset(); }, std::nullopt,
       false, kAIClientWaiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup.reset();
    tt::FakeAgentPromptCenter& prompts = harness.agent->prompts;
    prompts.published.set(std::nullopt);
    prompts.cancelledOperations.clear();
    prompts.consumptions.clear();
    WorkspaceModel& m = start();
    editDraft(m);
    const int64_t revision = static_cast<int64_t>(m.sessionRevision());
    prompts.published.set(AgentPromptOperation{"op-1", "request_apply", m.sessionID(), revision});
    const std::string fingerprint =
        WorkspaceApply::applyPromptMessage(m.apply().reviewApplyPreconditions(m.apply().currentApplyBinding()));
    AgentPromptApproval approval{"op-1", "prompt-1", m.sessionID(), revision, fingerprint};
    prompts.storedApproval = approval;
    c.arrange(prompts, approval);
    if (prompts.storedApproval) prompts.storedApproval = approval;

    m.apply().requestApply(true);
    harness.executor.runUntilIdle();
    EXPECT_EQ(harness.dialogs.writePrompts, 0);
    EXPECT_EQ(prompts.consumptions.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(prompts.consumptions.front().fingerprint, fingerprint);
      EXPECT_EQ(prompts.consumptions.front().sessionID, m.sessionID());
    }
    EXPECT_EQ(m.apply().writePresentation.get().has_value(), c.writes);
    if (c.message) {
      EXPECT_EQ(m.writeMessage().get(), c.message);
    }
    if (!c.writes) continue;

    // Used up: the next request finds no approval and is refused without asking the owner.
    ASSERT_FALSE(m.apply().isApplying.get());
    m.apply().requiresFreshReadAfterWrite.set(false);
    m.apply().dismissWriteResult();
    m.apply().requestApply(true);
    harness.executor.runUntilIdle();
    EXPECT_EQ(harness.dialogs.writePrompts, 0);
    EXPECT_EQ(prompts.consumptions.size(), 1u);
    EXPECT_EQ(m.writeMessage().get(), kAIClientWaiting);
    EXPECT_FALSE(m.apply().writePresentation.get());
  }
}

TEST_F(ApplyEntryTest, TheWindowsApplyWaitsForTheNextTurn) {
  WorkspaceModel& m = start();
  m.apply().requestApplyFromWindow();
  EXPECT_FALSE(m.writeMessage().get());
  harness.executor.runUntilIdle();
  EXPECT_EQ(m.writeMessage().get(), kNothingToApply);

  // A model gone before the turn comes is left alone.
  setup->model->apply().requestApplyFromWindow();
  setup->model.reset();
  harness.executor.runUntilIdle();
}

// ---- The prompt ------------------------------------------------------------------------------------

TEST_F(ApplyEntryTest, ThePromptSaysWhetherTheEarlierLayoutCanBeRestored) {
  WorkspaceModel& m = start();
  editDraft(m);
  m.apply().applyRecoveryExplanation = "Explained.";
  const WorkspaceApplyPreview preview = m.apply().currentApplyAssessment(false);
  const WorkspaceWritePrompt prompt = m.apply().reviewApplyPreconditions(preview);
  EXPECT_EQ(prompt.deviceName, "Test Phone");
  EXPECT_EQ(prompt.recoveryExplanation, "Explained.");
  EXPECT_EQ(prompt.changedPageCount, 1);
  EXPECT_EQ(prompt.dialogWidth, 540);
  EXPECT_EQ(prompt.dialogHeight, 290);
  // The initial Read was kept without installed-app evidence.
  ASSERT_TRUE(m.apply().previousLayoutSnapshot.get());
  EXPECT_EQ(prompt.applyRecoveryReadiness, WorkspaceApplyRecoveryReadiness::unavailable);
  EXPECT_FALSE(prompt.untestedIOSWarning);
}

TEST(ApplyPromptMessage, JoinsTheSeventeenPartsOfThePrompt) {
  WorkspaceWritePrompt prompt;
  prompt.deviceName = "Ann’s iPhone";
  prompt.changedPageCount = 2;
  prompt.recoveryExplanation = "left out";
  prompt.isDockOrderOnly = true;
  prompt.applyRecoveryReadiness = WorkspaceApplyRecoveryReadiness::initialReadSavedUnverified;
  const std::string explanation = prompt.profileExplanation();
  EXPECT_EQ(WorkspaceApply::applyPromptMessage(prompt),
            "apply\x1F"
            "Ann’s iPhone\x1F"
            "2\x1F"
            "Apply to Ann’s iPhone?\x1F"
            "Apply Layout\x1F" +
                explanation +
                "\x1F"
                "false\x1Ftrue\x1F"
                "false\x1F"
                "false\x1F"
                "false\x1F"
                "false\x1F"
                "false\x1F"
                "\x1F"
                "This will replace your iPhone's app layout.\x1F"
                "To revert, choose ‘Restore…’ from the menu, pick a Read from before this change, then Apply. This "
                "doesn’t bring back the empty spaces that were between icons on your iPhone.\x1F"
                "initialReadSavedUnverified");

  prompt.untestedIOSWarning = "Untested.";
  prompt.changeSummary = WorkspaceApplyChangeSummary();
  prompt.changeSummary->readPageCount = 1;
  prompt.changeSummary->proposedPageCount = 1;
  const std::string warned = WorkspaceApply::applyPromptMessage(prompt);
  EXPECT_NE(warned.find("\x1F"
                        "Apply Anyway\x1F"),
            std::string::npos);
  EXPECT_NE(warned.find("\x1F"
                        "Home Screen pages: 1 → 1\nApps changing place: 0\nFolders changing place: 0\nWidgets "
                        "changing place: 0\nApp Bank: No membership change · 0 remain\x1F"
                        "Untested. Apply anyway?\n\nThis will replace your iPhone's app layout.\x1F\x1F"
                        "initialReadSavedUnverified"),
            std::string::npos);
}

TEST(ApplyChangeSummaryText, ListsOnlyTheFolderAndBankChangesThatHappened) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceApplyChangeSummary&)> counts;
    std::string expected;
  };
  const std::string unchanged =
      "Home Screen pages: 3 → 4\nApps changing place: 5\nFolders changing place: 1\n"
      "Widgets changing place: 2\n";
  const std::vector<Case> cases = {
      {"no folder or Bank change", [](auto&) {}, unchanged + "App Bank: No membership change · 6 remain"},
      {"one folder change", [](WorkspaceApplyChangeSummary& s) { s.renamedFolders = 1; },
       unchanged + "Folder changes: 1 renamed\nApp Bank: No membership change · 6 remain"},
      {"every change",
       [](WorkspaceApplyChangeSummary& s) {
         s.createdFolders = 1;
         s.removedFolders = 2;
         s.renamedFolders = 3;
         s.bankAdded = 4;
         s.bankRemoved = 7;
       },
       unchanged + "Folder changes: 1 created · 2 removed · 3 renamed\nApp Bank: 4 moved in · 7 moved out · 6 remain"},
      {"apps only moved out of the Bank", [](WorkspaceApplyChangeSummary& s) { s.bankRemoved = 2; },
       unchanged + "App Bank: 2 moved out · 6 remain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceApplyChangeSummary summary;
    summary.readPageCount = 3;
    summary.proposedPageCount = 4;
    summary.movedApps = 5;
    summary.movedFolders = 1;
    summary.movedWidgets = 2;
    summary.bankRemaining = 6;
    c.counts(summary);
    EXPECT_EQ(WorkspaceApply::applyChangeSummaryText(summary), c.expected);
  }
}

// ---- Cancellation, the result panel, analytics codes ------------------------------------------

TEST_F(ApplyEntryTest, ACancellationRequestJoinsTheWriteRecordAndStopsTheWrite) {
  const AgentCancellationReport report{AgentCancellationReport::Source::mcpClient, "client asked"};
  struct Case {
    const char* name;
    std::optional<agent::JSONValue> outcome;
    std::optional<agent::JSONValue> expected;
  };
  const std::vector<Case> cases = {
      {"an object", agent::JSONValue(agent::JSONObject{{"stage", agent::JSONValue("started")}}),
       agent::JSONValue(
           agent::JSONObject{{"stage", agent::JSONValue("started")}, {"cancellationRequest", report.json()}})},
      {"no record", std::nullopt, std::nullopt},
      {"not an object", agent::JSONValue("text"), agent::JSONValue("text")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup.reset();
    WorkspaceModel& m = start();
    m.agentBridge().agentWriteOutcome = c.outcome;
    m.apply().requestWriteCancellation(report);
    EXPECT_EQ(m.apply().agentWriteCancellationRequest, report);
    EXPECT_EQ(m.agentBridge().agentWriteOutcome, c.expected);
  }

  // A running write is asked to stop.
  setup.reset();
  WorkspaceModel& m = start();
  bool wrote = false;
  m.apply().startWriteTask({}, false,
                           tt::scriptedWrite(apply::ApplyRecoveryOutcome::returnedStateVerified(crypto::Uuid::random()),
                                             [&wrote] { wrote = true; }));
  ASSERT_TRUE(m.apply().hasWriteTask());
  m.apply().requestWriteCancellation(report);
  harness.executor.runUntilIdle();
  EXPECT_FALSE(m.apply().hasWriteTask());
  EXPECT_FALSE(wrote);
}

TEST_F(ApplyEntryTest, DismissingTheResultKeepsTheRunningApplysPanel) {
  WorkspaceModel& m = start();
  const WorkspaceWritePresentation shown{apply::LayoutWritePhase::verifying, std::nullopt};
  m.apply().writePresentation.set(shown);
  m.apply().isApplying.set(true);
  m.apply().dismissWriteResult();
  EXPECT_EQ(m.apply().writePresentation.get(), shown);
  m.apply().isApplying.set(false);
  m.apply().dismissWriteResult();
  EXPECT_FALSE(m.apply().writePresentation.get());
}

TEST(ApplyAnalyticsFailureCode, MapsEachApplyError) {
  using Category = reading::DedicatedApplyPreflightCategory;
  const auto preflight = [](Category category) {
    return std::make_exception_ptr(reading::DedicatedApplyPreflightFailure({category, std::nullopt, std::nullopt}));
  };
  const auto recovery = [](ApplyRecoveryError error) { return std::make_exception_ptr(std::move(error)); };
  const struct Case {
    const char* name;
    std::exception_ptr error;
    AnalyticsFailureCode expected;
  } cases[] = {
      {"worker process failed",
       std::make_exception_ptr(
           reading::DedicatedLayoutBridgeError(reading::DedicatedLayoutBridgeError::Case::processFailed)),
       AnalyticsFailureCode::phoneNotConnected},
      {"worker timed out",
       std::make_exception_ptr(
           reading::DedicatedLayoutBridgeError(reading::DedicatedLayoutBridgeError::Case::timedOut)),
       AnalyticsFailureCode::phoneNotConnected},
      {"another bridge error",
       std::make_exception_ptr(
           reading::DedicatedLayoutBridgeError(reading::DedicatedLayoutBridgeError::Case::invalidResponse)),
       AnalyticsFailureCode::failed},
      {"phone locked", preflight(Category::deviceLocked), AnalyticsFailureCode::phoneNotConnected},
      {"phone unavailable", preflight(Category::deviceUnavailable), AnalyticsFailureCode::phoneNotConnected},
      {"trust required", preflight(Category::trustRequired), AnalyticsFailureCode::phoneNotConnected},
      {"preflight timeout", preflight(Category::timeout), AnalyticsFailureCode::phoneNotConnected},
      {"preflight state changed", preflight(Category::stateChanged), AnalyticsFailureCode::failed},
      {"iOS too old", recovery(ApplyRecoveryError::iOSVersionNotSupported("16.0")),
       AnalyticsFailureCode::iOSNotSupported},
      {"iOS untested", recovery(ApplyRecoveryError::untestedIOSNotAcknowledged("28.0")),
       AnalyticsFailureCode::iOSUntestedDeclined},
      {"unsupported transport", recovery(ApplyRecoveryError::unsupportedTransport()),
       AnalyticsFailureCode::unsupported},
      {"unsupported draft operation", recovery(ApplyRecoveryError::unsupportedDraftOperation()),
       AnalyticsFailureCode::unsupported},
      {"wrong device", recovery(ApplyRecoveryError::wrongDevice()), AnalyticsFailureCode::staleState},
      {"stale state", recovery(ApplyRecoveryError::staleState()), AnalyticsFailureCode::staleState},
      {"session unresolved", recovery(ApplyRecoveryError::currentSessionUnresolved()),
       AnalyticsFailureCode::staleState},
      {"recovery not durable", recovery(ApplyRecoveryError::recoveryNotDurable()), AnalyticsFailureCode::storageFailed},
      {"no changes", recovery(ApplyRecoveryError::noChanges()), AnalyticsFailureCode::noChanges},
      {"blank page", recovery(ApplyRecoveryError::blankHomePageTarget()), AnalyticsFailureCode::blankPage},
      {"unanchored widgets", recovery(ApplyRecoveryError::unanchoredCapturedWidgets()),
       AnalyticsFailureCode::widgetsUnanchored},
      {"busy", recovery(ApplyRecoveryError::busy()), AnalyticsFailureCode::failed},
      {"initial Read missing", recovery(ApplyRecoveryError::initialReadMissing()), AnalyticsFailureCode::failed},
      {"cancelled", std::make_exception_ptr(exec::Cancelled()), AnalyticsFailureCode::failed},
      {"anything else", std::make_exception_ptr(std::runtime_error("x")), AnalyticsFailureCode::failed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkspaceApply::analyticsFailureCode(c.error), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::workspace
