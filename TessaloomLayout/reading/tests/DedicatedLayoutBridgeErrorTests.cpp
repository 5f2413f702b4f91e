/*
 * Pins the texts and value behaviour of the bridge error type. An error is a case and, for a state
 * mismatch, also a reason; both feed its description, its equality and its hash. The tests compare
 * each listed description byte for byte, take reasons to their raw names and back, and check that
 * a state mismatch can't be built without its reason.
 */
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace {

using tessaloom::reading::ApplyStateMismatchReason;
using tessaloom::reading::applyStateMismatchReasonFromRaw;
using tessaloom::reading::DedicatedLayoutBridgeError;
using Case = DedicatedLayoutBridgeError::Case;
using Reason = ApplyStateMismatchReason;

// U+2019, written out as its UTF-8 bytes so the expected texts do not depend on the
// source or execution character set.
#define RSQUO "\xE2\x80\x99"
// The ending shared by the state mismatch sentences. It begins with a space because the compiler
// joins it straight onto the literal before it.
#define SUFFIX " No change was made to your iPhone. Read your iPhone again before you try again."

// Holds a built error rather than a case, since a state mismatch needs its reason to select a
// sentence.
struct SentenceCase {
  DedicatedLayoutBridgeError error;
  const char* expected;
};

TEST(DedicatedLayoutBridgeErrorTest, SentencesByteForByte) {
  // State mismatches have one row for each reason, and the other cases one row each. processFailed
  // and timedOut are meant to read the same, so the text alone can't tell them apart. The
  // uncertain setter result is worded apart from the rest: the phone did receive the change, so it
  // must not claim that nothing was changed.
  const SentenceCase cases[] = {
      {DedicatedLayoutBridgeError::stateMismatch(Reason::homeScreen),
       "The iPhone Home Screen no longer matches the read used for this draft." SUFFIX},
      {DedicatedLayoutBridgeError::stateMismatch(Reason::screenGeometry),
       "The iPhone screen or folder geometry changed, so this draft's positions cannot be applied safely." SUFFIX},
      {DedicatedLayoutBridgeError::stateMismatch(Reason::installedApps),
       "The installed apps or their required records changed, so this draft cannot be applied safely." SUFFIX},
      {DedicatedLayoutBridgeError::stateMismatch(Reason::inventoryEvidence),
       "The fresh app-inventory evidence changed and could not be verified safely." SUFFIX},
      {DedicatedLayoutBridgeError::stateMismatch(Reason::captureBinding),
       "This Apply could not be matched safely to the draft's iPhone read." SUFFIX},
      {DedicatedLayoutBridgeError(Case::invalidSetup),
       "Tessaloom couldn" RSQUO "t prepare its private files for your iPhone. Check that your computer has free "
       "disk space, then try again. If it keeps happening, quit and reopen Tessaloom."},
      {DedicatedLayoutBridgeError(Case::busy),
       "The iPhone service is busy. Wait for the current operation to finish before trying Apply again."},
      {DedicatedLayoutBridgeError(Case::processFailed),
       "Tessaloom couldn" RSQUO "t reach your iPhone. Connect and unlock it, make sure it trusts this computer, then "
       "try again."},
      {DedicatedLayoutBridgeError(Case::timedOut),
       "Tessaloom couldn" RSQUO "t reach your iPhone. Connect and unlock it, make sure it trusts this computer, then "
       "try again."},
      {DedicatedLayoutBridgeError(Case::invalidResponse),
       "Tessaloom got an unexpected response from your iPhone. Choose Apply again. No write was made."},
      {DedicatedLayoutBridgeError(Case::collateralChange),
       "This draft could not be checked safely against your iPhone. No change was made to your iPhone."},
      {DedicatedLayoutBridgeError(Case::setterResultUncertainAfterInvocation),
       "Your iPhone received the change, but Tessaloom couldn" RSQUO "t confirm the result."},
      {DedicatedLayoutBridgeError(Case::folderIdentityUnresolved),
       "This folder change cannot be matched safely because the captured folder records do not distinguish the "
       "existing folder from a new or removed one."},
      {DedicatedLayoutBridgeError(Case::pinnedSourceChanged),
       "Tessaloom" RSQUO "s own files failed their integrity check, so it didn" RSQUO "t contact your iPhone. Quit "
       "Tessaloom and reinstall the current app build, then choose Apply again. No change was made to your iPhone."},
      {DedicatedLayoutBridgeError(Case::approvalAlreadySpent),
       "Tessaloom already tried to send this change to your iPhone once and doesn" RSQUO "t try the same change "
       "twice. Read your iPhone again, then choose Apply. Your draft is kept."},
  };
  for (const SentenceCase& c : cases) {
    // Made a std::string so that the contents are compared rather than two pointers. On a mismatch
    // the case name tells which row failed.
    EXPECT_EQ(std::string(c.error.errorDescription()), c.expected) << caseName(c.error.errorCase());
    // A handler that knows just std::exception must see the same text as one that asks for the
    // description.
    EXPECT_STREQ(c.error.what(), c.error.errorDescription());
  }
}

// The raw names are matched exactly in both directions. Another capitalisation, snake case, an
// empty string or a trailing space gives nullopt instead of a nearest match or a default reason.
TEST(DedicatedLayoutBridgeErrorTest, ReasonRawValuesAreTheCaseNames) {
  const std::pair<Reason, const char*> reasons[] = {
      {Reason::homeScreen, "homeScreen"},         {Reason::screenGeometry, "screenGeometry"},
      {Reason::installedApps, "installedApps"},   {Reason::inventoryEvidence, "inventoryEvidence"},
      {Reason::captureBinding, "captureBinding"},
  };
  for (const auto& [reason, raw] : reasons) {
    EXPECT_STREQ(rawValue(reason), raw);
    EXPECT_EQ(applyStateMismatchReasonFromRaw(raw), reason);
  }
  for (const char* other : {"HomeScreen", "home_screen", "", "homeScreen "}) {
    EXPECT_EQ(applyStateMismatchReasonFromRaw(other), std::nullopt) << other;
  }
}

// Equality takes in the reason as well as the case, so two state mismatches with different reasons
// differ. processFailed and timedOut differ too, even though they share a sentence.
TEST(DedicatedLayoutBridgeErrorTest, EqualityAndHashFollowCaseAndReason) {
  auto home = DedicatedLayoutBridgeError::stateMismatch(Reason::homeScreen);
  EXPECT_EQ(home, DedicatedLayoutBridgeError::stateMismatch(Reason::homeScreen));
  EXPECT_NE(home, DedicatedLayoutBridgeError::stateMismatch(Reason::installedApps));
  EXPECT_NE(DedicatedLayoutBridgeError(Case::processFailed), DedicatedLayoutBridgeError(Case::timedOut));
  EXPECT_EQ(DedicatedLayoutBridgeError(Case::busy), DedicatedLayoutBridgeError(Case::busy));

  EXPECT_EQ(home.reason(), Reason::homeScreen);
  // A case without a reason reports nullopt, so callers must check before using the value.
  EXPECT_EQ(DedicatedLayoutBridgeError(Case::busy).reason(), std::nullopt);

  // Four entries go in and three remain, because both homeScreen mismatches are equal. That needs
  // equal errors to hash alike; otherwise the set could keep both. captureBinding stays, as its
  // reason sets it apart.
  std::unordered_set<DedicatedLayoutBridgeError> set = {
      home, DedicatedLayoutBridgeError::stateMismatch(Reason::homeScreen),
      DedicatedLayoutBridgeError::stateMismatch(Reason::captureBinding), DedicatedLayoutBridgeError(Case::busy)};
  EXPECT_EQ(set.size(), 3u);
}

TEST(DedicatedLayoutBridgeErrorTest, StateMismatchNeedsAReason) {
  // The plain constructor refuses this case because there would be no reason to pick a sentence
  // from. The stateMismatch factory, which takes the reason, is the way to build one.
  EXPECT_THROW(DedicatedLayoutBridgeError{Case::stateMismatch}, std::invalid_argument);
}

}  // namespace
