// What the organization mode help says: the help button's labels, and the sheet's title,
// introduction, sections and Close button.
#pragma once

#include <array>

namespace tessaloom::ui::chrome {

// Holds only compile-time constants, so callers read them without creating an object. The text
// describes behaviour that is decided elsewhere: editing a sentence here changes what the user
// reads, not how a mode works, so the two have to be changed together.
struct OrganizationModeHelpContent {
  // The button beside the mode choice.
  static constexpr const char* buttonSymbol = "info.circle";
  // The same words as the sheet's `title`, held in a separate constant; change both to keep the
  // button and the sheet in step.
  static constexpr const char* buttonLabel = "How modes work";
  static constexpr const char* buttonHelp = "Opens organization mode help.";

  // The sheet.
  static constexpr double width = 580;
  static constexpr double height = 640;
  static constexpr const char* title = "How modes work";
  // The 30 days are plain words here, not a value taken from a setting.
  static constexpr const char* introduction =
      "Both modes use the selected phone\u2019s available activity from the past 30 days to reduce estimated swipes "
      "between apps. Activity counts both app opens and returns.";

  // Both members point to string literals, which live as long as the program, so a section can be
  // copied freely. A body may hold several paragraphs divided by a blank line, as "Shared rules"
  // does, so whatever shows it must keep line breaks. The arrays state their size: a third entry
  // needs the 2 raised, and removing one without lowering it leaves a section with null pointers.
  struct Section {
    const char* heading;
    const char* body;
  };
  // Before the rule.
  static constexpr std::array<Section, 2> modes = {{
      {"Total Efficiency",
       "Regroups apps to reduce estimated swipes, then consolidates screens when that won\u2019t add swipes. "
       "Supported widgets can move to valid spaces, keeping their size and setup."},
      {"Preserve My Organization",
       "Keeps each screen\u2019s apps and folders together. Reorders screens to reduce estimated swipes and "
       "rearranges apps within each screen."},
  }};
  // After the rule.
  static constexpr std::array<Section, 2> rules = {{
      {"Shared rules",
       "Folders keep their contents and move as one item using their apps\u2019 combined activity. Hidden pages stay "
       "unchanged. Preserve keeps supported widgets with their page; Total Efficiency may move supported widgets "
       "while preserving their size and setup.\n\n"
       "Apps fill available spaces from the top left, row by row: less-used apps first, more-used apps later. Fixed "
       "items limit available space.\n\n"
       "\u201CKeep Dock apps unchanged\u201D applies only to the Total Efficiency organization mode. Dock apps are "
       "always unchanged in Preserve My Organization. Turn it off in Settings to let Total Efficiency choose up to "
       "four most-used eligible apps from visible screens and the Dock. Apps inside folders, on hidden screens or in "
       "App Bank aren\u2019t eligible. Equal counts favor apps already in Dock; without activity for eligible apps, "
       "Dock stays unchanged."},
      {"Let Tessaloom choose page order",
       "This only affects applying an organization mode to the layout. When on, Tessaloom chooses page order to "
       "minimize swipes. When off, applying a mode orders pages from most used to least used while optimizing within "
       "that order. Manual editing and Apply to iPhone are unaffected. Page usage sums observed app opens and returns "
       "on each visible page, including apps in folders; Dock apps and hidden pages do not count. Pages with tied "
       "counts keep a stable order."},
  }};

  static constexpr const char* closeTitle = "Close";
  // Names what gets closed, because "Close" read aloud on its own does not say.
  static constexpr const char* closeAccessibilityLabel = "Close organization mode help";
};

}  // namespace tessaloom::ui::chrome
