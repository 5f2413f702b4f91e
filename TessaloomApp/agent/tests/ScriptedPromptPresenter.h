// A prompt presenter for tests: records every panel it opens and lets the test press its
// buttons, answer at once, or close it from outside as the real panel would.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/agent/AgentNativePrompts.h"

namespace tessaloom::agent::testing {

// One panel a ScriptedPromptPresenter opened.
struct ScriptedPromptPanel {
  std::string promptID;
  workspace::WorkspaceAgentPromptContent content{workspace::WorkspaceAgentPromptContent::Information{}};
  AgentPromptPresenter::Respond respond;
  bool open = true;
  // Choices reported through respond, in order (a dismiss reports once).
  std::vector<AgentNativePromptChoice> reported;
  int dismissCalls = 0;
};

class ScriptedPromptPresenter final : public AgentPromptPresenter {
 public:
  using Panel = ScriptedPromptPanel;

  // Answered through respond while the panel is being opened, when set.
  std::optional<AgentNativePromptChoice> answerAtOnce;
  // A dismiss callable that closes nothing and reports nothing, as a faulty panel might.
  bool dismissDoesNothing = false;
  // Thrown from present, as a panel that cannot be opened.
  bool failToOpen = false;

  std::vector<std::shared_ptr<Panel>> panels;

  Dismiss present(const std::string& promptID, const workspace::WorkspaceAgentPromptContent& content,
                  Respond respond) override {
    if (failToOpen) throw std::runtime_error("no window");
    auto panel = std::make_shared<Panel>();
    panel->promptID = promptID;
    panel->content = content;
    panel->respond = std::move(respond);
    panels.push_back(panel);
    if (answerAtOnce) press(*panel, *answerAtOnce);
    if (dismissDoesNothing) {
      return [panel](AgentNativePromptChoice) { ++panel->dismissCalls; };
    }
    // Like the real panel: the first call closes it and then reports; later calls do nothing.
    return [panel](AgentNativePromptChoice choice) {
      ++panel->dismissCalls;
      press(*panel, choice);
    };
  }

  // The owner presses a button of the newest panel; nothing happens once it is closed.
  void pressLatest(AgentNativePromptChoice choice) { press(*panels.back(), choice); }

  // Presses a button of `panel`: closes it, then reports the choice; nothing once closed.
  static void press(Panel& panel, AgentNativePromptChoice choice) {
    if (!panel.open) return;
    panel.open = false;
    panel.reported.push_back(choice);
    panel.respond(choice);
  }
};

}  // namespace tessaloom::agent::testing
