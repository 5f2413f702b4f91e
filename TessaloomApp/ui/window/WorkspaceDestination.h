// The full-window pages the workspace window can show in place of the workspace.
#pragma once

namespace tessaloom::ui::window {

enum class WorkspaceDestination { workspace, settings, support, privacy, guide, aiIntegration };

}  // namespace tessaloom::ui::window
