#include <algorithm>
#include <utility>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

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

void WorkspaceModel::beginPracticeModeComparison() {
  if (!isPracticeSession_ || !editor_.get()) return;
  if (!practiceModeComparisonActive.get()) practiceModeResults.set({});
  practiceModeComparisonActive.set(true);
}

void WorkspaceModel::installPracticePreset(const WorkspacePracticePreset& preset, bool comparisonActive) {
  if (!isPracticeSession_) return;

  // Validates before anything changes: a refused layout leaves the model as it was.
  std::optional<editor::LayoutEditor> newEditor;
  if (preset.layout) newEditor.emplace(*preset.layout);

  const bool keepsActivity = preset.hasActivity && capture.get() && analysisActivity.get() &&
                             selectedActivitySourceID.get() == kWalkthroughSampleActivitySourceID &&
                             phoneSyncPhase.get() == PhoneSyncPhase::loaded;

  // The whole draft and session state at once. Publishing the new editor advances the
  // session revision; nothing advances it a second time for the same replacement.
  resetDraftState(keepsActivity);
  setArtworkGeneration(crypto::Uuid::random());
  preparingArtwork.set(false);
  capture.set(preset.layout ? std::optional(walkthroughSampleCustomization()) : std::nullopt);
  setEditor(std::move(newEditor));
  artwork.set({});
  std::map<std::string, model::WidgetAppLabel> labels;
  if (preset.layout) {
    for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(*preset.layout))
      labels.emplace(widgetID, std::move(label));
  }
  widgetLabels.set(std::move(labels));
  lastInsertedPageID.set(preset.addedPageID);
  practiceModeComparisonActive.set(false);
  practiceModeResults.set({});
  // The preference rule (revision, running preview) fires when the mode changes.
  setOrganizationMode(preset.mode);

  if (preset.hasActivity && !keepsActivity) {
    const std::string sourceID(kWalkthroughSampleActivitySourceID);
    activity::PhoneActivitySnapshot snapshot = makeSampleActivitySnapshot(dependencies_.wallClock());
    selectedActivitySourceID.set(sourceID);
    activityIsSyncedSource.set(true);
    installPhoneActivity(std::move(snapshot), sourceID, std::nullopt, false);
  }

  if (comparisonActive) beginPracticeModeComparison();
  practiceModeResults.set(preset.results);

  // From here the lesson's in-between state is reached through the canvas's own gestures;
  // a gesture that refuses leaves the workspace as the steps before it made it.
  if (preset.toolsOpen) openFolderOnPage(kSampleFolder, kFirstSamplePage);

  if (const std::optional<WorkspacePracticePreset::HeldGroup>& group = preset.heldGroup) {
    beginMarqueeSelection(group->source, model::Point{0, 0});
    updateMarqueeSelection(group->source, model::Rect{}, group->items, {});
    const bool fromBank = group->source.kind == editor::ItemGroupSource::Kind::bank;
    endMarqueeSelection(group->source, fromBank, carriedPointerMotion.point().get());
  }

  const std::optional<NewFolderStage> stage = preset.newFolderStage;
  if (stage && isMenuStage(*stage)) {
    createFolderAtPoint(kFirstSamplePage, carriedPointerMotion.point().get());
    setFolderNameDraft(preset.newFolderName);
    if (*stage != NewFolderStage::menuOpen) {
      pickUpItem(model::Item::app(kMenuFolderApp), false, model::Point{0, 0}, model::Rect{0, 0, 64, 64});
      placeCarriedItemInFolderSlot(0, 0);
    }
    if (*stage == NewFolderStage::menuCarried) carryNewFolder(std::nullopt);
  }

  if (const std::optional<model::Item>& item = preset.heldItem) {
    const model::Point pointer = carriedPointerMotion.point().get();
    const bool inBank = preset.layout && std::ranges::find(*preset.layout->bank, *item) != preset.layout->bank->end();
    pickUpItem(*item, inBank, pointer, model::Rect{pointer.x - 32, pointer.y - 32, 64, 64});
    carriedAppFrameSize.set(std::nullopt);
  }

  if (preset.folderPage > 0) turnOpenFolderPage(1);

  if (stage && isDoubleClickStage(*stage) && editor_.get()) {
    const model::Item& target = WorkspacePracticePreset::folderGestureApps().back();
    const std::vector<model::Page>& pages = *editor_.get()->current().pages;
    const auto page = std::ranges::find_if(pages, [&](const model::Page& p) { return pagePlaces(p, target); });
    if (page != pages.end()) {
      const std::string pageID = page->id;
      const bool made = createFolderFromHeldItems(target, pageID, carriedPointerMotion.point().get());
      if (made && *stage == NewFolderStage::doubleClickCarried) {
        commitFolderName();
        if (isFolderCreationOpen() && !folderNaming_.get()) carryNewFolder(std::nullopt);
      }
    }
  }

  const bool holds = carriedItem().has_value() || groupPickup.get().has_value();
  practiceCarrySeatRequest.set(holds ? std::optional(crypto::Uuid::random()) : std::nullopt);

  if (!preset.layout || !preset.hasActivity) {
    WorkspaceButtonGuidance guidance = buttonGuidance.get();
    guidance.nextAction = preset.layout ? WorkspaceButtonGuidance::Action::sync : WorkspaceButtonGuidance::Action::read;
    guidance.initialReadPromptToken.reset();
    buttonGuidance.set(guidance);
  }
}

}  // namespace tessaloom::workspace
