// Whether the owner asked the desktop for reduced motion. Views that animate a change ask
// this when the change happens and switch at once when it answers true. Qt exposes no such
// desktop setting, so it answers false unless the application installs a provider.
#pragma once

#include <functional>

namespace tessaloom::ui::chrome {

bool workspaceReduceMotion();

// Installs the provider asked from now on, on the GUI thread; an empty one restores the
// default answer, false.
void setWorkspaceReduceMotionProvider(std::function<bool()> provider);

}  // namespace tessaloom::ui::chrome
