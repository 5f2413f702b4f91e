/*
 * Replaces the practice workspace with a preset, then replays canvas gestures until the lesson's
 * carry and folder state is reached. The order is fixed: draft reset, capture and editor,
 * organisation mode, sample activity, comparison results, and only then the gestures, which need
 * an editor in place. A gesture that meets a conflicting state does nothing, so each block depends
 * on what the one before it left in the draft. The last steps look at what is really held and at
 * what the preset lacks, to request a seat for the carry and choose the button guidance.
 */
#include <algorithm>
#include <utility>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::workspace {

namespace {

using NewFolderStage = WorkspacePracticePreset::NewFolderStage;

// The sample identifiers the lessons' starting states are built around.
constexpr const char* kFirstSamplePage = "sample-home-one";
constexpr const char* kSampleFolder = "sample-tools";
constexpr const char* kMenuFolderApp = "sample-mail";

bool isMenuStage(NewFolderStage stage) {
  return stage == NewFolderStage::menuOpen || stage == NewFolderStage::menuCollected ||
         stage == NewFolderStage::menuCarried;
}

bool isDoubleClickStage(NewFolderStage stage) {
  return stage == NewFolderStage::doubleClickOpen || stage == NewFolderStage::doubleClickCarried;
}

}  // namespace

void WorkspacePractice::beginPracticeModeComparison() {
  if (!model_.isPracticeSession_ || !model_.draft().editor().get()) return;
  if (!practiceModeComparisonActive.get()) practiceModeResults.set({});
  practiceModeComparisonActive.set(true);
}

void WorkspacePractice::installPracticePreset(const WorkspacePracticePreset& preset, bool comparisonActive) {
  if (!model_.isPracticeSession_) return;

  // Validates before anything changes: a refused layout leaves the model as it was.
  std::optional<editor::LayoutEditor> newEditor;
  if (preset.layout) newEditor.emplace(*preset.layout);

  // Worked out before the reset, which needs the answer. Activity already loaded is reused only if
  // a capture exists and the sample source is selected and fully synced; otherwise a fresh sample
  // snapshot is installed further down.
  const bool keepsActivity = preset.hasActivity && model_.readSession().capture.get() &&
                             model_.analysis().analysisActivity.get() &&
                             model_.analysis().selectedActivitySourceID.get() == kWalkthroughSampleActivitySourceID &&
                             model_.analysis().phoneSyncPhase.get() == PhoneSyncPhase::loaded;

  // The whole draft and session state at once. Publishing the new editor advances the
  // session revision; nothing advances it a second time for the same replacement.
  model_.draft().resetDraftState(keepsActivity);
  model_.readSession().setArtworkGeneration(crypto::Uuid::random());
  model_.readSession().preparingArtwork.set(false);
  model_.readSession().capture.set(preset.layout ? std::optional(walkthroughSampleCustomization()) : std::nullopt);
  model_.draft().setEditor(std::move(newEditor));
  model_.readSession().artwork.set({});
  std::map<std::string, model::WidgetAppLabel> labels;
  if (preset.layout) {
    for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(*preset.layout))
      labels.emplace(widgetID, std::move(label));
  }
  model_.readSession().widgetLabels.set(std::move(labels));
  model_.draft().lastInsertedPageID.set(preset.addedPageID);
  practiceModeComparisonActive.set(false);
  practiceModeResults.set({});
  // The preference rule (revision, running preview) fires when the mode changes.
  model_.analysis().setOrganizationMode(preset.mode);

  if (preset.hasActivity && !keepsActivity) {
    const std::string sourceID(kWalkthroughSampleActivitySourceID);
    activity::PhoneActivitySnapshot snapshot = makeSampleActivitySnapshot(model_.dependencies_.wallClock());
    model_.analysis().selectedActivitySourceID.set(sourceID);
    model_.analysis().activityIsSyncedSource.set(true);
    model_.analysis().installPhoneActivity(std::move(snapshot), sourceID, std::nullopt, false);
  }

  if (comparisonActive) beginPracticeModeComparison();
  // Must follow beginPracticeModeComparison: the flag was set to false above, so that call empties
  // the results, and in the other order the preset's results would be lost.
  practiceModeResults.set(preset.results);

  // From here the lesson's in-between state is reached through the canvas's own gestures;
  // a gesture that refuses leaves the workspace as the steps before it made it.
  if (preset.toolsOpen) model_.draft().openFolderOnPage(kSampleFolder, kFirstSamplePage);

  if (const std::optional<WorkspacePracticePreset::HeldGroup>& group = preset.heldGroup) {
    model_.draft().beginMarqueeSelection(group->source, model::Point{0, 0});
    // An update or end with another source than the marquee began on is ignored, so the three
    // calls pass the same one. The empty rectangle does no harm, because endMarqueeSelection takes
    // only the items.
    model_.draft().updateMarqueeSelection(group->source, model::Rect{}, group->items, {});
    const bool fromBank = group->source.kind == editor::ItemGroupSource::Kind::bank;
    model_.draft().endMarqueeSelection(group->source, fromBank, model_.draft().carriedPointerMotion.point().get());
  }

  const std::optional<NewFolderStage> stage = preset.newFolderStage;
  if (stage && isMenuStage(*stage)) {
    model_.draft().createFolderAtPoint(kFirstSamplePage, model_.draft().carriedPointerMotion.point().get());
    model_.draft().setFolderNameDraft(preset.newFolderName);
    if (*stage != NewFolderStage::menuOpen) {
      // If the folder is still being named, pickUpItem commits the name first, so the name draft
      // has to be set before this. The frame needs a positive width and height or the pickup is
      // refused.
      model_.draft().pickUpItem(model::Item::app(kMenuFolderApp), false, model::Point{0, 0}, model::Rect{0, 0, 64, 64});
      model_.draft().placeCarriedItemInFolderSlot(0, 0);
    }
    if (*stage == NewFolderStage::menuCarried) model_.draft().carryNewFolder(std::nullopt);
  }

  if (const std::optional<model::Item>& item = preset.heldItem) {
    const model::Point pointer = model_.draft().carriedPointerMotion.point().get();
    const bool inBank = preset.layout && std::ranges::find(*preset.layout->bank, *item) != preset.layout->bank->end();
    // The frame is built around the pointer so that the item is gripped at its centre: (x - (x -
    // 32)) / 64 = 0.5, and the same for y.
    model_.draft().pickUpItem(*item, inBank, pointer, model::Rect{pointer.x - 32, pointer.y - 32, 64, 64});
    // The 64 by 64 frame is made up here and not measured on the canvas, so the size pickUpItem
    // stored for an app is dropped again.
    model_.draft().carriedAppFrameSize.set(std::nullopt);
  }

  if (preset.folderPage > 0) model_.draft().turnOpenFolderPage(1);

  if (stage && isDoubleClickStage(*stage) && model_.draft().editor().get()) {
    const model::Item& target = WorkspacePracticePreset::folderGestureApps().back();
    const std::vector<model::Page>& pages = *model_.draft().editor().get()->current().pages;
    const auto page =
        std::ranges::find_if(pages, [&](const model::Page& p) { return model_.draft().pagePlaces(p, target); });
    if (page != pages.end()) {
      const std::string pageID = page->id;
      // Works on the item picked up above, which is why the double-click stages come after the
      // heldItem block.
      const bool made =
          model_.draft().createFolderFromHeldItems(target, pageID, model_.draft().carriedPointerMotion.point().get());
      if (made && *stage == NewFolderStage::doubleClickCarried) {
        model_.draft().commitFolderName();
        // commitFolderName can leave the naming open; the folder is then not closed and carried.
        if (model_.draft().isFolderCreationOpen() && !model_.draft().folderNaming().get())
          model_.draft().carryNewFolder(std::nullopt);
      }
    }
  }

  // carriedItem covers a single pickup and a closed folder being created, but not a group, so
  // groupPickup is asked as well.
  const bool holds = model_.draft().carriedItem().has_value() || model_.draft().groupPickup.get().has_value();
  practiceCarrySeatRequest.set(holds ? std::optional(crypto::Uuid::random()) : std::nullopt);

  // A preset with both a layout and activity leaves the guidance alone. Without a layout the next
  // action is read; with a layout but no activity it is sync.
  if (!preset.layout || !preset.hasActivity) {
    WorkspaceButtonGuidance guidance = model_.buttonGuidance.get();
    guidance.nextAction = preset.layout ? WorkspaceButtonGuidance::Action::sync : WorkspaceButtonGuidance::Action::read;
    guidance.initialReadPromptToken.reset();
    model_.buttonGuidance.set(guidance);
  }
}

}  // namespace tessaloom::workspace
