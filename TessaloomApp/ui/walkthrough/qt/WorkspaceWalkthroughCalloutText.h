// The words and identifiers of the walkthrough's callout card, as assistive technology and
// UI tests read them.
#pragma once

namespace tessaloom::ui::walkthrough::WorkspaceWalkthroughCalloutText {

inline constexpr const char* instructionIdentifier = "walkthrough.instruction";
// Followed by the cue's raw value.
inline constexpr const char* cueIdentifierPrefix = "walkthrough.cue.";
// Followed by the progress label ("Step 4 of 11").
inline constexpr const char* progressLabelPrefix = "Step ";

inline constexpr const char* backSymbol = "chevron.left";
inline constexpr const char* backLabel = "Previous step";
inline constexpr const char* backIdentifier = "walkthrough.back";
inline constexpr const char* backHintEnabled = "Show the previous walkthrough instruction.";
inline constexpr const char* backHintFirstLesson = "This is the first walkthrough lesson.";
inline constexpr const char* backHintBlocked = "Finish the current sample operation to navigate.";

inline constexpr const char* nextSymbol = "chevron.right";
inline constexpr const char* nextLabel = "Next step";
inline constexpr const char* nextIdentifier = "walkthrough.next";
inline constexpr const char* nextHint = "Skip this instruction and show the next step.";

// What the Back button tells assistive technology: why it is disabled when it is.
inline constexpr const char* backHint(bool canGoBack, bool isFirstLesson) {
  if (canGoBack) return backHintEnabled;
  return isFirstLesson ? backHintFirstLesson : backHintBlocked;
}

}  // namespace tessaloom::ui::walkthrough::WorkspaceWalkthroughCalloutText
