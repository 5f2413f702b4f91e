// The AI integration page without its widgets: every text of its three cards, the copyable
// blocks of each client, and the two values the page keeps while it is on screen (the
// selected client and the block copied last) with the rules for when they change.
// Everything else the page shows (the access switch, the status and label lines, the helper
// line, the location warning) it reads again each time it is drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::agent {

namespace AgentSetupPageText {

inline constexpr std::string_view title = "AI Integration";

// Card 1: access.
inline constexpr std::string_view accessHeading = "Use your AI assistant with Tessaloom";
inline constexpr std::string_view introduction =
    "MCP gives a compatible AI assistant structured tools to inspect your data, organize apps, create pages and "
    "folders, and prepare your working layout. For a layout-only request, it edits and validates a draft, then stops. "
    "It requests an iPhone Apply only when you explicitly ask it to write that layout to your phone.";
inline constexpr std::string_view accessSwitch = "Allow local AI client connections";
inline constexpr std::string_view helperAvailable = "Bundled MCP helper is available.";
inline constexpr std::string_view helperMissing =
    "The bundled MCP helper is missing. Install a build that includes it before setting up your client.";
inline constexpr std::string_view lastClientLabelPrefix = "Last client label (self-reported): ";
inline constexpr std::string_view accessNote =
    "Stays on until you turn it off. When on, local clients running as your user can connect without a "
    "per-connection prompt. They can read your loaded Home Screen and usage data and edit your working draft. Client "
    "names are self-reported, not verified. Turning this off closes connections and blocks new access; a phone change "
    "already dispatched continues through its recovery flow.";

// Card 2: client setup.
inline constexpr std::string_view setupHeading = "Set up a client";
inline constexpr std::string_view clientPicker = "Client";
inline constexpr std::string_view claude = "Claude";
inline constexpr std::string_view codex = "Codex";
inline constexpr std::string_view setUpSeparately = "These are set up separately. Set up the one you use.";
inline constexpr std::string_view keepOpen = "Keep Tessaloom open, with Allow local AI client connections turned on.";
inline constexpr std::string_view troubleshooting =
    "If tools cannot connect, check that the bundled helper exists and Tessaloom is open. An unavailable response "
    "means no listener answered; the client cannot tell whether the app is closed or local access is off. If the "
    "system denied the connection, check whether the MCP host can access same-user Unix sockets. Client availability "
    "and compatibility depend on your installed version.";
inline constexpr std::string_view codexDocumentation = "Codex documentation";
inline constexpr std::string_view codexDocumentationAddress = "https://developers.openai.com/codex/mcp";
inline constexpr std::string_view claudeLocalSetup = "Claude local setup";
inline constexpr std::string_view claudeLocalSetupAddress =
    "https://modelcontextprotocol.io/docs/develop/connect-local-servers";

// The Codex instructions.
inline constexpr std::string_view codexFirstLine = "Paste this into a Codex chat, then start a new session.";
inline constexpr std::string_view orRunInTerminal = "Or run this in Terminal:";
inline constexpr std::string_view orAddToCodexConfiguration =
    "Or add this to ~/.codex/config.toml (keep your existing entries):";

// The Claude Code and Claude chat instructions.
inline constexpr std::string_view claudeCodeHeading = "Using Claude Code (the Code tab)?";
inline constexpr std::string_view claudeCodeFirstLine = "Paste this into a Claude Code chat, then start a new chat.";
inline constexpr std::string_view claudeChatHeading = "Using regular Claude chat?";
inline constexpr std::string_view claudeChatFirstLine =
    "Add this in Claude’s Settings → Developer → Edit Config, then restart Claude.";
inline constexpr std::string_view claudeChatNote =
    "Paste it inside \"mcpServers\". Use the Claude app on your computer: Claude in a web browser can’t connect to "
    "Tessaloom, because Tessaloom runs only on your computer.";

// Card 3: data and control.
inline constexpr std::string_view dataHeading = "Data and control";
inline constexpr std::string_view dataAccess =
    "While this switch is on, any local process running as your user can connect through a private same-user Unix "
    "socket; Tessaloom opens no network listener. A connected client can access personal Home Screen data, installed "
    "apps, all loaded usage events and the working draft. Its AI provider may process that data remotely. "
    "Credentials, pairing secrets, private configuration and unreviewed opaque fields are withheld. The client label "
    "is self-reported and does not identify or authenticate the process.";
inline constexpr std::string_view dataTools =
    "Tools return stable identifiers, available destinations, current revisions and explicit constraints. Draft "
    "editing and Undo share the workspace. A valid draft may still be outside the connected iPhone’s qualified Apply "
    "profile.";
inline constexpr std::string_view dataWrites =
    "Writing a layout to your iPhone needs a separate, explicit confirmation of the exact pending proposal. After you "
    "direct that change, an authorised MCP client may resolve the Apply prompt with confirm_apply, or you can choose "
    "Apply in Tessaloom; both routes run the same fresh-state and recovery checks. An MCP client cannot accept system "
    "privacy or Trust prompts, change this AI-connection setting or install updates.";
inline constexpr std::string_view dataQualification =
    "Standard protocol and synthetic workflows are tested separately from real client connections. This build has "
    "not yet been qualified with live Codex or Claude access to personal data.";

// The copy buttons.
inline constexpr std::string_view copied = "Copied";
inline constexpr std::string_view copyPrompt = "Copy prompt";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view copyConfig = "Copy config";

}  // namespace AgentSetupPageText

// The helper line: whether the bundled helper can be run.
std::string_view agentHelperLine(bool helperIsExecutable);
// The label line, only while a client has given a label.
std::optional<std::string> agentLastClientLine(const std::optional<std::string>& label);

// The six copyable blocks; each client's instructions show three of them.
enum class AgentSetupBlock {
  codexPrompt,
  codexTerminalCommand,
  codexConfiguration,
  claudeCodePrompt,
  claudeCodeTerminalCommand,
  claudeChatConfiguration,
};

// One block as shown: its builder's text with white space and line breaks trimmed from both
// ends (what it shows is what it copies), its copy key and its button's label. The two
// prompt blocks share the key "prompt"; they are never shown together.
struct AgentSetupCopyableBlock {
  std::string text;
  std::string_view copyKey;
  std::string_view label;
};
AgentSetupCopyableBlock agentSetupCopyableBlock(AgentSetupBlock block, std::string_view helperPath);

// The page's own values while it is on screen; a page shown anew starts with new ones.
class AgentSetupPageState {
 public:
  // "Claude" or "Codex"; "Claude" at first.
  const std::string& client() const { return client_; }
  // The copy key of the block copied last; none at first.
  const std::optional<std::string>& copied() const { return copied_; }

  // The picker chose `client`: a different client empties `copied`.
  void selectClient(std::string_view client);
  // A block's text went to the clipboard.
  void noteCopied(std::string_view copyKey) { copied_ = std::string(copyKey); }
  // "Copied" while `copied` is the block's key, else its label.
  std::string_view buttonTitle(const AgentSetupCopyableBlock& block) const;

 private:
  std::string client_{AgentSetupPageText::claude};
  std::optional<std::string> copied_;
};

}  // namespace tessaloom::agent
