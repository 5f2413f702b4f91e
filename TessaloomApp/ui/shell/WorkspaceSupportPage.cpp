/*
 * Carries out the Help & Support page's actions and turns each outcome into a status text. The
 * message is rebuilt from the current choices whenever it is needed, so the preview, the copied
 * text and the mail link share one source. Clipboard and mail access come in as callables, and an
 * empty one counts as a failure.
 */
#include "TessaloomApp/ui/shell/WorkspaceSupportPage.h"

#include <utility>

#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::shell {

std::string supportVersionLine(std::string_view summary) {
  std::string line;
  size_t start = 0;
  // The last line needs no newline: its end becomes the size, and the next start, one past it,
  // stops the loop. An empty summary makes one pass and gives an empty line.
  while (start <= summary.size()) {
    size_t end = summary.find('\n', start);
    if (end == std::string_view::npos) end = summary.size();
    const std::string_view piece = summary.substr(start, end - start);
    if (piece.starts_with("App version:") || piece.starts_with("App build:")) {
      // "App version: 2\nApp build: 7" becomes "App version: 2 · App build: 7"; the separator goes
      // in only once something precedes it.
      if (!line.empty()) line += " \u00B7 ";
      line += piece;
    }
    start = end + 1;
  }
  return line;
}

std::string supportDescriptionAfterKindChange(std::string description) {
  if (text::isBlank(description)) return {};
  return description;
}

bool composeSupportMail(const stores::SupportMessage& message, const SupportMailComposer& composer) {
  const std::optional<std::string> url = message.mailtoURL();
  if (!url) return false;
  // Calling an empty std::function throws, so each callable is tested before use.
  if (!composer.hasHandler || !composer.hasHandler(*url)) return false;
  return composer.open && composer.open(*url);
}

WorkspaceSupportPage::WorkspaceSupportPage(stores::SupportDiagnostics diagnostics)
    : diagnostics_(std::move(diagnostics)) {}

void WorkspaceSupportPage::setKind(stores::SupportContactKind kind) {
  // Choosing the current kind again changes nothing, not even a blank message.
  if (kind == kind_) return;
  kind_ = kind;
  description_ = supportDescriptionAfterKindChange(std::move(description_));
}

stores::SupportMessage WorkspaceSupportPage::message() const {
  stores::SupportMessage message;
  message.kind = kind_;
  message.description = description_;
  if (includeDiagnostics_) message.diagnostics = diagnostics_;
  return message;
}

void WorkspaceSupportPage::copy(const SupportPasteboard& pasteboard, const std::string& text, const char* copied) {
  const bool succeeded = pasteboard && pasteboard(text);
  status_ = succeeded ? copied : WorkspaceSupportTexts::copyFailed;
}

void WorkspaceSupportPage::copyAddress(const SupportPasteboard& pasteboard) {
  copy(pasteboard, stores::TessaloomSupport::supportAddress, WorkspaceSupportTexts::addressCopied);
}

void WorkspaceSupportPage::copyDiagnostics(const SupportPasteboard& pasteboard) {
  copy(pasteboard, diagnostics_.summary, WorkspaceSupportTexts::diagnosticsCopied);
}

void WorkspaceSupportPage::copyMessage(const SupportPasteboard& pasteboard) {
  copy(pasteboard, draft(), WorkspaceSupportTexts::messageCopied);
}

void WorkspaceSupportPage::openEmailDraft(const SupportMailComposer& composer) {
  status_ =
      composeSupportMail(message(), composer) ? WorkspaceSupportTexts::draftOpened : WorkspaceSupportTexts::draftFailed;
}

const SupportTextDocument& WorkspaceSupportPage::beginExport() {
  // The document takes its own copy of the summary; the returned reference is to the member, which
  // the next export overwrites.
  exportDocument_ = SupportTextDocument{diagnostics_.summary};
  exporting_ = true;
  return exportDocument_;
}

void WorkspaceSupportPage::finishExport(std::optional<bool> written) {
  // Cleared for all three outcomes, including a cancelled export.
  exporting_ = false;
  if (written) status_ = *written ? WorkspaceSupportTexts::diagnosticsExported : WorkspaceSupportTexts::exportFailed;
}

}  // namespace tessaloom::ui::shell
