// The native prompts of an AI client's operation: the presenter that shows them, the names
// of their kinds, choices and statuses, and the texts and identity strings the prompt
// centre's builders and the workspace model compute from the same inputs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/workspace/WorkspaceNeighbours.h"

namespace tessaloom::agent {

using workspace::AgentCancellationReport;
using workspace::AgentNativePromptChoice;
using workspace::AgentNativePromptKind;
using workspace::AgentNativePromptStatus;

// Shows native prompt panels. The prompt centre calls `present` once per prompt.
class AgentPromptPresenter {
 public:
  // Reports a choice made in the panel (one of its buttons) to the prompt centre.
  using Respond = std::function<void(AgentNativePromptChoice)>;
  // Closes the panel and reports the given choice through its Respond before returning; a
  // later call does nothing.
  using Dismiss = std::function<void(AgentNativePromptChoice)>;

  virtual ~AgentPromptPresenter() = default;
  // Opens the panel for `content` and answers how to close it from outside. The presenter
  // may report through `respond` at any time, even before it returns.
  virtual Dismiss present(const std::string& promptID, const workspace::WorkspaceAgentPromptContent& content,
                          Respond respond) = 0;
};

// The presenter used while no panel can be shown: every prompt ends at once with Cancel
// (which an information prompt records as Close).
std::shared_ptr<AgentPromptPresenter> makeNoPanelPromptPresenter();

// Case names, and the cases they name (none for an unknown name). The kind's is the
// workspace's own.
using workspace::rawValue;
std::string_view rawValue(AgentNativePromptChoice choice);
std::string_view rawValue(AgentNativePromptStatus status);
std::string_view rawValue(AgentCancellationReport::Source source);
std::optional<AgentNativePromptKind> agentNativePromptKind(std::string_view rawValue);
std::optional<AgentNativePromptChoice> agentNativePromptChoice(std::string_view rawValue);
std::optional<AgentNativePromptStatus> agentNativePromptStatus(std::string_view rawValue);
std::optional<AgentCancellationReport::Source> agentCancellationSource(std::string_view rawValue);

// The choice that approves a prompt of `kind`, and the operation tool it approves; none for
// the information kinds.
std::optional<AgentNativePromptChoice> positiveChoice(AgentNativePromptKind kind);
std::optional<std::string_view> approvedTool(AgentNativePromptKind kind);

// Identity string of an information prompt: kind, title, message, "Close", "Close" and an
// empty part, joined by U+001F.
std::string informationPromptFingerprint(AgentNativePromptKind kind, std::string_view title, std::string_view message);
// Identity string of a confirmation: kind, title, message, action title, "Cancel" and the
// details (empty without), joined by U+001F. The workspace's, so both sides share it.
using workspace::confirmationPromptFingerprint;

// Identity string of the Apply prompt for `prompt`: its seventeen parts joined by U+001F.
// The same text the workspace model checks an approval against before it writes.
std::string applyPromptMessage(const workspace::WorkspaceWritePrompt& prompt);

// The Apply prompt's title ("Apply to <device>?"), positive label ("Apply Anyway" with an
// untested-iOS warning, else "Apply Layout") and body (its non-empty paragraphs joined by
// a blank line), as its identity string holds them.
struct ApplyPromptTexts {
  std::string title;
  std::string actionTitle;
  std::string message;
};
ApplyPromptTexts applyPromptTexts(const workspace::WorkspaceWritePrompt& prompt);

// The change summary lines of the Apply identity string, joined by line feeds.
std::string applyChangeSummaryText(const workspace::WorkspaceApplyChangeSummary& summary);

}  // namespace tessaloom::agent
