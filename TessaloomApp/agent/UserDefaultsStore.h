// The per-user preferences the agent integration keeps across launches: the application's
// preferences store, the same one the window's settings live in.
#pragma once

#include "platform/defaults/UserDefaultsStore.h"

namespace tessaloom::agent {

using UserDefaultsStore = defaults::UserDefaultsStore;
using InMemoryUserDefaultsStore = defaults::InMemoryUserDefaultsStore;

}  // namespace tessaloom::agent
