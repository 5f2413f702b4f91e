// What the workspace model asks of the parts of the application built above it: the agent
// integration and its prompt centre, the agent tool dispatcher's icon-page cursors, usage
// analytics, icon image decoding, and the owner's dialogs. Each is an interface or a
// closure the application installs; tests install scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TessaloomApp/analytics/ProductAnalytics.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "platform/crypto/Uuid.h"
#include "platform/errors/DomainError.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

// ---- Agent integration -------------------------------------------------------------

enum class AgentNativePromptKind {
  readReplacement,
  readReconstruction,
  readFailure,
  clearSnapshot,
  selectDevice,
  apply
};
// The kind's case name, as prompts are identified to AI clients.
inline std::string_view rawValue(AgentNativePromptKind kind) {
  switch (kind) {
    case AgentNativePromptKind::readReplacement: return "readReplacement";
    case AgentNativePromptKind::readReconstruction: return "readReconstruction";
    case AgentNativePromptKind::readFailure: return "readFailure";
    case AgentNativePromptKind::clearSnapshot: return "clearSnapshot";
    case AgentNativePromptKind::selectDevice: return "selectDevice";
    case AgentNativePromptKind::apply: return "apply";
  }
  return "";
}

enum class AgentNativePromptChoice { replaceDraft, clearSnapshot, selectDevice, apply, cancel, close };
enum class AgentNativePromptStatus { awaitingNativeChoice, approved, cancelled, closed };

// One button of a native prompt; `role` is "confirm" for the positive button, "dismiss" for
// Cancel and "acknowledge" for the single Close button of an information prompt.
struct AgentNativePromptOption {
  AgentNativePromptChoice value = AgentNativePromptChoice::cancel;
  std::string label;
  std::string role;
  bool operator==(const AgentNativePromptOption&) const = default;
};

// A native prompt shown for an AI client's operation, as the prompt centre publishes it.
struct AgentNativePromptDescriptor {
  std::string promptID;
  std::string operationID;
  // The operation's session and revision when the prompt was built; empty and -1 without one.
  std::string sessionID;
  int64_t revision = -1;
  AgentNativePromptKind kind = AgentNativePromptKind::readReplacement;
  std::string title;
  std::string message;
  std::optional<std::string> details;
  std::vector<AgentNativePromptOption> choices;
  AgentNativePromptStatus status = AgentNativePromptStatus::awaitingNativeChoice;
  std::optional<AgentNativePromptChoice> selectedChoice;
  // What the prompt shows, its parts joined by U+001F; never sent to clients.
  std::string fingerprint;
  // One-use token of an Apply prompt.
  std::optional<std::string> proposalToken;
  // One-use token of a confirmable Read replacement, Clear or device selection prompt.
  std::optional<std::string> confirmationToken;
  bool operator==(const AgentNativePromptDescriptor&) const = default;
};

// What the native panel of such a prompt shows.
struct WorkspaceAgentPromptContent {
  // A positive button and Cancel.
  struct Confirmation {
    std::string title;
    std::string message;
    std::string actionTitle;
    std::string cancelTitle;
    AgentNativePromptChoice choice = AgentNativePromptChoice::replaceDraft;  // the positive one
    double height = 0;                                                       // in points
    bool operator==(const Confirmation&) const = default;
  };
  // A single Close button.
  struct Information {
    std::string title;
    std::string message;
    double height = 0;  // in points
    bool operator==(const Information&) const = default;
  };
  // The Apply write dialog, sized by the prompt's dialog width and height.
  struct Write {
    WorkspaceWritePrompt prompt;
    bool operator==(const Write&) const = default;
  };
  std::variant<Confirmation, Information, Write> value;
  bool operator==(const WorkspaceAgentPromptContent&) const = default;
};

// An AI client's operation waiting for the owner. The session and revision are the
// workspace's when it began or, for read_iphone, those of the Read it accepted.
struct AgentPromptOperation {
  std::string id;
  std::string tool;
  std::string sessionID;
  int64_t revision = 0;
  bool operator==(const AgentPromptOperation&) const = default;
};

// The owner's stored approval of the pending AI-client operation.
struct AgentPromptApproval {
  std::string operationID;
  std::string promptID;
  std::string sessionID;
  int64_t revision = 0;
  std::string fingerprint;
  bool operator==(const AgentPromptApproval&) const = default;
};

// The prompt centre's answer when an approval is consumed.
enum class AgentApprovalDecision { approved, refused, noAgentOperation };

// Identity string of a confirmation prompt: the kind's name, the title, the message, the
// action title, "Cancel" and the details (empty without), joined by U+001F.
std::string confirmationPromptFingerprint(AgentNativePromptKind kind, std::string_view title, std::string_view message,
                                          std::string_view actionTitle, const std::optional<std::string>& details);

class AgentPromptCenter {
 public:
  using Operation = AgentPromptOperation;

  virtual ~AgentPromptCenter() = default;
  virtual const exec::Published<std::optional<AgentPromptOperation>>& operation() const = 0;
  // The owner's approval of the pending operation, if one is stored.
  virtual std::optional<AgentPromptApproval> approval() const = 0;
  // Takes the stored approval out and answers approved only when it, the prompt it was
  // given for and the operation all match the four values; refused otherwise (also when
  // cancelled or missing); noAgentOperation without an operation.
  virtual AgentApprovalDecision consumeApproval(const std::string& operationID, const std::string& sessionID,
                                                int64_t revision, const std::string& fingerprint) = 0;
  // True when the published operation has this identifier and was not cancelled.
  virtual bool isOperationActive(const std::string& operationID) const = 0;
  // The owner (or the AI client) cancelled the operation with this identifier.
  virtual bool isOperationCancelled(const std::string& operationID) const = 0;
  // Forgets a Read's acceptance token that was registered for an AI client's read_iphone
  // operation; true when it was registered (that client answers for the Read's notice).
  virtual bool removeReadReconstructionToken(const crypto::Uuid& readAcceptanceToken) = 0;
  // Moves a live read_iphone operation to the new session and revision and registers the
  // Read's token; false (and nothing changes) when no such operation may take the Read.
  virtual bool noteReadAccepted(const crypto::Uuid& readAcceptanceToken, const std::string& sessionID,
                                int64_t revision) = 0;

  // Publishes the prompt as the active one, shows its native panel and answers with the
  // choice the owner (or the AI client) made.
  virtual exec::Task<AgentNativePromptChoice> present(AgentNativePromptDescriptor descriptor,
                                                      WorkspaceAgentPromptContent content) = 0;

  // A confirmation for the operation `operationID` with the positive button `actionTitle`
  // (answering `choice`) and Cancel, presented through present. The descriptor carries the
  // current operation's session and revision (empty and -1 without one), a new prompt
  // identifier, the confirmation fingerprint and, for a Read replacement, Clear or device
  // selection, a new confirmation token. Every confirmation prompt is built here.
  exec::Task<AgentNativePromptChoice> requestConfirmation(std::string operationID, AgentNativePromptKind kind,
                                                          std::string title, std::string message,
                                                          std::optional<std::string> details, std::string actionTitle,
                                                          AgentNativePromptChoice choice, double height);
};

class AgentIntegration {
 public:
  virtual ~AgentIntegration() = default;
  virtual AgentPromptCenter& promptCenter() = 0;
  // Deletes the stored AI access token; never throws.
  virtual void deleteAccessToken() = 0;
  // Removes `key` from the integration's defaults store; never throws.
  virtual void removeDefaultsValue(const std::string& key) = 0;
};

// The agent tool dispatcher as the model sees it: the icon-page cursors it hands out are
// dropped whenever the session revision or the artwork changes.
class WorkspaceAgentTools {
 public:
  virtual ~WorkspaceAgentTools() = default;
  virtual void clearIconPageCursors() = 0;
};

enum class AgentActionErrorCase { invalid, notLoaded, unsupported };

// The agent tools' own refusal of an action: arguments that name nothing usable
// (invalid), no layout loaded (notLoaded), or an action the model cannot take in its
// current state (unsupported).
class AgentActionError : public DomainError<AgentActionErrorCase> {
 public:
  explicit AgentActionError(Case errorCase) noexcept : DomainError(errorCase) {}
  const char* what() const noexcept override {
    switch (errorCase()) {
      case Case::invalid: return "Supply the required typed identifiers and destination fields.";
      case Case::notLoaded: return "No iPhone layout is loaded in this session.";
      case Case::unsupported: return "This action is unavailable in the current app or device state.";
    }
    return "";
  }
};

// ---- Analytics -------------------------------------------------------------------------

// Usage analytics lives in its own library; the model uses its names unqualified.
using analytics::AnalyticsFailureCode;
using analytics::AnalyticsFailureStage;
using analytics::AnalyticsOperation;
using analytics::AnalyticsOptimizationMode;
using analytics::captureOperationConsent;
using analytics::DraftAnalyticsProvenance;
using analytics::OperationConsent;
using analytics::ProductAnalytics;
using analytics::ProductAnalyticsEvent;
using analytics::ProductAnalyticsSignal;
using analytics::recordUnderConsent;
using analytics::UnconfiguredProductAnalytics;

// ---- Icon images -------------------------------------------------------------------------

// A decoded icon, ready to draw. The user interface supplies its own kind.
class IconImage {
 public:
  virtual ~IconImage() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

class IconImageDecoding {
 public:
  virtual ~IconImageDecoding() = default;
  // None when the bytes are no image. Called off the main executor.
  virtual std::shared_ptr<const IconImage> decode(const std::vector<uint8_t>& png) const = 0;
};

}  // namespace tessaloom::workspace
