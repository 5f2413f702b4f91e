/*
 * Turns the prompts' choices, statuses and kinds into names and back, and supplies the texts and
 * identity strings that go with them. The lookups from a name compare against the same rawValue
 * functions that produce it, so each spelling is written in one place. A prompt's kind decides
 * which choice approves it and which tool that approval covers. The Apply identity string comes
 * from WorkspaceApply, while the Apply title, label and body are built here from the same write
 * prompt. Nothing here keeps state between calls.
 */
#include "TessaloomApp/agent/AgentNativePrompts.h"

#include <array>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceApply.h"

namespace tessaloom::agent {

namespace {

// The parts are joined unescaped, so they must not contain this character. A line feed could not
// mark the boundaries, since prompt messages contain blank lines.
constexpr char kSeparator = '\x1F';

// Ends every prompt at once with Cancel: no panel can be shown.
class NoPanelPromptPresenter final : public AgentPromptPresenter {
 public:
  Dismiss present(const std::string&, const workspace::WorkspaceAgentPromptContent&, Respond respond) override {
    // The answer arrives before present returns, so the caller must be able to take it while it
    // does not yet hold the Dismiss.
    respond(AgentNativePromptChoice::cancel);
    // The choice has already been reported and no panel is open, so closing has nothing left to
    // do.
    return [](AgentNativePromptChoice) {};
  }
};

// Compares exactly, including case: "apply" finds a choice, "Apply" finds none. Only the cases
// passed in can be found, so a new enumerator must also be added to its caller's array, or its
// name will go out but not be read back.
template <typename Enum, size_t N>
std::optional<Enum> caseNamed(const std::array<Enum, N>& cases, std::string_view name) {
  for (const Enum value : cases) {
    if (rawValue(value) == name) return value;
  }
  return std::nullopt;
}

// An empty part keeps its place: "a", "" and "b" give two separators in a row. The flag, rather
// than a test for an empty result, keeps this true when the first part is empty.
std::string joinedBySeparator(std::initializer_list<std::string_view> parts) {
  std::string result;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) result += kSeparator;
    first = false;
    result += part;
  }
  return result;
}

}  // namespace

std::shared_ptr<AgentPromptPresenter> makeNoPanelPromptPresenter() {
  return std::make_shared<NoPanelPromptPresenter>();
}

std::string_view rawValue(AgentNativePromptChoice choice) {
  switch (choice) {
    case AgentNativePromptChoice::replaceDraft: return "replaceDraft";
    case AgentNativePromptChoice::clearSnapshot: return "clearSnapshot";
    case AgentNativePromptChoice::selectDevice: return "selectDevice";
    case AgentNativePromptChoice::apply: return "apply";
    case AgentNativePromptChoice::cancel: return "cancel";
    case AgentNativePromptChoice::close: return "close";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new case is left unnamed.
  return "";
}

std::string_view rawValue(AgentNativePromptStatus status) {
  switch (status) {
    case AgentNativePromptStatus::awaitingNativeChoice: return "awaitingNativeChoice";
    case AgentNativePromptStatus::approved: return "approved";
    case AgentNativePromptStatus::cancelled: return "cancelled";
    case AgentNativePromptStatus::closed: return "closed";
  }
  return "";
}

// This overload lets caseNamed call rawValue for the sources just as it does for the other enums.
std::string_view rawValue(AgentCancellationReport::Source source) { return AgentCancellationReport::rawValue(source); }

std::optional<AgentNativePromptKind> agentNativePromptKind(std::string_view name) {
  using K = AgentNativePromptKind;
  return caseNamed(std::array{K::readReplacement, K::readReconstruction, K::readFailure, K::clearSnapshot,
                              K::selectDevice, K::apply},
                   name);
}

std::optional<AgentNativePromptChoice> agentNativePromptChoice(std::string_view name) {
  using C = AgentNativePromptChoice;
  return caseNamed(std::array{C::replaceDraft, C::clearSnapshot, C::selectDevice, C::apply, C::cancel, C::close}, name);
}

std::optional<AgentNativePromptStatus> agentNativePromptStatus(std::string_view name) {
  using S = AgentNativePromptStatus;
  return caseNamed(std::array{S::awaitingNativeChoice, S::approved, S::cancelled, S::closed}, name);
}

std::optional<AgentCancellationReport::Source> agentCancellationSource(std::string_view name) {
  using S = AgentCancellationReport::Source;
  return caseNamed(std::array{S::nativeUI, S::mcpClient, S::aiIntegrationSetting, S::unknown}, name);
}

std::optional<AgentNativePromptChoice> positiveChoice(AgentNativePromptKind kind) {
  switch (kind) {
    case AgentNativePromptKind::readReplacement: return AgentNativePromptChoice::replaceDraft;
    case AgentNativePromptKind::clearSnapshot: return AgentNativePromptChoice::clearSnapshot;
    case AgentNativePromptKind::selectDevice: return AgentNativePromptChoice::selectDevice;
    case AgentNativePromptKind::apply: return AgentNativePromptChoice::apply;
    case AgentNativePromptKind::readReconstruction:
    case AgentNativePromptKind::readFailure: return std::nullopt;
  }
  return std::nullopt;
}

// Covers the same kinds as positiveChoice, and the two must stay in step. The names are those that
// addNativeOperationTools registers and, for request_apply, the one performNativeOperation tests
// for, so renaming a tool means changing it here too.
std::optional<std::string_view> approvedTool(AgentNativePromptKind kind) {
  switch (kind) {
    case AgentNativePromptKind::readReplacement: return "read_iphone";
    case AgentNativePromptKind::clearSnapshot: return "clear_session";
    case AgentNativePromptKind::selectDevice: return "select_device";
    case AgentNativePromptKind::apply: return "request_apply";
    case AgentNativePromptKind::readReconstruction:
    case AgentNativePromptKind::readFailure: return std::nullopt;
  }
  return std::nullopt;
}

std::string informationPromptFingerprint(AgentNativePromptKind kind, std::string_view title, std::string_view message) {
  // Keeps the six-part shape of a confirmation's string: the two "Close" parts stand where the
  // action title and "Cancel" would be, and the empty last part where the details would be, so the
  // result ends with a separator.
  return joinedBySeparator({rawValue(kind), title, message, "Close", "Close", ""});
}

// The workspace model checks an approval against its own rendering of this string, so
// both sides share that one rendering.
std::string applyPromptMessage(const workspace::WorkspaceWritePrompt& prompt) {
  return workspace::WorkspaceApply::applyPromptMessage(prompt);
}

std::string applyChangeSummaryText(const workspace::WorkspaceApplyChangeSummary& summary) {
  return workspace::WorkspaceApply::applyChangeSummaryText(summary);
}

// The identity string holds these texts too, so a change of wording, even of a quotation mark, has
// to reach both.
ApplyPromptTexts applyPromptTexts(const workspace::WorkspaceWritePrompt& prompt) {
  ApplyPromptTexts texts;
  texts.title = "Apply to " + prompt.deviceName + "?";
  // Tests whether a warning is present, not whether it has text. The warning is put directly
  // before " Apply anyway?", so it should be a finished sentence without a trailing space: "Not
  // tested." becomes "Not tested. Apply anyway?". This body leaves out the advice on reverting.
  if (prompt.untestedIOSWarning) {
    texts.actionTitle = "Apply Anyway";
    texts.message = *prompt.untestedIOSWarning + " Apply anyway?\n\nThis will replace your iPhone's app layout.";
  } else {
    texts.actionTitle = "Apply Layout";
    texts.message =
        "This will replace your iPhone's app layout.\n\n"
        "To revert, choose \u2018Restore\u2026\u2019 from the menu, pick a Read from before this change, then Apply. "
        "This doesn\u2019t bring back the empty spaces that were between icons on your iPhone.";
  }
  return texts;
}

}  // namespace tessaloom::agent
