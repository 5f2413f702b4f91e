// The store the owner's window settings live in: the standard one in the owner's window,
// the practice session's own in the practice window.
#pragma once

#include "platform/defaults/UserDefaultsStore.h"

namespace tessaloom::ui::window {

using WorkspacePreferencesStore = defaults::UserDefaultsStore;
using InMemoryWorkspacePreferencesStore = defaults::InMemoryUserDefaultsStore;

}  // namespace tessaloom::ui::window
