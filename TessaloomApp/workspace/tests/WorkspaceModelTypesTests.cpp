/*
 * Pins the wording and the fallbacks of the functions that turn workspace state into text for the
 * user, and the check that two layouts come from the same device. The prompt tests give an action,
 * a draft flag, an operation and a device identifier and expect a whole prompt back, so the kind,
 * the button and its choice are held along with the words. The notice tests feed in capture
 * metadata, optimizer blockers and restore reports. The tests share only constant sentences, so
 * they can run in any order.
 */
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"

#include <gtest/gtest.h>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/CapturedLayoutFixtures.h"

namespace tessaloom::workspace {
namespace {

using Action = SnapshotDiscardAction;

const std::string kSelectWithoutDraft =
    "Selecting a different device clears this Tessaloom snapshot. It does not change an iPhone Home Screen.";
// Starts with "Lead." because the text given to refreshDroppingResumedDraft is put in front of the
// fixed sentences. It has to match the argument the tests pass.
const std::string kReplaceSaved =
    "Lead. Replacing discards your saved draft and its Undo history. The new Read becomes your starting layout. "
    "This does not change your iPhone.";
const std::string kClearWithDraft =
    "This clears the current Tessaloom snapshot, working draft and Undo history. It does not change your iPhone.";
const std::string kClearWithoutDraft =
    "This clears the current Tessaloom snapshot and working layout in Tessaloom. It does not change your iPhone.";
const std::string kReadFirst =
    "Tessaloom will read the returned Home Screen records and reconstruct their app order. The returned data cannot "
    "establish original gaps or exact physical positions. This does not change your iPhone.";
const std::string kReplaceWorking =
    "Your working draft and its Undo history will be discarded. The new Read becomes your starting layout. It shows "
    "the order of your apps, but not any empty spaces or their exact positions. This does not change your iPhone.";

// The rows follow the order of precedence. The select operation decides first, then an action that
// drops a resumed draft, then clearing by operation or by action, and last a read with or without
// a working draft. Rows that also satisfy a later rule fix that order: Action::clear() with the
// select operation must still ask about selecting.
TEST(WorkspaceSnapshotPromptCopy, FirstMatchingRowGivesTheCopy) {
  struct Case {
    const char* name;
    Action action;
    // Stands for a working draft. The saved-draft row passes false and still asks about replacing,
    // because there the question comes from the action.
    bool hasDraft;
    std::string_view operation;
    // A select prompt adds the identifier as a paragraph of its own. Without one, that paragraph
    // is left out altogether.
    std::optional<std::string> device;
    // A first read and a draft replacement share the kind readReplacement and the choice
    // replaceDraft, so only the title, message and button text tell them apart.
    WorkspaceSnapshotPromptCopy expected;
  };
  const std::vector<Case> cases = {
      {"select wins over clear, no identifier",
       Action::clear(),
       false,
       kSelectDeviceOperation,
       std::nullopt,
       {AgentNativePromptKind::selectDevice, "Select a different iPhone?", kSelectWithoutDraft, "Select iPhone",
        AgentNativePromptChoice::selectDevice}},
      {"select with draft and identifier",
       Action::refresh(),
       true,
       kSelectDeviceOperation,
       "ABC-123",
       {AgentNativePromptKind::selectDevice, "Select a different iPhone?",
        "Selecting a different device clears this Tessaloom snapshot, including your working draft and Undo "
        "history. It does not change an iPhone Home Screen.\n\nExact device identifier from the current discovery "
        "result: ABC-123",
        "Select iPhone", AgentNativePromptChoice::selectDevice}},
      {"saved draft wins over clear_session",
       Action::refreshDroppingResumedDraft("Lead."),
       false,
       kClearSessionOperation,
       std::nullopt,
       {AgentNativePromptKind::readReplacement, "Replace your saved draft?", kReplaceSaved, "Replace Draft",
        AgentNativePromptChoice::replaceDraft}},
      {"clear_session with draft",
       Action::refresh(),
       true,
       kClearSessionOperation,
       std::nullopt,
       {AgentNativePromptKind::clearSnapshot, "Clear this Tessaloom snapshot?", kClearWithDraft, "Clear Snapshot",
        AgentNativePromptChoice::clearSnapshot}},
      {"clear action without draft",
       Action::clear(),
       false,
       kReadIPhoneOperation,
       std::nullopt,
       {AgentNativePromptKind::clearSnapshot, "Clear this Tessaloom snapshot?", kClearWithoutDraft, "Clear Snapshot",
        AgentNativePromptChoice::clearSnapshot}},
      {"first read",
       Action::refresh(),
       false,
       kReadIPhoneOperation,
       std::nullopt,
       {AgentNativePromptKind::readReplacement, "Read this iPhone?", kReadFirst, "Read iPhone",
        AgentNativePromptChoice::replaceDraft}},
      {"replacing a working draft",
       Action::refresh(),
       true,
       kReadIPhoneOperation,
       std::nullopt,
       {AgentNativePromptKind::readReplacement, "Replace your working draft?", kReplaceWorking, "Replace Draft",
        AgentNativePromptChoice::replaceDraft}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workspaceSnapshotPromptCopy(c.action, c.hasDraft, c.operation, c.device), c.expected) << c.name;
  }
}

// The default takes no draft flag, so it warns of the larger loss: clear() must give the message
// that names the working draft and Undo history.
TEST(WorkspaceSnapshotPromptCopy, TheDefaultDiscardQuestionAssumesAWorkingDraft) {
  EXPECT_EQ(WorkspaceModel::defaultDiscardPromptCopy(Action::refresh()).title, "Replace your working draft?");
  EXPECT_EQ(WorkspaceModel::defaultDiscardPromptCopy(Action::clear()).message, kClearWithDraft);
  EXPECT_EQ(WorkspaceModel::defaultDiscardPromptCopy(Action::refreshDroppingResumedDraft("Lead.")).message,
            kReplaceSaved);
}

TEST(WorkspaceModelTypesNotices, CaptureDeviceNameReadsANonEmptyName) {
  model::Layout layout = testing::makeCapturedLayout();
  EXPECT_EQ(captureDeviceName(layout.acquisition), "Test Phone");
  EXPECT_EQ(captureDeviceName(std::nullopt), std::nullopt);

  plist::Value metadata = testing::makeCaptureMetadata();
  // An empty name counts as no name, so callers get nullopt and not an empty string.
  metadata.asDictionary()->set("DeviceName", plist::Value(std::string()));
  // The metadata is held as encoded bytes, so the changed dictionary has to be written back before
  // the function can see it.
  layout.acquisition->captureMetadata = plist::writeBinary(metadata);
  EXPECT_EQ(captureDeviceName(layout.acquisition), std::nullopt);

  // A well-formed plist whose root is a string: it decodes, but there is no dictionary to look the
  // name up in.
  layout.acquisition->captureMetadata = plist::writeBinary(plist::Value(std::string("not a dictionary")));
  EXPECT_EQ(captureDeviceName(layout.acquisition), std::nullopt);
  // These bytes are no plist at all, so a decoding failure must also end as a missing name.
  layout.acquisition->captureMetadata = model::Bytes::fromString("nope");
  EXPECT_EQ(captureDeviceName(layout.acquisition), std::nullopt);
}

TEST(WorkspaceModelTypesNotices, BlockerMessagesKeepTheFirstOfEqualTexts) {
  using optimizer::OptimizationBlocker;
  // Five blockers give three messages. The page id and the list of issues do not appear in the
  // text, so "p2" repeats the sentence of "p1" and the second invalidLayout repeats the first.
  // Each text keeps the place of its first occurrence.
  const std::vector<OptimizationBlocker> blockers = {
      OptimizationBlocker::emptyOrdinaryPage("p1"), OptimizationBlocker::invalidLayout({}),
      OptimizationBlocker::emptyOrdinaryPage("p2"), OptimizationBlocker::invalidLayout({editor::LayoutIssue{}}),
      OptimizationBlocker::noFeasibleLayout(),
  };
  EXPECT_EQ(optimizationBlockerMessages(blockers),
            (std::vector<std::string>{
                "Add an app to each blank page, or delete it. Preserve My Organization keeps every page as it is, so "
                "it can\u2019t remove a blank one.",
                "The draft is incomplete or invalid. Finish placing Bank items and check the layout before preview.",
                "Tessaloom couldn\u2019t find a better layout that fits this mode. Check that every page has apps and "
                "there is room for them, then try again, or try the other mode.",
            }));
  EXPECT_TRUE(optimizationBlockerMessages({}).empty());

  const std::vector<std::pair<OptimizationBlocker, std::string>> single = {
      {OptimizationBlocker::unknownPageVisibility("p"), "Home page visibility must be established before preview."},
      {OptimizationBlocker::unresolvedGeometry("p"),
       "Unreadable Home item geometry prevents a safe preview. Refresh from a supported capture."},
      {OptimizationBlocker::invalidPreferredReach(),
       "The preview preferences are invalid. A safe preview is unavailable."},
      {OptimizationBlocker::invalidSearchLimits(),
       "The captured page capacity or preview search limits are unsupported."},
      {OptimizationBlocker::activityWeightArithmeticOverflow(),
       "Activity weights cannot be modeled safely for this draft."},
      {OptimizationBlocker::dockReorganizationBlocked(),
       "Dock items could not be returned safely to Home Screens. Keep Dock apps unchanged or free valid Home space "
       "before trying again."},
  };
  // Passing one blocker at a time ties each kind to its own sentence, without merging or order
  // playing a part.
  for (const auto& [blocker, text] : single) {
    EXPECT_EQ(optimizationBlockerMessages({blocker}), std::vector<std::string>{text});
  }
}

TEST(WorkspaceModelTypesNotices, RestoreReportSummaryBySingularAndPlural) {
  struct Case {
    // Filled by position in the rows: apps added since the Read, apps gone from the phone, widgets
    // that lost their place, hidden pages kept.
    stores::RecentReadRestoreReport report;
    std::optional<std::string> expected;
  };
  // The sentences come in a different order from the fields: added apps, widgets, hidden pages,
  // missing apps. The row with one added app, three missing ones, 2 and 3 therefore reads 1, 2, 3,
  // 3. A zero or empty field drops its sentence, and an empty report gives nullopt. Verbs and
  // pronouns follow each count separately.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{}, {}, 1, 0}, "1 widget couldn\u2019t go back to its old place and is in App Bank."},
      {{{"a", "b"}, {}, 0, 1},
       "2 apps added since that Read are in App Bank; place them or Apply leaves them in the App Library. 1 hidden "
       "page your iPhone has now was kept as it is."},
      {{{"a"}, {"x", "y", "z"}, 2, 3},
       "1 app added since that Read is in App Bank; place it or Apply leaves it in the App Library. 2 widgets "
       "couldn\u2019t go back to their old place and are in App Bank. 3 hidden pages your iPhone has now were kept "
       "as they are. 3 apps no longer on your iPhone were left out."},
      {{{}, {"x"}, 0, 0}, "1 app no longer on your iPhone was left out."},
  };
  for (const Case& c : cases) EXPECT_EQ(restoreReportSummary(c.report), c.expected);
}

TEST(WorkspaceModelTypesNotices, SameCapturedDeviceComparesIdentifiersOnly) {
  const model::Layout phone = testing::makeCapturedLayout();
  // Only the system version and build are changed here, as after a system update, so the
  // identifier stays the default one.
  testing::CapturedDeviceFacts updated;
  updated.productVersion = "17.6";
  updated.buildVersion = "21G80";
  testing::CapturedDeviceFacts other;
  other.uniqueDeviceID = "00008110-0000000000000002";

  EXPECT_TRUE(isSameCapturedDevice(phone, testing::makeCapturedLayout(updated)));
  EXPECT_FALSE(isSameCapturedDevice(phone, testing::makeCapturedLayout(other)));
  EXPECT_FALSE(isSameCapturedDevice(phone, model::Layout{}));
  // Two missing identifiers must not count as equal, or layouts without capture data would pass
  // for one device.
  EXPECT_FALSE(isSameCapturedDevice(model::Layout{}, model::Layout{}));
}

}  // namespace
}  // namespace tessaloom::workspace
