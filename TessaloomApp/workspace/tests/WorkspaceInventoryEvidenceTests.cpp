/*
 * Drives the step where an Apply that lacks installed-app evidence asks to read it, reads the
 * phone a second time and merges the result into the held Read, the recorded initial Read and the
 * draft. EvidenceRun builds the model on scripted readers and dialogs, and its augment method
 * queues the answer to the question before making the request. An accepted question leaves the
 * read running until the executor's clock is advanced, so a test can look at the model during the
 * read and again after it. Reader answers have to be queued before augment is called. The checks
 * then compare messages, prompt counts, the session revision and the layouts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "test-support/InventoryReadFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using namespace std::chrono_literals;
using reading::InstalledAppInventoryAugmentation::isRequired;

// The tests compare these texts whole, so a change of wording in the product has to be made here
// as well.
const std::string kNeedsReader =
    "This Apply needs a reader that can verify installed apps without changing the iPhone.";
const std::string kReadingEvidence = "Reading installed-app evidence\u2026 Your draft is preserved.";
const std::string kChanged = "The draft changed while installed-app evidence was being read. No iPhone write was made.";
const std::string kAdded = "Installed apps checked. Review the change, then choose Apply again. Your draft was kept.";

// Wraps the reason for a read that failed or whose evidence did not match. A draft or Read that
// changed meanwhile gets kChanged instead, which carries no reason in parentheses.
std::string notAdded(const std::string& description) {
  return "Installed-app evidence was not added. Your draft was kept. (" + description + ")";
}

// The small phone, on an iOS version Apply supports.
tt::CaptureEnvelopeParts phoneParts(const std::string& uniqueDeviceID = "00008110-001A2B3C4D5E801E") {
  tt::CaptureEnvelopeParts parts;
  parts.metadata.set("ProductVersion", plist::Value("27.0.1"));
  // The Read and its evidence share this ID by default, and that makes them count as one phone.
  // Passing another ID to evidenceOf is how the mismatch case is produced.
  parts.metadata.set("UniqueDeviceID", plist::Value(uniqueDeviceID));
  return parts;
}

// The same phone read again, this time with its installed apps.
model::ImportedCustomization evidenceOf(const std::string& uniqueDeviceID = "00008110-001A2B3C4D5E801E") {
  return tt::importInventoryRead(tt::smallInventoryRecords(), phoneParts(uniqueDeviceID));
}

// The defaults describe a run in which evidence is needed and can be added. Each refusal case that
// uses a flag flips a single one, so a refusal can be traced to that condition.
struct RunSetup {
  bool inventoryReader = true;  // the live reader can read installed apps
  bool liveCoordinator = true;
  bool readHasInventory = false;
  bool draftNeedsEvidence = true;
};

// A model over a live read coordinator and an Apply coordinator, holding a Read without
// installed-app evidence (kept as the initial Read) and a draft that creates a folder,
// which needs that evidence.
struct EvidenceRun {
  explicit EvidenceRun(RunSetup setup = {}) {
    WorkspaceModelDependencies dependencies = harness.dependencies();
    if (setup.liveCoordinator) {
      std::shared_ptr<reading::LiveCustomizationReading> liveReader = reader;
      // The plain reader goes to the coordinator while the member reader stays outside it, so its
      // inventoryReads count can still be compared in this case.
      if (!setup.inventoryReader) liveReader = std::make_shared<tt::ScriptedLiveReader>(harness.executor);
      dependencies.coordinator =
          std::make_shared<reading::LiveCustomizationCoordinator>(harness.executor, harness.pool, liveReader);
    }
    dependencies.applyCoordinator = std::make_unique<apply::ApplyRecoveryCoordinator>(
        std::make_unique<tt::ScriptedWriteTransport>(), std::make_unique<tt::ScriptedRecoveryStore>());
    dependencies.enablesCaptureBoundRicherApply = true;
    model = harness.make(std::move(dependencies));
    // The Read has to be swapped before the next lines, because the recorded initial Read, the
    // capture and the editor are each made from it and must agree.
    if (setup.readHasInventory) read = evidenceOf();
    model->applyCoordinator()->recordInitialRead(model::capturedDeviceLayoutState(read.layout), read.layout);
    model->readSession().capture.set(read);
    // Without the folder the editor holds the Read's own layout unchanged, which is the draft that
    // needs no evidence.
    editor::LayoutEditor editor(read.layout);
    if (setup.draftNeedsEvidence) {
      // Mail and Notes gathered into a new folder where Mail was.
      editor::FolderCreationSession folder(read.layout, "folder-new");
      folder.collect(model::Item::app("com.example.mail"), 0, 0);
      folder.collect(model::Item::app("com.example.notes"), 0, 1);
      // Committing puts the folder into the editor as an edit that can be undone; the merge test
      // relies on that Undo step being there.
      folder.commit(editor, model::MoveDestination::page(read.layout.pages->front().id, 0, 0));
    }
    model->draft().setEditor(editor);
    harness.executor.runUntilIdle();
  }

  // Asks for the evidence as the window's Apply request does, answering the question with
  // `yes`.
  void augment(bool yes) {
    // The answer is queued first because the question is asked, and answered from this list, while
    // the request runs.
    harness.dialogs.inventoryAnswers.push_back(yes);
    model->apply().augmentInventoryBeforeApply(false);
    // Runs what is ready without moving the clock, so after a yes the scripted read is still in
    // progress when augment returns.
    harness.executor.runUntilIdle();
  }

  // Declared before the model so that it is destroyed after it; the model and its coordinators are
  // built on the harness's executor.
  tt::WorkspaceHarness harness;
  std::shared_ptr<tt::ScriptedInventoryReader> reader = std::make_shared<tt::ScriptedInventoryReader>();
  model::ImportedCustomization read = tt::importRead(phoneParts());
  std::shared_ptr<WorkspaceModel> model;
};

TEST(WorkspaceInventoryEvidence, RefusesWithoutAskingWhenNoReaderCanAddTheEvidenceThisDraftNeeds) {
  struct Case {
    const char* name;
    RunSetup setup;
    // Empty where the setup alone describes the case. Calling an empty std::function throws, hence
    // the check before it is used.
    std::function<void(EvidenceRun&)> arrange;
  };
  const std::vector<Case> cases = {
      {"a reader without inventory support", {.inventoryReader = false}, {}},
      {"no live read coordinator", {.liveCoordinator = false}, {}},
      {"a draft that needs no evidence", {.draftNeedsEvidence = false}, {}},
      {"a Read that already carries it", {.readHasInventory = true}, {}},
      {"no editor", {}, [](EvidenceRun& r) { r.model->draft().setEditor(std::nullopt); }},
      {"evidence already being read",
       {},
       [](EvidenceRun& r) {
         // The first request is accepted and its read is left running, so the request made in the
         // loop meets a read already under way.
         r.reader->answers.push_back({evidenceOf(), nullptr, {}});
         r.augment(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvidenceRun run(c.setup);
    if (c.arrange) c.arrange(run);
    // Counted after arrange, since the case with a running read has already asked once. What
    // matters is that the refused request adds nothing to either count.
    const size_t asked = run.harness.dialogs.inventoryPrompts.size();
    const int reads = run.reader->inventoryReads;
    // Called directly, because augment would also queue an answer, and no question is expected to
    // take it.
    run.model->apply().augmentInventoryBeforeApply(false);
    run.harness.executor.runUntilIdle();
    EXPECT_EQ(run.model->writeMessage().get(), kNeedsReader);
    EXPECT_EQ(run.model->apply().applyFeedback.get(), kNeedsReader);
    EXPECT_EQ(run.harness.dialogs.inventoryPrompts.size(), asked);
    EXPECT_EQ(run.reader->inventoryReads, reads);
    // A read still running ends before the run does.
    run.harness.executor.advance(1s);
  }
}

TEST(WorkspaceInventoryEvidence, AsksAboutTheReadsPhoneAndADeclinedQuestionLeavesNothingBehind) {
  EvidenceRun run;
  const uint64_t revision = run.model->sessionRevision();
  run.augment(false);
  // The prompt carries the phone's name and the capture ID of the held Read, which ties the
  // question to that Read and not just to a device.
  EXPECT_EQ(run.harness.dialogs.inventoryPrompts,
            std::vector<WorkspaceInventoryPrompt>({{"Test Phone", run.read.layout.acquisition->captureID}}));
  EXPECT_FALSE(run.model->writeMessage().get());
  EXPECT_FALSE(run.model->inventoryAugmentationInProgress.get());
  EXPECT_FALSE(run.model->apply().hasInventoryAugmentationTask());
  EXPECT_EQ(run.reader->inventoryReads, 0);
  // Declining is not an edit, so the revision must stand still.
  EXPECT_EQ(run.model->sessionRevision(), revision);
  EXPECT_EQ(run.harness.dialogs.writePrompts, 0);
}

TEST(WorkspaceInventoryEvidence, KeepsTheDraftAndSaysWhyWhenTheEvidenceCannotBeAdded) {
  struct Case {
    const char* name;
    // Takes the run because some answers carry a hook that changes the model during the read, and
    // the run is created only inside the loop.
    std::function<tt::ScriptedInventoryReader::Answer(EvidenceRun&)> answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the read fails",
       [](EvidenceRun&) {
         return tt::ScriptedInventoryReader::Answer{
             std::nullopt, std::make_exception_ptr(std::runtime_error("The phone went away.")), {}};
       },
       notAdded("The phone went away.")},
      {"evidence of another phone",
       [](EvidenceRun&) {
         // Only the device ID differs from the Read's. The inventory itself is well formed, so the
         // refusal comes from the comparison of phones.
         return tt::ScriptedInventoryReader::Answer{evidenceOf("00008110-FFFFFFFFFFFFFFFF"), {}, {}};
       },
       notAdded(reading::InstalledAppInventoryAugmentationError::description(
           reading::InstalledAppInventoryAugmentationErrorCase::deviceMismatch))},
      {"an edit undone again while reading",
       [](EvidenceRun& r) {
         // The move and its undo bring the layout back to where it began, yet the expected result
         // is still kChanged. A check that compared only the current layouts before and after the
         // read would miss this.
         return tt::ScriptedInventoryReader::Answer{evidenceOf(), {}, [&r] {
                                                      editor::LayoutEditor edited = *r.model->draft().editor().get();
                                                      edited.moveItem(model::Item::app("com.example.mail"),
                                                                      model::MoveDestination::bank());
                                                      r.model->draft().setEditor(edited);
                                                      r.model->draft().undoEdit();
                                                    }};
       },
       kChanged},
      {"the Read replaced while reading",
       [](EvidenceRun& r) {
         return tt::ScriptedInventoryReader::Answer{evidenceOf(), {}, [&r] {
                                                      model::ImportedCustomization other = r.read;
                                                      // The copy differs from the held Read in its capture
                                                      // ID alone, so a Read with the same layout but
                                                      // another ID must count as replaced.
                                                      other.layout.acquisition->captureID = "capture-2";
                                                      r.model->readSession().capture.set(other);
                                                    }};
       },
       kChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvidenceRun run;
    run.reader->answers.push_back(c.answer(run));
    run.augment(true);
    EXPECT_TRUE(run.model->inventoryAugmentationInProgress.get());
    EXPECT_TRUE(run.model->readSession().isReading());
    EXPECT_EQ(run.model->writeMessage().get(), kReadingEvidence);
    // Copied while the read is still running, to be compared with what the model holds once the
    // read has ended.
    const std::optional<model::ImportedCustomization> capture = run.model->readSession().capture.get();
    const std::optional<editor::LayoutEditor> editor = run.model->draft().editor().get();

    run.harness.executor.advance(1s);
    EXPECT_EQ(run.model->writeMessage().get(), c.message);
    EXPECT_FALSE(run.model->inventoryAugmentationInProgress.get());
    EXPECT_FALSE(run.model->apply().hasInventoryAugmentationTask());
    EXPECT_EQ(run.harness.dialogs.writePrompts, 0);
    // In the kChanged cases the hook itself alters the capture or the editor, so these comparisons
    // are meant just for the failures that must leave both untouched.
    if (c.message != kChanged) {
      EXPECT_EQ(run.model->readSession().capture.get(), capture);
      EXPECT_EQ(run.model->draft().editor().get(), editor);
    }
  }
}

TEST(WorkspaceInventoryEvidence, MergesTheEvidenceIntoTheReadItsBaselineAndTheEditorThenAsksAgain) {
  EvidenceRun run;
  run.reader->answers.push_back({evidenceOf(), nullptr, {}});
  // Marks the starting revision as reviewed. The later check for revision + 1 then shows that the
  // merge led to a new review and did not keep this one.
  run.model->apply().applyAssessmentRevision = run.model->sessionRevision();
  const uint64_t revision = run.model->sessionRevision();
  // Copied before the merge, to serve as the base of the expected draft further down.
  const model::Layout draft = run.model->draft().editor().get()->current();
  run.augment(true);
  run.harness.executor.advance(1s);

  // The Apply asked again goes straight to its review and prompt, with a review made for
  // the advanced revision.
  EXPECT_EQ(run.model->writeMessage().get(), kAdded);
  EXPECT_EQ(run.harness.dialogs.writePrompts, 1);
  // The capture, the recorded initial Read and the editor are all updated, but the session must
  // see this as a single step.
  EXPECT_EQ(run.model->sessionRevision(), revision + 1);
  EXPECT_EQ(run.model->apply().applyAssessmentRevision, revision + 1);
  EXPECT_FALSE(run.model->inventoryAugmentationInProgress.get());

  const model::ImportedCustomization& capture = *run.model->readSession().capture.get();
  const editor::LayoutEditor& editor = *run.model->draft().editor().get();
  const std::optional<model::Bytes> inventory = capture.layout.acquisition->installedAppInventory;
  ASSERT_TRUE(inventory);
  EXPECT_TRUE(capture.inventory);
  // The editor's starting layout has to move to the enriched Read too, or its original and the
  // held capture would no longer be the same layout.
  EXPECT_EQ(editor.original(), capture.layout);
  // The draft and its Undo step are kept, now with the evidence.
  model::Layout expected = draft;
  // Only the acquisition may differ from the old draft. Copying it over gives the exact layout
  // expected, so a lost or altered edit would fail the comparison.
  expected.acquisition = capture.layout.acquisition;
  EXPECT_EQ(editor.current(), expected);
  EXPECT_TRUE(editor.canUndo());
  // With the evidence in place the requirement is met, so asking for Apply again does not lead
  // back to the installed-app question.
  EXPECT_FALSE(isRequired(capture.layout, editor.current()));
  const model::DeviceLayoutState state = model::capturedDeviceLayoutState(capture.layout);
  // Looks the recorded Read up by device identity and capture ID, the way it was filed, to show
  // that the evidence reached that copy as well.
  EXPECT_EQ(run.model->applyCoordinator()
                ->initialReadSnapshot(state.identity, capture.layout.acquisition->captureID)
                ->installedAppInventory,
            inventory);
}

TEST(WorkspaceInventoryEvidence, AModelReleasedDuringTheReadEndsTheTaskWithoutEffects) {
  EvidenceRun run;
  run.reader->answers.push_back({evidenceOf(), nullptr, {}});
  run.augment(true);
  // After the reset, the weak pointer tells whether anything else still owns the model. It is
  // checked once the read's time has passed, when the task has had its chance to finish.
  const std::weak_ptr<WorkspaceModel> weak = run.model;
  run.model.reset();
  run.harness.executor.advance(1s);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(run.harness.dialogs.writePrompts, 0);
}

TEST(WorkspaceInventoryEvidence, TheQuestionNamesThePhoneAndPromisesNoChange) {
  bool answered = false;
  // Builds the dialog without a model, so its texts and the passing on of the answer are checked
  // on their own.
  const WorkspaceApply::WorkspaceConfirmationDialog dialog =
      WorkspaceApply::installedAppReadPrompt("Kim\u2019s iPhone", [&](bool yes) { answered = yes; });
  EXPECT_EQ(dialog.title, "Read installed apps for Apply?");
  EXPECT_EQ(dialog.message,
            "Tessaloom needs a separate, read-only installed-app check for this draft on Kim\u2019s iPhone. It will "
            "verify the current Home Screen against this accepted Read, preserve your draft, and make no iPhone "
            "change.");
  EXPECT_EQ(dialog.actionTitle, "Read Installed Apps");
  EXPECT_EQ(dialog.cancelTitle, "Cancel");
  EXPECT_EQ(dialog.height, 330);
  dialog.respond(true);
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace tessaloom::workspace
