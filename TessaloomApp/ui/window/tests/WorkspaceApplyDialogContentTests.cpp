/*
 * Pins the texts, symbols and buttons that a layout write shows before and while it runs. Plain
 * presentation values go into the two make() functions, and the resulting content is compared
 * field by field, so no window or phone is involved. The prompt tests turn on whether a warning is
 * set. The status test walks a table of phases with and without a result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceWritePromptContent.h"
#include "TessaloomApp/ui/window/WorkspaceWriteStatusContent.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

namespace tessaloom::ui::window {
namespace {

using apply::LayoutWritePhase;
using workspace::WorkspaceWritePresentation;
using Result = workspace::WorkspaceWritePresentation::Result;

// Quotes and ellipsis are written as UTF-8 bytes and compared byte for byte. A hex escape runs on
// through the hex digits that follow it, so text starting with 0 to 9 or a to f right after one
// would need a split literal; the t in \x99t ends its escape.
constexpr const char* kRevertNote =
    "To revert, choose \xE2\x80\x98Restore\xE2\x80\xA6\xE2\x80\x99 from the menu, pick a Read from before this change, "
    "then Apply. This doesn\xE2\x80\x99t bring back the empty spaces that were between icons on your iPhone.";

// No warning is set here, and that selects the plain approve title and keeps the revert note. The
// name, width and height come through unchanged.
TEST(WorkspaceWritePromptContent, WithoutAWarningItAsksPlainlyAndExplainsTheWayBack) {
  workspace::WorkspaceWritePrompt prompt;
  prompt.deviceName = "Ana's iPhone";
  prompt.dialogWidth = 560;
  prompt.dialogHeight = 330;
  const WorkspaceWritePromptContent content = WorkspaceWritePromptContent::make(prompt);
  EXPECT_EQ(content.title, "Apply to Ana's iPhone?");
  EXPECT_EQ(content.message, "This will replace your iPhone's app layout.");
  EXPECT_EQ(content.revertNote, std::optional<std::string>(kRevertNote));
  EXPECT_EQ(content.cancelTitle, "Cancel");
  EXPECT_EQ(content.approveTitle, "Apply Layout");
  EXPECT_EQ(content.width, 560);
  EXPECT_EQ(content.height, 330);
  // The symbol belongs to the type, not to one prompt, and is a C string: EXPECT_EQ on two
  // pointers would compare addresses instead of characters.
  EXPECT_STREQ(WorkspaceWritePromptContent::symbol, "iphone.gen3.radiowaves.left.and.right");
}

// The warning goes in front of the question, then come a blank line and the usual sentence. An
// empty device name is put in as it stands, which gives "Apply to ?".
TEST(WorkspaceWritePromptContent, AWarningLeadsTheQuestionAndDropsTheRevertNote) {
  workspace::WorkspaceWritePrompt prompt;
  prompt.deviceName = "";
  prompt.untestedIOSWarning = "Tessaloom hasn\xE2\x80\x99t been tested on iOS 27.";
  const WorkspaceWritePromptContent content = WorkspaceWritePromptContent::make(prompt);
  EXPECT_EQ(content.title, "Apply to ?");
  EXPECT_EQ(content.message,
            "Tessaloom hasn\xE2\x80\x99t been tested on iOS 27. Apply anyway?\n\nThis will replace your iPhone's app "
            "layout.");
  EXPECT_FALSE(content.revertNote.has_value());
  EXPECT_EQ(content.approveTitle, "Apply Anyway");
}

// gcc 12 warns that an optional inside this table of cases may be destroyed uninitialized: it
// loses track of which elements of a braced list are built on the path where building a later
// one throws. Each element is either fully built or never destroyed, so the warning is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A case without a result is a write still running, and a case with one is finished. So verifying
// appears twice: alone it is progress with no symbol, with verified() it is the success text. Only
// verified() changes the footer; the unverified and no-write outcomes keep the one of the running
// phases.
TEST(WorkspaceWriteStatusContent, EveryStateHasItsTitleSymbolTextsAndButton) {
  constexpr const char* kKept = "Your local draft and Undo history are kept.";
  struct Case {
    WorkspaceWritePresentation presentation;
    const char* title;
    std::optional<std::string> symbol;
    const char* body;
    const char* footer;
  };
  const std::vector<Case> cases = {
      {{LayoutWritePhase::checkingPhone, std::nullopt},
       "Checking your iPhone\xE2\x80\xA6",
       std::nullopt,
       "Checking that the iPhone still matches the reviewed source before writing.",
       kKept},
      {{LayoutWritePhase::savingPreviousLayout, std::nullopt},
       "Saving the previous layout\xE2\x80\xA6",
       std::nullopt,
       "Saving and checking a private copy of the current returned layout before writing.",
       kKept},
      {{LayoutWritePhase::applying, std::nullopt},
       "Applying your layout\xE2\x80\xA6",
       std::nullopt,
       "Keep your iPhone connected while the layout change is sent.",
       kKept},
      {{LayoutWritePhase::verifying, std::nullopt},
       "Verifying the iPhone layout\xE2\x80\xA6",
       std::nullopt,
       "Reading the iPhone back and comparing its packed representation with the expected layout.",
       kKept},
      {{LayoutWritePhase::verifying, Result::verified()},
       "Applied successfully",
       "checkmark.circle",
       "Your iPhone accepted the change, and its readback matched the expected state. Apps, folders, the Dock and "
       "widgets were all reported in the expected order.",
       "Your local draft and Undo history were kept. Review another edit before Apply."},
      {{LayoutWritePhase::applying, Result::unverified()},
       "Couldn\xE2\x80\x99t confirm the result on your iPhone",
       "exclamationmark.triangle",
       "Tessaloom sent the change to your iPhone but couldn\xE2\x80\x99t confirm whether it was applied. Nothing more "
       "was written, and nothing was retried. A copy of the layout from just before this change is saved. When you "
       "choose Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the "
       "layout from before it.",
       kKept},
      {{LayoutWritePhase::checkingPhone, Result::noWrite("The iPhone changed since the Read.")},
       "No iPhone write was made",
       "exclamationmark.circle",
       "The iPhone changed since the Read.",
       kKept},
      {{LayoutWritePhase::checkingPhone, Result::noWrite("")},
       "No iPhone write was made",
       "exclamationmark.circle",
       "",
       kKept},
  };
  // The last case shows that an empty noWrite reason leaves the body empty instead of bringing in
  // another text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const WorkspaceWriteStatusContent content = WorkspaceWriteStatusContent::make(c.presentation);
    // Progress, dismissal and the Done title all hang on this flag: a running write cannot be
    // dismissed and offers no Done.
    const bool running = !c.presentation.result.has_value();
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.symbol, c.symbol);
    EXPECT_EQ(content.body, c.body);
    EXPECT_EQ(content.footer, c.footer);
    EXPECT_EQ(content.inProgress, running);
    EXPECT_EQ(content.dismissible, !running);
    EXPECT_EQ(content.doneTitle, running ? std::nullopt : std::optional<std::string>("Done"));
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
}  // namespace tessaloom::ui::window
