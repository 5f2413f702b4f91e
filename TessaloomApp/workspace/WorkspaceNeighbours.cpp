// The parts of the workspace's neighbour interfaces that every implementation shares: the
// one builder of confirmation prompts and their identity string.
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"

#include <initializer_list>
#include <utility>

namespace tessaloom::workspace {

// Without details the string still ends in a separator: kind clearSnapshot with "T", "M" and "A"
// gives clearSnapshot, T, M, A, Cancel and an empty last part, five separators in all. Missing
// details and empty details therefore give the same identity.
std::string confirmationPromptFingerprint(AgentNativePromptKind kind, std::string_view title, std::string_view message,
                                          std::string_view actionTitle, const std::optional<std::string>& details) {
  constexpr char kSeparator = '\x1F';
  std::string result(rawValue(kind));
  // The views borrow from the parameters, which outlive the loop, so no text is copied before it
  // is appended.
  for (std::string_view part : {title, message, actionTitle, std::string_view("Cancel"),
                                details ? std::string_view(*details) : std::string_view()}) {
    result += kSeparator;
    result += part;
  }
  return result;
}

// The texts are taken by value because this is a coroutine: its own copies stay valid while it is
// suspended waiting for the choice.
exec::Task<AgentNativePromptChoice> AgentPromptCenter::requestConfirmation(
    std::string operationID, AgentNativePromptKind kind, std::string title, std::string message,
    std::optional<std::string> details, std::string actionTitle, AgentNativePromptChoice choice, double height) {
  AgentNativePromptDescriptor descriptor;
  descriptor.promptID = crypto::Uuid::random().text();
  descriptor.operationID = std::move(operationID);
  // Session and revision are read once, here; a later change of the published operation does not
  // alter this descriptor.
  if (const std::optional<AgentPromptOperation>& current = operation().get()) {
    descriptor.sessionID = current->sessionID;
    descriptor.revision = current->revision;
  } else {
    descriptor.sessionID.clear();
    descriptor.revision = -1;
  }
  descriptor.kind = kind;
  // Copied, not moved: the fingerprint and the panel content below still need these texts.
  descriptor.title = title;
  descriptor.message = message;
  descriptor.details = details;
  descriptor.choices = {{choice, actionTitle, "confirm"}, {AgentNativePromptChoice::cancel, "Cancel", "dismiss"}};
  descriptor.status = AgentNativePromptStatus::awaitingNativeChoice;
  descriptor.fingerprint = confirmationPromptFingerprint(kind, title, message, actionTitle, details);
  // Only these kinds can be confirmed by an AI client, and only through this token.
  if (kind == AgentNativePromptKind::readReplacement || kind == AgentNativePromptKind::clearSnapshot ||
      kind == AgentNativePromptKind::selectDevice) {
    descriptor.confirmationToken = crypto::Uuid::random().text();
  }
  // The texts are moved only now, after the fingerprint has been built from them; moving them
  // earlier would leave it with emptied parts.
  WorkspaceAgentPromptContent content{WorkspaceAgentPromptContent::Confirmation{
      std::move(title), std::move(message), std::move(actionTitle), "Cancel", choice, height}};
  exec::Task<AgentNativePromptChoice> presenting = present(std::move(descriptor), std::move(content));
  co_return co_await std::move(presenting);
}

}  // namespace tessaloom::workspace
