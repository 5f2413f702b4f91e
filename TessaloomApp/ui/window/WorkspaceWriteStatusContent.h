// What the write status panel shows for the model's write presentation: a title with the
// current step and no symbol while the Apply runs, then the outcome with its symbol and a
// Done button. It reads nothing but the presentation.
#pragma once

#include <optional>
#include <string>

namespace tessaloom::workspace {
struct WorkspaceWritePresentation;
}

namespace tessaloom::ui::window {

struct WorkspaceWriteStatusContent {
  static constexpr double width = 520;
  static constexpr double height = 300;

  std::string title;
  std::optional<std::string> symbol;
  // The Apply runs: a progress indicator labelled with the title, no button.
  bool inProgress = false;
  std::string body;
  std::string footer;
  // The one button once the Apply ended, bound to Return.
  std::optional<std::string> doneTitle;
  // Escape and the close control may close the panel only once the Apply ended.
  bool dismissible = false;

  static WorkspaceWriteStatusContent make(const workspace::WorkspaceWritePresentation& presentation);

  bool operator==(const WorkspaceWriteStatusContent&) const = default;
};

}  // namespace tessaloom::ui::window
