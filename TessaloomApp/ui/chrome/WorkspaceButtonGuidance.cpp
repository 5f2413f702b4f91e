/*
 * Turns a waiting Read prompt into the suggested action, once for each token, because success
 * clears the token.
 */
#include "TessaloomApp/ui/chrome/WorkspaceButtonGuidance.h"

namespace tessaloom::ui::chrome {

bool revealInitialRead(workspace::WorkspaceButtonGuidance& guidance, const crypto::Uuid& token) {
  // An already cleared token compares unequal, so a repeated call stops here.
  if (guidance.initialReadPromptToken != token || guidance.nextAction) return false;
  guidance.nextAction = workspace::WorkspaceButtonGuidance::Action::read;
  guidance.initialReadPromptToken.reset();
  return true;
}

}  // namespace tessaloom::ui::chrome
