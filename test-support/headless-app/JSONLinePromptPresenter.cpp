#include "test-support/headless-app/JSONLinePromptPresenter.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::headless {

namespace {

using agent::AgentNativePromptChoice;
using agent::JSONObject;
using agent::JSONValue;
using workspace::WorkspaceAgentPromptContent;

std::string line(const JSONValue& value) { return value.encode(agent::JSONWriteOptions::mcp()); }

// What the panel shows, for a prompt the prompt centre has not published.
JSONValue contentJSON(const std::string& promptID, const WorkspaceAgentPromptContent& content) {
  return std::visit(
      [&](const auto& shown) -> JSONValue {
        using Shown = std::decay_t<decltype(shown)>;
        if constexpr (std::is_same_v<Shown, WorkspaceAgentPromptContent::Write>) {
          const agent::ApplyPromptTexts texts = agent::applyPromptTexts(shown.prompt);
          return JSONObject{{"promptID", promptID}, {"title", texts.title}, {"message", texts.message}};
        } else {
          return JSONObject{{"promptID", promptID}, {"title", shown.title}, {"message", shown.message}};
        }
      },
      content.value);
}

// The button `answer` presses on a panel showing `content`; none when it has no such button.
std::optional<AgentNativePromptChoice> buttonFor(std::string_view answer, const WorkspaceAgentPromptContent& content) {
  const auto* confirmation = std::get_if<WorkspaceAgentPromptContent::Confirmation>(&content.value);
  const bool write = std::holds_alternative<WorkspaceAgentPromptContent::Write>(content.value);
  const bool information = std::holds_alternative<WorkspaceAgentPromptContent::Information>(content.value);
  if (answer == "confirm" && confirmation) return confirmation->choice;
  if (answer == "confirm" && write) return AgentNativePromptChoice::apply;
  if (answer == "cancel" && !information) return AgentNativePromptChoice::cancel;
  if (answer == "close" && information) return AgentNativePromptChoice::close;
  return std::nullopt;
}

}  // namespace

JSONLinePromptPresenter::JSONLinePromptPresenter(WriteLine writeLine, ActivePrompt activePrompt)
    : writeLine_(std::move(writeLine)), activePrompt_(std::move(activePrompt)) {}

agent::AgentPromptPresenter::Dismiss JSONLinePromptPresenter::present(const std::string& promptID,
                                                                      const WorkspaceAgentPromptContent& content,
                                                                      Respond respond) {
  auto panel = std::make_shared<Panel>(Panel{promptID, content, std::move(respond)});
  panel_ = panel;
  const std::optional<workspace::AgentNativePromptDescriptor> published =
      activePrompt_ ? activePrompt_() : std::nullopt;
  writeLine_(line(published && published->promptID == promptID ? agent::descriptorJSON(*published)
                                                               : contentJSON(promptID, content)));
  // The prompt centre may keep this after the presenter is replaced: it holds what it uses.
  return [writeLine = writeLine_, weakPanel = std::weak_ptr<Panel>(panel)](AgentNativePromptChoice choice) {
    if (const std::shared_ptr<Panel> shown = weakPanel.lock()) close(writeLine, shown, choice, "application");
  };
}

std::optional<std::string> JSONLinePromptPresenter::answer(std::string_view text) {
  if (!isOpen()) return "no prompt is open";
  // Held here: the prompt centre may show its next prompt while the choice is reported.
  const std::shared_ptr<Panel> shown = panel_;
  const std::optional<AgentNativePromptChoice> choice = buttonFor(text, shown->content);
  if (!choice) return "the prompt has no button for \"" + std::string(text) + "\"";
  close(writeLine_, shown, *choice, "owner");
  return std::nullopt;
}

void JSONLinePromptPresenter::close(const WriteLine& writeLine, const std::shared_ptr<Panel>& panel,
                                    AgentNativePromptChoice choice, std::string_view by) {
  if (!panel->open) return;
  panel->open = false;
  writeLine(line(JSONObject{
      {"closedPromptID", panel->promptID}, {"choice", JSONValue(agent::rawValue(choice))}, {"by", JSONValue(by)}}));
  // The prompt centre may show the next prompt from inside respond; the callable stays alive.
  const Respond respond = panel->respond;
  respond(choice);
}

}  // namespace tessaloom::headless
