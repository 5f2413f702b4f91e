/*
 * Checks the support page's model: its fixed texts, the email draft it builds, and the status it
 * reports after mailing, copying or exporting. The mail composer and the clipboard are closures
 * passed in by the test, so no mail app or real clipboard is touched and each outcome can be
 * forced. Setters for kind, message and diagnostics feed the draft, its preview and the mail link
 * alike. An action then sets the status, and the message is expected to stay as typed whether
 * mailing succeeds or fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/WorkspaceSupportPage.h"

namespace tessaloom::ui::shell {
namespace {

using stores::SupportContactKind;
using stores::SupportDiagnostics;

const std::string kSupportAddress = stores::TessaloomSupport::supportAddress;
// The version and build lines feed the version line, while the whole text is what gets appended,
// copied and exported.
const SupportDiagnostics kSupportDiagnostics{
    "Tessaloom diagnostic summary\nApp version: 1.4\nApp build: 88\nOperation: Idle"};

// A composer that records every link it is asked about.
struct RecordingComposer {
  // These two flags are the answers given by the closures below, read at the time of the call. By
  // default both steps succeed.
  bool handles = true;
  bool opens = true;
  std::vector<std::string> asked;
  std::vector<std::string> opened;

  SupportMailComposer composer() {
    // Both closures hold a pointer to this recorder, so it must outlive the composer and must not
    // be moved while the composer is in use.
    return {[this](const std::string& url) {
              asked.push_back(url);
              return handles;
            },
            [this](const std::string& url) {
              opened.push_back(url);
              return opens;
            }};
  }
};

TEST(WorkspaceSupportPage, TextsAreTheSystemsOwn) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {WorkspaceSupportTexts::addressHeading, "Questions, suggestions or a problem?"},
      {WorkspaceSupportTexts::copyAddress, "Copy address"},
      {WorkspaceSupportTexts::kindPicker, "Contact about"},
      {WorkspaceSupportTexts::messageHeading, "Your message"},
      {WorkspaceSupportTexts::messageEditor, "Issue description or message"},
      {WorkspaceSupportTexts::includeDiagnostics, "Include diagnostic summary"},
      {WorkspaceSupportTexts::diagnosticsNote,
       "Includes app/system versions, operation status, read error codes, and up to 12 recent group-placement states "
       "(item counts, page/cell ordinals, zoom and preview results). It contains no app names, item IDs, page IDs or "
       "screen coordinates, and is copied only when you choose."},
      {WorkspaceSupportTexts::copyDiagnostics, "Copy diagnostics"},
      {WorkspaceSupportTexts::exportDiagnostics, "Export diagnostics\xE2\x80\xA6"},
      {WorkspaceSupportTexts::reviewHeading, "Review email"},
      {WorkspaceSupportTexts::openDraft, "Open email draft"},
      {WorkspaceSupportTexts::copyMessage, "Copy message"},
      {WorkspaceSupportTexts::defaultStatus, "You review and send the email in your mail app."},
      {WorkspaceSupportTexts::addressCopied, "Support address copied."},
      {WorkspaceSupportTexts::diagnosticsCopied, "Diagnostic summary copied."},
      {WorkspaceSupportTexts::diagnosticsExported, "Diagnostic summary exported."},
      {WorkspaceSupportTexts::exportFailed, "Couldn\xE2\x80\x99t export the summary. You can copy it instead."},
      {WorkspaceSupportTexts::draftOpened, "Draft opened. Review and send it in your mail app."},
      {WorkspaceSupportTexts::draftFailed,
       "Couldn\xE2\x80\x99t open a mail app. Copy the address and message into your preferred email service."},
      {WorkspaceSupportTexts::messageCopied, "Reviewed message copied."},
      {WorkspaceSupportTexts::copyFailed, "Couldn\xE2\x80\x99t copy. Select the text and copy it manually."},
      {WorkspaceSupportTexts::exportFileName, "Tessaloom-diagnostics"},
  };
  // Converted to a string so that the characters are compared and not the pointers.
  for (const auto& [text, expected] : cases) EXPECT_EQ(std::string(text), expected);
}

// The matching lines are kept in the order they appear and joined with a middle dot. "App build:
// 7" ahead of "App version: 3" gives "App build: 7 · App version: 3", and blank lines leave no
// gap.
TEST(WorkspaceSupportPage, VersionLineKeepsTheAppVersionAndBuildLines) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kSupportDiagnostics.summary, "App version: 1.4 \xC2\xB7 App build: 88"},
      {"Tessaloom diagnostic summary\nLinux: 6.1.0\nOperation: Idle", ""},
      {"", ""},
      {"App version: 2.0", "App version: 2.0"},
      {"\n\nApp build: 7\n\nApp version: 3\n", "App build: 7 \xC2\xB7 App version: 3"},
      // Only lines that begin with the labels count.
      {"Note: App version: 9\n App build: 1", ""},
  };
  for (const auto& [summary, expected] : cases) {
    SCOPED_TRACE(summary);
    EXPECT_EQ(supportVersionLine(summary), expected);
  }
}

// White space goes by Unicode, so a message holding just a no-break space counts as blank. A
// message with any visible text keeps its outer spaces and line feeds.
TEST(WorkspaceSupportPage, KindChangeEmptiesOnlyABlankMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {"\n\n \t\r\n", ""},
      {"\xC2\xA0\xE2\x80\xA8 ", ""},  // no-break space, line separator
      {"  Help me  \n", "  Help me  \n"},
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // a zero-width space is no white space
  };
  for (const auto& [typed, kept] : cases) {
    SCOPED_TRACE(typed);
    WorkspaceSupportPage page(kSupportDiagnostics);
    page.setDescription(typed);
    // A new page starts as a question, so the first step is a real change and already empties a
    // blank message. The later steps show that a kept message survives repeated changes.
    for (SupportContactKind kind :
         {SupportContactKind::issue, SupportContactKind::suggestion, SupportContactKind::question}) {
      page.setKind(kind);
      EXPECT_EQ(page.kind(), kind);
      EXPECT_EQ(page.description(), kept);
    }
  }
}

TEST(WorkspaceSupportPage, TheDraftAndThePreviewFollowTheDiagnosticsSwitch) {
  WorkspaceSupportPage page(kSupportDiagnostics);
  // The starting state: a question with no text, diagnostics off and no status. The status line
  // falls back to the default text while there is no status.
  EXPECT_EQ(page.kind(), SupportContactKind::question);
  EXPECT_EQ(page.description(), "");
  EXPECT_FALSE(page.includeDiagnostics());
  EXPECT_EQ(page.status(), std::nullopt);
  EXPECT_FALSE(page.exporting());
  EXPECT_EQ(page.exportDocument().text, "");
  EXPECT_EQ(page.statusLine(), WorkspaceSupportTexts::defaultStatus);
  EXPECT_EQ(page.versionLine(), "App version: 1.4 \xC2\xB7 App build: 88");

  // An empty message still makes a draft.
  const std::string header = "To: " + kSupportAddress + "\nSubject: Tessaloom: Question\n\n";
  EXPECT_EQ(page.draft(), header);
  // The preview is 130 high without diagnostics and 210 with them. The switch decides this, not
  // the length of the message.
  EXPECT_EQ(page.previewHeight(), 130);
  page.setIncludeDiagnostics(true);
  // The summary follows the message after a blank line. With an empty message those two line feeds
  // come straight after the header's own.
  EXPECT_EQ(page.draft(), header + "\n\n" + kSupportDiagnostics.summary);
  EXPECT_EQ(page.previewHeight(), 210);

  page.setDescription("  It froze\n");
  page.setKind(SupportContactKind::issue);
  // The message is not trimmed: its own final line feed plus the two before the summary make three
  // in a row.
  EXPECT_EQ(page.draft(),
            "To: " + kSupportAddress + "\nSubject: Tessaloom: Issue\n\n  It froze\n\n\n" + kSupportDiagnostics.summary);
  page.setIncludeDiagnostics(false);
  EXPECT_EQ(page.draft(), "To: " + kSupportAddress + "\nSubject: Tessaloom: Issue\n\n  It froze\n");
  EXPECT_EQ(page.previewHeight(), 130);
  // Switching diagnostics off takes the summary out of the message itself, not just out of the
  // preview.
  EXPECT_EQ(page.message().diagnostics, std::nullopt);
}

TEST(WorkspaceSupportPage, OpenEmailDraftHandsTheExactLinkToTheComposer) {
  // Colon and space in the subject are already encoded here, so each case adds just the kind and
  // the body.
  const std::string prefix = "mailto:" + kSupportAddress + "?subject=Tessaloom%3A%20";
  struct Case {
    const char* name;
    SupportContactKind kind;
    std::string description;
    bool diagnostics;
    std::string url;
  };
  // Letters, digits and "-._~" stay as they are and the rest is percent-encoded byte by byte from
  // UTF-8. A space becomes %20 rather than "+", a line feed %0A, and "é" its two bytes, %C3%A9.
  const std::vector<Case> cases = {
      {"empty", SupportContactKind::question, "", false, prefix + "Question&body="},
      {"reserved characters", SupportContactKind::suggestion, "a&b=c?d#e f", false,
       prefix + "Feature%20suggestion&body=a%26b%3Dc%3Fd%23e%20f"},
      {"line feeds and unreserved marks", SupportContactKind::issue, "x\ny-z._~+", false,
       prefix + "Issue&body=x%0Ay-z._~%2B"},
      {"non-ASCII", SupportContactKind::question, "Caf\xC3\xA9 \xF0\x9F\x98\x80", false,
       prefix + "Question&body=Caf%C3%A9%20%F0%9F%98%80"},
      {"diagnostics appended", SupportContactKind::question, "", true,
       prefix + "Question&body=%0A%0ATessaloom%20diagnostic%20summary%0AApp%20version%3A%201.4%0AApp%20build%3A%2088"
                "%0AOperation%3A%20Idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceSupportPage page(kSupportDiagnostics);
    page.setKind(c.kind);
    page.setDescription(c.description);
    page.setIncludeDiagnostics(c.diagnostics);
    RecordingComposer recording;
    page.openEmailDraft(recording.composer());
    // The composer is asked once whether it can handle the link and is then given the same link to
    // open.
    EXPECT_EQ(recording.asked, std::vector<std::string>{c.url});
    EXPECT_EQ(recording.opened, std::vector<std::string>{c.url});
    EXPECT_EQ(page.status(), WorkspaceSupportTexts::draftOpened);
    // The message stays as typed.
    EXPECT_EQ(page.description(), c.description);
  }
}

TEST(WorkspaceSupportPage, OpenEmailDraftFailsWithoutAHandlerAnOpenOrALink) {
  struct Case {
    const char* name;
    bool handles;
    bool opens;
    std::string description;
    size_t asked;
    size_t opened;
  };
  // The counts show how far each attempt gets: no handler stops after the question, a failed open
  // after both calls. The byte 0xFF cannot occur in UTF-8, so no link is made and the composer is
  // not even asked.
  const std::vector<Case> cases = {
      {"no mail application", false, true, "Hello", 1, 0},
      {"opening fails", true, false, "Hello", 1, 1},
      {"a message that cannot be encoded", true, true, "bad \xFF byte", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceSupportPage page(kSupportDiagnostics);
    page.setDescription(c.description);
    RecordingComposer recording;
    recording.handles = c.handles;
    recording.opens = c.opens;
    page.openEmailDraft(recording.composer());
    EXPECT_EQ(recording.asked.size(), c.asked);
    EXPECT_EQ(recording.opened.size(), c.opened);
    EXPECT_EQ(page.status(), WorkspaceSupportTexts::draftFailed);
    EXPECT_EQ(page.description(), c.description);
    // A failure must not switch diagnostics on or otherwise alter what the user chose.
    EXPECT_FALSE(page.includeDiagnostics());
  }
  // A composer without closures fails too.
  EXPECT_FALSE(composeSupportMail(stores::SupportMessage{}, SupportMailComposer{}));
}

TEST(WorkspaceSupportPage, CopiesReportWhatTheClipboardTook) {
  struct Case {
    const char* name;
    // A pointer to a member function, which lets one loop drive the three copy actions, since they
    // share a signature.
    void (WorkspaceSupportPage::*action)(const SupportPasteboard&);
    std::string copied;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"address", &WorkspaceSupportPage::copyAddress, kSupportAddress, WorkspaceSupportTexts::addressCopied},
      {"diagnostics", &WorkspaceSupportPage::copyDiagnostics, kSupportDiagnostics.summary,
       WorkspaceSupportTexts::diagnosticsCopied},
      {"message", &WorkspaceSupportPage::copyMessage,
       "To: " + kSupportAddress + "\nSubject: Tessaloom: Question\n\nHi there", WorkspaceSupportTexts::messageCopied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh page for both answers, so the status of the first run cannot pass for that of the
    // second.
    for (bool takes : {true, false}) {
      WorkspaceSupportPage page(kSupportDiagnostics);
      page.setDescription("Hi there");
      std::vector<std::string> offered;
      (page.*c.action)([&](const std::string& text) {
        offered.push_back(text);
        return takes;
      });
      // The text is offered exactly once, also when the clipboard refuses it, so there is no
      // silent retry.
      EXPECT_EQ(offered, std::vector<std::string>{c.copied});
      EXPECT_EQ(page.status(), takes ? c.status : WorkspaceSupportTexts::copyFailed);
    }
  }
}

TEST(WorkspaceSupportPage, ExportHoldsTheSummaryAndReportsHowTheExporterEnded) {
  // True means written, false means failed and an empty value means cancelled.
  const std::vector<std::pair<std::optional<bool>, std::optional<std::string>>> cases = {
      {true, WorkspaceSupportTexts::diagnosticsExported},
      {false, WorkspaceSupportTexts::exportFailed},
      // Cancelling leaves the last outcome in place.
      {std::nullopt, WorkspaceSupportTexts::addressCopied},
  };
  for (const auto& [written, status] : cases) {
    WorkspaceSupportPage page(kSupportDiagnostics);
    // Gives the page an earlier outcome, so a cancelled export can be seen to leave it and the
    // other two to replace it.
    page.copyAddress([](const std::string&) { return true; });
    // Starting the export hands out the document and marks the page as exporting. Finishing clears
    // that mark for all three endings, cancelling included.
    EXPECT_EQ(page.beginExport().text, kSupportDiagnostics.summary);
    EXPECT_TRUE(page.exporting());
    page.finishExport(written);
    EXPECT_FALSE(page.exporting());
    EXPECT_EQ(page.status(), status);
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
