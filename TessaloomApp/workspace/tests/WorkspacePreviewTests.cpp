/*
 * Drives the automatic layout preview from start to end: what blocks a run, what a finished,
 * refused, cancelled or overtaken run leaves behind, when a stored result still matches the draft,
 * and the page-swipe comparison built from the same session. A test usually loads a Read, an
 * editor and phone activity into a PreviewFixture, starts a run and then settles it, which carries
 * the work from the executor to the pool and back. The assertions then read the model's observable
 * values. Tests on overtaken and cancelled runs act between start and settle, while the result is
 * still outstanding. Many tests are tables of named cases, each run on a fresh fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::workspace {
namespace {

using editor::OrganizationMode;
using model::Item;
using testing::at;

// ---- Fixtures -----------------------------------------------------------------------------------

std::string bundle(const std::string& app) { return "com.example." + app; }

// Activity of back-and-forth moves between pairs of apps, each move weighing 1.
activity::UsageActivityAnalysis analysisOf(const std::vector<std::pair<std::string, std::string>>& moves) {
  // A move adds 1 to the launch weight of both its ends and appends a transition of its own, so
  // repeated moves stay separate entries instead of being summed. For {a, e} and {e, a} the result
  // is weight 2 for a, weight 2 for e, and two transitions.
  activity::UsageActivityAnalysis analysis;
  analysis.deviceID = "phone";
  analysis.source = "phone";
  for (const auto& [from, to] : moves) {
    analysis.activity.launchWeights[bundle(from)] += 1;
    analysis.activity.launchWeights[bundle(to)] += 1;
    analysis.activity.transitions.push_back({bundle(from), bundle(to), 1, false});
  }
  return analysis;
}

// Apps used together sit on two pages: the optimiser gathers them on one.
activity::UsageActivityAnalysis acrossPages() { return analysisOf({{"a", "e"}, {"e", "a"}, {"a", "e"}, {"e", "a"}}); }

// Returns the builder instead of a finished layout so that a test can add to it before capture:
// one passes metrics with a page maximum, another appends an empty page. App a is on p1 and e on
// p2, the two apps that acrossPages moves between, so a run has something to gain by gathering
// them.
testing::LayoutBuilder twoPagesBuilder() {
  return testing::LayoutBuilder()
      .apps({"a", "b", "c", "d", "e"})
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::app("c"), 2, 0)})
      .page("p2", {at(Item::app("d"), 0, 0), at(Item::app("e"), 1, 0)});
}

// Builds a new layout on each call. Tests compare the results of separate calls for equality, so
// equal builders have to capture equal layouts.
model::Layout twoPages() { return twoPagesBuilder().captured(); }

// App c is known to the layout but placed on no page, which is the condition behind the Bank
// messages. It also serves as a draft that plainly differs from twoPages.
model::Layout withBankItem() {
  return testing::LayoutBuilder()
      .apps({"a", "b", "c"})
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0)})
      .bank({Item::app("c")})
      .captured();
}

// The grid is fixed at 4 columns by 6 rows and the page maximum is the one value that varies. A
// capture made without these metrics reports no page maximum.
plist::Value metricsWithPageMaximum(int64_t maximum) {
  return plist::Value(plist::Dictionary{
      {"homeScreenIconColumns", plist::Value::integer(4)},
      {"homeScreenIconRows", plist::Value::integer(6)},
      {"homeScreenIconMaxPages", plist::Value::integer(maximum)},
  });
}

// Holds the harness and the model made from it, with shortcuts for loading a session, finishing
// background work and searching the recorded analytics. Nothing is loaded at first, so a new
// fixture is also the "no Read" case.
class PreviewFixture {
 public:
  // Practice has to be chosen in the dependencies, before the model is made from them. Consent and
  // configuration are switched on through the harness, so tests can expect signals, and an empty
  // analytics list means that nothing was reported.
  explicit PreviewFixture(bool practice = false) {
    auto dependencies = harness.dependencies();
    dependencies.isPracticeSession = practice;
    model = harness.make(std::move(dependencies));
    harness.analytics->consent = true;
    harness.analytics->configured = true;
  }
  // A failed ASSERT leaves the test body early and still passes through here, so a run it had
  // started is finished while the harness and the model exist.
  ~PreviewFixture() { settle(); }

  // A Read of `layout` with an editor on it and, when given, its activity.
  void load(const model::Layout& layout, std::optional<activity::UsageActivityAnalysis> activity = acrossPages()) {
    // Sets the observables directly instead of accepting a Read. Capture and editor get the same
    // layout, so the draft starts out equal to the Read.
    model->readSession().capture.set(model::ImportedCustomization{layout, {}, std::nullopt});
    model->draft().setEditor(editor::LayoutEditor(layout));
    // An explicit nullopt means no activity, while leaving the argument out gives acrossPages.
    model->analysis().analysisActivity.set(std::move(activity));
  }

  // Runs everything started so far to its end: the executor's work and the optimiser runs
  // on the pool, whose results come back through the executor.
  void settle() {
    // Executor work can queue pool jobs, and their completions can queue more. Round 1 starts a
    // first job and waits for it, round 2 delivers its result and may start a second, and round 3
    // does the same again. A chain of more than three pool jobs in a row would need more rounds.
    for (int round = 0; round < 3; ++round) {
      harness.executor.runUntilIdle();
      waitForPool();
    }
    // The last round ended on the pool, so the completions of its jobs are still queued on the
    // executor.
    harness.executor.runUntilIdle();
  }

  // Optimize, run to its end.
  void optimize() {
    // Tests that change something during a run call this optimize themselves and settle later,
    // instead of using the shortcut.
    model->analysis().optimize();
    settle();
  }

  // Compares the complete signal, including stage and code. A match anywhere in the list is
  // enough, so neither order nor number of signals is checked.
  bool recorded(const ProductAnalyticsSignal& signal) const {
    const auto& all = harness.analytics->recorded;
    return std::find(all.begin(), all.end(), signal) != all.end();
  }
  // Searches a separate list that holds plain event kinds, for tests that don't care about a
  // signal's details.
  bool recorded(ProductAnalyticsEvent event) const {
    const auto& all = harness.analytics->events;
    return std::find(all.begin(), all.end(), event) != all.end();
  }

  // Declared before the model because members are destroyed in reverse order: the fixture lets go
  // of the model first, while the executor, pool and analytics are still there.
  testing::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model;

 private:
  // Every job queued on the pool before this call has ended once each of the pool's
  // threads holds one of these.
  void waitForPool() {
    // Has to equal the number of threads in the harness's pool. With a smaller number, a thread
    // could still be busy with an earlier job when this returns. With a larger one, the started
    // latch would not reach zero and the wait would hang.
    constexpr int kThreads = 2;
    // The first latch counts the threads that have arrived and the second holds them. With two
    // threads, started goes from 2 to 0, the caller wakes, and release going from 1 to 0 lets both
    // threads go.
    struct Gate {
      std::latch started{kThreads};
      std::latch release{1};
    };
    // Shared with the jobs because a pool thread may still be inside release.wait() after this
    // method has returned and dropped its own reference.
    auto gate = std::make_shared<Gate>();
    for (int thread = 0; thread < kThreads; ++thread) {
      harness.pool.submit([gate] {
        gate->started.count_down();
        // Holding the thread here stops it from taking the second gate job as well. Otherwise one
        // thread could run both gates while the other was still working on an earlier job.
        gate->release.wait();
      });
    }
    gate->started.wait();
    // Opened only after both gates have started, since opening it earlier would let one thread
    // pass through both.
    gate->release.count_down();
  }
};

// Expected texts are compared whole, punctuation included, so rewording a sentence in the model
// means changing it here too. A run reports kPreviewReady and kUnchanged through
// analysisCompletionMessage and the other sentences through analysisMessage.
const std::string kPreviewDraftChanged = "The draft changed. Run the preview again.";
const std::string kPreviewReady = "Preview ready. Review your layout before Apply.";
const std::string kUnchanged = "Layout unchanged. No better preview found for these settings.";
const std::string kBankBlocker = "Place every Bank item before preparing an automatic preview.";
const std::string kNoRead = "Read your iPhone before preparing a preview.";
const std::string kInsufficient =
    "Insufficient ordered activity matches this Home Screen. Missing activity is unknown, not zero; the draft is "
    "unchanged.";

// Fixes the operation to optimization, so callers name just the stage and code. A failure recorded
// at another stage does not match.
ProductAnalyticsSignal optimizationFailed(AnalyticsFailureStage stage, AnalyticsFailureCode code) {
  return ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::optimization, stage, code);
}

// ---- What stands in the way -------------------------------------------------------------------

TEST(WorkspacePreviewBlockers, ListEveryConditionInOrder) {
  // The expected sentences form an ordered list, so their sequence is tested as well as their
  // presence. A session without a Read is special: its one sentence stands alone, even though the
  // first case also has an Apply running.
  struct Case {
    const char* name;
    bool practice;
    std::function<void(PreviewFixture&)> arrange;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no Read, even while applying",
       false,
       [](PreviewFixture& f) { f.model->apply().isApplying.set(true); },
       {kNoRead}},
      {"nothing in the way", false, [](PreviewFixture& f) { f.load(twoPages()); }, {}},
      {"edit open, Bank items, no activity",
       false,
       [](PreviewFixture& f) {
         // The nullopt replaces the default activity. Three conditions are set up here, an open
         // rename, one Bank item and no activity, yet four sentences are expected, because the
         // incomplete draft is reported in addition to the Bank item itself.
         f.load(withBankItem(), std::nullopt);
         f.model->draft().setPageRenameID("p1");
       },
       {"Finish or cancel the current edit and close the folder before preparing a preview.", kBankBlocker,
        "Phone activity unavailable. Click Sync Phone Data and choose your phone source.",
        "The draft is incomplete or invalid. Finish placing Bank items and check the layout before preview."}},
      {"update, preview, activity read and write confirmation",
       false,
       [](PreviewFixture& f) {
         // The session is otherwise ready, so each flag raised below accounts for one expected
         // sentence, in the same order: update, preview, activity read, write confirmation.
         f.load(twoPages());
         f.model->updateSessionActive.set(true);
         f.model->analysis().analyzing.set(true);
         f.model->analysis().activityImporting.set(true);
         f.model->apply().confirmingWrite.set(true);
       },
       {"Finish or cancel the app update before preparing a preview.", "Wait for the current preview to finish.",
        "Wait for the activity read to finish.", "Finish the current Apply before preparing a preview."}},
      {"a practice lesson without the comparison",
       true,
       [](PreviewFixture& f) { f.load(twoPages()); },
       {"Optimize Layout isn’t part of this lesson."}},
  };
  for (const auto& c : cases) {
    PreviewFixture f(c.practice);
    c.arrange(f);
    EXPECT_EQ(f.model->analysis().previewBlockers(f.model->analysis().organizationMode().get()), c.expected) << c.name;
    // The yes-or-no answer has to agree with the list and be true exactly when the list is empty.
    // If they drifted apart, a preview could be offered and then refused.
    EXPECT_EQ(f.model->analysis().canPrepareAutomaticPreview(), c.expected.empty()) << c.name;
  }
}

// This message covers two causes, open folders and Bank items, and joins them into one sentence
// when both apply. It is withheld while an Apply runs and before there is a Read, although
// previewBlockers has sentences for those states.
TEST(WorkspacePreviewBlockers, OptimizeUnavailableMessage) {
  // Starts folder creation on the draft's current layout, so it needs an editor to be present.
  // That is why the loop below loads the layout before arranging the case.
  const auto openFolder = [](PreviewFixture& f) {
    f.model->draft().setFolderCreation(
        editor::FolderCreationSession(f.model->draft().editor().get()->current(), "new-folder"));
  };
  struct Case {
    const char* name;
    model::Layout layout;
    std::function<void(PreviewFixture&)> arrange;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing open", twoPages(), [](PreviewFixture&) {}, std::nullopt},
      {"a folder being made", twoPages(), openFolder, "To optimize, close any open folders."},
      {"Bank items", withBankItem(), [](PreviewFixture&) {},
       "To optimize, place all App Bank items on your iPhone canvases."},
      {"both", withBankItem(), openFolder,
       "To optimize, close any open folders and place all App Bank items on your iPhone canvases."},
      {"both while an Apply runs", withBankItem(),
       [&](PreviewFixture& f) {
         // Sets up the same folder and Bank item as the case before, so the running Apply alone
         // turns the sentence into nullopt.
         openFolder(f);
         f.model->apply().isApplying.set(true);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    f.load(c.layout);
    c.arrange(f);
    EXPECT_EQ(f.model->analysis().optimizeUnavailableMessage(), c.expected) << c.name;
  }
  PreviewFixture empty;
  EXPECT_EQ(empty.model->analysis().optimizeUnavailableMessage(), std::nullopt);
}

// Refusals come in two kinds. Blockers replace the analysis message with their text, while a
// carried page or a preview already under way makes the request do nothing, not even touch the
// message.
TEST(WorkspacePreviewRun, RefusalsSayWhyAndStartNothing) {
  struct Case {
    const char* name;
    std::function<void(PreviewFixture&)> arrange;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Bank items left", [](PreviewFixture& f) { f.load(withBankItem()); }, kBankBlocker},
      {"no Read", [](PreviewFixture&) {}, kNoRead},
      {"a page carried, nothing changes",
       [](PreviewFixture& f) {
         f.load(withBankItem());
         // The Bank item loaded above would by itself produce kBankBlocker. Expecting the old
         // message shows that a carried page takes precedence over the blockers.
         f.model->draft().pagePickup.set(editor::PageReorderSession::make({"p1"}, "p1"));
       },
       "earlier"},
      {"a preview running, nothing changes",
       [](PreviewFixture& f) {
         f.load(twoPages());
         // Set by hand with no run behind it, so nothing will clear it later and it should still
         // be set after settle.
         f.model->analysis().analyzing.set(true);
       },
       "earlier"},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    c.arrange(f);
    // Remembered instead of assumed false, because the last case starts with the flag set and it
    // has to stay that way.
    const bool wasAnalyzing = f.model->analysis().analyzing.get();
    const auto draft = f.model->draft().editor().get();
    // A marker text: finding it afterwards proves that the message was left alone, which an empty
    // message could not show.
    f.model->analysis().analysisMessage.set("earlier");
    f.optimize();
    EXPECT_EQ(f.model->analysis().analysisMessage.get(), c.expected) << c.name;
    EXPECT_EQ(f.model->analysis().analyzing.get(), wasAnalyzing) << c.name;
    EXPECT_EQ(f.model->draft().editor().get(), draft) << c.name;
    EXPECT_FALSE(f.model->analysis().analysisResult.get()) << c.name;
  }
}

// ---- A run and its outcome -----------------------------------------------------------------

TEST(WorkspacePreviewRun, InstallsTheProposalAsOneUndoableChange) {
  PreviewFixture f;
  const model::Layout read = twoPages();
  f.load(read);
  // Taken before the run, since installing a proposal has to move the editing generation on.
  const auto generation = f.model->draft().editingGeneration.get();
  f.model->analysis().optimize();
  // The flag is raised before optimize returns, while the result still has to come back through
  // the executor.
  EXPECT_TRUE(f.model->analysis().analyzing.get());
  f.settle();

  const auto& draft = f.model->draft().editor().get();
  ASSERT_TRUE(draft);
  EXPECT_NE(draft->current(), read);
  // The history holds the Read and nothing else, so the whole proposal is one step and a single
  // Undo returns to the phone's layout.
  EXPECT_EQ(draft->history(), std::vector<model::Layout>{read});
  EXPECT_NE(f.model->draft().editingGeneration.get(), generation);
  EXPECT_FALSE(f.model->analysis().analyzing.get());
  EXPECT_EQ(f.model->analysis().analysisMessage.get(), std::nullopt);
  EXPECT_EQ(f.model->analysis().analysisCompletionMessage.get(), kPreviewReady);
  EXPECT_EQ(f.model->analysis().analysisStatusMessage(), kPreviewReady);
  EXPECT_EQ(f.model->analysis().analysisResultLayout(), draft->current());
  EXPECT_TRUE(f.model->analysis().currentAnalysisResult());
  EXPECT_TRUE(f.model->draft().draftDiffersFromRead());
  EXPECT_TRUE(f.recorded(ProductAnalyticsEvent::optimizationCompleted));

  // Nothing better on a second run: the proposal is still committed, and says so.
  const auto revision = f.model->sessionRevision();
  // Copied so that it outlasts the second run, which may set the editor again. The check below
  // reads the editor afresh for the same reason.
  const model::Layout optimised = draft->current();
  f.optimize();
  EXPECT_EQ(f.model->draft().editor().get()->current(), optimised);
  // The revision has to grow even though the layout stays the same, because the swipe comparison
  // is cached by revision.
  EXPECT_GT(f.model->sessionRevision(), revision);
  EXPECT_EQ(f.model->analysis().analysisCompletionMessage.get(), kUnchanged);
}

// The optimiser names the page limit it worked under among its limitations. A maximum of 3 in the
// metrics has to come back as reportedPageMaximum(3), and a capture without one as
// currentPageSlotsOnly(true).
TEST(WorkspacePreviewRun, PassesThePhonesPageMaximum) {
  struct Case {
    const char* name;
    model::Layout layout;
    optimizer::OptimizationLimitation expected;
  };
  const std::vector<Case> cases = {
      {"reported", twoPagesBuilder().captured(metricsWithPageMaximum(3)),
       optimizer::OptimizationLimitation::reportedPageMaximum(3)},
      {"not reported", twoPages(), optimizer::OptimizationLimitation::currentPageSlotsOnly(true)},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    f.load(c.layout);
    f.optimize();
    ASSERT_TRUE(f.model->analysis().analysisResult.get()) << c.name;
    const auto& limitations = f.model->analysis().analysisResult.get()->limitations;
    // Searched for anywhere in the list, because a run may report further limitations. Blockers,
    // in contrast, have to be absent altogether.
    EXPECT_NE(std::find(limitations.begin(), limitations.end(), c.expected), limitations.end()) << c.name;
    EXPECT_EQ(f.model->analysis().analysisResult.get()->blockers, std::vector<optimizer::OptimizationBlocker>{})
        << c.name;
  }
}

// Each change either alters what the run was started with or opens a write confirmation that a new
// draft must not disturb. The late result is then dropped as a whole, leaving a message but no
// stored result and no installed proposal.
TEST(WorkspacePreviewRun, ChangesDuringARunDropItsResult) {
  struct Case {
    const char* name;
    std::function<void(PreviewFixture&)> change;
  };
  const std::vector<Case> cases = {
      {"organisation mode",
       [](PreviewFixture& f) { f.model->analysis().setOrganizationMode(OrganizationMode::preserveMyOrganization); }},
      {"reach point", [](PreviewFixture& f) { f.model->analysis().setPreferredReachX(0.7); }},
      {"draft edited", [](PreviewFixture& f) { f.model->draft().setEditor(editor::LayoutEditor(withBankItem())); }},
      {"write being confirmed", [](PreviewFixture& f) { f.model->apply().confirmingWrite.set(true); }},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    f.load(twoPages());
    // The run is under way; its result can only come back through the executor.
    f.model->analysis().optimize();
    // Makes sure that the change really falls within a run and not before one.
    ASSERT_TRUE(f.model->analysis().analyzing.get()) << c.name;
    c.change(f);
    // Taken after the change, not before it: in the "draft edited" case the owner's new editor is
    // the one that has to survive.
    const auto draft = f.model->draft().editor().get();
    f.settle();
    EXPECT_EQ(f.model->analysis().analysisMessage.get(), kPreviewDraftChanged) << c.name;
    EXPECT_FALSE(f.model->analysis().analyzing.get()) << c.name;
    EXPECT_FALSE(f.model->analysis().analysisResult.get()) << c.name;
    EXPECT_EQ(f.model->draft().editor().get(), draft) << c.name;
  }
}

// Cancelling differs from being overtaken by a change, in that no message is left behind. Work
// already handed to the pool may still return during settle and must have no effect.
TEST(WorkspacePreviewRun, CancelledRunEndsSilently) {
  PreviewFixture f;
  f.load(twoPages());
  const auto generation = f.model->analysis().analysisGeneration();
  f.model->analysis().optimize();
  f.model->analysis().cancelAnalysis();
  // Checked before settle, because the flag has to fall within cancelAnalysis itself and not when
  // the background work ends.
  EXPECT_FALSE(f.model->analysis().analyzing.get());
  EXPECT_NE(f.model->analysis().analysisGeneration(), generation);
  f.settle();
  EXPECT_EQ(f.model->analysis().analysisMessage.get(), std::nullopt);
  EXPECT_FALSE(f.model->analysis().analysisResult.get());
  EXPECT_EQ(f.model->draft().editor().get()->current(), twoPages());
}

TEST(WorkspacePreviewRun, ActivityThatMapsNowhere) {
  // Launches of known apps, moves only between apps this Home Screen lacks.
  auto unmapped = analysisOf({{"x", "y"}, {"y", "x"}});
  // App e is on this Home Screen, so there are launches that map although neither transition does.
  // Its weight of 50 stands against 2 each for x and y.
  unmapped.activity.launchWeights[bundle("e")] = 50;
  // App a sits in the Dock, which gives the Dock setting something to act on. The first two cases
  // differ in that setting alone.
  const model::Layout withDock = testing::LayoutBuilder()
                                     .apps({"a", "b", "c", "d", "e"})
                                     .page("p1", {at(Item::app("b"), 0, 0), at(Item::app("c"), 1, 0)})
                                     .page("p2", {at(Item::app("d"), 0, 0), at(Item::app("e"), 1, 0)})
                                     .dock({Item::app("a")})
                                     .captured();
  struct Case {
    const char* name;
    std::optional<std::string> selectedSource;
    bool keepDock;
    bool installed;
  };
  // Refusal needs a chosen source and an unchanged Dock together. Alter either one and a proposal
  // is installed, even though no transition maps.
  const std::vector<Case> cases = {
      {"a source chosen, Dock kept: refused", "phone", true, false},
      {"a source chosen, Dock changed: installed", "phone", false, true},
      {"no source chosen: installed", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    f.load(withDock, unmapped);
    f.model->analysis().selectedActivitySourceID.set(c.selectedSource);
    f.model->analysis().setKeepDockAppsUnchanged(c.keepDock);
    f.optimize();
    // A result is stored for a refusal too. What differs is whether the draft takes it over.
    ASSERT_TRUE(f.model->analysis().analysisResult.get()) << c.name;
    EXPECT_EQ(f.model->draft().editor().get()->current() != withDock, c.installed) << c.name;
    // The explicit std::optional gives both branches of the conditional a common type, since
    // nullopt and a string have none.
    EXPECT_EQ(f.model->analysis().analysisMessage.get(), c.installed ? std::nullopt : std::optional(kInsufficient))
        << c.name;
    // Compared in both directions, so the failure signal also has to be absent when the proposal
    // was installed.
    EXPECT_EQ(
        f.recorded(optimizationFailed(AnalyticsFailureStage::analysis, AnalyticsFailureCode::insufficientActivity)),
        !c.installed)
        << c.name;
    if (!c.installed) {
      // A refused result shows the layout the run started from, not a proposal that was not
      // installed.
      EXPECT_EQ(f.model->analysis().analysisResultLayout(), withDock) << c.name;
    }
  }
}

TEST(WorkspacePreviewRun, NoProposalShowsTheBlockerSentences) {
  PreviewFixture f;
  f.load(twoPages());
  // The setter takes 1.5, but the run rejects it as an invalid preference. That leads to the path
  // where the optimiser returns blockers and no proposal.
  f.model->analysis().setPreferredReachX(1.5);
  f.optimize();
  EXPECT_EQ(f.model->analysis().analysisMessage.get(),
            "The preview preferences are invalid. A safe preview is unavailable.");
  ASSERT_TRUE(f.model->analysis().analysisResult.get());
  // A stored result without a proposal still has a layout to show, namely the unchanged one.
  EXPECT_EQ(f.model->analysis().analysisResultLayout(), twoPages());
  EXPECT_EQ(f.model->draft().editor().get()->current(), twoPages());
  EXPECT_TRUE(f.recorded(optimizationFailed(AnalyticsFailureStage::analysis, AnalyticsFailureCode::unsupported)));
}

TEST(WorkspacePreviewRun, AnalyticsOnlyUnderTheConsentTheRunStartedWith) {
  // A run is tied to the consent generation in force when it starts. Raising the number in between
  // suppresses the signal but not the preview, so consent affects what is recorded and not what
  // the owner gets.
  PreviewFixture f;
  f.load(twoPages());
  f.model->analysis().optimize();
  ++f.harness.analytics->generation;  // consent withdrawn and given again meanwhile
  f.settle();
  EXPECT_EQ(f.model->analysis().analysisCompletionMessage.get(), kPreviewReady);
  EXPECT_FALSE(f.recorded(ProductAnalyticsEvent::optimizationCompleted));
}

// ---- Whether a stored result still belongs to the screen -------------------------------------

TEST(WorkspacePreviewResult, StaleUntilDraftAndSettingsMatchAgain) {
  for (const bool practice : {false, true}) {
    PreviewFixture f(practice);
    f.load(twoPages());
    // A practice session without the comparison has the preview blocked, so the flag is switched
    // on exactly when the session is one.
    f.model->practice().practiceModeComparisonActive.set(practice);
    f.optimize();
    ASSERT_TRUE(f.model->analysis().currentAnalysisResult()) << practice;
    // Kept so that the same draft can be put back after it has been replaced below.
    const auto installed = f.model->draft().editor().get();

    // The run used a reach point of 0.75, as the return to that value shows. A difference of 1e-9
    // already makes the result stale, so the settings are compared without a tolerance of that
    // size.
    f.model->analysis().setPreferredReachX(0.75 + 1e-9);
    EXPECT_FALSE(f.model->analysis().currentAnalysisResult()) << practice;
    // The practice text leaves out the advice to use Undo, while the rest of the meaning is the
    // same.
    EXPECT_EQ(f.model->analysis().analysisStatusMessage(),
              practice ? "Draft or preferences changed. Optimize again to update the preview."
                       : "Draft or preferences changed. Optimize again, or Undo to recover the preview.");
    f.model->analysis().setPreferredReachX(0.75);
    EXPECT_TRUE(f.model->analysis().currentAnalysisResult()) << practice;

    // Replacing the draft makes the stored result stale but does not discard it. Once the
    // installed editor is back, the result counts as current again without another run.
    f.model->draft().setEditor(editor::LayoutEditor(twoPages()));
    EXPECT_FALSE(f.model->analysis().currentAnalysisResult()) << practice;
    f.model->draft().setEditor(installed);
    EXPECT_TRUE(f.model->analysis().currentAnalysisResult()) << practice;
    EXPECT_EQ(f.model->analysis().analysisStatusMessage(), kPreviewReady) << practice;
  }
}

// An edited draft is not reported as different while an Apply runs or its write is being
// confirmed. Either flag is enough to suppress the answer.
TEST(WorkspacePreviewResult, DraftDiffersFromRead) {
  struct Case {
    const char* name;
    bool load;
    bool edit;
    bool applying;
    bool confirming;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no Read", false, false, false, false, false},
      {"as read", true, false, false, false, false},
      {"edited", true, true, false, false, true},
      {"edited while applying", true, true, true, false, false},
      {"edited while confirming", true, true, false, true, false},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    if (c.load) f.load(twoPages());
    if (c.edit) {
      // Works on a copy of the editor, which is then set as a new value. The editor is
      // dereferenced unchecked, so a case with edit needs load as well.
      auto changed = *f.model->draft().editor().get();
      // One added empty page is enough to count as a difference, although no app has moved.
      changed.replaceCurrent(twoPagesBuilder().page("p3", {}).captured());
      f.model->draft().setEditor(changed);
    }
    f.model->apply().isApplying.set(c.applying);
    f.model->apply().confirmingWrite.set(c.confirming);
    EXPECT_EQ(f.model->draft().draftDiffersFromRead(), c.expected) << c.name;
  }
}

// ---- Practice mode ---------------------------------------------------------------------------------

bool prepare(PreviewFixture& f, std::vector<OrganizationMode> modes) {
  // Stays empty until the task ends, which tells the loop "not finished yet" apart from an answer
  // of false.
  std::optional<bool> answer;
  exec::spawn(f.harness.executor, f.model->analysis().preparePracticeModeResults(std::move(modes)), {},
              [&answer](exec::Result<bool> result) { answer = result.value(); });
  // Alternates between finishing work and moving the executor's clock by 10 ms, so delays inside
  // the task run out without real waiting. After 1000 steps, 10 seconds on that clock, it gives up
  // and the answer is false.
  for (int step = 0; step < 1000 && !answer; ++step) {
    f.settle();
    f.harness.executor.advance(std::chrono::milliseconds(10));
  }
  return answer.value_or(false);
}

// Results prepared for a skipped lesson are stored by mode and marked as such, apart from the
// result of an ordinary run. A mode that already has one is not computed again.
TEST(WorkspacePreviewPractice, PreparesOneResultPerMissingMode) {
  PreviewFixture f(true);
  f.load(twoPages());
  f.model->practice().practiceModeComparisonActive.set(true);
  EXPECT_TRUE(prepare(f, {OrganizationMode::totalEfficiency}));
  EXPECT_FALSE(f.model->practice().preparingPracticeModeResultsForWalkthroughSkip.get());
  const auto& results = f.model->practice().practiceModeResults.get();
  ASSERT_TRUE(results.contains(OrganizationMode::totalEfficiency));
  const auto& result = results.at(OrganizationMode::totalEfficiency);
  EXPECT_TRUE(result.wasPreparedForSkippedLesson);
  EXPECT_EQ(result.proposedLayout, f.model->draft().editor().get()->current());
  // The activity from acrossPages has four moves, each between a and e, and both apps are on this
  // Home Screen, so 4 of 4 map.
  EXPECT_EQ(result.mappedTransitionCount, 4);

  // Every mode already there: nothing runs.
  const auto revision = f.model->sessionRevision();
  EXPECT_TRUE(prepare(f, {OrganizationMode::totalEfficiency}));
  EXPECT_EQ(f.model->sessionRevision(), revision);
  // Analytics is switched on in the fixture, so the empty list shows that preparing practice
  // results reports no event.
  EXPECT_TRUE(f.harness.analytics->events.empty());
}

TEST(WorkspacePreviewPractice, RefusedOutsideTheComparison) {
  for (const bool practice : {false, true}) {
    PreviewFixture f(practice);
    f.load(twoPages());
    // Sets exactly one of the two conditions per pass: the comparison without practice, then
    // practice without the comparison. Neither is enough alone.
    f.model->practice().practiceModeComparisonActive.set(!practice);
    EXPECT_FALSE(prepare(f, {OrganizationMode::totalEfficiency})) << practice;
    EXPECT_TRUE(f.model->practice().practiceModeResults.get().empty()) << practice;
    EXPECT_FALSE(f.model->analysis().analysisResult.get()) << practice;
  }
}

// ---- Page-swipe comparison -----------------------------------------------------------------------

TEST(WorkspaceSwipeComparison, InputFollowsTheSession) {
  using State = LayoutSwipeComparison::State;
  // The input holds one of two things: Ready with the layouts to compare, or Unavailable with a
  // placeholder comparison that names the reason.
  activity::PhoneActivitySnapshot snapshot;
  activity::PhoneActivitySnapshot::Source source;
  source.id = "phone";
  // The later record comes first on purpose. The window expected below runs from 40 to 100, so its
  // ends have to come from the smallest and largest values and not from list order.
  source.records = {{"1", bundle("a"), 100}, {"2", bundle("e"), 40}};
  snapshot.sources.push_back(source);
  struct Case {
    const char* name;
    std::function<void(PreviewFixture&)> arrange;
    std::optional<LayoutSwipeComparison> unavailable;  // none: ready
  };
  auto missingActivity = LayoutSwipeComparison::clear(State::missingActivity);
  // A selected source lets the placeholder describe the window of its records even though there is
  // no analysed activity to compare with.
  missingActivity.activityWindow = ActivityWindowDescription{"phone", 40, 100};
  const std::vector<Case> cases = {
      {"busy",
       [](PreviewFixture& f) {
         f.load(twoPages());
         f.model->apply().isApplying.set(true);
       },
       LayoutSwipeComparison::clear(State::loading)},
      {"no Read", [](PreviewFixture&) {}, LayoutSwipeComparison::clear(State::missingLayout)},
      {"no activity, nothing selected", [](PreviewFixture& f) { f.load(twoPages(), std::nullopt); },
       LayoutSwipeComparison::clear(State::missingActivity)},
      {"no activity, a source selected",
       [&](PreviewFixture& f) {
         f.load(twoPages(), std::nullopt);
         f.model->analysis().phoneActivitySnapshot.set(snapshot);
         f.model->analysis().selectedActivitySourceID.set("phone");
       },
       missingActivity},
      {"a Read without an editor",
       [](PreviewFixture& f) {
         // Sets the capture but no editor. With no draft to show, the current layout falls back to
         // the Read, so both sides of the input are the same.
         f.model->readSession().capture.set(model::ImportedCustomization{twoPages(), {}, std::nullopt});
         f.model->analysis().analysisActivity.set(acrossPages());
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    c.arrange(f);
    const auto input = f.model->analysis().layoutSwipeComparisonInput();
    if (c.unavailable) {
      // get_if gives null when the other alternative is held, so the pointer is asserted before it
      // is used.
      const auto* unavailable = std::get_if<LayoutSwipeComparisonInput::Unavailable>(&input.value);
      ASSERT_TRUE(unavailable) << c.name;
      EXPECT_EQ(unavailable->comparison, *c.unavailable) << c.name;
    } else {
      const auto* ready = std::get_if<LayoutSwipeComparisonInput::Ready>(&input.value);
      ASSERT_TRUE(ready) << c.name;
      EXPECT_EQ(ready->read, twoPages()) << c.name;
      EXPECT_EQ(ready->current, twoPages()) << c.name;
    }
  }
}

TEST(WorkspaceSwipeComparison, CachedPerRevisionAndLeftAloneWhileBusy) {
  using State = LayoutSwipeComparison::State;
  PreviewFixture f;
  f.load(twoPages());
  // This first request computes the comparison at the present revision. Later requests at that
  // revision get the stored value.
  const auto first = f.model->analysis().layoutSwipeComparison();
  EXPECT_EQ(first.state, State::ready);

  // Without a revision change the cached comparison stands, even for other activity.
  f.model->analysis().analysisActivity.set(analysisOf({{"a", "b"}}));
  // While busy, the caller gets a loading placeholder that must not replace the stored comparison.
  // The earlier value therefore returns as soon as the Apply ends.
  f.model->apply().isApplying.set(true);
  EXPECT_EQ(f.model->analysis().layoutSwipeComparison(), LayoutSwipeComparison::clear(State::loading));
  f.model->apply().isApplying.set(false);
  EXPECT_EQ(f.model->analysis().layoutSwipeComparison(), first);

  // Only a new revision lets the replaced activity count. The first comparison was about a and e
  // on different pages, this one is about a and b on the same page, so the two differ.
  f.model->advanceSessionRevision();
  const auto next = f.model->analysis().layoutSwipeComparison();
  EXPECT_NE(next, first);
  EXPECT_EQ(next, LayoutSwipeComparison::make(f.model->analysis().layoutSwipeComparisonInput()));
}

TEST(WorkspaceSwipeComparison, RenderKeyFollowsTheReadAndTheRevision) {
  PreviewFixture f;
  // The model has an acceptance token even before a Read, so readID has to depend on a capture
  // being present and not on the token alone.
  const auto empty = f.model->analysis().swipeComparisonRenderKey();
  EXPECT_EQ(empty.readID, std::nullopt);
  f.load(twoPages());
  const auto loaded = f.model->analysis().swipeComparisonRenderKey();
  EXPECT_EQ(loaded.readID, f.model->readSession().readAcceptanceToken.get());
  EXPECT_EQ(loaded.revision, f.model->sessionRevision());
  f.model->analysis().activityImporting.set(true);
  const auto importing = f.model->analysis().swipeComparisonRenderKey();
  EXPECT_TRUE(importing.importing);
  EXPECT_NE(importing, loaded);
  // Unequal keys may share a hash in general. This checks that the importing flag takes part in
  // the hash at all.
  EXPECT_NE(std::hash<LayoutSwipeComparisonRenderKey>()(importing),
            std::hash<LayoutSwipeComparisonRenderKey>()(loaded));
}

TEST(LayoutSwipeComparison, ComparesTheReadWithTheDraft) {
  const model::Layout read = twoPages();
  const auto analysis = acrossPages();
  // The same apps gathered on one page.
  const model::Layout gathered = testing::LayoutBuilder()
                                     .apps({"a", "b", "c", "d", "e"})
                                     .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0),
                                                  at(Item::app("c"), 2, 0), at(Item::app("e"), 3, 0)})
                                     .page("p2", {at(Item::app("d"), 0, 0)})
                                     .captured();

  // The Read compared with itself is the baseline: both sides cost the same, and more than zero,
  // because the four moves between a and e cross pages.
  const auto unchanged = LayoutSwipeComparison::make({LayoutSwipeComparisonInput::Ready{read, read, analysis}});
  EXPECT_EQ(unchanged.state, LayoutSwipeComparison::State::ready);
  EXPECT_TRUE(unchanged.usesComparableSubset);
  // Both the layout and its cost are optional, so each is asserted before the cost is
  // dereferenced.
  ASSERT_TRUE(unchanged.readLayout && unchanged.readLayout->cost);
  EXPECT_GT(*unchanged.readLayout->cost, 0);
  EXPECT_EQ(unchanged.currentLayout, unchanged.readLayout);

  // Moving e from p2 to cell (3, 0) of p1 puts both ends of the four moves on one page. The
  // draft's cost has to fall while the Read's side stays as it was.
  const auto better = LayoutSwipeComparison::make({LayoutSwipeComparisonInput::Ready{read, gathered, analysis}});
  EXPECT_EQ(better.readLayout, unchanged.readLayout);
  ASSERT_TRUE(better.currentLayout && better.currentLayout->cost);
  EXPECT_LT(*better.currentLayout->cost, *better.readLayout->cost);
  EXPECT_EQ(better.currentBankItemCount, 0);

  // For an unavailable input, make computes nothing and hands the placeholder back unchanged.
  const auto placeholder = LayoutSwipeComparison::clear(LayoutSwipeComparison::State::missingActivity);
  EXPECT_EQ(LayoutSwipeComparison::make({LayoutSwipeComparisonInput::Unavailable{placeholder}}), placeholder);
}

}  // namespace
}  // namespace tessaloom::workspace
