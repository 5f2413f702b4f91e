// What the Apply write prompt shows for a prompt: its title, its two paragraphs and its two
// buttons. The model sizes the prompt; the dialog takes its width and height as they are.
#pragma once

#include <optional>
#include <string>

namespace tessaloom::workspace {
struct WorkspaceWritePrompt;
}

namespace tessaloom::ui::window {

struct WorkspaceWritePromptContent {
  static constexpr const char* symbol = "iphone.gen3.radiowaves.left.and.right";

  // "Apply to " + the device name + "?".
  std::string title;
  // The untested-iOS warning with its question, or the plain sentence.
  std::string message;
  // How to go back after the Apply; only without a warning.
  std::optional<std::string> revertNote;
  // Escape answers no; the approve button has no key.
  std::string cancelTitle;
  std::string approveTitle;
  double width = 0;
  double height = 0;

  static WorkspaceWritePromptContent make(const workspace::WorkspaceWritePrompt& prompt);

  bool operator==(const WorkspaceWritePromptContent&) const = default;
};

}  // namespace tessaloom::ui::window
