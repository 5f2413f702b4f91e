/*
 * Supplies the AI integration page with its computed lines and copyable blocks, and keeps the
 * rules for its "Copied" state. Each block is built on request by the setup text functions,
 * trimmed, and paired with a copy key. The page state stores the last copied key, and buttonTitle
 * compares it with a block's key to choose the button's wording.
 */
#include "TessaloomApp/agent/AgentSetupPage.h"

#include "TessaloomApp/agent/AgentSetupTexts.h"

namespace tessaloom::agent {

namespace {

std::string trimmed(std::string text) {
  constexpr std::string_view kBlank = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  // The tail goes first, because erasing the front would shift the positions. The early return
  // above guarantees that a non-blank character exists.
  text.erase(text.find_last_not_of(kBlank) + 1);
  text.erase(0, first);
  return text;
}

}  // namespace

std::string_view agentHelperLine(bool helperIsExecutable) {
  return helperIsExecutable ? AgentSetupPageText::helperAvailable : AgentSetupPageText::helperMissing;
}

std::optional<std::string> agentLastClientLine(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  return std::string(AgentSetupPageText::lastClientLabelPrefix) + *label;
}

AgentSetupCopyableBlock agentSetupCopyableBlock(AgentSetupBlock block, std::string_view helperPath) {
  namespace Text = AgentSetupPageText;
  switch (block) {
    case AgentSetupBlock::codexPrompt:
      return {trimmed(assistantPrompt("Codex", helperPath)), "prompt", Text::copyPrompt};
    case AgentSetupBlock::codexTerminalCommand:
      return {trimmed(codexTerminalCommand(helperPath)), "codexCommand", Text::copy};
    case AgentSetupBlock::codexConfiguration:
      // Trimming matters here: the Codex entry ends in a line feed, which is neither shown nor
      // copied.
      return {trimmed(setupSnippet("Codex", helperPath)), "codexToml", Text::copy};
    case AgentSetupBlock::claudeCodePrompt:
      return {trimmed(assistantPrompt("Claude Code", helperPath)), "prompt", Text::copyPrompt};
    case AgentSetupBlock::claudeCodeTerminalCommand:
      return {trimmed(setupSnippet("Claude Code", helperPath)), "claudeCommand", Text::copy};
    case AgentSetupBlock::claudeChatConfiguration:
      // "Claude" is not a kind setupSnippet names; it takes the fallback there, the "mcpServers"
      // JSON.
      return {trimmed(setupSnippet("Claude", helperPath)), "config", Text::copyConfig};
  }
  // Each enumerator returns above, so this serves only a value outside the enum.
  return {};
}

void AgentSetupPageState::selectClient(std::string_view client) {
  if (client == client_) return;
  client_ = std::string(client);
  // Both prompt blocks use the key "prompt", so a kept key would mark the new client's prompt as
  // copied.
  copied_.reset();
}

std::string_view AgentSetupPageState::buttonTitle(const AgentSetupCopyableBlock& block) const {
  return copied_ == block.copyKey ? AgentSetupPageText::copied : block.label;
}

}  // namespace tessaloom::agent
