/*
 * Derives the optimization part of the panel from the model as plain values.
 * OptimizationInputs::of copies what is needed out of the model, and the status line and the
 * button are computed from that copy alone. The line's text and its symbol are decided separately,
 * so a hidden line still has a symbol. When the model says why optimizing is unavailable, the
 * button carries that message and the line does not repeat it from there.
 */
#include "TessaloomApp/ui/analysis/AnalysisPanelState.h"

#include <algorithm>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::analysis {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

OptimizationInputs OptimizationInputs::of(const workspace::WorkspaceModel& model) {
  OptimizationInputs inputs;
  inputs.analyzing = model.analysis().analyzing.get();
  inputs.activityImporting = model.analysis().activityImporting.get();
  inputs.captureLoaded = model.readSession().capture.get().has_value();
  inputs.hasAnalysisMessage = model.analysis().analysisMessage.get().has_value();
  // A stored result can outlive its validity; this flag and the next one together let
  // statusNeedsAttention tell a stale result from none.
  inputs.hasAnalysisResult = model.analysis().analysisResult.get().has_value();
  inputs.hasCurrentAnalysisResult = model.analysis().currentAnalysisResult().has_value();
  inputs.previewBlockers = model.analysis().previewBlockers(model.analysis().organizationMode().get());
  inputs.canPrepareAutomaticPreview = model.analysis().canPrepareAutomaticPreview();
  inputs.analysisStatusMessage = model.analysis().analysisStatusMessage();
  inputs.optimizeUnavailableMessage = model.analysis().optimizeUnavailableMessage();
  inputs.highlightsOptimize = model.buttonGuidance.get().highlightsOptimize;
  return inputs;
}

// Matches the model's English wording, the first case anywhere in the text and the others at its
// start. A blocker that matches none passes through unchanged, as it would after a rewording in
// the model.
std::string statusLineBlocker(const std::string& blocker) {
  if (blocker.find("Phone activity unavailable") != std::string::npos) return "Sync Phone Data before optimizing.";
  if (startsWith(blocker, "Unreadable Home item geometry"))
    return "Some item sizes are unavailable. Read the layout again.";
  if (startsWith(blocker, "Place every Bank item")) return "Place all App Bank items, then optimize.";
  return blocker;
}

// The order of the tests is the priority: running work blanks the line, then the model's own
// status message wins even without a capture, and blockers are reached only with a capture loaded,
// no preview possible and no unavailable message.
std::optional<std::string> optimizationStatusText(const OptimizationInputs& inputs) {
  if (inputs.analyzing || inputs.activityImporting) return std::nullopt;
  if (inputs.analysisStatusMessage) return inputs.analysisStatusMessage;
  if (!inputs.captureLoaded) return std::nullopt;
  if (inputs.canPrepareAutomaticPreview) return std::nullopt;
  if (inputs.optimizeUnavailableMessage) return std::nullopt;
  const std::vector<std::string>& blockers = inputs.previewBlockers;
  if (blockers.empty()) return std::nullopt;
  // The Optimize button and the lesson explain these themselves.
  if (blockers.front() == "Finish or cancel the current edit and close the folder before preparing a preview.") {
    return std::nullopt;
  }
  if (std::find(blockers.begin(), blockers.end(), "Optimize Layout isn’t part of this lesson.") != blockers.end()) {
    return std::nullopt;
  }
  return statusLineBlocker(blockers.front());
}

bool statusNeedsAttention(const OptimizationInputs& inputs) {
  if (inputs.hasAnalysisMessage) return true;
  // A stale result asks for attention even when a new preview could be prepared.
  if (inputs.hasAnalysisResult && !inputs.hasCurrentAnalysisResult) return true;
  return !inputs.canPrepareAutomaticPreview;
}

OptimizationStatusLine optimizationStatusLine(const OptimizationInputs& inputs) {
  OptimizationStatusLine line;
  const std::optional<std::string> text = optimizationStatusText(inputs);
  line.text = text.value_or(AnalysisPanelText::statusPlaceholder);
  line.hidden = !text.has_value();
  const bool attention = statusNeedsAttention(inputs);
  line.symbol = attention ? "info.circle" : "checkmark.circle";
  line.symbolColor = attention ? AnalysisPanelColor::attention : AnalysisPanelColor::settled;
  return line;
}

OptimizeLayoutButton optimizeLayoutButton(const OptimizationInputs& inputs) {
  OptimizeLayoutButton button;
  button.title = inputs.analyzing ? "Optimizing…" : "Optimize Layout";
  button.showsProgress = inputs.analyzing;
  button.enabled = inputs.canPrepareAutomaticPreview || inputs.optimizeUnavailableMessage.has_value();
  // Running work keeps full opacity without enabling the button: analyzing with no preview
  // possible and no message gives enabled false and opacity 1.0, while the same state at rest is
  // dimmed to 0.55.
  button.opacity =
      inputs.canPrepareAutomaticPreview || inputs.optimizeUnavailableMessage || inputs.analyzing ? 1.0 : 0.55;
  button.accessibilityLabel = inputs.analyzing ? "Optimizing layout" : "Optimize Layout";
  if (inputs.optimizeUnavailableMessage) {
    button.accessibilityHint = *inputs.optimizeUnavailableMessage;
  } else if (!inputs.previewBlockers.empty()) {
    // Given in the model's words, not reworded by statusLineBlocker.
    button.accessibilityHint = inputs.previewBlockers.front();
  } else {
    button.accessibilityHint = "Create or update a draft preview. This does not apply changes to the iPhone.";
  }
  button.material.highlighted = inputs.highlightsOptimize;
  button.material.neutral = chrome::GuidedButtonMaterial::Neutral::sync;
  button.material.cornerRadius = 10;
  button.material.cornerStyle = canvas::CornerStyle::continuous;
  button.requirements = inputs.optimizeUnavailableMessage;
  return button;
}

std::optional<ClearPhoneDataItem> clearPhoneDataItem(const workspace::WorkspaceModel& model) {
  if (!model.analysis().phoneActivitySnapshot.get()) return std::nullopt;
  // While changes are being applied the item stays in the menu, disabled.
  return ClearPhoneDataItem{!model.apply().isApplying.get()};
}

// 900 visible and 600 used give gaps of 100; 500 visible and 600 used would give about -33, which
// is raised to 0.
double flexibleGapHeight(double visibleHeight, double sectionsHeight) {
  return std::max(0.0, (visibleHeight - sectionsHeight) / 3);
}

}  // namespace tessaloom::ui::analysis
