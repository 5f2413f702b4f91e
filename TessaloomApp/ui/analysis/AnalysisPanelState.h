// The analysis panel's frame as values: the status line above the Optimize Layout button,
// the button itself with its requirements bubble, the header's actions menu and how the
// free height of the scrolling column is shared. Derived from the model on every render;
// the panel keeps only whether the requirements bubble is shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::analysis {

// What the status line and the Optimize Layout button read of the model.
struct OptimizationInputs {
  bool analyzing = false;
  bool activityImporting = false;
  bool captureLoaded = false;
  bool hasAnalysisMessage = false;
  bool hasAnalysisResult = false;
  bool hasCurrentAnalysisResult = false;
  bool canPrepareAutomaticPreview = false;
  std::optional<std::string> analysisStatusMessage;
  std::optional<std::string> optimizeUnavailableMessage;
  // For the model's organization mode, in the model's order.
  std::vector<std::string> previewBlockers;
  bool highlightsOptimize = false;

  static OptimizationInputs of(const workspace::WorkspaceModel& model);
};

// The owner-facing wording of a preview blocker in the status line.
std::string statusLineBlocker(const std::string& blocker);

// The status line's text; none leaves the line blank.
std::optional<std::string> optimizationStatusText(const OptimizationInputs& inputs);

// Whether the status symbol is the amber "info.circle" rather than the green
// "checkmark.circle".
bool statusNeedsAttention(const OptimizationInputs& inputs);

struct OptimizationStatusLine {
  // What the line lays out: the status text, or while there is none the placeholder that
  // keeps the line's height, hidden.
  std::string text;
  bool hidden = false;
  std::string symbol;
  canvas::Color symbolColor;
  bool operator==(const OptimizationStatusLine&) const = default;
};
OptimizationStatusLine optimizationStatusLine(const OptimizationInputs& inputs);

struct OptimizeLayoutButton {
  std::string title;
  bool showsProgress = false;
  bool enabled = false;
  double opacity = 1;
  std::string accessibilityLabel;
  std::string accessibilityHint;
  chrome::GuidedButtonMaterial material;
  // A click shows the requirements bubble with this message instead of optimizing.
  std::optional<std::string> requirements;
  bool operator==(const OptimizeLayoutButton&) const = default;
};
OptimizeLayoutButton optimizeLayoutButton(const OptimizationInputs& inputs);

// The header menu's one item, present only while a phone activity snapshot is loaded.
struct ClearPhoneDataItem {
  bool enabled = false;
};
std::optional<ClearPhoneDataItem> clearPhoneDataItem(const workspace::WorkspaceModel& model);

// Each of the three flexible gaps of the scrolling column: the free height the sections
// leave in the visible area, split equally, and none once the content is taller.
double flexibleGapHeight(double visibleHeight, double sectionsHeight);

namespace AnalysisPanelText {
inline constexpr const char* title = "Optimization";
inline constexpr const char* menuGlyph = "⋯";
inline constexpr const char* menuAccessibilityLabel = "More optimization options";
inline constexpr const char* menuAccessibilityHint = "Opens phone data actions.";
inline constexpr const char* clearPhoneData = "Clear phone data";
inline constexpr const char* requirementsTitle = "Optimization requirements";
inline constexpr const char* optimizeIdentifier = "walkthrough.sampleOptimizeButton";
inline constexpr const char* statusPlaceholder =
    "Draft or preferences changed. Optimize again, or Undo to recover the preview.";
}  // namespace AnalysisPanelText

namespace AnalysisPanelColor {
inline constexpr canvas::Color foreground = canvas::color(canvas::ColorRole::text);
inline constexpr canvas::Color divider = canvas::color(canvas::ColorRole::divider);
inline constexpr canvas::Color optimizeLabel = canvas::color(canvas::ColorRole::optimizeLabel);
inline constexpr canvas::Color optimizeProgress = canvas::color(canvas::ColorRole::optimizeProgress);
inline constexpr canvas::Color statusText = canvas::color(canvas::ColorRole::statusText);
inline constexpr canvas::Color attention = canvas::color(canvas::ColorRole::attention);
inline constexpr canvas::Color settled = canvas::color(canvas::ColorRole::settled);
inline constexpr canvas::Color menuGlyph = canvas::color(canvas::ColorRole::menuGlyph);
}  // namespace AnalysisPanelColor

}  // namespace tessaloom::ui::analysis
