// The Help & Support page without its widgets: what the owner has chosen and typed, the
// e-mail those choices make, and the outcome of each of the page's actions. The page never
// sends anything: it copies texts, exports the diagnostic summary, or hands the draft to the
// mail application through a composer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/ui/shell/SupportTextDocument.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"

namespace tessaloom::ui::shell {

// The page's fixed texts; apostrophes are U+2019.
namespace WorkspaceSupportTexts {
inline constexpr const char* addressHeading = "Questions, suggestions or a problem?";
inline constexpr const char* copyAddress = "Copy address";
inline constexpr const char* kindPicker = "Contact about";
inline constexpr const char* messageHeading = "Your message";
inline constexpr const char* messageEditor = "Issue description or message";
inline constexpr const char* includeDiagnostics = "Include diagnostic summary";
inline constexpr const char* diagnosticsNote =
    "Includes app/system versions, operation status, read error codes, and up to 12 recent group-placement "
    "states (item counts, page/cell ordinals, zoom and preview results). It contains no app names, item IDs, "
    "page IDs or screen coordinates, and is copied only when you choose.";
inline constexpr const char* copyDiagnostics = "Copy diagnostics";
inline constexpr const char* exportDiagnostics = "Export diagnostics\u2026";
inline constexpr const char* reviewHeading = "Review email";
inline constexpr const char* openDraft = "Open email draft";
inline constexpr const char* copyMessage = "Copy message";
inline constexpr const char* defaultStatus = "You review and send the email in your mail app.";

inline constexpr const char* addressCopied = "Support address copied.";
inline constexpr const char* diagnosticsCopied = "Diagnostic summary copied.";
inline constexpr const char* diagnosticsExported = "Diagnostic summary exported.";
inline constexpr const char* exportFailed = "Couldn\u2019t export the summary. You can copy it instead.";
inline constexpr const char* draftOpened = "Draft opened. Review and send it in your mail app.";
inline constexpr const char* draftFailed =
    "Couldn\u2019t open a mail app. Copy the address and message into your preferred email service.";
inline constexpr const char* messageCopied = "Reviewed message copied.";
inline constexpr const char* copyFailed = "Couldn\u2019t copy. Select the text and copy it manually.";

// The exported file's suggested name, and the extension that marks it as plain text.
inline constexpr const char* exportFileName = "Tessaloom-diagnostics";
inline constexpr const char* exportFileExtension = "txt";
}  // namespace WorkspaceSupportTexts

// The draft preview's height: taller while the summary is appended.
inline constexpr int kSupportPreviewHeight = 130;
inline constexpr int kSupportPreviewHeightWithDiagnostics = 210;

// Hands a mailto link to the system. Both answer false when they cannot tell or fail.
struct SupportMailComposer {
  // Whether some application can open the link.
  std::function<bool(const std::string& url)> hasHandler;
  // Opens the link; true on success.
  std::function<bool(const std::string& url)> open;
};

// Puts text on the system's clipboard (clearing it first); true when the clipboard then
// holds the text.
using SupportPasteboard = std::function<bool(const std::string& text)>;

// The "App version:" and "App build:" lines of a summary, in their order, joined with
// " · "; empty when it has neither.
std::string supportVersionLine(std::string_view summary);

// The message after the owner picks another kind: a message of nothing but white space and
// newlines is emptied, any other is kept as it is.
std::string supportDescriptionAfterKindChange(std::string description);

// Builds the message's mailto link and hands it to the composer; true when a mail
// application opened it. False without a link (a message that cannot be encoded), without
// a handler, or when opening fails; the composer is not asked to open without a handler.
bool composeSupportMail(const stores::SupportMessage& message, const SupportMailComposer& composer);

// The page's state while it is shown. A new page starts from the initial state: a
// question, no message, no summary attached, no status, no export running.
class WorkspaceSupportPage {
 public:
  explicit WorkspaceSupportPage(stores::SupportDiagnostics diagnostics);

  const stores::SupportDiagnostics& diagnostics() const { return diagnostics_; }
  stores::SupportContactKind kind() const { return kind_; }
  const std::string& description() const { return description_; }
  bool includeDiagnostics() const { return includeDiagnostics_; }
  // The last outcome; none before the first action.
  const std::optional<std::string>& status() const { return status_; }
  bool exporting() const { return exporting_; }
  const SupportTextDocument& exportDocument() const { return exportDocument_; }

  // Changes the kind; a blank message is emptied (see supportDescriptionAfterKindChange).
  void setKind(stores::SupportContactKind kind);
  // The message exactly as typed.
  void setDescription(std::string description) { description_ = std::move(description); }
  void setIncludeDiagnostics(bool include) { includeDiagnostics_ = include; }

  // The message as it stands: the summary attached only while included.
  stores::SupportMessage message() const;
  // The e-mail as it would be sent, for the preview and "Copy message".
  std::string draft() const { return message().plainTextDraft(); }
  std::string versionLine() const { return supportVersionLine(diagnostics_.summary); }
  std::string statusLine() const { return status_.value_or(WorkspaceSupportTexts::defaultStatus); }
  int previewHeight() const {
    return includeDiagnostics_ ? kSupportPreviewHeightWithDiagnostics : kSupportPreviewHeight;
  }

  void copyAddress(const SupportPasteboard& pasteboard);
  void copyDiagnostics(const SupportPasteboard& pasteboard);
  void copyMessage(const SupportPasteboard& pasteboard);
  void openEmailDraft(const SupportMailComposer& composer);
  // Takes the summary into the export document and marks the exporter as presented.
  const SupportTextDocument& beginExport();
  // The exporter closed: a file was written (true), writing failed (false), or the owner
  // cancelled (none), which leaves the status as it was.
  void finishExport(std::optional<bool> written);

 private:
  void copy(const SupportPasteboard& pasteboard, const std::string& text, const char* copied);

  stores::SupportDiagnostics diagnostics_;
  stores::SupportContactKind kind_ = stores::SupportContactKind::question;
  std::string description_;
  bool includeDiagnostics_ = false;
  std::optional<std::string> status_;
  bool exporting_ = false;
  SupportTextDocument exportDocument_;
};

}  // namespace tessaloom::ui::shell
