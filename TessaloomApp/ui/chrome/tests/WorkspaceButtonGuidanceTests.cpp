/*
 * Checks when revealInitialRead may suggest Read: the token passed in must equal the one the
 * guidance holds, and no next action may be set yet. Its result and the guidance it leaves behind
 * are both compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TessaloomApp/ui/chrome/WorkspaceButtonGuidance.h"

namespace tessaloom::ui::chrome {
namespace {

using Action = workspace::WorkspaceButtonGuidance::Action;

TEST(WorkspaceButtonGuidance, RevealInitialReadOnlyWithTheCurrentTokenAndNothingSuggested) {
  const crypto::Uuid token = crypto::Uuid::random();
  const crypto::Uuid other = crypto::Uuid::random();
  struct Case {
    const char* name;
    workspace::WorkspaceButtonGuidance before;
    crypto::Uuid token;
    bool reveals;
  };
  const std::vector<Case> cases{
      {"current token, nothing suggested", {std::nullopt, false, token}, token, true},
      {"current token, the Optimize highlight on", {std::nullopt, true, token}, token, true},
      {"a token no longer current", {std::nullopt, false, other}, token, false},
      {"the token already cleared by a Read", {std::nullopt, false, std::nullopt}, token, false},
      {"current token, Sync suggested", {Action::sync, false, token}, token, false},
      {"current token, Read suggested", {Action::read, false, token}, token, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workspace::WorkspaceButtonGuidance guidance = c.before;
    EXPECT_EQ(revealInitialRead(guidance, c.token), c.reveals);
    // The expected state starts as a copy, so a refused call must change nothing, and a reveal may
    // change only the action and the token. The Optimize highlight neither blocks a reveal nor is
    // touched by it, and clearing the token uses it up.
    workspace::WorkspaceButtonGuidance expected = c.before;
    if (c.reveals) {
      expected.nextAction = Action::read;
      expected.initialReadPromptToken.reset();
    }
    EXPECT_EQ(guidance, expected);
  }
}

}  // namespace
}  // namespace tessaloom::ui::chrome
