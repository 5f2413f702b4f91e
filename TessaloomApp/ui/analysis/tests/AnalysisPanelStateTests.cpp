/*
 * Feeds hand-built OptimizationInputs to the functions that decide what the analysis panel says
 * and offers: the status text, the status line with its symbol, the Optimize button and the height
 * of the gaps. The functions are called with plain values, so no model or window is needed. Most
 * tests are tables that start from a loaded Read and change a few inputs, and several rows set
 * competing inputs at once to pin down which one wins.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/AnalysisPanelState.h"

namespace tessaloom::ui::analysis {
namespace {

// Blockers reach the panel as plain sentences, and the status line depends on their wording. A
// changed sentence would fall through to the rule that shows unknown blockers as they are.
const std::string kEditOpen = "Finish or cancel the current edit and close the folder before preparing a preview.";
const std::string kNotInLesson = "Optimize Layout isn\u2019t part of this lesson.";
const std::string kNoActivity = "Phone activity unavailable. Click Sync Phone Data and choose your phone source.";
const std::string kBank = "Place every Bank item before preparing an automatic preview.";

// A Read is loaded and nothing else is set.
OptimizationInputs loaded() {
  OptimizationInputs inputs;
  // Without a loaded Read the status text stays empty even when there is a blocker, so the other
  // cases could not show their own rule.
  inputs.captureLoaded = true;
  return inputs;
}

TEST(AnalysisPanelStatus, StatusLineText) {
  struct Case {
    const char* name;
    OptimizationInputs inputs;
    std::optional<std::string> text;
  };
  // Each case changes a fresh copy, so no input leaks from one row into the next.
  const auto with = [](auto change) {
    OptimizationInputs inputs = loaded();
    change(inputs);
    return inputs;
  };
  const auto blocked = [&](std::vector<std::string> blockers) {
    return with([&](OptimizationInputs& inputs) { inputs.previewBlockers = blockers; });
  };
  // The rows pin the precedence. Running work silences everything, and a status message beats the
  // blockers. An open edit, or a lesson without Optimize, gives no text; the lesson blocker counts
  // even in second place, after one that would otherwise be worded. Of the remaining blockers the
  // first alone decides: with kBank second, the line still shows the first sentence.
  const std::vector<Case> cases = {
      {"analysing, even with a message", with([](OptimizationInputs& i) {
         i.analyzing = true;
         i.analysisStatusMessage = "Preview ready.";
       }),
       std::nullopt},
      {"importing activity", with([](OptimizationInputs& i) {
         i.activityImporting = true;
         i.previewBlockers = {kNoActivity};
       }),
       std::nullopt},
      {"the model's status message", with([](OptimizationInputs& i) {
         i.analysisStatusMessage = "Preview ready.";
         i.previewBlockers = {kNoActivity};
       }),
       "Preview ready."},
      {"no Read loaded", OptimizationInputs{.previewBlockers = {"Read your iPhone before preparing a preview."}},
       std::nullopt},
      {"a preview may run", with([](OptimizationInputs& i) { i.canPrepareAutomaticPreview = true; }), std::nullopt},
      {"the Optimize button explains", with([](OptimizationInputs& i) {
         i.optimizeUnavailableMessage = "To optimize, close any open folders.";
         i.previewBlockers = {kEditOpen, kNoActivity};
       }),
       std::nullopt},
      {"an open edit first", blocked({kEditOpen, kNoActivity}), std::nullopt},
      {"not part of the lesson", blocked({kNoActivity, kNotInLesson}), std::nullopt},
      {"no blockers", blocked({}), std::nullopt},
      {"missing activity", blocked({kNoActivity, "Something else."}), "Sync Phone Data before optimizing."},
      {"unreadable geometry", blocked({"Unreadable Home item geometry on page 2."}),
       "Some item sizes are unavailable. Read the layout again."},
      {"items in the App Bank", blocked({kBank}), "Place all App Bank items, then optimize."},
      {"any other blocker as it is", blocked({"Wait for the current iPhone read to finish.", kNoActivity}),
       "Wait for the current iPhone read to finish."},
      {"only the first blocker is worded", blocked({"Wait for the activity read to finish.", kBank}),
       "Wait for the activity read to finish."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(optimizationStatusText(c.inputs), c.text);
  }
}

TEST(AnalysisPanelStatus, LineSymbolAndPlaceholder) {
  struct Case {
    const char* name;
    OptimizationInputs inputs;
    bool attention;
    bool hidden;
    std::string text;
  };
  // The text a hidden line still carries. The stale case uses the same words as its message and is
  // visible, so hiding cannot be judged from the text.
  const std::string placeholder = "Draft or preferences changed. Optimize again, or Undo to recover the preview.";
  OptimizationInputs ready = loaded();
  ready.canPrepareAutomaticPreview = true;
  // Adds the message flag to the ready inputs; that is enough to turn the line from a check mark
  // into a call for attention.
  OptimizationInputs message = ready;
  message.hasAnalysisMessage = true;
  message.analysisStatusMessage = "Wait for the current preview to finish.";
  // A result exists but hasCurrentAnalysisResult stays false: this pair marks a preview that the
  // draft has moved away from.
  OptimizationInputs stale = ready;
  stale.hasAnalysisResult = true;
  stale.analysisStatusMessage = placeholder;
  OptimizationInputs current = ready;
  current.hasAnalysisResult = true;
  current.hasCurrentAnalysisResult = true;
  current.analysisStatusMessage = "Preview ready.";
  // No message or result flag is set here; the need for attention comes from the blocker alone.
  OptimizationInputs blocked = loaded();
  blocked.previewBlockers = {kNoActivity};
  const std::vector<Case> cases = {
      {"ready, nothing to say", ready, false, true, placeholder},
      {"an analysis message", message, true, false, "Wait for the current preview to finish."},
      {"a result that no longer matches the draft", stale, true, false, placeholder},
      {"a current result", current, false, false, "Preview ready."},
      {"blocked", blocked, true, false, "Sync Phone Data before optimizing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizationStatusLine line = optimizationStatusLine(c.inputs);
    EXPECT_EQ(statusNeedsAttention(c.inputs), c.attention);
    EXPECT_EQ(line.symbol, c.attention ? "info.circle" : "checkmark.circle");
    // The inner parentheses keep the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(line.symbolColor, c.attention ? (canvas::Color{241, 201, 120}) : (canvas::Color{142, 208, 174}));
    EXPECT_EQ(line.hidden, c.hidden);
    EXPECT_EQ(line.text, c.text);
  }
}

TEST(AnalysisPanelStatus, OptimizeLayoutButton) {
  struct Case {
    const char* name;
    OptimizationInputs inputs;
    std::string title;
    bool progress;
    bool enabled;
    double opacity;
    std::string label;
    std::string hint;
    std::optional<std::string> requirements;
  };
  const std::string folder = "To optimize, close any open folders.";
  const std::string defaultHint = "Create or update a draft preview. This does not apply changes to the iPhone.";
  OptimizationInputs ready = loaded();
  ready.canPrepareAutomaticPreview = true;
  // canPrepareAutomaticPreview stays false here, yet the button is expected to be enabled, so that
  // a click can bring up the requirements.
  OptimizationInputs unavailable = loaded();
  unavailable.optimizeUnavailableMessage = folder;
  unavailable.previewBlockers = {kEditOpen};
  OptimizationInputs blocked = loaded();
  blocked.previewBlockers = {kNoActivity, kBank};
  OptimizationInputs analysing = loaded();
  analysing.analyzing = true;
  analysing.previewBlockers = {"Wait for the current preview to finish."};
  // Disabled has two looks: a blocked button fades to 0.55, while one at work keeps full opacity
  // and shows progress. The hint takes the first blocker in its full wording, not the shorter
  // sentence of the status line. With an unavailable message, that message replaces the blocker as
  // hint and is the only source of requirements among these rows.
  const std::vector<Case> cases = {
      {"ready", ready, "Optimize Layout", false, true, 1, "Optimize Layout", defaultHint, std::nullopt},
      {"a folder open", unavailable, "Optimize Layout", false, true, 1, "Optimize Layout", folder, folder},
      {"blocked", blocked, "Optimize Layout", false, false, 0.55, "Optimize Layout", kNoActivity, std::nullopt},
      {"analysing", analysing, "Optimizing\u2026", true, false, 1, "Optimizing layout",
       "Wait for the current preview to finish.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptimizeLayoutButton button = optimizeLayoutButton(c.inputs);
    EXPECT_EQ(button.title, c.title);
    EXPECT_EQ(button.showsProgress, c.progress);
    EXPECT_EQ(button.enabled, c.enabled);
    EXPECT_EQ(button.opacity, c.opacity);
    EXPECT_EQ(button.accessibilityLabel, c.label);
    EXPECT_EQ(button.accessibilityHint, c.hint);
    EXPECT_EQ(button.requirements, c.requirements);
  }
  // The highlight is a separate input: the same ready button is plain without it.
  OptimizationInputs suggested = ready;
  suggested.highlightsOptimize = true;
  EXPECT_TRUE(optimizeLayoutButton(suggested).material.highlighted);
  EXPECT_FALSE(optimizeLayoutButton(ready).material.highlighted);
}

TEST(AnalysisPanelStatus, FreeHeightIsSharedByTheThreeGaps) {
  // (600 - 300) / 3 = 100 for each gap. In the last check 200 - 300 is negative, and the gap stops
  // at 0 instead of following it.
  EXPECT_EQ(flexibleGapHeight(600, 300), 100);
  EXPECT_EQ(flexibleGapHeight(300, 300), 0);
  EXPECT_EQ(flexibleGapHeight(200, 300), 0);
}

}  // namespace
}  // namespace tessaloom::ui::analysis
