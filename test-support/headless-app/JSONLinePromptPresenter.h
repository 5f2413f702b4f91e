// The owner's side of native prompts for a program without a window: each prompt is written
// as one JSON line (its descriptor as AI clients see it, plus the proposal and
// confirmation tokens), and the owner answers it with one line of text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/agent/AgentNativePrompts.h"

namespace tessaloom::headless {

class JSONLinePromptPresenter final : public agent::AgentPromptPresenter {
 public:
  // Writes one line (without its line feed).
  using WriteLine = std::function<void(const std::string&)>;
  // The prompt the prompt centre publishes now, if any.
  using ActivePrompt = std::function<std::optional<workspace::AgentNativePromptDescriptor>()>;

  JSONLinePromptPresenter(WriteLine writeLine, ActivePrompt activePrompt);

  // Writes the prompt's line: the published descriptor when it is this prompt's, else what
  // the panel shows.
  Dismiss present(const std::string& promptID, const workspace::WorkspaceAgentPromptContent& content,
                  Respond respond) override;

  // The owner's answer to the open prompt: "confirm" presses its positive button, "cancel"
  // its Cancel button and "close" the Close button of an information prompt. Answers why
  // nothing was pressed when no prompt is open or it has no such button.
  std::optional<std::string> answer(std::string_view line);

  // Whether a prompt is open.
  bool isOpen() const { return panel_ != nullptr && panel_->open; }

 private:
  struct Panel {
    std::string promptID;
    workspace::WorkspaceAgentPromptContent content;
    Respond respond;
    bool open = true;
  };

  // Closes `panel`, writes with `writeLine` {"closedPromptID", "choice", "by"} and reports the choice;
  // nothing once it is closed.
  static void close(const WriteLine& writeLine, const std::shared_ptr<Panel>& panel,
                    agent::AgentNativePromptChoice choice, std::string_view by);

  WriteLine writeLine_;
  ActivePrompt activePrompt_;
  std::shared_ptr<Panel> panel_;
};

}  // namespace tessaloom::headless
