/*
 * Holds one process-wide callback in a function-local static, created on first use by either
 * function, and answers false while it is empty.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"

#include <utility>

namespace tessaloom::ui::chrome {
namespace {

std::function<bool()>& provider() {
  static std::function<bool()> installed;
  return installed;
}

}  // namespace

bool workspaceReduceMotion() { return provider() ? provider()() : false; }

void setWorkspaceReduceMotionProvider(std::function<bool()> installed) { provider() = std::move(installed); }

}  // namespace tessaloom::ui::chrome
